#pragma once

#include <QString>

// A log message line in the window's language. The engine and the channels
// word their messages as the original program does (in Chinese); each such
// message, or its leading words before a value, is looked up in the
// catalogue, so the English window reads English and Language.ini can
// reword it. Other lines (frames, device text) come back unchanged.
QString WordLogLine(const QString &text);
