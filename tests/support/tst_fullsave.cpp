// Every save on a full file system: the save reports the failure, the old
// file stays byte for byte, no temporary file is left, and once there is
// room the same save writes the whole file. Runs on a small tmpfs (root only).
#include "uAppValues.h"
#include "uFileSave.h"
#include "uIniFile.h"
#include "uLocalizer.h"
#include "uRecordingSink.h"
#include "uRichEditCtrl.h"
#include "uTestFiles.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <unistd.h>

namespace {

// A file larger than the room left: the Chinese translation plus the English
// section (about 20 KB as UTF-16).
QByteArray LanguageFileBytes()
{
    TLocalizer L;
    L.LoadBuiltInTranslation();
    return L.SaveToData();
}

using TSave = std::function<bool(const QString &path)>;

} // namespace

Q_DECLARE_METATYPE(TSave)

class TestFullSave : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    QString FMount;
    bool FMounted = false;

    bool run(const QStringList &args)
    {
        QProcess p;
        p.start(args.first(), args.mid(1));
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit &&
               p.exitCode() == 0;
    }

    // Fills the file system, then frees `room` bytes.
    void fill(qint64 room)
    {
        const QString filler = FMount + QStringLiteral("/filler");
        QFile f(filler);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray chunk(4096, 'x');
        while (f.write(chunk) == chunk.size()) {
        }
        const qint64 size = f.size();
        f.close();
        QVERIFY(size > room);
        QVERIFY(QFile::resize(filler, size - room));
    }

    QStringList leftovers() const
    {
        QStringList names = QDir(FMount).entryList(QDir::Files | QDir::Hidden);
        names.removeAll(QStringLiteral("filler"));
        names.removeAll(QStringLiteral("target"));
        return names;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (geteuid() != 0)
            QSKIP("needs root to mount a small tmpfs");
        QVERIFY(FDir.isValid());
        FMount = FDir.filePath(QStringLiteral("small"));
        QVERIFY(QDir().mkpath(FMount));
        if (!run({QStringLiteral("mount"), QStringLiteral("-t"), QStringLiteral("tmpfs"),
                  QStringLiteral("-o"), QStringLiteral("size=256k"), QStringLiteral("tmpfs"),
                  FMount}))
            QSKIP("mount -t tmpfs is not allowed here");
        FMounted = true;
    }

    void cleanupTestCase()
    {
        if (FMounted)
            run({QStringLiteral("umount"), FMount});
    }

    void cleanup()
    {
        if (FMounted) {
            QFile::remove(FMount + QStringLiteral("/filler"));
            QFile::remove(FMount + QStringLiteral("/target"));
        }
    }

    void fullDiskKeepsTheOldFile_data()
    {
        QTest::addColumn<TSave>("save");
        QTest::addColumn<QByteArray>("expected"); // what a save with room writes

        const QByteArray lang = LanguageFileBytes();
        QTest::newRow("Language.ini") << TSave([](const QString &path) {
            TLocalizer L;
            L.LoadBuiltInTranslation();
            const bool ok = L.SaveToFile(path);
            // A failure that does not say why counts as a success (and fails).
            return ok || !L.ErrorString().contains(path);
        }) << lang;

        QByteArray logText;
        for (int i = 0; i < 1000; ++i)
            logText += QStringLiteral("第%1行 01 03 10 88 00 10\n").arg(i).toUtf8();
        QTest::newRow("log") << TSave([](const QString &path) {
            TAppValues values;
            TRecordingSink sink;
            for (int i = 0; i < 1000; ++i)
                sink.lines.append(TLogLine{QStringLiteral("第%1行 01 03 10 88 00 10").arg(i)});
            TRichEditCtrl log(&sink, values);
            return log.Save2File(path);
        }) << logText;

        QByteArray iniText;
        for (int i = 0; i < 800; ++i)
            iniText += QStringLiteral("Key%1=value %1\n").arg(i).toUtf8();
        QTest::newRow("ini") << TSave([](const QString &path) {
            TIniFile ini(path);
            ini.SetContent(QByteArray());
            for (int i = 0; i < 800; ++i)
                ini.WriteString(QStringLiteral("S"), QStringLiteral("Key%1").arg(i),
                                QStringLiteral("value %1").arg(i));
            return ini.UpdateFile();
        }) << QByteArray("[S]\n" + iniText);
    }

    void fullDiskKeepsTheOldFile()
    {
        QFETCH(TSave, save);
        QFETCH(QByteArray, expected);
        QVERIFY(expected.size() > 3 * 4096);

        const QString target = FMount + QStringLiteral("/target");
        const QByteArray old = QByteArray(30000, 'o') + "end of the old file\n";
        WriteAll(target, old);
        fill(4096);

        QVERIFY(!save(target));
        QCOMPARE(ReadAll(target), old);
        QCOMPARE(leftovers(), QStringList());

        // With room again the same save writes the whole file.
        QFile::remove(FMount + QStringLiteral("/filler"));
        QVERIFY(save(target));
        QCOMPARE(ReadAll(target), expected);
        QCOMPARE(leftovers(), QStringList());
    }

    // The helper itself, where every saver goes through.
    void saveWholeFileReportsWhy()
    {
        QString error;
        QVERIFY(!SaveWholeFile(QString(), "x", &error));
        QVERIFY(!error.isEmpty());
        const QString target = FMount + QStringLiteral("/target");
        WriteAll(target, "old");
        fill(0);
        error.clear();
        QVERIFY(!SaveWholeFile(target, QByteArray(64 * 1024, 'n'), &error));
        QVERIFY2(error.contains(target), qPrintable(error));
        QCOMPARE(ReadAll(target), QByteArray("old"));
    }
};

QTEST_GUILESS_MAIN(TestFullSave)
#include "tst_fullsave.moc"
