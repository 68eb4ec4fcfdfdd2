// What a boot loader sends during an upgrade, through the serial channel's
// dispatch (prompts in states 2 and 4, chunks to the sender in state 3) into
// the XModem sender: blocks go out in order and only after the one before
// was acknowledged, none more often than the try limit, success only after
// every block and the EOT were acknowledged, and nothing goes out after the
// end.
// Input: records of [header][bytes]: header & 0x3F bytes form one received
// chunk; header bit 7: a transmit tick after the chunk.
#include "uFuzzKit.h"

#include "uAppValues.h"
#include "uCommCtrl.h"
#include "uXModem.h"
#include "uXModemPort.h"
#include "uXModemSender.h"

namespace {

class TRecordingPort : public TXModemPort
{
public:
    QList<QByteArray> writes;
    bool IsOpen() const override { return true; }
    bool Write(const QByteArray &bytes) override
    {
        writes.append(bytes);
        return true;
    }
};

const QByteArray &Image()
{
    static const QByteArray image = [] {
        QByteArray b(300, '\0');
        for (int i = 0; i < b.size(); ++i)
            b[i] = char(i * 13);
        return b;
    }();
    return image;
}

// Position of bytes in the queue of Image(), -1 when they are no item of it.
int ItemIndex(const TXModemQueue &all, const QByteArray &bytes)
{
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].SendChar == bytes)
            return int(i);
    return -1;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzInitApp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const TXModemQueue all = BuildXModemQueue(Image());
    TAppValues values;
    TCommCtrl comm(values); // never opened: its "F" and "Y" go nowhere
    TRecordingPort port;
    TXModemSender sender(values, port);
    TXModemTimings t;
    t.MaxTries = 3;
    sender.setTimings(t);
    QObject::connect(&comm, &TCommCtrl::OnRcvXModem, &sender, &TXModemSender::RcvXModem);
    int finished = 0;
    bool success = false;
    int writesAtEnd = -1;
    QObject::connect(&sender, &TXModemSender::Finished, [&](bool ok) {
        ++finished;
        success = ok;
        writesAtEnd = int(port.writes.size());
    });
    sender.SetQueue(BuildXModemQueue(Image()));
    sender.Start();

    size_t i = 0;
    while (i < size) {
        const uint8_t header = data[i++];
        const size_t len = qMin<size_t>(header & 0x3F, size - i);
        if (len > 0)
            comm.ReceiveData(FuzzBytes(data + i, len));
        i += len;
        if (header & 0x80)
            sender.TmrXModemTxTimer();
        FUZZ_CHECK(values.CommState <= 4);
    }

    FUZZ_CHECK(finished <= 1);
    if (finished)
        FUZZ_CHECK(int(port.writes.size()) == writesAtEnd);

    // Writes: "H" hints, then items in order, each the one before again or
    // the next, never past one unacknowledged; two CANs only as the last.
    int last = -1;
    QList<int> tries(int(all.size()), 0);
    for (int w = 0; w < port.writes.size(); ++w) {
        const QByteArray &bytes = port.writes[w];
        if (bytes == "H")
            continue;
        if (bytes == QByteArray(2, XModem::CAN)) {
            FUZZ_CHECK(w == port.writes.size() - 1);
            FUZZ_CHECK(finished == 1 && !success);
            continue;
        }
        const int k = ItemIndex(all, bytes);
        FUZZ_CHECK(k >= 0);
        FUZZ_CHECK(k == last || k == last + 1);
        FUZZ_CHECK(++tries[k] <= t.MaxTries);
        last = k;
    }
    if (success) {
        FUZZ_CHECK(last == int(all.size()) - 1);
        FUZZ_CHECK(sender.BlocksAcknowledged() == int(all.size()) - 1);
        FUZZ_CHECK(sender.Queue().empty());
        FUZZ_CHECK(sender.Progress() == 100);
    } else {
        FUZZ_CHECK(sender.Status() != sSucceed);
    }
    if (finished)
        FUZZ_CHECK(values.CommState == 1);
    return 0;
}
