// A request queued and sent, then arbitrary bytes received as its answer:
// the serial channel's block check, the engine's acceptance and the decoders.
// Input: [type] [request] [flags] then the received block.
//   type    11 + (byte % 6)
//   request index into the type's read requests (grid rows, then the map)
//   flags   bit 0: the request is a write of that binding; bit 1: the scan
#include "uFuzzKit.h"

#include "uAppValues.h"
#include "uCommCtrl.h"
#include "uDeviceView.h"
#include "uEngineContext.h"
#include "uModbusEngine.h"
#include "uRichEditCtrl.h"

#include <QTimer>

#include <memory>

namespace {

struct TRig
{
    TAppValues values;
    TNullSink sink;
    std::unique_ptr<TCommCtrl> comm;
    TEngineContext context{values, &sink};
    TModbusEngine &engine = context.Engine();
    QList<const TDataBind *> templates;

    explicit TRig(int type)
    {
        values.SelectType = type;
        values.Device.SetDevId(1);
        context.ApplyType();
        comm = std::make_unique<TCommCtrl>(values);
        comm->CreatLogCtrl(&sink);
        engine.setSendTimerRunning(false);
        engine.setLanguageProvider([] { return 2052; });
        engine.setLogicDecoder([](quint16, quint8, quint8, quint8, quint8, quint16, quint16) {});
        engine.setReportDecoder([](quint16, const QByteArray &) {});
        context.AttachSerial(*comm);
        for (TGridRow *row : context.Grid().visibleBoundRows())
            templates.append(row->bind);
        for (const TDataBind *t : context.Map().FDataDictionaryOrder())
            templates.append(t);
    }
};

TRig &Rig(int type)
{
    static std::unique_ptr<TRig> rigs[6];
    auto &r = rigs[type - 11];
    if (!r)
        r = std::make_unique<TRig>(type);
    return *r;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzInitApp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    TRig &rig = Rig(11 + data[0] % 6);
    const QByteArray block = FuzzBytes(data + 3, size - 3);
    const quint8 flags = data[2];
    if (flags & 2) {
        rig.values.Line.SetCommState(csScan);
        rig.comm->ReceiveData(block);
        rig.values.Line.SetCommState(csModbus);
        return 0;
    }
    rig.values.Line.SetCommState(csModbus);
    const TDataBind *t = rig.templates.at(data[1] % rig.templates.size());
    const bool write = (flags & 1) != 0;
    std::unique_ptr<TDataBind> r =
        t->MakeRequest(rig.values.Device.DevId(), write ? TWrite : Tread);
    if (write)
        r->ToSendBuf = QByteArray::fromHex("0106000000FF");
    rig.engine.QueueRequest(std::move(r));
    rig.engine.TimerSendTimer();
    rig.comm->ReceiveData(block);
    rig.engine.EmptyQueue();
    return 0;
}
