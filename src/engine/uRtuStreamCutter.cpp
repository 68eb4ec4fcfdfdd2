#include "uRtuStreamCutter.h"

#include "uModbusRtu.h"

#include <cstring>

namespace {

// The Modbus CRC register's step over one byte is linear: with
// T(x) = (x >> 8) ^ Low[x & 0xFF] the usual update is T(crc ^ byte). So the
// register over any stretch follows from the registers before and after it
// and the L-th power of T, kept here per bit for every frame length.
struct TCrcTables
{
    quint16 Low[256];
    quint16 Pow[TRtuStreamCutter::cMaxFrame + 1][16];

    TCrcTables()
    {
        for (int i = 0; i < 256; ++i) {
            quint16 x = quint16(i);
            for (int b = 0; b < 8; ++b)
                x = (x & 1) ? quint16((x >> 1) ^ 0xA001) : quint16(x >> 1);
            Low[i] = x;
        }
        for (int b = 0; b < 16; ++b)
            Pow[0][b] = quint16(1u << b);
        for (int l = 1; l <= TRtuStreamCutter::cMaxFrame; ++l) {
            for (int b = 0; b < 16; ++b)
                Pow[l][b] = T(Pow[l - 1][b]);
        }
    }
    quint16 T(quint16 x) const { return quint16((x >> 8) ^ Low[x & 0xFF]); }
    quint16 TPow(int l, quint16 x) const
    {
        quint16 r = 0;
        for (int b = 0; x; ++b, x >>= 1) {
            if (x & 1)
                r ^= Pow[l][b];
        }
        return r;
    }
};

const TCrcTables &Crc()
{
    static const TCrcTables tables;
    return tables;
}

} // namespace

void TRtuStreamCutter::Expect(const QByteArray &request)
{
    if (Pending() > 0)
        Drop(Pending());
    Compact();
    if (!FHeld.isEmpty()) {
        Discard(FHeld);
        FHeld.clear();
    }
    FAmbiguous = false;
    FAwait = request.size() >= 2 && quint8(request[0]) != 0;
    FAddr = FAwait ? quint8(request[0]) : 0;
    FFun = FAwait ? quint8(request[1]) & 0x7F : 0;
    FRequest = request.left(6);
}

void TRtuStreamCutter::NoteCopiesIn(const char *d, int n)
{
    if (FRepeating || n < 5)
        return;
    const QByteArray bytes = QByteArray::fromRawData(d, n);
    for (const TAnswered &a : FAnswered) {
        if (bytes.contains(a.answer)) {
            FRepeating = true;
            return;
        }
    }
}

void TRtuStreamCutter::Reset()
{
    FRepeating = false;
    FAmbiguous = false;
    FBuf.clear();
    FHead = 0;
    FPrefix.assign(1, 0);
    FAwait = false;
    FRequest.clear();
    FHeld.clear();
    FAnswered.clear();
    FDropped.clear();
    FDroppedCount = 0;
}

void TRtuStreamCutter::Append(const char *d, int n)
{
    const TCrcTables &crc = Crc();
    FBuf.append(d, n);
    FPrefix.reserve(FPrefix.size() + size_t(n));
    quint16 p = FPrefix.back();
    for (int i = 0; i < n; ++i) {
        p = crc.T(quint16(p ^ quint8(d[i])));
        FPrefix.push_back(p);
    }
    FCrcBytes += n;
}

void TRtuStreamCutter::Compact()
{
    if (FHead == 0)
        return;
    if (FHead >= int(FBuf.size())) {
        FBuf.clear();
        FPrefix.assign(1, FPrefix.back());
    } else if (FHead > int(FBuf.size()) / 2 || FHead > cMaxBuffer) {
        // Now and then, so that moving what is left stays linear too.
        FBuf.remove(0, FHead);
        FPrefix.erase(FPrefix.begin(), FPrefix.begin() + FHead);
    } else {
        return;
    }
    FHead = 0;
}

bool TRtuStreamCutter::CrcOk(int at, int len) const
{
    // The register run over a frame with its CRC ends at zero.
    const TCrcTables &crc = Crc();
    return (crc.TPow(len, quint16(0xFFFF ^ FPrefix[size_t(at)])) ^ FPrefix[size_t(at + len)]) == 0;
}

void TRtuStreamCutter::Drop(int n)
{
    n = qMin(n, Pending());
    if (n <= 0)
        return;
    NoteCopiesIn(FBuf.constData() + FHead, n);
    const int keep = qMin(n, cMaxDroppedKept - int(FDropped.size()));
    if (keep > 0)
        FDropped.append(FBuf.constData() + FHead, keep);
    FDroppedCount += n;
    FHead += n;
}

void TRtuStreamCutter::Discard(const QByteArray &bytes)
{
    NoteCopiesIn(bytes.constData(), int(bytes.size()));
    const int keep = qMin(int(bytes.size()), cMaxDroppedKept - int(FDropped.size()));
    if (keep > 0)
        FDropped.append(bytes.constData(), keep);
    FDroppedCount += bytes.size();
}

QByteArray TRtuStreamCutter::TakeDropped(qint64 *count)
{
    if (count)
        *count = FDroppedCount;
    FDroppedCount = 0;
    QByteArray d;
    d.swap(FDropped);
    return d;
}

bool TRtuStreamCutter::IsCopy(const QByteArray &frame) const
{
    for (const TAnswered &a : FAnswered) {
        if (a.answer == frame && a.request != FRequest)
            return true;
    }
    return false;
}

QByteArray TRtuStreamCutter::Answered(const QByteArray &frame)
{
    FAnswered.append(TAnswered{FRequest, frame});
    if (FAnswered.size() > cRemembered)
        FAnswered.removeFirst();
    FAwait = false;
    return frame;
}

QByteArray TRtuStreamCutter::TakeHeld()
{
    if (FHeld.isEmpty())
        return {};
    // Whatever came after it came before the next request.
    Drop(Pending());
    Compact();
    QByteArray frame;
    frame.swap(FHeld);
    return Answered(frame);
}

QByteArray TRtuStreamCutter::Feed(const QByteArray &bytes)
{
    Append(bytes.constData(), int(bytes.size()));
    return Cut();
}

QByteArray TRtuStreamCutter::Cut()
{
    if (!FAwait) {
        // Nothing asked: keep a frame's worth for the silence to judge.
        if (Pending() > cMaxFrame)
            Drop(Pending() - cMaxFrame);
        Compact();
        return {};
    }
    // Every complete answer in what is held, each tried once: the last that
    // is no copy of an earlier answer wins, else the last copy is held.
    const char *d = FBuf.constData();
    const int n = int(FBuf.size());
    int k = FHead;
    int best = -1;
    int bestLen = 0;
    bool bestCopy = false;
    QByteArray aCopy = FHeld; // one copy seen for this request, if any
    int tail = n; // where an answer still coming starts
    while (k < n) {
        const void *hit = std::memchr(d + k, char(FAddr), size_t(n - k));
        if (!hit)
            break;
        k = int(static_cast<const char *>(hit) - d);
        if (k + 1 < n && (quint8(d[k + 1]) & 0x7F) != FFun) {
            ++k;
            continue;
        }
        const int len = ExpectedAnswerLength(QByteArray::fromRawData(d + k, qMin(3, n - k)));
        if (len == 0 || len < 0) {
            // More bytes to come; a function whose answer length is not
            // known (the raw console's choice) is ended by the silence.
            tail = qMin(tail, k);
            break;
        }
        if (n - k < len) {
            // May still come; a complete answer further on is better.
            tail = qMin(tail, k);
            ++k;
            continue;
        }
        if (CrcOk(k, len)) {
            const QByteArray frame(d + k, len);
            const bool copy = IsCopy(frame);
            if (copy && !aCopy.isEmpty() && aCopy != frame)
                FAmbiguous = true;
            if (copy && aCopy.isEmpty())
                aCopy = frame;
            if (best < 0 || !copy || bestCopy) {
                best = k;
                bestLen = len;
                bestCopy = copy;
            }
            k += len;
            continue;
        }
        ++k;
    }
    if (best < 0) {
        Drop(tail - FHead);
        if (Pending() > cMaxFrame)
            Drop(Pending() - cMaxFrame);
        Compact();
        return {};
    }
    const QByteArray frame = FBuf.mid(best, bestLen);
    Drop(best - FHead);
    FHead += bestLen;
    if (!bestCopy) {
        // Glued on after the answer: not an answer to anything sent yet.
        Drop(Pending());
        Compact();
        if (!FHeld.isEmpty()) {
            FRepeating = true; // the held one was a copy
            Discard(FHeld);
            FHeld.clear();
        }
        return Answered(frame);
    }
    // A copy: held while the real answer may still come.
    if (FAmbiguous) {
        FRepeating = true;
        Discard(FHeld);
        FHeld.clear();
        Discard(frame);
    } else if (FHeld.isEmpty()) {
        FHeld = frame;
    } else {
        Discard(frame);
    }
    Drop(qMax(0, tail - FHead));
    if (tail < best)
        Drop(Pending()); // began before the copy: no answer
    Compact();
    return {};
}

QByteArray TRtuStreamCutter::Flush()
{
    TrModbusRtuRcv probe;
    const QByteArray rest = FBuf.mid(FHead);
    // A known answer that stopped short is no frame, whatever its last two
    // bytes happen to be.
    const bool shortAnswer = FAwait && ExpectedAnswerLength(rest) > 0;
    if (!shortAnswer && !rest.isEmpty() && rest.size() <= cMaxFrame &&
        ParseRtuResponse(rest, probe)) {
        FHead = int(FBuf.size());
        Compact();
        if (!FAwait)
            return rest; // nothing asked: not remembered as anyone's answer
        return Answered(rest);
    }
    Drop(Pending());
    Compact();
    return {};
}
