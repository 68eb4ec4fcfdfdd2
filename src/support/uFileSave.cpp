/*
 * Writes a byte array through QSaveFile and turns each failure into one message and a false
 * result.
 */
#include "uFileSave.h"

#include <QSaveFile>

#include <cerrno>

bool SaveWholeFile(const QString &FileName, const QByteArray &Data, QString *ErrorString)
{
    auto fail = [&](const QString &why) {
        if (ErrorString)
            *ErrorString = QStringLiteral("could not write %1: %2").arg(FileName, why);
        return false;
    };
    if (FileName.isEmpty())
        return fail(QStringLiteral("no file name"));
    QSaveFile File(FileName);
    if (!File.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(File.errorString());
    // Cleared first, so that a nonzero value after the write comes from this attempt.
    errno = 0;
    if (File.write(Data) != Data.size() || File.error() != QFileDevice::NoError) {
        // QSaveFile leaves the reason of a short write unsaid ("Unknown error").
        const QString why = errno ? qt_error_string(errno) : File.errorString();
        // The reason is taken before this call, which may itself change errno.
        File.cancelWriting();
        return fail(why);
    }
    if (!File.commit())
        return fail(File.errorString());
    return true;
}
