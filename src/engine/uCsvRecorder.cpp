/*
 * Appends samples to a CSV file through a bare descriptor, FFd, which is also the recording state:
 * -1 means stopped. start() settles the file name and the layout, and write() formats each sample
 * with that same layout, so columns keep matching the header. Both send their bytes through
 * writeAll(), which undoes a partial line where it can. Errors end in fail(), which closes the
 * file before it records the reason, so recording resumes only after another start().
 */
#include "uCsvRecorder.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The first line of a file, without its line end (at most 64 KiB read).
QByteArray FirstLine(int fd)
{
    QByteArray head(65536, '\0');
    const ssize_t n = ::pread(fd, head.data(), size_t(head.size()), 0);
    if (n <= 0)
        return {};
    head.truncate(int(n));
    const int end = head.indexOf('\n');
    QByteArray line = end >= 0 ? head.left(end) : head;
    // A file whose line ends became CR LF still matches the header.
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// Puts the number before the last suffix: "a.b.csv" with 1 gives "a.b-1.csv", and "log" gives
// "log-1".
QString NumberedName(const QString &path, int n)
{
    const QFileInfo fi(path);
    const QString suffix = fi.suffix();
    const QString base = fi.path() + QLatin1Char('/') + fi.completeBaseName();
    return suffix.isEmpty() ? QStringLiteral("%1-%2").arg(base).arg(n)
                            : QStringLiteral("%1-%2.%3").arg(base).arg(n).arg(suffix);
}

} // namespace

TCsvRecorder::~TCsvRecorder()
{
    stop();
}

QString TCsvRecorder::IsoTime(const QDateTime &time)
{
    const int offset = time.offsetFromUtc(); // seconds east of UTC
    // The sign is split off so that hours and minutes divide as positive numbers: -12600 s gives 3
    // and 30, written "-03:30".
    const int abs = offset < 0 ? -offset : offset;
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
           QStringLiteral("%1%2:%3")
               .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
               .arg(abs / 3600, 2, 10, QLatin1Char('0'))
               .arg(abs % 3600 / 60, 2, 10, QLatin1Char('0'));
}

QByteArray TCsvRecorder::HeaderLine(const TTrendLayout &layout)
{
    QByteArray line = "time";
    for (int n = 1; n <= layout.diCount; ++n)
        line += ",DI" + QByteArray::number(n);
    for (int n = 1; n <= layout.doCount; ++n)
        line += ",DO" + QByteArray::number(n);
    for (const TTrendChannel &c : layout.channels)
        line += ',' + (c.name + QStringLiteral(" (") + c.unit + QLatin1Char(')')).toUtf8();
    return line;
}

QByteArray TCsvRecorder::SampleLine(const TTrendLayout &layout, const TTrendSample &sample)
{
    QByteArray line = IsoTime(sample.time).toLatin1();
    for (int n = 1; n <= layout.diCount; ++n) {
        // The comma goes in before the validity test, so an unread bit still takes up its column.
        // DI n is bit n-1: di = 5 writes 1,0,1 for DI1 to DI3.
        line += ',';
        if (sample.diValid)
            line += (sample.di >> (n - 1)) & 1u ? '1' : '0';
    }
    for (int n = 1; n <= layout.doCount; ++n) {
        line += ',';
        if (sample.doValid)
            line += (sample.dout >> (n - 1)) & 1u ? '1' : '0';
    }
    for (size_t i = 0; i < layout.channels.size(); ++i) {
        line += ',';
        // A sample with fewer analog values than channels, or with a NaN or infinity, gives empty
        // cells.
        if (i < sample.analog.size() && std::isfinite(sample.analog[i]))
            line += QByteArray::number(sample.analog[i], 'f', layout.channels[i].decimals);
    }
    return line;
}

bool TCsvRecorder::start(const QString &path, const TTrendLayout &layout)
{
    stop();
    FError = ceNone;
    FErrorString.clear();
    FLines = 0;
    FLayout = layout;
    const QByteArray header = HeaderLine(layout);
    QString name = path;
    for (int n = 1;; ++n) {
        const QByteArray local = QFile::encodeName(name);
        // Read access is needed for FirstLine, and O_APPEND puts each write at the end of the
        // file. A missing file is created empty and so accepted in this same pass.
        const int fd = ::open(local.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            FFileName = name;
            return fail(ceOpen, errno);
        }
        struct stat st
        {
        };
        if (::fstat(fd, &st) != 0) {
            // Saved first because close() may change errno.
            const int err = errno;
            ::close(fd);
            FFileName = name;
            return fail(ceOpen, err);
        }
        // Something other than a regular file, such as a pipe or device, is taken as it is and
        // gets no header.
        if (!S_ISREG(st.st_mode) || st.st_size == 0 || FirstLine(fd) == header) {
            FFd = fd;
            FFileName = name;
            if (S_ISREG(st.st_mode) && st.st_size == 0 && !writeAll(header + '\n'))
                return false;
            return true;
        }
        // Another recording's file: leave it whole.
        ::close(fd);
        // The last name tried is the one ending in -9999. Numbers are always added to the path
        // asked for, not to the previous try.
        if (n > 9999) {
            FFileName = path;
            return fail(ceOpen, QStringLiteral("no free file name"));
        }
        name = NumberedName(path, n);
    }
}

bool TCsvRecorder::write(const TTrendSample &sample)
{
    if (FFd < 0)
        return false;
    // Writing to an unlinked file succeeds and the data is lost on close.
    struct stat st
    {
    };
    if (::fstat(FFd, &st) != 0)
        return fail(ceWrite, errno);
    // A file that was only renamed still has a link and goes on being written.
    if (S_ISREG(st.st_mode) && st.st_nlink == 0)
        return fail(ceGone, ENOENT);
    if (!writeAll(SampleLine(FLayout, sample) + '\n'))
        return false;
    ++FLines;
    return true;
}

bool TCsvRecorder::writeAll(const QByteArray &bytes)
{
    struct stat st
    {
    };
    // The size before the write is the point to cut back to; -1 means unknown, and then st is not
    // looked at either.
    const off_t before = ::fstat(FFd, &st) == 0 ? st.st_size : -1;
    const char *p = bytes.constData();
    size_t left = size_t(bytes.size());
    while (left > 0) {
        const ssize_t n = ::write(FFd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so it is reported as a full disk.
            const int err = n < 0 ? errno : ENOSPC;
            // Leave no half line behind for the next recording to append to.
            if (before >= 0 && S_ISREG(st.st_mode))
                (void)!::ftruncate(FFd, before);
            return fail(ceWrite, err);
        }
        p += n;
        left -= size_t(n);
    }
    // EINVAL and EROFS mean that the target cannot be synced, which is no failure of the write.
    // After other errors the line is cut off again, since write() will not count it.
    if (FSync && ::fdatasync(FFd) != 0 && errno != EINVAL && errno != EROFS) {
        const int err = errno;
        if (before >= 0 && S_ISREG(st.st_mode))
            (void)!::ftruncate(FFd, before);
        return fail(ceWrite, err);
    }
    return true;
}

void TCsvRecorder::stop()
{
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
}

bool TCsvRecorder::fail(TError error, int err)
{
    return fail(error, QString::fromLocal8Bit(std::strerror(err)));
}

bool TCsvRecorder::fail(TError error, const QString &reason)
{
    // Only the descriptor is reset, so fileName() and linesWritten() still describe the recording
    // that failed.
    stop();
    FError = error;
    FErrorString = reason;
    return false;
}
