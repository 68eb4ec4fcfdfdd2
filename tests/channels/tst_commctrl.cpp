/*
 * Tests the serial channel and its helper functions, from settings to the wire and back. Tests
 * that need a port let the channel open one end of a pseudo-terminal and use the other end as the
 * controller would; others feed bytes straight into ReceiveData and check the outcome at once.
 * Results are seen in the bytes on the wire, the lines of a recording sink, the emitted signals
 * and the line state in TAppValues. The tests build their own objects, so nothing carries over
 * from one to the next. Functions ending in _data supply the rows for the test of the same name.
 */
#include "uAppValues.h"
#include "uCommCtrl.h"
#include "uDataBind.h"
#include "uRecordingSink.h"
#include "uRichEditCtrl.h"

#include <QSignalSpy>
#include <QtTest>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

// A pseudo-terminal pair: the channel opens the slave path, the test plays
// the controller on the master side.
class TPty
{
public:
    // If openpty fails, path stays empty and both descriptors stay -1, so the destructor closes
    // nothing.
    TPty()
    {
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0) {
            termios t{};
            tcgetattr(slave, &t);
            // Without raw mode the terminal layer would echo input, translate CR and LF and act on
            // control bytes such as 03, which would corrupt binary frames.
            cfmakeraw(&t);
            tcsetattr(slave, TCSANOW, &t);
            path = QString::fromLocal8Bit(name);
            // Non-blocking, so that readAll can drain the master and return instead of hanging
            // when no bytes are waiting.
            fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        }
    }
    ~TPty()
    {
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
    }
    void write(const QByteArray &b)
    {
        // A short write fails the test, but QVERIFY returns only from this helper; the calling
        // test goes on to its next line.
        QVERIFY(::write(master, b.constData(), b.size()) == b.size());
    }
    // Everything received since the last take(); partial reads accumulate.
    QByteArray readAll()
    {
        char buf[512];
        for (;;) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            // "Nothing to read yet" arrives here as -1, just like a real error; both simply end
            // the loop.
            if (n <= 0)
                break;
            pending.append(buf, int(n));
        }
        return pending;
    }
    // Lets the next comparison see only new bytes, since readAll returns everything gathered so
    // far.
    void take() { pending.clear(); }
    QByteArray pending;
    int master = -1;
    // Kept open beside the channel's own descriptor: on Linux, reads on the master fail once no
    // slave descriptor is left, for example between a close and a reopen.
    int slave = -1;
    QString path;
};

// True when a single logged line contains t; text spread over two lines is not found.
static bool containsText(const TRecordingSink &sink, const QString &t)
{
    for (const QString &line : sink.texts())
        if (line.contains(t))
            return true;
    return false;
}

class TstCommCtrl : public QObject
{
    Q_OBJECT

    QByteArray hex(const char *s) { return QByteArray::fromHex(s); }

private Q_SLOTS:
    void readIntervalTimeout_data()
    {
        QTest::addColumn<quint32>("baud");
        QTest::addColumn<int>("ms");
        // Up to 57600 baud the expected value is 600000 / baud, rounded down: 9600 gives 62.5, so
        // 62. The two fastest rates expect 20 instead, and rates below 300, 0 included, expect the
        // 2000 of 300 baud.
        const QList<QPair<quint32, int>> rows{{300, 2000},  {600, 1000},  {1200, 500}, {2400, 250},
                                              {4800, 125},  {9600, 62},   {14400, 41}, {19200, 31},
                                              {38400, 15},  {43000, 13},  {56000, 10}, {57600, 10},
                                              {115200, 20}, {230400, 20}, {299, 2000}, {0, 2000}};
        for (const auto &r : rows)
            QTest::newRow(QByteArray::number(r.first).constData()) << r.first << r.second;
    }
    void readIntervalTimeout()
    {
        QFETCH(quint32, baud);
        QFETCH(int, ms);
        QCOMPARE(CalcReadIntervalTimeout(baud), ms);
    }

    // 3.5 characters of the line's own size: 10 bits for 8N1, 11 with a
    // parity bit, 1750 us above 19200 baud.
    void frameSilence_data()
    {
        QTest::addColumn<quint32>("baud");
        QTest::addColumn<int>("byteSize");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<int>("us");
        // Fractions are rounded up: 3.5 x 10 bits at 9600 baud last 3645.8 us, so 3646, and 3.5 x
        // 11 bits last 4010.4 us, so 4011.
        QTest::newRow("9600 8N1") << 9600u << int(_8) << int(ptNone) << int(_1) << 3646;
        QTest::newRow("9600 8E1") << 9600u << int(_8) << int(ptEven) << int(_1) << 4011;
        QTest::newRow("9600 8N2") << 9600u << int(_8) << int(ptNone) << int(_2) << 4011;
        // Half bits count too: 1 start, 7 data, 1 parity and 1.5 stop bits make 10.5, and 3.5 x
        // 10.5 / 1200 s is 30625 us.
        QTest::newRow("1200 7O1.5") << 1200u << int(_7) << int(ptOdd) << int(_1_5) << 30625;
        QTest::newRow("19200 8N1") << 19200u << int(_8) << int(ptNone) << int(_1) << 1823;
        QTest::newRow("38400 8E1") << 38400u << int(_8) << int(ptEven) << int(_1) << 1750;
        QTest::newRow("115200 8N1") << 115200u << int(_8) << int(ptNone) << int(_1) << 1750;
    }
    void frameSilence()
    {
        QFETCH(quint32, baud);
        QFETCH(int, byteSize);
        QFETCH(int, parity);
        QFETCH(int, stopBits);
        QFETCH(int, us);
        QCOMPARE(
            CalcFrameSilenceUs(baud, TByteSize(byteSize), TParity(parity), TStopBits(stopBits)),
            us);
    }

    void settingLists()
    {
        QStringList list;
        // An unknown name falls back to the default instead of failing. The returned index is
        // compared with the enum value, so the order of the list has to follow the enum.
        QCOMPARE(FillParityList(list, ParityFromName("nonsense")), int(ptNone));
        QCOMPARE(list, (QStringList{"None", "Odd", "Even", "Mark", "Space"}));
        QCOMPARE(FillByteSizeList(list, ByteSizeFromName("")), int(_8));
        QCOMPARE(FillStopBitsList(list, StopBitsFromName("_3")), int(_1));
        QCOMPARE(FillParityList(list, ParityFromName("even")), int(ptEven));
        QCOMPARE(FillStopBitsList(list, StopBitsFromName("_1_5")), int(_1_5));
        QCOMPARE(FillSerialPortList(list, QString()), -1);
    }

    void openLogsSettingsAndClose()
    {
        TPty pty;
        QVERIFY(!pty.path.isEmpty());
        TAppValues values;
        TRecordingSink sink;
        TCommCtrl comm(values);
        comm.CreatLogCtrl(&sink);
        QVERIFY(comm.Open(pty.path, 9600, ptNone, _8, _1));
        QCOMPARE(comm.ReadIntervalTimeout(), 62);
        QVERIFY(containsText(sink, pty.path + " (9600,None,_8,_1,62) Opend "));
        QVERIFY(containsText(sink, "[" + pty.path + "]"));

        QVERIFY(comm.Close());
        QVERIFY(!comm.OpenStatus());
        QVERIFY(containsText(sink, "Serial port " + pty.path + " closed"));
        // Drops the lines logged while the port was open, which carry the port's tag, so the last
        // check sees only what is logged after closing.
        sink.reset();
        comm.LogCtrl()->AddHint("after");
        QVERIFY(!containsText(sink, "[" + pty.path + "]"));
    }

    void openFailure()
    {
        TAppValues values;
        TRecordingSink sink;
        TCommCtrl comm(values);
        comm.CreatLogCtrl(&sink);
        QVERIFY(!comm.Open("/dev/does-not-exist", 9600, ptNone, _8, _1));
        QVERIFY(containsText(sink, "/dev/does-not-exist Open Failure "));
        QVERIFY(!comm.IsOpen());
        TPty pty;
        // The path is a working terminal here, so only the baud rate can be the reason for the
        // refusal.
        QVERIFY(!comm.Open(pty.path, 299, ptNone, _8, _1)); // below 300 baud
    }

    void sendsRequestWithCrcAndLogsIt()
    {
        TPty pty;
        TAppValues values;
        TRecordingSink sink;
        TCommCtrl comm(values);
        comm.CreatLogCtrl(&sink);
        QVERIFY(comm.Open(pty.path, 9600, ptNone, _8, _1));
        TDataBind req;
        // The request is given without a CRC; the two bytes C5 CD have to be added on the way out
        // and also appear in the log.
        req.ToSendBuf = hex("01030000000A");
        QVERIFY(comm.SendUartParam(req));
        QTRY_COMPARE(pty.readAll(), hex("01030000000AC5CD"));
        QVERIFY(containsText(sink, "01 03 00 00 00 0A C5 CD "));
    }

    void consoleSend_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("addCrc");
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("with crc") << "01 03 00 00 00 0A" << true << hex("01030000000AC5CD");
        // Five digits leave a lone "A" at the end. The expected third byte is 00, not 0A, and in
        // the next row the CRC is computed over that 00.
        QTest::newRow("odd, no crc") << "0103A" << false << hex("010300");
        QTest::newRow("odd, with crc") << "0103A" << true << AppendCrc(hex("010300"));
    }
    void consoleSend()
    {
        QFETCH(QString, text);
        QFETCH(bool, addCrc);
        QFETCH(QByteArray, wire);
        TPty pty;
        TAppValues values;
        values.AddCrc = addCrc ? 1 : 0;
        TCommCtrl comm(values);
        QVERIFY(comm.Open(pty.path, 9600, ptNone, _8, _1));
        QVERIFY(comm.SendReadUartParam(text));
        QTRY_COMPARE(pty.readAll(), wire);
    }

    void receiveDispatch_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<bool>("logged");
        QTest::addColumn<bool>("event");
        // Four bytes are too short for a frame: the smallest one here, the exception answer, has
        // three bytes plus two of CRC. Such a block is expected to leave neither a log line nor an
        // event.
        QTest::newRow("4 bytes") << hex("01830285") << false << false;
        QTest::newRow("exception") << AppendCrc(hex("018302")) << true << true;
        // The right CRC bytes in swapped order (CD C5 for C5 CD). The block is still logged, so
        // the user can see what arrived, but no event follows.
        QTest::newRow("bad crc") << hex("01030000000ACDC5") << true << false;
        QTest::newRow("read answer") << AppendCrc(hex("010302002A")) << true << true;
    }
    void receiveDispatch()
    {
        QFETCH(QByteArray, block);
        QFETCH(bool, logged);
        QFETCH(bool, event);
        TAppValues values;
        TRecordingSink sink;
        TCommCtrl comm(values);
        comm.CreatLogCtrl(&sink);
        QSignalSpy spy(&comm, &TCommCtrl::OnRcvModbus);
        comm.ReceiveData(block);
        QCOMPARE(sink.lines.isEmpty(), !logged);
        QCOMPARE(spy.count(), event ? 1 : 0);
    }

    // During the address scan, answers of several addresses met in one
    // block are each handed over; anything else in one block stays corrupt.
    void scanBlockOfSeveralAnswers_data()
    {
        // State 0 stands for the address scan and 1 for a state outside it. An empty answered list
        // means that the whole block is expected to be reported as corrupt.
        QTest::addColumn<quint8>("state");
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<QList<int>>("answered");
        const QByteArray a1 = AppendCrc(hex("010304494F2D31")); // "IO-1"
        const QByteArray a2 = AppendCrc(hex("020304494F2D32"));
        const QByteArray a3 = AppendCrc(hex("0303020001"));
        const QByteArray other1 = AppendCrc(hex("010304494F2D39"));
        QTest::newRow("two addresses") << quint8(0) << a1 + a2 << QList<int>{1, 2};
        QTest::newRow("three, other lengths") << quint8(0) << a1 + a2 + a3 << QList<int>{1, 2, 3};
        QTest::newRow("exception between") << quint8(0) << a1 + AppendCrc(hex("028302")) + a3
                                           << QList<int>{1, 2, 3};
        // Both frames are valid on their own, but a repeated address makes the block corrupt,
        // whether the contents differ or, as in the next row, are the same.
        QTest::newRow("one address twice") << quint8(0) << a1 + other1 << QList<int>{};
        QTest::newRow("same answer twice") << quint8(0) << a1 + a1 << QList<int>{};
        // One incomplete frame spoils the block: the valid answer before it is not handed over
        // either.
        QTest::newRow("a cut answer after") << quint8(0) << a1 + a2.left(5) << QList<int>{};
        QTest::newRow("noise after") << quint8(0) << a1 + a2 + hex("00") << QList<int>{};
        QTest::newRow("bad crc in the second") << quint8(0) << a1 + a2.left(8) + hex("0000")
                                               << QList<int>{};
        QTest::newRow("outside the scan") << quint8(1) << a1 + a2 << QList<int>{};
    }
    void scanBlockOfSeveralAnswers()
    {
        QFETCH(quint8, state);
        QFETCH(QByteArray, block);
        QFETCH(QList<int>, answered);
        TAppValues values;
        values.Line.SetCommState(TCommState(state));
        TCommCtrl comm(values);
        QList<int> got;
        // Collects the addresses in the order of the signals, so the comparison checks the order
        // as well as the set.
        connect(&comm, &TCommCtrl::OnRcvModbus, this,
                [&](const TrModbusRtuRcv &r) { got << r.DevId; });
        QSignalSpy corrupt(&comm, &TCommCtrl::OnRcvCorrupt);
        comm.ReceiveData(block);
        QCOMPARE(got, answered);
        // Exactly one corrupt report is due per rejected block, and none when answers were handed
        // over.
        QCOMPARE(corrupt.count(), answered.isEmpty() ? 1 : 0);
    }

    void bootPrompts()
    {
        TPty pty;
        TAppValues values;
        TCommCtrl comm(values);
        QVERIFY(comm.Open(pty.path, 115200, ptNone, _8, _1));
        // The prompts are tested in this state only; the port is open because the replies F and Y
        // go out over it.
        values.Line.SetCommState(csBootWait);
        comm.ReceiveData("menu\r\n'F': update firmware\r\n");
        QCOMPARE(int(values.Line.CommState()), 4);
        QTRY_COMPARE(pty.readAll(), QByteArray("F"));
        // Removes the F, so that the next comparison sees the Y alone.
        pty.take();
        comm.ReceiveData("Sure to update, 'Y' or 'N'\r\n>");
        QCOMPARE(int(values.Line.CommState()), 4);
        QTRY_COMPARE(pty.readAll(), QByteArray("Y"));
        // A block of two Cs leaves the state at 4; the single C that follows moves it to 3.
        comm.ReceiveData("CC");
        QCOMPARE(int(values.Line.CommState()), 4);
        comm.ReceiveData("C");
        QCOMPARE(int(values.Line.CommState()), 3);

        // The sink is attached only now, so the empty check at the end covers just the transfer
        // byte: it is signalled but not logged.
        TRecordingSink sink;
        comm.CreatLogCtrl(&sink);
        QSignalSpy spy(&comm, &TCommCtrl::OnRcvXModem);
        comm.ReceiveData("\x06");
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toByteArray(), QByteArray("\x06"));
        QVERIFY(sink.lines.isEmpty());
    }

    // A prompt cut anywhere into two blocks is still recognised, once.
    void bootPromptSplit_data()
    {
        QTest::addColumn<QByteArray>("prompt");
        QTest::addColumn<int>("cut");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("stateAfter");
        const QByteArray menu = "Boot menu\r\n'H': help\r\n'F': update firmware\r\n";
        const QByteArray sure = "Sure to update, 'Y' or 'N'\r\n>";
        // The cuts fall after the first character, right after the closing quote of 'F' and before
        // the final line feed. In the last case the first block lacks only that one byte and must
        // not be answered yet.
        for (int cut : {1, int(menu.indexOf("'F'")) + 3, int(menu.size()) - 1})
            QTest::addRow("menu cut at %d", cut) << menu << cut << QByteArray("F") << 4;
        // The same idea for the confirmation: early in the text, between CR and LF, and just
        // before the closing ">". Its answer does not change the state, so 2 is expected
        // afterwards as well.
        for (int cut : {5, int(sure.indexOf('\r')) + 1, int(sure.size()) - 1})
            QTest::addRow("confirm cut at %d", cut) << sure << cut << QByteArray("Y") << 2;
    }
    void bootPromptSplit()
    {
        QFETCH(QByteArray, prompt);
        QFETCH(int, cut);
        QFETCH(QByteArray, answer);
        QFETCH(int, stateAfter);
        TPty pty;
        TAppValues values;
        TCommCtrl comm(values);
        QVERIFY(comm.Open(pty.path, 115200, ptNone, _8, _1));
        values.Line.SetCommState(csBootWait);
        comm.ReceiveData(prompt.left(cut));
        // For the menu this shows that the first part alone triggered nothing, as a match would
        // have set the state to 4.
        QCOMPARE(int(values.Line.CommState()), 2);
        comm.ReceiveData(prompt.mid(cut));
        QCOMPARE(int(values.Line.CommState()), stateAfter);
        QTRY_COMPARE(pty.readAll(), answer);
        // What matched is forgotten: more text does not answer again.
        comm.ReceiveData("\r\n");
        // Gives a wrong second reply time to arrive. Since readAll accumulates, a repeated answer
        // would show up as "FF" or "YY".
        QTest::qWait(50);
        QCOMPARE(pty.readAll(), answer);
    }

    // Text from before the port was opened again never completes a prompt.
    void bootTextForgottenOnReopen()
    {
        TPty pty;
        TAppValues values;
        TCommCtrl comm(values);
        QVERIFY(comm.Open(pty.path, 115200, ptNone, _8, _1));
        values.Line.SetCommState(csBootWait);
        // Joined with the "mware" sent after the reopen, this would complete the menu prompt and
        // move the state to 4; it has to stay at 2.
        comm.ReceiveData("'F': update fir");
        QVERIFY(comm.Open());
        comm.ReceiveData("mware\r\n");
        QCOMPARE(int(values.Line.CommState()), 2);
    }

    // During a transfer a single byte is handed over at once; a longer
    // chunk still ends at the silence.
    void transferBytesOverThePort()
    {
        TPty pty;
        TAppValues values;
        TCommCtrl comm(values);
        // The slowest rate is chosen for its long silence: the limit of 1500 ms below lies clearly
        // under 2000 ms, so a byte that waited for the silence would fail the test.
        QVERIFY(comm.Open(pty.path, 300, ptNone, _8, _1)); // 2 s silence
        values.Line.SetCommState(csTransfer);
        QSignalSpy spy(&comm, &TCommCtrl::OnRcvXModem);
        for (const char *one : {"\x06", "\x15", "\x18", "C"}) {
            const int before = int(spy.count());
            QElapsedTimer t;
            t.start();
            pty.write(QByteArray(one, 1));
            QTRY_COMPARE_WITH_TIMEOUT(int(spy.count()), before + 1, 4000);
            QVERIFY2(t.elapsed() < 1500, "a single byte should not wait out the silence");
            QCOMPARE(spy.last().at(0).toByteArray(), QByteArray(one, 1));
        }
        spy.clear();
        // Starts with a byte that is handed over at once when it comes alone, yet the four bytes
        // have to arrive together in one signal.
        pty.write(QByteArray("\x18\x18\x08\x08"));
        QTRY_COMPARE_WITH_TIMEOUT(int(spy.count()), 1, 4000);
        QCOMPARE(spy.at(0).at(0).toByteArray(), QByteArray("\x18\x18\x08\x08"));
    }

    // A complete answer is handed over before the silence; split or doubled
    // frames wait for it and end as one block.
    void blocksOverThePort()
    {
        TPty pty;
        TAppValues values;
        TCommCtrl comm(values);
        QVERIFY(comm.Open(pty.path, 300, ptNone, _8, _1)); // 2 s silence
        QSignalSpy spy(&comm, &TCommCtrl::OnRcvModbus);

        const QByteArray answer = AppendCrc(hex("010304000A0014"));
        QElapsedTimer t;
        t.start();
        pty.write(answer);
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 4000);
        QVERIFY2(t.elapsed() < 1500, "a complete answer should not wait out the silence");

        // The pause of 20 ms is far shorter than the silence of 2 s, so both parts belong to one
        // block and give one more signal, 2 in total.
        pty.write(answer.left(4));
        QTest::qWait(20);
        pty.write(answer.mid(4));
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 4000);

        // Waits 2500 ms to be past the silence before checking that the count has not moved; a
        // shorter wait would pass even if a signal came later.
        pty.write(answer + answer);
        QTest::qWait(2500);
        QCOMPARE(spy.count(), 2); // two frames in one block fail the CRC
    }
};

// Runs on a QCoreApplication, so no display is needed while signals and timers still work. The moc
// include is needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstCommCtrl)
#include "tst_commctrl.moc"
