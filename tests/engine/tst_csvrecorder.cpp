// The data log's CSV writer: line format, never truncating an earlier
// recording, and stopping with a reason on a read-only target, a full disk or
// a file deleted while recording.
#include "uCsvRecorder.h"
#include "uTestFiles.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// Four inputs, four outputs and two channels. The last number of a channel is its count of
// decimals in a line: 3 gives 4.322, 2 gives 25.50. Sample values are already in the channel's
// unit, so 0.001 and 0.01 do not scale them.
TTrendLayout Layout13()
{
    TTrendLayout l;
    l.diCount = 4;
    l.doCount = 4;
    l.channels = {{"Ab120Meter1", "Voltage 1", "V", 0.001, 0, 3},
                  {"AbThermometer4", "Temperature 1", "℃", 0.01, -100, 2}};
    return l;
}

// Date and UTC offset are fixed and only the second varies, so expected lines can be plain
// literals. The second must stay within 0 to 59 or QTime is invalid. Both digital groups start out
// valid; a row that needs a gap clears the flag afterwards.
TTrendSample Sample(int second, quint32 di, quint32 dout, double v, double t)
{
    TTrendSample s;
    s.time = QDateTime(QDate(2026, 3, 1), QTime(12, 0, second, 5), Qt::OffsetFromUTC, 3600);
    s.diValid = s.doValid = true;
    s.di = di;
    s.dout = dout;
    s.analog = {v, t};
    return s;
}

// Has no line ending: the tests add "\n" or "\r\n" themselves where they compare or prepare whole
// files.
const QByteArray Header13 = "time,DI1,DI2,DI3,DI4,DO1,DO2,DO3,DO4,Voltage 1 (V),Temperature 1 (℃)";

} // namespace

class TstCsvRecorder : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void isoTime_data();
    void isoTime();
    void lines_data();
    void lines();
    void startAgainNeverTruncates_data();
    void startAgainNeverTruncates();
    void cannotOpen_data();
    void cannotOpen();
    void fullDevice();
    void fullFileSystemKeepsWholeLines();
    void deletedWhileRecording();

private:
    // Mounts a tmpfs of sizeKb at dir in this process's own mount namespace.
    bool MountTmpfs(const QString &dir, int sizeKb, bool readOnly);
    // MountTmpfs refuses to mount while this is false, so nothing is ever mounted where other
    // processes would see it.
    bool FPrivateMounts = false;
};

// Qt Test runs this before the first test function. Without root, or when a call fails, the flag
// stays false and the mount tests skip. MS_PRIVATE is needed on the whole tree because a new
// namespace inherits shared mounts, which would pass our mounts on to the parent namespace.
void TstCsvRecorder::initTestCase()
{
    // Our own mount namespace: what we mount is seen by no other process and
    // goes away with this one.
    if (::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
        FPrivateMounts = true;
}

// False means either no private namespace or a failed mount, and the callers skip in both cases.
// The directory must exist already, and the caller has to unmount it before the temporary folder
// around it can be removed.
bool TstCsvRecorder::MountTmpfs(const QString &dir, int sizeKb, bool readOnly)
{
    if (!FPrivateMounts)
        return false;
    const QByteArray opts = "size=" + QByteArray::number(sizeKb) + "k";
    return ::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", readOnly ? MS_RDONLY : 0,
                   opts.constData()) == 0;
}

void TstCsvRecorder::isoTime_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("text");
    const QDate d(2026, 12, 31);
    QTest::newRow("east, ms padded") << QDateTime(d, QTime(23, 59, 59, 7), Qt::OffsetFromUTC, 3600)
                                     << "2026-12-31T23:59:59.007+01:00";
    // The offset is -12600 seconds, written as -03:30: the sign is taken off before hours and
    // minutes are split.
    QTest::newRow("west, half hour")
        << QDateTime(d, QTime(0, 0, 0, 999), Qt::OffsetFromUTC, -(3 * 3600 + 1800))
        << "2026-12-31T00:00:00.999-03:30";
    // UTC is written as +00:00 and not as Z, and a full second still gets .000, so the text has
    // the same length in all three rows.
    QTest::newRow("UTC") << QDateTime(d, QTime(8, 5, 1), Qt::UTC)
                         << "2026-12-31T08:05:01.000+00:00";
}

void TstCsvRecorder::isoTime()
{
    QFETCH(QDateTime, time);
    QFETCH(QString, text);
    QCOMPARE(TCsvRecorder::IsoTime(time), text);
}

void TstCsvRecorder::lines_data()
{
    QTest::addColumn<TTrendSample>("sample");
    // Qt Test stores a bare string literal as a QString, so the rows must wrap theirs in
    // QByteArray to match this column's type.
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("all read") << Sample(1, 0b1001, 0b0110, 4.3215, 25.5)
                              << QByteArray(
                                     "2026-03-01T12:00:01.005+01:00,1,0,0,1,0,1,1,0,4.322,25.50");
    QTest::newRow("negative and zero")
        << Sample(2, 0, 0xF, 0, -100)
        << QByteArray("2026-03-01T12:00:02.005+01:00,0,0,0,0,1,1,1,1,0.000,-100.00");
    // A NaN leaves its own cell empty, and diValid = false empties all four input cells although
    // di is 1. The commas stay, so later columns keep their place. The outputs show the bit order:
    // 1 gives 1,0,0,0, so DO1 is the lowest bit.
    TTrendSample gaps = Sample(3, 1, 1, std::nan(""), 20);
    gaps.diValid = false;
    QTest::newRow("inputs and a value missing")
        << gaps << QByteArray("2026-03-01T12:00:03.005+01:00,,,,,1,0,0,0,,20.00");
    // One value for two channels: the second cell stays empty and the line ends in a comma.
    TTrendSample shortSample = Sample(4, 0, 0, 1, 2);
    shortSample.analog = {1};
    QTest::newRow("fewer values than channels")
        << shortSample << QByteArray("2026-03-01T12:00:04.005+01:00,0,0,0,0,0,0,0,0,1.000,");
}

void TstCsvRecorder::lines()
{
    QFETCH(TTrendSample, sample);
    QFETCH(QByteArray, line);
    QCOMPARE(TCsvRecorder::HeaderLine(Layout13()), Header13);
    QCOMPARE(TCsvRecorder::SampleLine(Layout13(), sample), line);
}

void TstCsvRecorder::startAgainNeverTruncates_data()
{
    QTest::addColumn<QByteArray>("before");    // content of log.csv before, null = absent
    QTest::addColumn<QByteArray>("beforeOne"); // content of log-1.csv before
    QTest::addColumn<QString>("written");      // file the recording goes to
    QTest::newRow("new file") << QByteArray() << QByteArray() << "log.csv";
    // An empty QByteArray is not a null one, so here log.csv exists with no content. It still has
    // to get the header.
    QTest::newRow("empty file") << QByteArray("") << QByteArray() << "log.csv";
    QTest::newRow("same header: appended")
        << QByteArray(Header13 + "\n2026-03-01T11:00:00.000+01:00,1,1,1,1,0,0,0,0,1.000,2.00\n")
        << QByteArray() << "log.csv";
    // The "\r" before the line end must not count as part of the header, or the file would be
    // taken for a foreign one.
    QTest::newRow("same header, CRLF")
        << QByteArray(Header13 + "\r\nold\r\n") << QByteArray() << "log.csv";
    QTest::newRow("other header: new name")
        << QByteArray("time,DO1\nold\n") << QByteArray() << "log-1.csv";
    QTest::newRow("other file: new name") << QByteArray("notes") << QByteArray() << "log-1.csv";
    QTest::newRow("both taken: next name")
        << QByteArray("time,DO1\n") << QByteArray("something else\n") << "log-2.csv";
    // log.csv has another header but log-1.csv has ours, so the recording goes on there instead of
    // opening log-2.csv.
    QTest::newRow("numbered one matches")
        << QByteArray("time,DO1\n") << QByteArray(Header13 + "\n") << "log-1.csv";
}

// Follows the content through three moments: before start, after start (target) and after stop
// (now). What lies past target's size is what the recording added, and it is compared whole.
void TstCsvRecorder::startAgainNeverTruncates()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, beforeOne);
    QFETCH(QString, written);
    QTemporaryDir dir;
    const QString path = dir.filePath("log.csv");
    if (!before.isNull())
        WriteAll(path, before);
    if (!beforeOne.isNull())
        WriteAll(dir.filePath("log-1.csv"), beforeOne);

    TCsvRecorder rec;
    QVERIFY2(rec.start(path, Layout13()), qPrintable(rec.errorString()));
    QCOMPARE(rec.fileName(), dir.filePath(written));
    const QByteArray old = before.isNull() ? QByteArray() : before;
    const QByteArray target = ReadAll(rec.fileName());
    QVERIFY(rec.write(Sample(1, 1, 2, 3, 4)));
    QVERIFY(rec.write(Sample(2, 1, 2, 3, 4)));
    rec.stop();
    QCOMPARE(rec.linesWritten(), qint64(2));

    // Whatever was there is still there, byte for byte.
    if (written == "log.csv")
        QVERIFY(ReadAll(path).startsWith(old));
    else
        QCOMPARE(ReadAll(path), old);
    // When log-1.csv is the file recorded to, it must grow, so it is compared as a whole only in
    // the other rows.
    if (!beforeOne.isNull() && written != "log-1.csv")
        QCOMPARE(ReadAll(dir.filePath("log-1.csv")), beforeOne);
    const QByteArray now = ReadAll(rec.fileName());
    const QByteArray added = now.mid(target.size());
    const QByteArray lines = TCsvRecorder::SampleLine(Layout13(), Sample(1, 1, 2, 3, 4)) + "\n" +
                             TCsvRecorder::SampleLine(Layout13(), Sample(2, 1, 2, 3, 4)) + "\n";
    // The header is expected only if the file was still empty after start. This holds whether
    // start writes the header or the first sample does.
    QCOMPARE(added, target.isEmpty() ? Header13 + "\n" + lines : lines);

    // A second recording into the same file appends below the first.
    TCsvRecorder again;
    QVERIFY(again.start(path, Layout13()));
    // start was given log.csv again and not the name picked before, so the search has to end at
    // the same file, whose header matches by now.
    QCOMPARE(again.fileName(), rec.fileName());
    QVERIFY(again.write(Sample(9, 0, 0, 0, 0)));
    again.stop();
    QVERIFY(ReadAll(rec.fileName()).startsWith(now));
    // Appending must not add a second header in the middle of the file.
    QCOMPARE(ReadAll(rec.fileName()).count(Header13), now.count(Header13));
}

void TstCsvRecorder::cannotOpen_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing folder") << "missing";
    QTest::newRow("a folder") << "folder";
    QTest::newRow("read-only file system") << "ro";
    QTest::newRow("read-only file") << "rofile";
}

// Each kind makes opening fail in another way, and the checks at the end are shared: start fails
// with ceOpen and a reason, and write then refuses samples instead of trying to open the file
// again.
void TstCsvRecorder::cannotOpen()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QString path;
    if (kind == "missing") {
        path = dir.filePath("no/such/log.csv");
    } else if (kind == "folder") {
        path = dir.path();
    } else if (kind == "ro") {
        const QString mnt = dir.filePath("ro");
        QDir().mkdir(mnt);
        if (!MountTmpfs(mnt, 64, true))
            QSKIP("needs root for a private read-only mount");
        path = mnt + "/log.csv";
    } else {
        if (::geteuid() == 0)
            QSKIP("root writes read-only files; the read-only mount covers this");
        path = dir.filePath("log.csv");
        WriteAll(path, "");
        QFile::setPermissions(path, QFile::ReadOwner);
    }
    // Unmounts on every way out, also when a failed check returns early. It is declared after dir
    // and before rec, so rec is destroyed first and lets go of its file, then the mount goes, and
    // then QTemporaryDir can remove the folder. An empty path means nothing was mounted.
    struct TUnmount
    {
        QString dir;
        ~TUnmount()
        {
            if (!dir.isEmpty())
                ::umount(QFile::encodeName(dir).constData());
        }
    } unmount{kind == "ro" ? dir.filePath("ro") : QString()};
    TCsvRecorder rec;
    QVERIFY(!rec.start(path, Layout13()));
    QCOMPARE(rec.error(), TCsvRecorder::ceOpen);
    QVERIFY(!rec.errorString().isEmpty());
    QVERIFY(!rec.isRecording());
    QVERIFY(!rec.write(Sample(1, 0, 0, 0, 0)));
    // The reason is the system's own text for the error, here EROFS.
    if (kind == "ro")
        QCOMPARE(rec.errorString(), QString::fromLocal8Bit(strerror(EROFS)));
}

// /dev/full opens normally but fails writes with ENOSPC. So start succeeds, and the first write
// has to report the full disk and end the recording.
void TstCsvRecorder::fullDevice()
{
    TCsvRecorder rec;
    QVERIFY(rec.start("/dev/full", Layout13()));
    QVERIFY(!rec.write(Sample(1, 0, 0, 0, 0)));
    QCOMPARE(rec.error(), TCsvRecorder::ceWrite);
    QCOMPARE(rec.errorString(), QString::fromLocal8Bit(strerror(ENOSPC)));
    QVERIFY(!rec.isRecording());
}

// A line is 57 bytes and the header 71, both with their newline, so with 4 KB pages 142 lines fit
// into 8 KB and 27 bytes remain. The next line fits only in part, and that part must not stay in
// the file.
void TstCsvRecorder::fullFileSystemKeepsWholeLines()
{
    QTemporaryDir dir;
    const QString mnt = dir.filePath("small");
    QDir().mkdir(mnt);
    if (!MountTmpfs(mnt, 8, false))
        QSKIP("needs root for a private tmpfs");
    TCsvRecorder rec;
    QVERIFY(rec.start(mnt + "/log.csv", Layout13()));
    int written = 0;
    while (rec.write(Sample(written % 60, 1, 1, 1.5, 2.5))) {
        ++written;
        QVERIFY2(written < 100000, "the small file system never filled");
    }
    QCOMPARE(rec.error(), TCsvRecorder::ceWrite);
    QCOMPARE(rec.errorString(), QString::fromLocal8Bit(strerror(ENOSPC)));
    QVERIFY(!rec.isRecording());
    QCOMPARE(rec.linesWritten(), qint64(written));
    // Every line in the file is whole: the header and the lines written.
    const QByteArray content = ReadAll(mnt + "/log.csv");
    QVERIFY(content.endsWith('\n'));
    const QList<QByteArray> lines = content.split('\n');
    // The text ends in a newline, so split returns an empty piece last. Without it there are the
    // header and the written lines.
    QCOMPARE(lines.size() - 1, written + 1);
    QCOMPARE(lines.first(), Header13);
    // The header has index 0, so index written is the last line. It holds the sample made when the
    // counter stood at written - 1.
    QCOMPARE(lines.at(written),
             TCsvRecorder::SampleLine(Layout13(), Sample((written - 1) % 60, 1, 1, 1.5, 2.5)));
    ::umount(QFile::encodeName(mnt).constData());
}

// On Linux an open file can still be written after its name is removed, and the data is lost on
// closing. A plain write would report success, so the recorder has to notice the missing file
// itself and stop with ceGone.
void TstCsvRecorder::deletedWhileRecording()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("log.csv");
    TCsvRecorder rec;
    QVERIFY(rec.start(path, Layout13()));
    QVERIFY(rec.write(Sample(1, 0, 0, 0, 0)));
    QVERIFY(QFile::remove(path));
    QVERIFY(!rec.write(Sample(2, 0, 0, 0, 0)));
    QCOMPARE(rec.error(), TCsvRecorder::ceGone);
    QVERIFY(!rec.isRecording());
    QVERIFY(!QFile::exists(path)); // nothing re-created behind the user's back
}

QTEST_GUILESS_MAIN(TstCsvRecorder)
#include "tst_csvrecorder.moc"
