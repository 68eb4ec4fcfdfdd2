#include "uPortWatcher.h"
#include "uPtyLink.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

class TstPortWatcher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reportsTheDifference_data();
    void reportsTheDifference();
    void quietPollListsNothing();
    void stampSeesWhatMayChangeTheList();
    void followsAPtyLinkComingAndGoing();
};

using TLists = QList<QStringList>;
using TChanges = QList<QPair<QStringList, QStringList>>; // (added, removed) per listing

void TstPortWatcher::reportsTheDifference_data()
{
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<TLists>("then");
    QTest::addColumn<TChanges>("changes");

    const QString s0 = QStringLiteral("/dev/ttyS0"), u0 = QStringLiteral("/dev/ttyUSB0"),
                  u1 = QStringLiteral("/dev/ttyUSB1");
    QTest::newRow("nothing changes")
        << QStringList{s0, u0} << TLists{{s0, u0}, {s0, u0}} << TChanges{};
    QTest::newRow("adapter plugged in")
        << QStringList{s0} << TLists{{s0, u0}} << TChanges{{{u0}, {}}};
    QTest::newRow("adapter pulled") << QStringList{s0, u0} << TLists{{s0}} << TChanges{{{}, {u0}}};
    QTest::newRow("pulled, then back")
        << QStringList{u0} << TLists{{}, {}, {u0}} << TChanges{{{}, {u0}}, {{u0}, {}}};
    QTest::newRow("one for another in one listing")
        << QStringList{s0, u0} << TLists{{s0, u1}} << TChanges{{{u1}, {u0}}};
    QTest::newRow("only the order") << QStringList{s0, u0} << TLists{{u0, s0}} << TChanges{};
    QTest::newRow("from none to several")
        << QStringList{} << TLists{{s0, u0, u1}} << TChanges{{{s0, u0, u1}, {}}};
}

// Each listing that differs from the one before is reported once, as what
// came and what went; the first listing is the base and reports nothing.
void TstPortWatcher::reportsTheDifference()
{
    QFETCH(QStringList, first);
    QFETCH(TLists, then);
    QFETCH(TChanges, changes);

    QStringList now = first;
    TPortWatcher w;
    w.setStamp([] { return QByteArray("same"); });
    w.setLister([&now] { return now; });
    QSignalSpy spy(&w, &TPortWatcher::portsChanged);
    w.Start();
    QCOMPARE(w.Ports(), first);
    QCOMPARE(spy.count(), 0);
    for (const QStringList &l : then) {
        now = l;
        QCOMPARE(w.Rescan(), l);
        QCOMPARE(w.Ports(), l);
    }
    QCOMPARE(spy.count(), changes.size());
    for (int i = 0; i < changes.size(); ++i) {
        QCOMPARE(spy.at(i).at(0).toStringList(), changes.at(i).first);
        QCOMPARE(spy.at(i).at(1).toStringList(), changes.at(i).second);
    }
}

// While the stamp stays the same the poll lists nothing (the listing is the
// expensive part); a new stamp makes one listing.
void TstPortWatcher::quietPollListsNothing()
{
    QByteArray stamp = "a";
    int listings = 0;
    int stamps = 0;
    QStringList now{QStringLiteral("/dev/ttyUSB0")};
    TPortWatcher w;
    w.setWatchedDirs({});
    w.setPollInterval(10);
    w.setStamp([&] {
        ++stamps;
        return stamp;
    });
    w.setLister([&] {
        ++listings;
        return now;
    });
    QSignalSpy spy(&w, &TPortWatcher::portsChanged);
    w.Start();
    QVERIFY(w.IsRunning());
    QTRY_VERIFY(stamps >= 10);
    QCOMPARE(listings, 1);
    QCOMPARE(spy.count(), 0);

    now.clear();
    stamp = "b";
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(1).toStringList(), QStringList{QStringLiteral("/dev/ttyUSB0")});
    const int after = listings;
    const int stampsAfter = stamps;
    QTRY_VERIFY(stamps >= stampsAfter + 10);
    QCOMPARE(listings, after);

    w.Stop();
    QVERIFY(!w.IsRunning());
    const int stopped = stamps;
    QTest::qWait(100);
    QCOMPARE(stamps, stopped);
}

// The stamp changes with every change that can change the list: an entry
// added or removed, a link whose target went, a simulator's process gone.
void TstPortWatcher::stampSeesWhatMayChangeTheList()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString d = dir.path();
    const QString target = d + QStringLiteral("/target");
    const QString link = d + QStringLiteral("/ttyLINK");
    const QStringList dirs{d, d + QStringLiteral("/missing")};

    struct TStep
    {
        const char *what;
        std::function<void()> act;
        bool changes;
    };
    QByteArray ownPid = QByteArray::number(qint64(::getpid()));
    const TStep steps[] = {
        {"nothing done", [] {}, false},
        {"file added",
         [&] {
             QFile f(target);
             QVERIFY(f.open(QIODevice::WriteOnly));
         },
         true},
        {"link added", [&] { QVERIFY(QFile::link(target, link)); }, true},
        {"link's target removed", [&] { QVERIFY(QFile::remove(target)); }, true},
        {"nothing done again", [] {}, false},
        {"target back",
         [&] {
             QFile f(target);
             QVERIFY(f.open(QIODevice::WriteOnly));
         },
         true},
        {"live process's file",
         [&] {
             QFile f(d + "/" + ownPid);
             QVERIFY(f.open(QIODevice::WriteOnly));
         },
         true},
        {"unchanged with the process alive", [] {}, false},
        // No process has a PID this high (pid_max is at most 2^22).
        {"dead process's file",
         [&] {
             QFile f(d + QStringLiteral("/99999999"));
             QVERIFY(f.open(QIODevice::WriteOnly));
         },
         true},
        {"link removed", [&] { QVERIFY(QFile::remove(link)); }, true},
    };
    QByteArray last = TPortWatcher::DirStamp(dirs);
    for (const TStep &s : steps) {
        s.act();
        const QByteArray now = TPortWatcher::DirStamp(dirs);
        QVERIFY2((now != last) == s.changes, s.what);
        last = now;
    }
    // A dead simulator's file is marked as such (a live one is not).
    QVERIFY(last.contains("99999999?"));
    QVERIFY(last.contains(ownPid + '\n') || last.endsWith(ownPid));
}

// A real terminal behind a link: socat making it, stopped (link removed at
// once: seen through the folder's change) and killed (link left dangling:
// seen by the poll's stamp).
void TstPortWatcher::followsAPtyLinkComingAndGoing()
{
    if (!TSocatLink::Available())
        QSKIP("socat is not installed");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.path() + QStringLiteral("/ttyHOT");
    const QStringList both{link, link + QStringLiteral("-peer")};

    TPortWatcher w;
    w.setWatchedDirs({dir.path()});
    w.setLister([&] { return LivePortsIn(dir.path()); });
    QSignalSpy spy(&w, &TPortWatcher::portsChanged);
    w.Start();
    QCOMPARE(w.Ports(), QStringList{});

    auto waitChange = [&](const QStringList &added, const QStringList &removed) {
        QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 1, 15000);
        // The two links may arrive in one listing or in two.
        QStringList gotAdded, gotRemoved;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                gotAdded.clear();
                gotRemoved.clear();
                for (const QList<QVariant> &c : qAsConst(spy)) {
                    gotAdded += c.at(0).toStringList();
                    gotRemoved += c.at(1).toStringList();
                }
                gotAdded.sort();
                gotRemoved.sort();
                return gotAdded == added && gotRemoved == removed;
            }(),
            15000);
        spy.clear();
    };

    for (int round = 0; round < 2; ++round) {
        TSocatLink socat(link);
        QVERIFY(socat.Start());
        waitChange(both, {});
        QCOMPARE(w.Ports(), both);
        if (round == 0) {
            socat.Stop();
            QVERIFY(!QFileInfo(link).isSymLink());
        } else {
            socat.Kill();
            QVERIFY(QFileInfo(link).isSymLink()); // left behind, pointing nowhere
        }
        waitChange({}, both);
        QCOMPARE(w.Ports(), QStringList{});
    }
}

QTEST_GUILESS_MAIN(TstPortWatcher)
#include "tst_portwatcher.moc"
