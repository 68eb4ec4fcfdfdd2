// A datagram from a known controller while one of its AT orders waits: the
// order route matches it to the head order and judges the outcome. What holds
// whatever the bytes: only the waiting head is ever answered, the reply kept
// has no line breaks, a success of a query stores the values with no line
// breaks, and the queue only shrinks. The device-level echo match runs too.
// Input: [kind] then the datagram; kind 0 a query order, 1 a save order.
#include "uFuzzKit.h"

#include "uDevice.h"
#include "uParseImpl.h"
#include "uTRX.h"
#include "uUdpSvr.h"

namespace {

class TQuietTrx : public TTrx
{
public:
    TQuietTrx() { tmrSend().stop(); }
    void DoSendStrToDev(TDevice *, const QString &) override {}
};

bool NoBreaks(const QString &s)
{
    return !s.contains(QLatin1Char('\r')) && !s.contains(QLatin1Char('\n'));
}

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
    const bool save = data[0] & 1;
    const QString text = TUdpSvr::AsciiDecode(FuzzBytes(data + 1, size - 1));

    TQuietTrx trx;
    TUdpBinding b;
    b.PeerIP = QStringLiteral("10.0.0.7");
    b.PeerPort = 48899;
    TDevice *d = trx.Devices().AddEx(QStringLiteral("10.0.0.7"), QStringLiteral("D8B04CFC0A1B"),
                                     QStringLiteral("IO"), QStringLiteral("1"), b);
    FUZZ_CHECK(d);
    TOrder *o = nullptr;
    if (save) {
        o = d->Orders().AddSave(QStringLiteral("NAME"), QStringLiteral("hall"));
    } else {
        TQueryOrder *q = d->Orders().AddQuery(QStringLiteral("VER"));
        for (int i = 0; i < 4; ++i)
            q->Params().Add();
        o = q;
    }
    TOrder *next = d->Orders().AddQuery(QStringLiteral("MAC"));
    d->Queue().push_back(o);
    d->Queue().push_back(next);
    trx.tmrSendTimer(); // sent: waiting for its reply
    trx.tmrSend().stop();
    FUZZ_CHECK(o->OrderStatus() == osWaitResult);

    int events = 0;
    trx.RegisterOnRcvQuery([&](TDevice *, TQueryOrder *) { ++events; });
    trx.RegisterOnRcvSave([&](TDevice *, TSaveOrder *) { ++events; });
    trx.PerformParseOrder(d, text);
    trx.tmrSend().stop();

    FUZZ_CHECK(d->Queue().size() <= 2);
    FUZZ_CHECK(NoBreaks(o->sNewRcv()));
    FUZZ_CHECK(next->OrderStatus() == osUnExecuted || next->OrderStatus() == osWaitResult);
    if (o->OrderStatus() == osWaitResult) {
        // Not answered: a bare echo (or nothing once breaks are gone).
        FUZZ_CHECK(events == 0);
        FUZZ_CHECK(d->Queue().size() == 2);
    } else {
        FUZZ_CHECK(events == 1);
        FUZZ_CHECK(o->OrderStatus() == osSuccess || o->OrderStatus() == osFailure);
        if (o->OrderStatus() == osFailure)
            FUZZ_CHECK(d->Queue().empty());
        else
            FUZZ_CHECK(d->Queue().size() == 1 && d->Queue().front() == next);
        if (!save && o->OrderStatus() == osSuccess) {
            const auto *q = static_cast<TQueryOrder *>(o);
            for (int i = 0; i < q->Params().Count(); ++i)
                FUZZ_CHECK(NoBreaks(q->Params().Items(i)->sParamQueried()));
        }
    }

    // The device-level route: the line after an order's own text is its reply.
    d->Orders().setPriorRcv(o->sToSendText());
    TOrder *hit = d->RcvParse(text);
    FUZZ_CHECK(hit == o && o->sNewRcv() == text && d->Orders().sPriorRcv() == text);
    return 0;
}
