#pragma once

#include <QByteArray>
#include <QString>

// Replaces FileName with Data as a whole or not at all: the bytes go to a
// temporary file beside it, every write is checked, and only a complete file
// is renamed over the old one. On failure the old file is left as it was and
// ErrorString (when given) says why. The file is written unbuffered, so a
// short write (disk full, size limit) is seen at once, not lost in a buffer
// that commit() flushes.
bool SaveWholeFile(const QString &FileName, const QByteArray &Data, QString *ErrorString = nullptr);
