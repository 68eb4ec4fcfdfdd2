// The TCP answer stream cutter fed arbitrary bytes in arbitrary pieces,
// with requests and silences in between. Input: a script of steps.
//   byte & 0xC0 == 0x00  feed the next (byte & 0x3F) + 1 bytes
//   byte & 0xC0 == 0x40  a request: the next 6 bytes (address, function, ...)
//   byte & 0xC0 == 0x80  silence (Flush)
//   byte & 0xC0 == 0xC0  connection reset
// Properties: a frame handed over while a request waits is one answer to
// it (address, function or its exception, expected length, CRC); after the
// silence only a CRC-valid block; the buffer and the kept drop stay bounded.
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
            const QByteArray f = c.Flush();
            TrModbusRtuRcv rcv;
            FUZZ_CHECK(f.isEmpty() || ParseRtuResponse(f, rcv));
            FUZZ_CHECK(c.Pending() == 0);
            break;
        }
        default:
            c.Reset();
            break;
        }
        qint64 count = 0;
        FUZZ_CHECK(c.TakeDropped(&count).size() <= TRtuStreamCutter::cMaxDroppedKept);
        FUZZ_CHECK(count >= 0);
    }
    return 0;
}
