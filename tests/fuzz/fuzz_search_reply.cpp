// A datagram reaching the transceiver from an unknown sender: decoded as the
// server decodes it and parsed as a search reply. A device is listed exactly
// when the reply splits into four valid fields, holding them unchanged; the
// list never grows past its bound; the log text stays bounded.
#include "uFuzzKit.h"

#include "uAppValues.h"
#include "uDevice.h"
#include "uParseImpl.h"
#include "uPublic.h"
#include "uTRX.h"
#include "uUdpSvr.h"

namespace {

class TQuietTrx : public TTrx
{
public:
    TQuietTrx() { tmrSend().stop(); }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzInitApp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static TQuietTrx trx;
    static int newDevs = 0;
    static bool registered = false;
    if (!registered) {
        trx.RegisterOnNewDev([](TDevice *) { ++newDevs; });
        registered = true;
    }
    const QByteArray bytes = FuzzBytes(data, size);
    const QString text = TUdpSvr::AsciiDecode(bytes);
    FUZZ_CHECK(text.size() == bytes.size());
    const QString logged = TUdpSvr::LogText(text, bytes.size());
    FUZZ_CHECK(logged.size() <= TUdpSvr::cMaxLogBytes + 24);

    TUdpBinding b;
    b.IP = QStringLiteral("10.0.0.1");
    b.Port = 48899;
    b.PeerIP = QStringLiteral("10.0.0.7");
    b.PeerPort = quint16(size);
    b.Index = 0;

    const QStringList fields = SplitCommaText(text);
    const int before = trx.Devices().Count();
    const int eventsBefore = newDevs;
    trx.PerformParseSearch(text, b);
    const int after = trx.Devices().Count();
    FUZZ_CHECK(after <= TDevices::cMaxDevices);
    if (after == before + 1) {
        FUZZ_CHECK(newDevs == eventsBefore + 1);
        const TDevice *d = trx.Devices().Items(after - 1);
        FUZZ_CHECK(fields.size() == 4);
        FUZZ_CHECK(d->DsIp == fields.at(0) && IsValidIp(d->DsIp));
        FUZZ_CHECK(d->DsMac == fields.at(1) && IsHexMac(d->DsMac));
        FUZZ_CHECK(d->DsName == fields.at(2));
        qint64 v = 0;
        FUZZ_CHECK(d->DsVer == fields.at(3) && TryStrToInt64(d->DsVer, v));
        const TNetListRow row = NetListRowOf(*d);
        FUZZ_CHECK(row.DevName.size() <= TNetListRow::cFieldChars);
    } else {
        FUZZ_CHECK(after == before && newDevs == eventsBefore);
    }
    for (const QString &f : fields)
        FUZZ_CHECK(!f.contains(QChar(0)));
    if (trx.Devices().IsFull())
        trx.Devices().Clear();
    return 0;
}
