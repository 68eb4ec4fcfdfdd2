#include "uAppValues.h"
#include "uLanguageRes.h"
#include "uRecordingSink.h"
#include "uRichEditCtrl.h"
#include "uXModem.h"
#include "uXModemPort.h"
#include "uXModemSender.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The line as the sender sees it: every write recorded, open or not, and
// writes that can be made to fail; received bytes not yet handed over wait
// in pending.
class TFakePort : public TXModemPort
{
public:
    bool IsOpen() const override { return open; }
    bool Write(const QByteArray &bytes) override
    {
        if (!open || refuse)
            return false;
        writes << bytes;
        return true;
    }
    void DiscardInput() override { pending.clear(); }
    bool open = true;
    bool refuse = false;
    QList<QByteArray> writes;
    QList<QByteArray> pending;
};

// A sender over a fake line with short timings, its log recorded.
struct TRig
{
    explicit TRig(const QByteArray &image, TXModemTimings t = Quick(60000))
        : log(&sink, values), sender(values, port)
    {
        sender.setLog(&log);
        sender.setTimings(t);
        sender.SetQueue(BuildXModemQueue(image));
    }
    // Fast ticks; answers wait long enough that a loaded machine never
    // times one out where a case does not mean it to.
    static TXModemTimings Quick(int answerMs = 60000)
    {
        TXModemTimings t;
        t.HintMs = 20;
        t.TickMs = 5;
        t.AnswerMs = answerMs;
        t.MaxTries = 3;
        return t;
    }
    // Start, the boot loader's first "C" (the channel moves to 3), then the
    // "C" that starts the transfer.
    void StartTransfer()
    {
        sender.Start();
        values.Line.SetCommState(csTransfer);
        sender.RcvXModem("C");
    }
    void Rcv(char b) { sender.RcvXModem(QByteArray(1, b)); }
    // Hands over what the line received and still holds.
    void Deliver()
    {
        while (!port.pending.isEmpty())
            sender.RcvXModem(port.pending.takeFirst());
    }
    QByteArray LastWrite() const { return port.writes.isEmpty() ? QByteArray() : port.writes.last(); }
    int Sent(const QByteArray &bytes) const { return int(port.writes.count(bytes)); }

    TAppValues values;
    TRecordingSink sink;
    TRichEditCtrl log;
    TFakePort port;
    TXModemSender sender;
};

QByteArray Image(int size)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + 3) & 0xFF);
    return b;
}

} // namespace

class TstXModem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void crc_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("crc");
        // Check value of CRC-16/XMODEM.
        QTest::newRow("123456789") << QByteArray("123456789") << 0 << 9 << 0x31C3;
        QTest::newRow("offset") << QByteArray("xx123456789") << 2 << 9 << 0x31C3;
        QTest::newRow("empty") << QByteArray() << 0 << 128 << 0;
        QTest::newRow("128 pad") << QByteArray(128, 0x1A) << 0 << 128
                                 << int(CalCrc(QByteArray(128, 0x1A), 0, 128));
        QTest::newRow("count past end") << QByteArray("123456789") << 0 << 128 << 0x31C3;
    }
    void crc()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, start);
        QFETCH(int, count);
        QFETCH(int, crc);
        QCOMPARE(int(CalCrc(data, start, count)), crc);
    }

    // Blocks, padding and the closing EOT for the sizes at the block edges.
    void queue_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("blocks");
        QTest::newRow("empty") << 0 << 0;
        QTest::newRow("1") << 1 << 1;
        QTest::newRow("128") << 128 << 1;
        QTest::newRow("129") << 129 << 2;
        QTest::newRow("40000") << 40000 << 313;
    }
    void queue()
    {
        QFETCH(int, size);
        QFETCH(int, blocks);
        const QByteArray image = Image(size);
        const TXModemQueue q = BuildXModemQueue(image);
        QCOMPARE(int(q.size()), blocks + 1);
        QCOMPARE(q.back().SendChar, QByteArray(1, XModem::EOT));
        QCOMPARE(q.back().listcount, 0);
        QCOMPARE(q.back().sumcount, 0);
        QByteArray joined;
        for (int k = 0; k < blocks; ++k) {
            const TXModemData &d = q[size_t(k)];
            QCOMPARE(d.SendChar.size(), 133);
            QCOMPARE(d.SendChar.at(0), XModem::SOH);
            QCOMPARE(quint8(d.SendChar.at(1)), quint8((k + 1) & 0xFF)); // 255 -> 0 -> 1
            QCOMPARE(quint8(d.SendChar.at(2)), quint8(255 - ((k + 1) & 0xFF)));
            const QByteArray data = d.SendChar.mid(3, 128);
            const quint16 crc = CalCrc(data, 0, 128);
            QCOMPARE(quint8(d.SendChar.at(131)), quint8(crc >> 8));
            QCOMPARE(quint8(d.SendChar.at(132)), quint8(crc & 0xFF));
            QCOMPARE(d.listcount, k + 1);
            QCOMPARE(d.sumcount, blocks);
            QCOMPARE(d.Status, xmsUnExecuted);
            joined += data;
        }
        QByteArray padded = image;
        padded.append((128 - size % 128) % 128, XModem::PAD);
        QCOMPARE(joined, padded);
    }

    void readFile_data()
    {
        QTest::addColumn<qint64>("size"); // -1: no file, -2: a folder
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("why");
        QTest::newRow("missing") << qint64(-1) << false << "Cannot read";
        QTest::newRow("folder") << qint64(-2) << false << "";
        QTest::newRow("empty") << qint64(0) << false << "is empty";
        QTest::newRow("one byte") << qint64(1) << true << "";
        QTest::newRow("8 MiB") << cMaxFirmwareBytes << true << "";
        QTest::newRow("8 MiB + 1") << cMaxFirmwareBytes + 1 << false << "larger than 8 MiB";
    }
    void readFile()
    {
        QFETCH(qint64, size);
        QFETCH(bool, accepted);
        QFETCH(QString, why);
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("fw %1.bin"));
        if (size == -2) {
            path = dir.path();
        } else if (size >= 0) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.resize(size));
        }
        QByteArray image;
        QString error;
        QCOMPARE(ReadFirmwareFile(path, image, error), accepted);
        QCOMPARE(image.size(), accepted ? size : 0);
        if (!accepted)
            QVERIFY2(error.contains(why) && error.contains(path), qPrintable(error));
    }

    // The whole exchange: "H" until the boot loader answers, nothing before
    // the "C" of state 3, each block after the ACK of the one before, and
    // success only once the EOT is acknowledged.
    void wholeTransfer()
    {
        TRig rig(Image(300)); // 3 blocks
        QSignalSpy finished(&rig.sender, &TXModemSender::Finished);
        QSignalSpy progress(&rig.sender, &TXModemSender::ProgressChanged);
        rig.sender.Start();
        QCOMPARE(int(rig.values.Line.CommState()), 2);
        QCOMPARE(rig.sender.Status(), sRetry);
        QCOMPARE(rig.sender.StatusText(), GetResStr(resRepower));
        QTRY_VERIFY(rig.Sent("H") >= 2);
        QVERIFY(rig.sink.texts().contains(GetResStr(restimerHint)));

        rig.values.Line.SetCommState(csBootConfirm); // "F" written by the channel
        QTest::qWait(60);
        const int hs = rig.Sent("H");
        QTest::qWait(60);
        QCOMPARE(rig.Sent("H"), hs);
        QVERIFY(!rig.sender.Timer1()->isActive());

        rig.values.Line.SetCommState(csTransfer);
        rig.Rcv(XModem::ACK); // stray: nothing sent yet
        QCOMPARE(int(rig.sender.Queue().size()), 4);
        const int before = int(rig.port.writes.size());
        rig.Rcv('C');
        QCOMPARE(rig.sender.Status(), sWait);
        QCOMPARE(rig.sender.StatusText(), GetResStr(resPlsWait));
        const TXModemQueue q = BuildXModemQueue(Image(300));
        QTRY_COMPARE(rig.LastWrite(), q[0].SendChar);
        QCOMPARE(int(rig.port.writes.size()), before + 1);
        rig.Rcv(XModem::ACK);
        QCOMPARE(rig.LastWrite(), q[1].SendChar); // at once, not at the next tick
        QCOMPARE(rig.sender.Progress(), 33);
        rig.Rcv(XModem::ACK);
        rig.Rcv(XModem::ACK);
        QCOMPARE(rig.sender.Progress(), 100);
        // The EOT waits for a silent line.
        QVERIFY(rig.LastWrite() != QByteArray(1, XModem::EOT));
        QTRY_COMPARE(rig.LastWrite(), QByteArray(1, XModem::EOT));
        QVERIFY(rig.sender.Running());
        QVERIFY(rig.sender.Status() != sSucceed);
        QCOMPARE(finished.count(), 0);

        rig.Rcv(XModem::ACK);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QCOMPARE(rig.sender.Status(), sSucceed);
        QCOMPARE(rig.sender.StatusText(), GetResStr(resSuccess));
        QCOMPARE(int(rig.values.Line.CommState()), 1);
        QVERIFY(rig.sender.Queue().empty());
        QCOMPARE(progress.last().at(0).toInt(), 100);
        QVERIFY(!rig.sender.TmrXModemTx()->isActive());
        rig.Rcv(XModem::ACK); // after the end: nothing happens
        QCOMPARE(rig.LastWrite(), QByteArray(1, XModem::EOT));
    }

    // A NAK makes the next tick send the same block again; an ACK that comes
    // while the block waits to go out again does not drop it.
    void nakResendsSameBlock()
    {
        TRig rig(Image(256));
        rig.StartTransfer();
        const QByteArray block1 = BuildXModemQueue(Image(256))[0].SendChar;
        QTRY_COMPARE(rig.Sent(block1), 1);
        rig.sender.TmrXModemTx()->stop(); // hold the resend
        rig.Rcv(XModem::NAK);
        QCOMPARE(rig.sender.Queue().front().Status, xmsRepeat);
        rig.Rcv(XModem::ACK);
        QCOMPARE(int(rig.sender.Queue().size()), 3);
        QCOMPARE(rig.sender.Queue().front().listcount, 1);
        rig.sender.TmrXModemTx()->start();
        QTRY_COMPARE(rig.Sent(block1), 2);
        rig.Rcv(XModem::ACK);
        QCOMPARE(rig.sender.Queue().front().listcount, 2);
        QVERIFY(rig.sender.Running());
    }

    // Each way a transfer ends badly: the reason logged, two CANs to the
    // receiver, "failure" shown, CommState back to 1, never success.
    void failures_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("why");
        QTest::addColumn<bool>("cans");
        QTest::newRow("NAK every try") << "nak" << "Block 1 refused 3 times" << true;
        QTest::newRow("no answer") << "silent" << "No answer to block 1 after 3 tries" << true;
        QTest::newRow("EOT unanswered") << "eot-silent" << "No answer to the end of transfer" << true;
        QTest::newRow("CAN CAN in one chunk") << "can1" << "cancelled" << true;
        QTest::newRow("CAN, CAN in two chunks") << "can2" << "cancelled" << true;
        QTest::newRow("line refuses writes") << "refuse" << "Writing to the serial port failed"
                                             << false;
        QTest::newRow("port closed") << "closed" << "The serial port is closed" << false;
        QTest::newRow("window closed") << "abort" << "Stopped" << true;
    }
    void failures()
    {
        QFETCH(QString, how);
        QFETCH(QString, why);
        QFETCH(bool, cans);
        TRig rig(Image(200), TRig::Quick(how.contains("silent") ? 60 : 60000));
        QSignalSpy finished(&rig.sender, &TXModemSender::Finished);
        if (how == "refuse")
            rig.port.refuse = true;
        if (how == "closed")
            rig.port.open = false;
        rig.StartTransfer();
        if (how == "closed") // the port went away after the "C" had started the timer
            rig.sender.TmrXModemTx()->start();
        if (how == "nak") {
            for (int i = 0; i < 3; ++i) {
                QTRY_COMPARE(rig.sender.Queue().front().Status, xmsWaitResult);
                rig.Rcv(XModem::NAK);
            }
        } else if (how == "eot-silent") {
            rig.sender.setTimings(TRig::Quick());
            QTRY_COMPARE(rig.sender.Queue().front().Status, xmsWaitResult);
            rig.Rcv(XModem::ACK);
            rig.sender.setTimings(TRig::Quick(60)); // from the EOT on
            rig.Rcv(XModem::ACK);
        } else if (how == "can1") {
            rig.sender.RcvXModem(QByteArray(2, XModem::CAN));
        } else if (how == "can2") {
            rig.Rcv(XModem::CAN);
            QVERIFY(rig.sender.Running());
            rig.Rcv(XModem::CAN);
        } else if (how == "abort") {
            QTRY_COMPARE(rig.sender.Queue().front().Status, xmsWaitResult);
            rig.sender.Abort(QStringLiteral("Stopped by the user"));
        }
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QCOMPARE(rig.sender.Status(), sFail);
        QCOMPARE(rig.sender.StatusText(), GetResStr(resFailure));
        QCOMPARE(int(rig.values.Line.CommState()), 1);
        QVERIFY2(rig.sink.warnings().join('|').contains(why),
                 qPrintable(rig.sink.warnings().join('|')));
        QCOMPARE(rig.LastWrite() == QByteArray(2, XModem::CAN), cans);
        if (how == "silent" || how == "nak")
            QCOMPARE(rig.Sent(BuildXModemQueue(Image(200))[0].SendChar), 3);
        QVERIFY(!rig.sender.TmrXModemTx()->isActive());
        QVERIFY(!rig.sender.Timer1()->isActive());
        // Nothing more goes out afterwards.
        const int writes = int(rig.port.writes.size());
        rig.Rcv('C');
        QTest::qWait(100);
        QCOMPARE(int(rig.port.writes.size()), writes);
    }

    // Bytes that are not two CANs in a row, or chunks longer than one byte,
    // change nothing (a few of them).
    void noiseIgnored_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::newRow("CAN, other, CAN") << QList<QByteArray>{"\x18", "x", "\x18"};
        QTest::newRow("two ACKs in one chunk") << QList<QByteArray>{"\x06\x06"};
        QTest::newRow("text") << QList<QByteArray>{"garbage\r\n", "\x15\x15"};
        QTest::newRow("other byte") << QList<QByteArray>{"\x07", "x"};
    }
    void noiseIgnored()
    {
        QFETCH(QList<QByteArray>, chunks);
        TRig rig(Image(200));
        rig.StartTransfer();
        QTRY_COMPARE(rig.sender.Queue().front().Status, xmsWaitResult);
        for (const QByteArray &c : chunks)
            rig.sender.RcvXModem(c);
        QVERIFY(rig.sender.Running());
        QCOMPARE(rig.sender.Queue().front().listcount, 1);
        QCOMPARE(rig.sender.Queue().front().Status, xmsWaitResult);
    }

    // A copy of an ACK that the line received before the next block went out
    // is not that block's answer.
    void duplicateAckBeforeWriteDiscarded()
    {
        TRig rig(Image(300));
        rig.StartTransfer();
        QTRY_COMPARE(rig.sender.Queue().front().Status, xmsWaitResult);
        rig.port.pending << QByteArray(1, XModem::ACK); // the loader's second ACK
        rig.Rcv(XModem::ACK);
        QCOMPARE(rig.sender.Queue().front().listcount, 2);
        rig.Deliver();
        QCOMPARE(rig.sender.Queue().front().listcount, 2);
        QCOMPARE(rig.sender.Queue().front().Status, xmsWaitResult);
        QCOMPARE(rig.sender.BlocksAcknowledged(), 1);
    }

    // A copy of the last block's ACK arriving a moment later never passes for
    // the EOT's: success only on an ACK to the EOT itself.
    void eotNeedsItsOwnAck()
    {
        TXModemTimings t = TRig::Quick(150);
        t.EotQuietMs = 100;
        TRig rig(Image(100), t);
        QSignalSpy finished(&rig.sender, &TXModemSender::Finished);
        rig.StartTransfer();
        QTRY_COMPARE(rig.sender.Queue().front().Status, xmsWaitResult);
        rig.Rcv(XModem::ACK);
        QTest::qWait(20);
        rig.Rcv(XModem::ACK); // the copy, late
        QCOMPARE(finished.count(), 0);
        QVERIFY(!rig.port.writes.contains(QByteArray(1, XModem::EOT)));
        QTRY_COMPARE(rig.LastWrite(), QByteArray(1, XModem::EOT));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QCOMPARE(rig.sender.Status(), sFail);
    }

    // A line that babbles (random bytes, or ACKs among them every few ms)
    // ends in failure, never in success.
    void babblingLineFails_data()
    {
        QTest::addColumn<int>("ackPercent");
        QTest::newRow("random bytes") << 0;
        QTest::newRow("half of them ACKs") << 50;
    }
    void babblingLineFails()
    {
        QFETCH(int, ackPercent);
        TXModemTimings t = TRig::Quick(300);
        TRig rig(Image(300), t);
        QSignalSpy finished(&rig.sender, &TXModemSender::Finished);
        rig.StartTransfer();
        QRandomGenerator rnd(7);
        QTimer babble;
        QObject::connect(&babble, &QTimer::timeout, [&] {
            const bool ack = int(rnd.bounded(100)) < ackPercent;
            rig.Rcv(ack ? XModem::ACK : char(rnd.bounded(256)));
        });
        babble.start(3);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        babble.stop();
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QCOMPARE(rig.sender.StatusText(), GetResStr(resFailure));
    }

    // A block that gets no answer goes out again after the answer time.
    void unansweredBlockSentAgain()
    {
        TXModemTimings t = TRig::Quick(200);
        t.MaxTries = 100;
        TRig rig(Image(128), t);
        rig.StartTransfer();
        const QByteArray block1 = BuildXModemQueue(Image(128))[0].SendChar;
        QTRY_VERIFY(rig.Sent(block1) >= 2);
        QTRY_COMPARE(rig.sender.Queue().front().Status, xmsWaitResult);
        rig.Rcv(XModem::ACK);
        QTRY_COMPARE(rig.LastWrite(), QByteArray(1, XModem::EOT));
        QVERIFY(rig.sink.texts().join('|').contains("No answer to block 1"));
    }

    // The boot-loader wait, when bounded, ends in failure; no CAN goes to a
    // boot loader that never entered the transfer.
    void bootWaitBounded()
    {
        TXModemTimings t = TRig::Quick();
        t.BootWaitMs = 150;
        TRig rig(Image(10), t);
        QSignalSpy finished(&rig.sender, &TXModemSender::Finished);
        rig.sender.Start();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
        QCOMPARE(rig.sender.Status(), sFail);
        QVERIFY(rig.sink.warnings().join('|').contains("did not start the transfer"));
        QVERIFY(!rig.port.writes.contains(QByteArray(2, XModem::CAN)));
        QCOMPARE(int(rig.values.Line.CommState()), 1);
    }

    // Without a limit the sender waits as long as the user does.
    void bootWaitUnbounded()
    {
        TRig rig(Image(10));
        rig.sender.Start();
        QTest::qWait(300);
        QVERIFY(rig.sender.Running());
        QCOMPARE(rig.sender.Status(), sRetry);
    }

    void loadFileRefusals()
    {
        TAppValues values;
        TRecordingSink sink;
        TRichEditCtrl log(&sink, values);
        TFakePort port;
        TXModemSender sender(values, port);
        sender.setLog(&log);
        QTemporaryDir dir;
        QString error;
        QVERIFY(!sender.LoadFile(dir.filePath("none.bin"), &error));
        QVERIFY(sender.Queue().empty());
        QVERIFY(sink.warnings().join('|').contains("none.bin"));
        sender.Start(); // nothing to send: refused, CommState untouched
        QVERIFY(!sender.Running());
        QCOMPARE(int(values.Line.CommState()), 1);
        QVERIFY(port.writes.isEmpty());

        QFile f(dir.filePath("fw.bin"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(Image(129));
        f.close();
        QVERIFY(sender.LoadFile(f.fileName(), &error));
        QCOMPARE(int(sender.Queue().size()), 3);
    }
};

QTEST_GUILESS_MAIN(TstXModem)
#include "tst_xmodem.moc"
