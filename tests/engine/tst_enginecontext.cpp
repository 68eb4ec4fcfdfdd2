/*
 * Checks that TEngineContext builds rows and map for the chosen type and passes a channel's
 * signals on to its engine. TContextRig sets the values, applies the type and stops the send
 * timer. A test then attaches the fake line, sends a read by hand and emits an answer or a loss,
 * and the ends list shows how the engine closed each request. ApplyType has to come before a read,
 * because the request is made from the map it builds.
 */
#include "uEngineContext.h"
#include "uEngineTestKit.h"

#include <QtTest>

namespace {

// A channel with the signals of the serial and the TCP channel.
class TSignalChannel : public QObject, public TModbusChannel
{
    Q_OBJECT
public:
    // Hosts the context asked to connect to, in order.
    QStringList opened;
    int sent = 0;
    // What IsOpen reports. It changes only when a test sets it, so OpenTcpChannel reports success
    // and the line still counts as closed.
    bool open = true;

    TRichEditCtrl *LogCtrl() const { return nullptr; }
    bool IsOpen() const override { return open; }
    void SendFrame(const QByteArray &) override { ++sent; }
    bool OpenTcpChannel(const QString &host)
    {
        opened << host;
        return true;
    }

Q_SIGNALS:
    void OnRcvModbus(const TrModbusRtuRcv &AData);
    void OnPortLost(const QString &reason);
    void OnDisconnected();
};

// Member order matters: context is built from values and sink and is wired to line, so it stands
// after them and is destroyed before them.
struct TContextRig
{
    TAppValues values;
    TRecordingSink sink;
    TSignalChannel line;
    TEngineContext context{values, &sink};
    QList<TRequestEnd> ends;

    explicit TContextRig(bool serial)
    {
        // Type, device address and kind of line are set before ApplyType, which lays out the rows
        // from these values.
        values.SelectType = 11;
        values.Device.SetDevId(1);
        values.UseUart = serial ? 1 : 0;
        context.ApplyType();
        // With the timer stopped, requests go out only when a test calls TimerSendTimer, so the
        // count of frames sent is exact.
        context.Engine().setSendTimerRunning(false);
        QObject::connect(&context.Engine(), &TModbusEngine::requestEnded,
                         [this](const TDataBind *, TRequestEnd how) { ends << how; });
    }
    void Attach(bool serial)
    {
        if (serial)
            context.AttachSerial(line);
        else
            context.AttachTcp(line);
    }
    // Queues a read of the software version and sends it.
    void SendRead()
    {
        // The lookup gives null until a type with this entry is applied, so SendRead relies on the
        // ApplyType call in the constructor. The 1 is the device address set there.
        context.Engine().QueueRequest(context.Map().FDataDictionary(180)->MakeRequest(1, Tread));
        context.Engine().TimerSendTimer();
    }
};

} // namespace

class TstEngineContext : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rowsAndMapForTheType();
    void attachedLine_data();
    void attachedLine();
    void attachingTwiceWiresOnce();
    void detachedLineReachesNothing();
    void tcpConnectsWhenTheEngineAsks();
    void sharedLayoutIsNotLaidAgain();
};

void TstEngineContext::rowsAndMapForTheType()
{
    TAppValues values;
    TEngineContext context(values, nullptr);
    QVERIFY(context.Log());
    // The lookup finds nothing yet, so the entry found further down must come from ApplyType.
    QVERIFY(!context.Map().FDataDictionary(180));
    values.SelectType = 11;
    context.ApplyType();
    QVERIFY(context.Map().FDataDictionary(180));
    const int rows11 = int(context.Grid().visibleBoundRows().size());
    QVERIFY(rows11 > 0);
    // Another type: rows and map follow it.
    values.SelectType = 16;
    context.ApplyType();
    // Types 11 and 16 have different row counts, so an equal count would mean the old rows are
    // still there.
    QVERIFY(int(context.Grid().visibleBoundRows().size()) != rows11);
    // The map was built from the new rows.
    for (TGridRow *row : context.Grid().visibleBoundRows())
        QVERIFY(context.Map().FBindQueue().contains(row->bind));
}

void TstEngineContext::attachedLine_data()
{
    QTest::addColumn<bool>("serial");
    QTest::newRow("serial") << true;
    QTest::newRow("tcp") << false;
}

// Answers reach the engine; a lost port ends what waits as lost, a closed
// connection as dropped.
void TstEngineContext::attachedLine()
{
    QFETCH(bool, serial);
    TContextRig rig(serial);
    rig.Attach(serial);
    rig.SendRead();
    QCOMPARE(rig.line.sent, 1);
    Q_EMIT rig.line.OnRcvModbus(ReadAnswer(1, 3, Hex("01 02")));
    QCOMPARE(rig.ends, QList<TRequestEnd>{reAnswered});

    // This second read is never answered, so the lost line is the only thing that can end it.
    rig.SendRead();
    if (serial)
        Q_EMIT rig.line.OnPortLost(QStringLiteral("gone"));
    else
        Q_EMIT rig.line.OnDisconnected();
    QCOMPARE(rig.ends.size(), 2);
    QCOMPARE(rig.ends.last(), serial ? reLost : reDropped);
    QVERIFY(rig.context.Engine().IsIdle());
}

// With doubled connections one emitted answer would reach the engine twice and end both queued
// reads. One ended and one pending request show a single connection.
void TstEngineContext::attachingTwiceWiresOnce()
{
    TContextRig rig(true);
    rig.Attach(true);
    rig.Attach(true);
    rig.SendRead();
    rig.SendRead();
    // One answer ends one request, not both.
    Q_EMIT rig.line.OnRcvModbus(ReadAnswer(1, 3, Hex("01 02")));
    QCOMPARE(rig.ends, QList<TRequestEnd>{reAnswered});
    QCOMPARE(rig.context.Engine().Pending(), 1);
}

// After DetachChannels neither the answer nor the lost port may touch the request, so it stays
// pending and no end is reported.
void TstEngineContext::detachedLineReachesNothing()
{
    TContextRig rig(true);
    rig.Attach(true);
    rig.SendRead();
    rig.context.DetachChannels();
    Q_EMIT rig.line.OnRcvModbus(ReadAnswer(1, 3, Hex("01 02")));
    Q_EMIT rig.line.OnPortLost(QStringLiteral("gone"));
    QVERIFY(rig.ends.isEmpty());
    QCOMPARE(rig.context.Engine().Pending(), 1);
}

// The line reports closed, so a refresh step makes the engine ask for a connection, and the
// context passes the device's IP to OpenTcpChannel. Nothing is sent; only the host asked for is
// checked.
void TstEngineContext::tcpConnectsWhenTheEngineAsks()
{
    TContextRig rig(false);
    rig.values.Device.SetDevIp(QStringLiteral("10.0.0.5"));
    rig.line.open = false;
    rig.Attach(false);
    rig.context.Engine().SetAutoRefresh(true);
    rig.context.Engine().RefreshStep();
    QCOMPARE(rig.line.opened, QStringList{QStringLiteral("10.0.0.5")});
    rig.context.Engine().SetAutoRefresh(false);
}

// The shared layout was applied for type 11 while the context's own values say 16. Were ApplyType
// to lay it out again, its row count would change to that of type 16.
void TstEngineContext::sharedLayoutIsNotLaidAgain()
{
    TAppValues built;
    built.SelectType = 11;
    auto layout = std::make_shared<TEngineLayout>();
    layout->Apply(built);
    const int rows = int(layout->Grid.visibleBoundRows().size());

    TAppValues values;
    values.SelectType = 16;
    TEngineLayout own;
    own.Apply(values);
    // Without this difference the row count check at the end would pass even if the layout had
    // been laid again.
    QVERIFY(int(own.Grid.visibleBoundRows().size()) != rows);
    TEngineContext::TOptions options;
    options.logWriter = false;
    options.sharedLayout = layout;
    TEngineContext context(values, nullptr, options);
    context.ApplyType();
    QVERIFY(!context.Log());
    // Compares addresses: the context must use the very grid of the shared layout, not a copy.
    QCOMPARE(&context.Grid(), &layout->Grid);
    QCOMPARE(int(layout->Grid.visibleBoundRows().size()), rows);
}

QTEST_GUILESS_MAIN(TstEngineContext)
#include "tst_enginecontext.moc"
