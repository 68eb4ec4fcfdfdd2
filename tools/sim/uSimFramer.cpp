/*
 * Finds Modbus RTU requests in a buffer that may hold half a frame, several frames or noise.
 * TakeFrames repeats Next until it comes back empty; Next asks RequestLength how long the front
 * frame should be and checks the CRC at that spot. Flush serves the case where the line has gone
 * quiet and waiting for the rest no longer helps.
 */
#include "uSimFramer.h"

#include "uModbusRtu.h"

namespace {

// Longest RTU frame.
constexpr int MaxFrame = 256 + 8;

bool CrcMatches(const QByteArray &buf, int n)
{
    return CRCCheck(buf, n - 2) == (quint8(buf[n - 2]) | (quint8(buf[n - 1]) << 8));
}

} // namespace

int TSimRequestFramer::RequestLength(const QByteArray &buf)
{
    if (buf.size() < 2)
        return 0;
    switch (quint8(buf[1])) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x06:
    case 0x08:
        return 8;
    case 0x07:
    case 0x0B:
    case 0x0C:
    case 0x11:
        return 4;
    case 0x0F:
    case 0x10:
        // Byte 6 counts the data bytes; the seven bytes up to it and two of CRC make the 9.
        // Writing two registers gives a count of 4, so 13 bytes.
        return buf.size() < 7 ? 0 : 9 + quint8(buf[6]);
    case 0x16:
        return 10;
    case 0x17:
        return buf.size() < 11 ? 0 : 13 + quint8(buf[10]);
    default:
        return -1;
    }
}

QByteArray TSimRequestFramer::Next()
{
    while (!FBuf.isEmpty()) {
        const int len = RequestLength(FBuf);
        if (len == 0)
            return {};
        if (len > 0) {
            if (FBuf.size() < len)
                return {};
            if (CrcMatches(FBuf, len)) {
                const QByteArray frame = FBuf.left(len);
                FBuf.remove(0, len);
                return frame;
            }
        } else {
            // Unknown function: the first prefix whose CRC matches is the frame.
            const int upto = qMin(int(FBuf.size()), MaxFrame);
            for (int n = 4; n <= upto; ++n) {
                if (CrcMatches(FBuf, n)) {
                    const QByteArray frame = FBuf.left(n);
                    FBuf.remove(0, n);
                    return frame;
                }
            }
            // Or a whole known request further on: what comes before it is noise.
            for (int k = 1; k + 4 <= FBuf.size(); ++k) {
                const QByteArray rest = FBuf.mid(k);
                const int n = RequestLength(rest);
                if (n > 0 && n <= rest.size() && CrcMatches(rest, n)) {
                    // The buffer now starts with a frame whose length and CRC have just matched,
                    // so the nested call returns it at once.
                    FBuf.remove(0, k);
                    FDropped += k;
                    return Next();
                }
            }
            if (FBuf.size() < MaxFrame)
                return {};
        }
        FBuf.remove(0, 1);
        ++FDropped;
    }
    return {};
}

QList<QByteArray> TSimRequestFramer::TakeFrames()
{
    QList<QByteArray> frames;
    for (QByteArray f = Next(); !f.isEmpty(); f = Next())
        frames.append(f);
    return frames;
}

QList<QByteArray> TSimRequestFramer::Flush()
{
    QList<QByteArray> frames;
    while (!FBuf.isEmpty()) {
        // A byte has to go before each retry, because the bytes as they stand would only make Next
        // wait again.
        FBuf.remove(0, 1);
        ++FDropped;
        frames.append(TakeFrames());
    }
    return frames;
}
