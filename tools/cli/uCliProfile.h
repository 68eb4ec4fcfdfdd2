#pragma once

#include "uCliRunner.h"

// qelio-cli ... profile save|diff|apply FILE [--dry-run] [--with-secrets]
// against every device of the options, one after the other; a device that
// does not answer is reported and the next one is run. The exit status.
int RunProfileCommand(const TCliOptions &options);
