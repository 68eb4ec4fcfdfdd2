// The TCP answer stream cutter fed arbitrary bytes in arbitrary pieces,
// with requests and silences in between. Input: a script of steps.
//   byte & 0xC0 == 0x00  feed the next (byte & 0x3F) + 1 bytes
//   byte & 0xC0 == 0x40  a request: the next 6 bytes (address, function, ...)
//   byte & 0xC0 == 0x80  silence (Flush)
//   byte & 0xF0 == 0xC0  connection reset
//   byte & 0xF0 == 0xD0  the peer's answer to the request: for a read
//                        (byte & 0x0F) + 1 data bytes from the script, else
//                        the echo of the request, CRC added
//   byte & 0xF0 == 0xE0  a copy of the (byte & 0x0F)-th last answer handed
//                        over, sent again by the peer
//   byte & 0xF0 == 0xF0  the wait for the real answer ran out (TakeHeld)
// Properties: a frame handed over while a request waits is one answer to
// it (address, function or its exception, expected length, CRC); Feed never
// hands over a copy of an answer given for another request, and the peer's
// own answer, when it is no such copy, is handed over as soon as it is
// complete (on a clean stream); after the silence only a CRC-valid block; the buffer and the
// kept drop stay bounded.
#include "uFuzzKit.h"

#include "uModbusRtu.h"
#include "uRtuStreamCutter.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzInitApp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray in = FuzzBytes(data, size);
    TRtuStreamCutter c;
    QByteArray request;
    // What was handed over, and for which request (its first six bytes).
    QList<QPair<QByteArray, QByteArray>> handed;
    // Copies are told by the answers the cutter remembers.
    const auto isCopy = [&](const QByteArray &f) {
        for (qsizetype h = qMax<qsizetype>(0, handed.size() - TRtuStreamCutter::cRemembered);
             h < handed.size(); ++h) {
            if (handed[h].second == f && handed[h].first != request.left(6))
                return true;
        }
        return false;
    };
    const auto note = [&](const QByteArray &f) {
        if (!f.isEmpty())
            handed.append({request.left(6), f});
    };
    qsizetype i = 0;
    while (i < in.size()) {
        const quint8 op = quint8(in[i++]);
        switch (op & 0xC0) {
        case 0x00: {
            const QByteArray piece = in.mid(i, (op & 0x3F) + 1);
            i += piece.size();
            const bool awaiting = c.Awaiting();
            const QByteArray f = c.Feed(piece);
            if (!f.isEmpty()) {
                TrModbusRtuRcv rcv;
                FUZZ_CHECK(awaiting);
                FUZZ_CHECK(ParseRtuResponse(f, rcv));
                FUZZ_CHECK(f[0] == request[0]);
                FUZZ_CHECK((quint8(f[1]) & 0x7F) == (quint8(request[1]) & 0x7F));
                FUZZ_CHECK(ExpectedAnswerLength(f) == f.size());
                FUZZ_CHECK(!c.Awaiting() && c.Pending() == 0);
                FUZZ_CHECK(!isCopy(f));
                note(f);
            }
            FUZZ_CHECK(c.Pending() <= TRtuStreamCutter::cMaxFrame + 64);
            break;
        }
        case 0x40:
            request = in.mid(i, 6);
            i += request.size();
            c.Expect(request);
            FUZZ_CHECK(c.Pending() == 0);
            break;
        case 0x80: {
            const bool awaiting = c.Awaiting();
            const QByteArray f = c.Flush();
            TrModbusRtuRcv rcv;
            FUZZ_CHECK(f.isEmpty() || ParseRtuResponse(f, rcv));
            FUZZ_CHECK(c.Pending() == 0);
            if (awaiting)
                note(f); // what nothing asked for is no one's answer
            break;
        }
        default:
            switch (op & 0xF0) {
            case 0xD0: {
                if (request.size() < 2)
                    break;
                const quint8 fun = quint8(request[1]) & 0x7F;
                QByteArray body = request.left(2);
                if (fun == 1 || fun == 2 || fun == 3) {
                    const QByteArray values = in.mid(i, (op & 0x0F) + 1);
                    i += values.size();
                    body += char(values.size()) + values;
                } else if (fun == 5 || fun == 6 || fun == 0x10) {
                    body = request.left(6);
                } else {
                    break;
                }
                const QByteArray answer = AppendCrc(body);
                if (ExpectedAnswerLength(answer) != answer.size())
                    break; // a request too short to echo
                // Checked on a clean stream: stray bytes before it could
                // make a valid frame reaching into it.
                const bool clean = c.Awaiting() && c.Pending() == 0;
                const bool copy = isCopy(answer);
                const QByteArray f = c.Feed(answer);
                if (clean && !copy)
                    FUZZ_CHECK(f == answer);
                FUZZ_CHECK(f.isEmpty() || !isCopy(f));
                note(f);
                break;
            }
            case 0xE0: {
                const int k = op & 0x0F;
                if (k >= handed.size())
                    break;
                const QByteArray f = c.Feed(handed.at(handed.size() - 1 - k).second);
                FUZZ_CHECK(f.isEmpty() || !isCopy(f));
                note(f);
                break;
            }
            case 0xF0: {
                const bool holding = c.Holding();
                const QByteArray f = c.TakeHeld();
                FUZZ_CHECK(f.isEmpty() != holding);
                FUZZ_CHECK(!c.Holding());
                note(f);
                break;
            }
            default:
                c.Reset();
                handed.clear();
                break;
            }
            break;
        }
        qint64 count = 0;
        FUZZ_CHECK(c.TakeDropped(&count).size() <= TRtuStreamCutter::cMaxDroppedKept);
        FUZZ_CHECK(count >= 0);
    }
    return 0;
}
