// What a boot loader sends during an upgrade, through the serial channel's
// dispatch (prompts in states 2 and 4, chunks to the sender in state 3) into
// the XModem sender: blocks go out in order and only after the one before
// was acknowledged, none more often than the try limit, success only after
// every block was acknowledged and only on an ACK that reached the line after
// the EOT went out (a copy already on its way is not the EOT's answer), and
// nothing goes out after the end.
// Input: records of [header][bytes]: header & 0x3F bytes form one received
// chunk; header bit 6: the chunk reached the line now but is handed over only
// after the next record's own chunk (unless the sender drops it before a
// write); header bit 7: a transmit tick after the chunk.
#include "uFuzzKit.h"

#include "uAppValues.h"
#include "uCommCtrl.h"
#include "uXModem.h"
#include "uXModemPort.h"
#include "uXModemSender.h"

namespace {

// A received chunk and the number of writes made when it reached the line.
struct TArrival
{
    QByteArray bytes;
    int afterWrites = 0;
};

class TRecordingPort : public TXModemPort
{
public:
    QList<QByteArray> writes;
    QList<TArrival> pending;
    bool IsOpen() const override { return true; }
    bool Write(const QByteArray &bytes) override
    {
        writes.append(bytes);
        return true;
    }
    void DiscardInput() override { pending.clear(); }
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
    t.EotQuietMs = 0; // time does not pass here; what the line held is modelled
    sender.setTimings(t);
    QObject::connect(&comm, &TCommCtrl::OnRcvXModem, &sender, &TXModemSender::RcvXModem);
    int finished = 0;
    bool success = false;
    int writesAtEnd = -1;
    int arrivedAfter = -1;      // of the chunk being handed over
    int successArrival = -1;    // of the chunk that ended in success
    QObject::connect(&sender, &TXModemSender::Finished, [&](bool ok) {
        ++finished;
        success = ok;
        writesAtEnd = int(port.writes.size());
        if (ok)
            successArrival = arrivedAfter;
    });
    const auto hand = [&](const TArrival &a) {
        arrivedAfter = a.afterWrites;
        comm.ReceiveData(a.bytes);
    };
    sender.SetQueue(BuildXModemQueue(Image()));
    sender.Start();

    size_t i = 0;
    while (i < size) {
        const uint8_t header = data[i++];
        const size_t len = qMin<size_t>(header & 0x3F, size - i);
        const int held = int(port.pending.size());
        if (len > 0) {
            const TArrival a{FuzzBytes(data + i, len), int(port.writes.size())};
            if (header & 0x40)
                port.pending.append(a);
            else
                hand(a);
        }
        // What the line held from before, unless a write dropped it.
        for (int k = 0; k < held && !port.pending.isEmpty(); ++k)
            hand(port.pending.takeFirst());
        i += len;
        if (header & 0x80)
            sender.TmrXModemTxTimer();
        FUZZ_CHECK(values.Line.CommState() <= 4);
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
        // The ACK that ended it reached the line after the EOT was written.
        FUZZ_CHECK(successArrival > 0 && port.writes[successArrival - 1] == all.back().SendChar);
        FUZZ_CHECK(sender.BlocksAcknowledged() == int(all.size()) - 1);
        FUZZ_CHECK(sender.Queue().empty());
        FUZZ_CHECK(sender.Progress() == 100);
    } else {
        FUZZ_CHECK(sender.Status() != sSucceed);
    }
    if (finished)
        FUZZ_CHECK(values.Line.CommState() == 1);
    return 0;
}
