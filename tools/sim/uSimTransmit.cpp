/*
 * Turns an answer into a list of timed writes without sending anything itself. Plan first builds
 * the parts with stray bytes, split and repeat, then gives them offsets, as whole parts or byte by
 * byte when paced. The flood flag and the note are kept between calls.
 */
#include "uSimTransmit.h"

// Draws ints because the standard distribution is not defined for char types.
QByteArray TSimTransmitter::Random(int n)
{
    std::uniform_int_distribution<int> byte(0, 255);
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char(byte(FRng));
    return b;
}

QList<TSimChunk> TSimTransmitter::Plan(int requestBytes, const QByteArray &answer)
{
    FNote.clear();
    if (answer.isEmpty())
        return {};
    // The flag makes this happen once; later answers go out normally.
    if (FOptions.Garbage == sgFlood && !FFlooded) {
        FFlooded = true;
        FNote = QStringLiteral("garbage: %1 random bytes instead of the answer").arg(FloodBytes);
        return {TSimChunk{0, Random(FloodBytes)}};
    }

    QByteArray before, after;
    std::uniform_int_distribution<int> strayCount(1, 8);
    if (FOptions.Garbage == sgBefore) {
        before = Random(strayCount(FRng));
        FNote = QStringLiteral("garbage: %1 bytes before the answer").arg(before.size());
    } else if (FOptions.Garbage == sgAfter) {
        after = Random(strayCount(FRng));
        FNote = QStringLiteral("garbage: %1 bytes after the answer").arg(after.size());
    }

    // Parts written back to back; a split puts a gap between the two halves.
    QList<QByteArray> parts;
    // Seven bytes split into 3 and 4. Stray bytes join the outer ends, so the gap falls inside the
    // frame.
    if (FOptions.Split && answer.size() > 1) {
        const int half = int(answer.size()) / 2;
        parts = {before + answer.left(half), answer.mid(half) + after};
    } else {
        parts = {before + answer + after};
    }

    // A repeated answer: the same frame again after a gap, as a slave that
    // sends twice does.
    if (FOptions.RepeatGapNs >= 0) {
        parts.append(answer);
        FNote += (FNote.isEmpty() ? QString() : QStringLiteral("; ")) +
                 QStringLiteral("answer repeated after %1 ms").arg(FOptions.RepeatGapNs / 1e6);
    }
    // The repeat is the last part when enabled, so its gap takes precedence over the split gap.
    auto gapBefore = [&](int i) {
        return (FOptions.RepeatGapNs >= 0 && i == parts.size() - 1) ? FOptions.RepeatGapNs
                                                                     : FOptions.SplitGapNs;
    };

    QList<TSimChunk> chunks;
    if (!FOptions.Pace) {
        qint64 at = 0;
        for (int i = 0; i < parts.size(); ++i) {
            if (i > 0)
                at += gapBefore(i);
            chunks.append(TSimChunk{at, parts[i]});
        }
        return chunks;
    }

    // Paced: the request's own wire time first, then one byte per byte time.
    const qint64 byteNs = ByteNs(FOptions.Baud);
    // Eight request bytes at 9600 baud take 8 * 1,041,666 = 8,333,328 ns before the answer starts.
    qint64 at = requestBytes * byteNs;
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0)
            at += gapBefore(i);
        for (char c : parts[i]) {
            chunks.append(TSimChunk{at, QByteArray(1, c)});
            at += byteNs;
        }
    }
    return chunks;
}
