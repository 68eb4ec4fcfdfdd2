// Condition command bytes read back from a controller: what a row shows, and
// that a threshold it shows reads back as the number the controller holds.
// Input: [type] [locale] then 8 data bytes; longer inputs also feed the rest
// as threshold text to the field parser.
#include "uFuzzKit.h"

#include "uLogicCodec.h"

#include <cmath>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzInitApp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 10)
        return 0;
    const int type = 11 + data[0] % 6;
    const QLocale loc = (data[1] & 1) ? QLocale(QLocale::German, QLocale::Germany) : QLocale::c();
    TLogicBytes bytes;
    for (int i = 0; i < 8; ++i)
        bytes[i] = data[2 + i];
    const TLogicCmdView v = DecodeLogicCmd(type, bytes, loc);

    if (v.SetThreshold && v.Ticked) {
        const int raw = bytes[4] * 256 + bytes[5];
        double x = 0;
        QString error;
        FUZZ_CHECK(TextToFloat(v.Threshold, x, error, loc));
        const bool temp = bytes[0] == cLogicInputTemp;
        const double back = temp ? TruncScaled(x, 100, 10000) : TruncScaled(x, 1000);
        FUZZ_CHECK(back == raw);
    }

    if (size > 10) {
        const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 10),
                                               qsizetype(size - 10));
        double x = 0;
        QString error;
        if (TextToFloat(text, x, error, loc))
            FUZZ_CHECK(std::isfinite(x));
        TLogicCmdChoice c;
        c.SelectType = type;
        c.Condition = data[2] % 6;
        c.Input = data[3] % 8;
        c.AnalogInput = int(data[4] % 6) - 1;
        c.Threshold = text;
        c.Output = data[5] % 17;
        c.Action = data[6] % 3;
        c.ActionEnabled = data[7] & 1;
        const TLogicEncodeResult r = EncodeLogicCmd(c, loc);
        volatile int sink = r.Status + r.Bytes[4];
        (void)sink;
    }
    return 0;
}
