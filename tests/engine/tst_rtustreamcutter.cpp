#include "uModbusRtu.h"
#include "uRtuStreamCutter.h"

#include <QRandomGenerator>
#include <QtTest>

class TstRtuStreamCutter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cutting_data();
    void cutting();
    void bytesBeforeTheRequestAreNeverItsAnswer();
    void floodStaysBounded();
    void idleStreamStaysBounded();
    void copiesOfEarlierAnswers_data();
    void copiesOfEarlierAnswers();
    void workLinearOnCraftedStream();
};

namespace {

QByteArray hex(const char *s)
{
    return QByteArray::fromHex(QByteArray(s));
}

QByteArray crc(const char *s)
{
    return AppendCrc(hex(s));
}

} // namespace

void TstRtuStreamCutter::cutting_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QByteArray>("fed");     // frame Feed gives back
    QTest::addColumn<QByteArray>("flushed"); // frame the silence gives back
    QTest::addColumn<int>("dropped");        // -1: not checked

    const QByteArray read = hex("070300100001");
    const QByteArray ans = crc("070302002A");
    QList<QByteArray> bytes;
    for (char c : ans)
        bytes << QByteArray(1, c);

    QTest::newRow("whole answer") << read << QList<QByteArray>{ans} << ans << QByteArray() << 0;
    QTest::newRow("byte by byte") << read << bytes << ans << QByteArray() << 0;
    QTest::newRow("split after the byte count")
        << read << QList<QByteArray>{ans.left(3), ans.mid(3)} << ans << QByteArray() << 0;
    // The second copy came before any next request: it answers nothing.
    QTest::newRow("two answers glued")
        << read << QList<QByteArray>{ans + ans} << ans << QByteArray() << int(ans.size());
    QTest::newRow("stray bytes glued after")
        << read << QList<QByteArray>{ans + hex("0703")} << ans << QByteArray() << 2;
    QTest::newRow("noise before") << read << QList<QByteArray>{hex("FF00") + ans} << ans
                                  << QByteArray() << 2;
    // Starts like the answer (address, function) but its CRC fails.
    QTest::newRow("false start before")
        << read << QList<QByteArray>{hex("0703020000") + ans} << ans << QByteArray() << -1;
    QTest::newRow("exception answer")
        << read << QList<QByteArray>{crc("078302")} << crc("078302") << QByteArray() << 0;
    QTest::newRow("write echo 06") << hex("070600B10001")
                                   << QList<QByteArray>{crc("070600B10001")}
                                   << crc("070600B10001") << QByteArray() << 0;
    QTest::newRow("write echo 10 in pieces")
        << hex("071000AE0002040001000A")
        << QList<QByteArray>{crc("071000AE0002").left(5), crc("071000AE0002").mid(5)}
        << crc("071000AE0002") << QByteArray() << 0;
    QTest::newRow("other slave's answer")
        << read << QList<QByteArray>{crc("080302002A")} << QByteArray() << QByteArray()
        << int(ans.size());
    // Byte count says 4, two came; the CRC over what came happens to match.
    QTest::newRow("short answer with a valid CRC")
        << read << QList<QByteArray>{crc("070304002A")} << QByteArray() << QByteArray() << 7;
    QTest::newRow("unknown function ends at the silence")
        << hex("072B0E01") << QList<QByteArray>{crc("072B0102")} << QByteArray()
        << crc("072B0102") << 0;
    QTest::newRow("unknown function, bad CRC")
        << hex("072B0E01") << QList<QByteArray>{hex("072B01020000")} << QByteArray()
        << QByteArray() << 6;
    QTest::newRow("cut off mid-answer")
        << read << QList<QByteArray>{ans.left(4)} << QByteArray() << QByteArray() << 4;
}

void TstRtuStreamCutter::cutting()
{
    QFETCH(QByteArray, request);
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QByteArray, fed);
    QFETCH(QByteArray, flushed);
    QFETCH(int, dropped);

    TRtuStreamCutter c;
    c.Expect(request);
    QByteArray got;
    for (const QByteArray &chunk : chunks) {
        const QByteArray f = c.Feed(chunk);
        if (!f.isEmpty()) {
            QVERIFY2(got.isEmpty(), "one request, one answer");
            got = f;
        }
    }
    QCOMPARE(got, fed);
    if (!got.isEmpty())
        QVERIFY(!c.Awaiting());
    QCOMPARE(c.Flush(), flushed);
    QCOMPARE(c.Pending(), 0);
    qint64 count = 0;
    c.TakeDropped(&count);
    if (dropped >= 0)
        QCOMPARE(count, qint64(dropped));
}

void TstRtuStreamCutter::bytesBeforeTheRequestAreNeverItsAnswer()
{
    const QByteArray ans = crc("070302002A");
    TRtuStreamCutter c;
    c.Expect(hex("070300100001"));
    QCOMPARE(c.Feed(ans), ans);
    // A late copy of the answer arrives while nothing is asked, then the
    // next request goes out: the copy must not answer it.
    QVERIFY(c.Feed(ans).isEmpty());
    c.Expect(hex("070300100001"));
    QCOMPARE(c.Pending(), 0);
    QVERIFY(c.Feed(ans.left(3)).isEmpty());
    QCOMPARE(c.Feed(ans.mid(3)), ans);
    qint64 count = 0;
    const QByteArray shown = c.TakeDropped(&count);
    QCOMPARE(count, qint64(ans.size()));
    QCOMPARE(shown, ans);
}

void TstRtuStreamCutter::floodStaysBounded()
{
    // 1 MiB of noise in place of an answer, in socket-sized pieces.
    QRandomGenerator rng(20261215);
    TRtuStreamCutter c;
    c.Expect(hex("070300100001"));
    qint64 fed = 0;
    for (int i = 0; i < 256; ++i) {
        QByteArray piece(4096, '\0');
        for (char &b : piece)
            b = char(rng.bounded(256));
        c.Feed(piece); // a chance answer is allowed; unbounded growth is not
        fed += piece.size();
        QVERIFY2(c.Pending() <= TRtuStreamCutter::cMaxFrame + 4096, "buffer grows");
        qint64 count = 0;
        QVERIFY(c.TakeDropped(&count).size() <= TRtuStreamCutter::cMaxDroppedKept);
    }
    c.Flush();
    // The next request is cut cleanly.
    const QByteArray ans = crc("070302002A");
    c.Expect(hex("070300100001"));
    QCOMPARE(c.Feed(ans), ans);
    QVERIFY(fed > 1000000);
}

void TstRtuStreamCutter::idleStreamStaysBounded()
{
    TRtuStreamCutter c; // nothing asked
    for (int i = 0; i < 64; ++i) {
        QVERIFY(c.Feed(QByteArray(1000, char(0x07))).isEmpty());
        QVERIFY(c.Pending() <= TRtuStreamCutter::cMaxFrame);
    }
    QVERIFY(c.Flush().isEmpty());
}

// A peer that sends answers again: a copy of an answer handed over for
// another request never passes for this one's while the real answer comes.
// Steps: "R<n>" the n-th request goes out, "A<n>"/"C<n>" its answer / a copy
// of it arrives (several glued with '+'), "T" the hold runs out. Expected:
// the answers handed over, in order, as their numbers.
void TstRtuStreamCutter::copiesOfEarlierAnswers_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("handed");
    QTest::newRow("copy before the real answer") << "R1 A1 R2 C1 A2" << "1 2";
    QTest::newRow("copy glued before the real answer") << "R1 A1 R2 C1+A2" << "1 2";
    QTest::newRow("copy glued after the real answer") << "R1 A1 R2 A2+C1" << "1 2";
    QTest::newRow("copy of the answer two back") << "R1 A1 R2 A2 R3 C1 A3" << "1 2 3";
    QTest::newRow("copy and nothing better: taken late") << "R1 A1 R2 C1 T" << "1 1";
    QTest::newRow("the next request drops a held copy") << "R1 A1 R2 C1 R3 A3" << "1 3";
    QTest::newRow("the same request again: its answer may repeat") << "R1 A1 R1 C1" << "1 1";
    QTest::newRow("two answers glued: the last") << "R1 A1 R2 A1+A2" << "1 2";
    // Request 3's real answer may be byte for byte answer 2's: two different
    // copies leave nothing to trust but a frame that is none.
    QTest::newRow("two different copies cancel out") << "R1 A1 R2 A2 R3 C1 C2 T" << "1 2";
    QTest::newRow("two different copies, then the answer") << "R1 A1 R2 A2 R3 C1 C2 A3" << "1 2 3";
}

void TstRtuStreamCutter::copiesOfEarlierAnswers()
{
    QFETCH(QString, steps);
    QFETCH(QString, handed);
    // Request n reads one register at 16 + n; its answer holds 100 + n.
    const auto request = [](int n) { return hex("070300100001").replace(3, 1, QByteArray(1, char(0x10 + n))); };
    const auto answer = [](int n) { return AppendCrc(hex("070302").append(char(0)).append(char(100 + n))); };
    TRtuStreamCutter c;
    QStringList got;
    const auto note = [&](const QByteArray &f) {
        if (f.isEmpty())
            return;
        for (int n = 1; n <= 3; ++n) {
            if (f == answer(n))
                got << QString::number(n);
        }
    };
    for (const QString &step : steps.split(' ')) {
        if (step.startsWith('R')) {
            c.Expect(request(step.mid(1).toInt()));
        } else if (step == "T") {
            note(c.TakeHeld());
        } else {
            QByteArray bytes;
            for (const QString &part : step.split('+'))
                bytes += answer(part.mid(1).toInt());
            note(c.Feed(bytes));
        }
    }
    QCOMPARE(got.join(' '), handed);
}

// A stream of "01 03 FF" repeated starts a 260-byte candidate every third
// byte; each must not be checked byte by byte again.
void TstRtuStreamCutter::workLinearOnCraftedStream()
{
    TRtuStreamCutter c;
    c.Expect(hex("010300000001"));
    QByteArray piece;
    for (int i = 0; i < 4096 / 3; ++i)
        piece += hex("0103FF");
    qint64 fed = 0;
    while (fed < 1024 * 1024) {
        QVERIFY(c.Feed(piece).isEmpty());
        fed += piece.size();
        c.TakeDropped();
    }
    QVERIFY2(c.CrcBytes() <= 2 * fed, qPrintable(QString::number(c.CrcBytes())));
    const QByteArray ans = crc("010302002A");
    c.Expect(hex("010300000001"));
    QCOMPARE(c.Feed(ans), ans);
}

QTEST_GUILESS_MAIN(TstRtuStreamCutter)
#include "tst_rtustreamcutter.moc"
