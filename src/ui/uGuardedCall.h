#pragma once

#include <functional>

// Runs a handler of a user action; an error that escapes it is shown and the
// program goes on (the main window's RunGuarded).
using TGuardedCall = std::function<void(const std::function<void()> &)>;
