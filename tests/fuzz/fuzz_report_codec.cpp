// Active-report answers: what a register block shows, and that a range or
// change value it shows reads back (field text -> register) as the register.
// Input: [address - 235] [locale] then the data bytes.
#include "uFuzzKit.h"

#include "uReportCodec.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzInitApp(argc, argv);
    return 0;
}

namespace {

quint16 Word(const QByteArray &v, int i)
{
    return quint16(quint8(v.at(i)) << 8 | quint8(v.at(i + 1)));
}

void CheckReads(const QString &text, double scale, double offset, int raw, const QLocale &loc)
{
    qint64 value = -1;
    QString error;
    FUZZ_CHECK(ReportFieldValue(text, scale, offset, false, value, error, loc));
    FUZZ_CHECK(value == raw);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const quint16 address = quint16(235 + data[0] % 24);
    const QLocale loc = (data[1] & 1) ? QLocale(QLocale::German, QLocale::Germany) : QLocale::c();
    const QByteArray bytes = FuzzBytes(data + 2, size - 2);
    const TReportShow s = DecodeReportAnswer(address, bytes, loc);

    switch (s.Kind) {
    case TReportShow::rsRange:
        if (address == 239) {
            CheckReads(s.Lowest, cTempScale, cTempOffset, Word(bytes, 2), loc);
            CheckReads(s.Highest, cTempScale, cTempOffset, Word(bytes, 4), loc);
        } else {
            CheckReads(s.Lowest, cAnalogScale, 0, Word(bytes, 2), loc);
            CheckReads(s.Highest, cAnalogScale, 0, Word(bytes, 4), loc);
        }
        break;
    case TReportShow::rsChange:
        CheckReads(s.Change, address == 251 ? cTempScale : cAnalogScale, 0, Word(bytes, 0), loc);
        break;
    default:
        break;
    }

    // The same bytes as text typed into a field.
    qint64 value = 0;
    QString error;
    const QString text = QString::fromUtf8(bytes);
    ReportFieldValue(text, cAnalogScale, 0, true, value, error, loc);
    return 0;
}
