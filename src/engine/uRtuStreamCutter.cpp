#include "uRtuStreamCutter.h"

#include "uModbusRtu.h"

#include <cstring>

void TRtuStreamCutter::Expect(const QByteArray &request)
{
    if (!FBuf.isEmpty())
        Drop(int(FBuf.size()));
    FAwait = request.size() >= 2 && quint8(request[0]) != 0;
    FAddr = FAwait ? quint8(request[0]) : 0;
    FFun = FAwait ? quint8(request[1]) & 0x7F : 0;
}

void TRtuStreamCutter::Reset()
{
    FBuf.clear();
    FAwait = false;
    FDropped.clear();
    FDroppedCount = 0;
}

void TRtuStreamCutter::Drop(int n)
{
    n = qMin(n, int(FBuf.size()));
    if (n <= 0)
        return;
    const int keep = qMin(n, cMaxDroppedKept - int(FDropped.size()));
    if (keep > 0)
        FDropped.append(FBuf.constData(), keep);
    FDroppedCount += n;
    FBuf.remove(0, n);
}

void TRtuStreamCutter::Discard(const QByteArray &bytes)
{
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

QByteArray TRtuStreamCutter::Feed(const QByteArray &bytes)
{
    FBuf.append(bytes);
    return Cut();
}

QByteArray TRtuStreamCutter::Cut()
{
    if (!FAwait) {
        // Nothing asked: keep a frame's worth for the silence to judge.
        if (FBuf.size() > cMaxFrame)
            Drop(int(FBuf.size()) - cMaxFrame);
        return {};
    }
    for (;;) {
        // Skip to the next byte pair that can start the answer.
        const char *d = FBuf.constData();
        const int n = int(FBuf.size());
        int k = 0;
        for (;;) {
            const void *hit = std::memchr(d + k, char(FAddr), size_t(n - k));
            if (!hit) {
                k = n;
                break;
            }
            k = int(static_cast<const char *>(hit) - d);
            if (k + 1 >= n || (quint8(d[k + 1]) & 0x7F) == FFun)
                break;
            ++k;
        }
        Drop(k);
        const int len = ExpectedAnswerLength(FBuf);
        if (len == 0 || (len > 0 && FBuf.size() < len))
            return {}; // more bytes to come
        if (len < 0) {
            // A function whose answer length is not known (the raw console's
            // choice): the silence ends it.
            if (FBuf.size() > cMaxFrame)
                Drop(int(FBuf.size()) - cMaxFrame);
            return {};
        }
        TrModbusRtuRcv probe;
        const QByteArray frame = FBuf.left(len);
        if (ParseRtuResponse(frame, probe)) {
            FBuf.remove(0, len);
            // Glued on after the answer: not an answer to anything sent yet.
            Drop(int(FBuf.size()));
            FAwait = false;
            return frame;
        }
        Drop(1);
    }
}

QByteArray TRtuStreamCutter::Flush()
{
    TrModbusRtuRcv probe;
    // A known answer that stopped short is no frame, whatever its last two
    // bytes happen to be.
    const bool shortAnswer = FAwait && ExpectedAnswerLength(FBuf) > 0;
    if (!shortAnswer && !FBuf.isEmpty() && FBuf.size() <= cMaxFrame &&
        ParseRtuResponse(FBuf, probe)) {
        QByteArray frame;
        frame.swap(FBuf);
        FAwait = false;
        return frame;
    }
    Drop(int(FBuf.size()));
    return {};
}
