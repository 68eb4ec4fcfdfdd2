// The simulated boot loader without a line: the dialogue, the XModem receive
// (good, repeated, damaged and out-of-sequence blocks, EOT, the sender's
// cancel) and each fault it offers.

#include "uSimBoot.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// CRC-16 with polynomial 0x1021, start value 0 and the high bit first, which is the XModem check.
// Each byte enters at the top of the register and is shifted out over eight steps; empty data
// gives 0.
quint16 Crc(const QByteArray &data)
{
    quint16 crc = 0;
    for (const char c : data) {
        // The cast to quint8 comes first because char may be signed: a byte of 0x80 or more would
        // otherwise spread its sign bit into the CRC.
        crc ^= quint16(quint8(c)) << 8;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    return crc;
}

// Builds a 133-byte block: start byte, number, complement, 128 equal data bytes, CRC with the high
// byte first. The CRC covers the data alone, so a wrong number does not show up as a CRC error.
QByteArray Block(int no, char fill)
{
    const QByteArray data(128, fill);
    const quint16 crc = Crc(data);
    QByteArray b;
    b += char(0x01);
    b += char(no & 0xFF);
    // Number and complement add up to 255: block 3 carries 03 FC, and block 257, reduced to one
    // byte, carries 01 FE.
    b += char(255 - (no & 0xFF));
    b += data;
    b += char(crc >> 8);
    b += char(crc & 0xFF);
    return b;
}

// Drops the delays and keeps the order of the pieces. An empty list gives an empty array, which is
// how the tests express that the loader said nothing.
QByteArray Joined(const QList<TSimBootOutput> &out)
{
    QByteArray all;
    for (const TSimBootOutput &o : out)
        all += o.Bytes;
    return all;
}

// The loader's answers as arrays, so that expected dialogues can be written as sums such as ACK +
// NAK.
const QByteArray ACK(1, 0x06);
const QByteArray NAK(1, 0x15);
const QByteArray CAN2(2, 0x18);

} // namespace

class TstSimBoot : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;

    // A loader already in its receive state ("F", "Y" answered).
    std::unique_ptr<TSimBootLoader> Receiving(TSimBootOptions o)
    {
        // Replaces whatever path the caller put into the options, so the tests find the image
        // under one known name.
        o.Out = FDir.filePath("out.bin");
        // The directory lives as long as the test object and is shared by the rows. An image left
        // from an earlier row would make the check for a missing file fail.
        QFile::remove(o.Out);
        auto l = std::make_unique<TSimBootLoader>(o, nullptr);
        l->Feed("F", 0);
        const QByteArray c = Joined(l->Feed("Y", 0));
        // A warning and not QCOMPARE, because that macro leaves with a plain return, which a
        // function with a result cannot do.
        if (c != "C")
            qWarning("no C after Y: %s", c.constData());
        return l;
    }

private Q_SLOTS:
    void dialogue()
    {
        // The second argument of Feed and Tick is a time in milliseconds chosen by the test, so no
        // real waiting takes place.
        TSimBootOptions o;
        o.Out = FDir.filePath("d.bin");
        TSimBootLoader l(o, nullptr);
        QCOMPARE(Joined(l.PowerUp()), TSimBootLoader::Menu());
        QCOMPARE(Joined(l.Feed("H", 0)), TSimBootLoader::Menu());
        // A key the menu does not know is swallowed: no answer and no change of state, as the F
        // that follows still works.
        QCOMPARE(Joined(l.Feed("x", 0)), QByteArray());
        QCOMPARE(Joined(l.Feed("F", 0)), TSimBootLoader::ConfirmPrompt());
        QCOMPARE(Joined(l.Feed("N", 0)), TSimBootLoader::Menu());
        QCOMPARE(l.State(), TSimBootLoader::bsMenu);
        l.Feed("F", 0);
        // The Y arrives at 1000, which sets the next repeat to 2000; a tick at 1500 is therefore
        // too early and yields nothing.
        QCOMPARE(Joined(l.Feed("Y", 1000)), QByteArray("C"));
        QCOMPARE(l.State(), TSimBootLoader::bsReceive);
        // "C" again every second until a block comes.
        QCOMPARE(l.NextTickMs(), qint64(2000));
        QCOMPARE(Joined(l.Tick(1500)), QByteArray());
        QCOMPARE(Joined(l.Tick(2000)), QByteArray("C"));
    }

    // Each prompt in two pieces, the second well after the silence that
    // ends a block at 115200 baud, cut inside the words looked for.
    void splitPrompt()
    {
        TSimBootOptions o;
        o.SplitPrompt = true;
        // No image path is set, since the test stops at the confirm prompt, before any block is
        // received.
        TSimBootLoader l(o, nullptr);
        const QList<TSimBootOutput> menu = l.PowerUp();
        const QList<TSimBootOutput> confirm = l.Feed("F", 0);
        const QByteArray needles[] = {"'F': update firmware\r\n", "Sure to update, 'Y' or 'N'\r\n>"};
        const QByteArray whole[] = {TSimBootLoader::Menu(), TSimBootLoader::ConfirmPrompt()};
        int i = 0;
        // The counter i pairs each output with its needle and its whole text, so the three lists
        // must keep the same order.
        for (const QList<TSimBootOutput> &out : {menu, confirm}) {
            QCOMPARE(out.size(), 2);
            QVERIFY(out[1].DelayMs >= 50);
            QCOMPARE(Joined(out), whole[i]);
            // The halves join to the whole prompt, yet neither holds the needle by itself, so the
            // cut runs through the needle.
            QVERIFY(!out[0].Bytes.contains(needles[i]) && !out[1].Bytes.contains(needles[i]));
            ++i;
        }
    }

    // What each arriving block is answered with, and what reaches the image.
    void receive_data()
    {
        QTest::addColumn<QList<QByteArray>>("sent");
        QTest::addColumn<QByteArray>("answers");
        QTest::addColumn<QByteArray>("image"); // written at EOT; "-" for none
        const QByteArray a(128, 'a'), b(128, 'b');
        // Index 50 lies behind the three header bytes, in the data. Number and complement stay
        // valid and the CRC alone gives the damage away.
        QByteArray damaged = Block(2, 'b');
        damaged[50] = 'x';
        // The end byte 0x04 is acknowledged too, hence three answers for two blocks.
        QTest::newRow("two blocks") << QList<QByteArray>{Block(1, 'a'), Block(2, 'b'), "\x04"}
                                    << ACK + ACK + ACK << a + b;
        // The second copy of block 1 is acknowledged so that the sender moves on, but its 128
        // bytes are not stored again.
        QTest::newRow("repeat kept once")
            << QList<QByteArray>{Block(1, 'a'), Block(1, 'a'), Block(2, 'b'), "\x04"}
            << ACK + ACK + ACK + ACK << a + b;
        // The NAK leaves the expected number at 2, so the good copy sent next is accepted.
        QTest::newRow("damaged") << QList<QByteArray>{Block(1, 'a'), damaged, Block(2, 'b'), "\x04"}
                                 << ACK + NAK + ACK + ACK << a + b;
        // Block 3 right after block 1 is refused, and the image ends with the 128 bytes of block
        // 1.
        QTest::newRow("out of sequence")
            << QList<QByteArray>{Block(1, 'a'), Block(3, 'b'), "\x04"} << ACK + NAK + ACK << a;
        // Two cancel bytes, fed one at a time, end the transfer without an answer. The end byte
        // after them is not acknowledged and no image is written.
        QTest::newRow("sender cancels")
            << QList<QByteArray>{Block(1, 'a'), "\x18", "\x18", "\x04"} << ACK
            << QByteArray("-");
    }
    void receive()
    {
        QFETCH(QList<QByteArray>, sent);
        QFETCH(QByteArray, answers);
        QFETCH(QByteArray, image);
        auto l = Receiving({});
        QByteArray got;
        // One Feed for each element, all at time 0, so the one-second timeout plays no part here.
        for (const QByteArray &s : sent)
            got += Joined(l->Feed(s, 0));
        QCOMPARE(got, answers);
        const QString out = FDir.filePath("out.bin");
        if (image == "-") {
            QVERIFY(!QFile::exists(out));
        } else {
            QFile f(out);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), image);
        }
    }

    // Block numbers wrap from 255 to 0.
    void numbersWrap()
    {
        auto l = Receiving({});
        QByteArray got;
        // k = 255, 256 and 257 go out as numbers 255, 0 and 1. The last one must count as new data
        // and not as a repeat of the first block.
        for (int k = 1; k <= 257; ++k)
            got += Joined(l->Feed(Block(k, char(k)), 0));
        QCOMPARE(got, QByteArray(257, 0x06));
        QCOMPARE(l->BlocksReceived(), 257);
    }

    void faults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QByteArray>("answers"); // to blocks 1, 2, 2 (again), 3
        // Arrivals are counted, not block numbers: the second and the fourth get a NAK, and the
        // repeated block 2 between them is accepted.
        QTest::newRow("nak-every 2") << "nak" << ACK + NAK + ACK + NAK;
        // Three answers to four blocks: the second stays unanswered, and its repeat is
        // acknowledged.
        QTest::newRow("drop-ack 2") << "drop" << ACK + ACK + ACK;
        // Block 2 is answered with two cancel bytes in place of the ACK, and the two blocks after
        // it get nothing.
        QTest::newRow("cancel-after 2") << "cancel" << ACK + CAN2;
        // The expected answer is empty, as the silence already covers the first block.
        QTest::newRow("silent-after 1") << "silent" << ACK.left(0);
    }
    void faults()
    {
        QFETCH(QString, fault);
        QFETCH(QByteArray, answers);
        TSimBootOptions o;
        if (fault == "nak")
            o.NakEvery = 2;
        if (fault == "drop")
            o.DropAck = 2;
        if (fault == "cancel")
            o.CancelAfter = 2;
        if (fault == "silent")
            o.SilentAfter = 1;
        auto l = Receiving(o);
        QByteArray got;
        // Block 2 goes out twice, as a sender would do after a NAK or a missing answer.
        for (int k : {1, 2, 2, 3})
            got += Joined(l->Feed(Block(k, 'z'), 0));
        QCOMPARE(got, answers);
        // Silence has to include the end byte, or a sender would take the transfer for complete.
        if (fault == "silent")
            QCOMPARE(Joined(l->Feed("\x04", 0)), QByteArray());
    }

    // A block cut short is dropped with a NAK after a second of silence.
    void cutShort()
    {
        auto l = Receiving({});
        // 60 of the 133 bytes arrive at 5000, so the deadline is one second later, at 6000.
        QCOMPARE(Joined(l->Feed(Block(1, 'a').left(60), 5000)), QByteArray());
        QCOMPARE(l->NextTickMs(), qint64(6000));
        QCOMPARE(Joined(l->Tick(6000)), NAK);
        // A whole block is accepted at once, which shows that the 60 old bytes are gone; left in
        // the buffer, they would shift the new block and spoil its CRC.
        QCOMPARE(Joined(l->Feed(Block(1, 'a'), 6100)), ACK);
    }
};

QTEST_GUILESS_MAIN(TstSimBoot)
#include "tst_simboot.moc"
