// The console's hex text, as typed: the frame it sends must be the hex digits
// read two at a time (an odd last digit giving a zero byte), with the CRC when
// asked for; text with any other character sends nothing.
// Input: [flags] then UTF-8 text. flags bit 0: add the CRC.
#include "uFuzzKit.h"

#include "uAppValues.h"
#include "uEngineContext.h"
#include "uModbusChannel.h"
#include "uModbusEngine.h"
#include "uModbusRtu.h"

#include <QTimer>

#include <memory>

namespace {

class TRawChannel : public TModbusChannel
{
public:
    QList<QByteArray> raws;
    bool IsOpen() const override { return true; }
    void SendFrame(const QByteArray &) override {}
    bool SendRaw(const QByteArray &frame) override
    {
        raws.append(frame);
        return true;
    }
};

struct TRig
{
    TAppValues values;
    TNullSink sink;
    TRawChannel channel;
    TEngineContext context{values, &sink};

    TRig()
    {
        values.SelectType = 11;
        values.Device.SetDevId(1);
        context.ApplyType();
        context.Engine().setSendTimerRunning(false);
        context.UseSerial(&channel);
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzInitApp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static TRig rig;
    const bool crc = data[0] & 1;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    rig.channel.raws.clear();
    if (crc)
        rig.context.Engine().SendRaw(text, true);
    else
        rig.context.Engine().SendRaw(text, false);

    QByteArray digits;
    bool clean = true;
    for (QChar c : text) {
        if (c == u'\r' || c == u'\n' || c == u' ')
            continue;
        if (c.unicode() < 0x80 && isxdigit(c.unicode()))
            digits.append(char(c.unicode()));
        else
            clean = false;
    }
    if (!clean || digits.isEmpty()) {
        FUZZ_CHECK(rig.channel.raws.isEmpty());
        return 0;
    }
    FUZZ_CHECK(rig.channel.raws.size() == 1);
    QByteArray expected = QByteArray::fromHex(digits.left(digits.size() & ~1));
    if (digits.size() & 1)
        expected.append('\0');
    if (crc)
        expected = AppendCrc(expected);
    FUZZ_CHECK(rig.channel.raws.first() == expected);
    return 0;
}
