/*
 * Keeps log lines in fixed-size chunks and hands back their text, styles and search filters by
 * line or chunk number. New lines go to the last chunk, the only open one, as plain UTF-8 with end
 * offsets; the append that finds it full seals it into one block. Sealed chunks are unpacked for
 * reading, either into a small cache shared by the single-line and range reads or into the
 * caller's buffers. They do not change until everything is cleared, so cached copies cannot go
 * stale.
 */
#include "uLogStore.h"

#include "uLogGrams.h"

#include <algorithm>
#include <cstdlib>

// An open chunk uses text and ends; sealing moves them into block and fills counts and grams.
// styles stays unpacked in both states, so its size is the chunk's line count at any time.
struct TLogStore::TChunk
{
    bool sealed = false;
    bool packed = false;
    // Sealed: the line lengths as varints, then the UTF-8 text of all lines;
    // zlib-packed when that is smaller.
    QByteArray block;
    // Open chunk: UTF-8 text and the end offset of each line in it.
    QByteArray text;
    std::vector<qsizetype> ends;
    std::vector<quint8> styles;
    std::vector<std::pair<quint8, quint32>> counts; // sealed only
    std::vector<quint64> grams;                     // sealed only: its trigram filter
};

namespace {

// Copies ASCII straight into space made up front and hands the rest to toUtf8 at the first other
// character: for "ab€" two bytes are copied, then three appended. Surrogates are above 0x80 too,
// so the cut never splits a pair.
void appendUtf8(QByteArray &out, const QString &s)
{
    const qsizetype n = s.size();
    const ushort *p = s.utf16();
    const qsizetype old = out.size();
    out.resize(old + n);
    char *d = out.data() + old;
    for (qsizetype i = 0; i < n; ++i) {
        if (p[i] >= 0x80) {
            out.resize(old + i);
            out.append(QStringView(s).mid(i).toUtf8());
            return;
        }
        d[i] = char(p[i]);
    }
}

// Writes seven bits per byte, lowest first, with the top bit set on all but the last: 300 becomes
// 0xAC 0x02.
void writeVarint(QByteArray &out, quint64 v)
{
    while (v >= 0x80) {
        out.append(char(quint8(v) | 0x80));
        v >>= 7;
    }
    out.append(char(v));
}

// Advances pos past one number. Fails when the input ends inside it or when ten bytes in a row
// carry the continuation bit, so damaged data still ends the loop.
bool readVarint(const QByteArray &in, qsizetype &pos, quint64 &v)
{
    v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (pos >= in.size())
            return false;
        const quint8 b = quint8(in[pos++]);
        v |= quint64(b & 0x7F) << shift;
        if (!(b & 0x80))
            return true;
    }
    return false;
}

} // namespace

TLogStore::TLogStore() = default;
TLogStore::~TLogStore() = default;

quint8 TLogStore::internStyle(const TLogLine &line)
{
    // Keeps the key inside the lookup table: with colour at most 3 and size at most 255 the
    // largest key is 2047. Colour 2, bold, size 12 gives 2 + 4 + 96 = 102.
    const int colour = std::clamp(int(line.colour), 0, 3);
    const int key = colour | (line.bold ? 4 : 0) | (int(line.pointSize) << 3);
    if (FStyleLookup[size_t(key)])
        return quint8(FStyleLookup[size_t(key)] - 1);
    if (FStyles.size() < size_t(MaxStyles)) {
        FStyles.push_back(TStyle{TLogColour(colour), line.pointSize, line.bold});
        // The size after the push is the new index plus one. For the last free index, 255, that is
        // 256, which would not fit in a byte.
        FStyleLookup[size_t(key)] = quint16(FStyles.size());
        return quint8(FStyles.size() - 1);
    }
    // All 256 combinations taken: show it in the nearest size of the same
    // colour and weight.
    int best = 0, bestDiff = 1 << 30;
    // The 1000 added for a wrong colour or weight outweighs any difference in size, so such a
    // style is chosen only if no style matches both.
    for (size_t i = 0; i < FStyles.size(); ++i) {
        const TStyle &s = FStyles[i];
        int diff = std::abs(int(s.pointSize) - int(line.pointSize));
        if (int(s.colour) != colour || s.bold != line.bold)
            diff += 1000;
        if (diff < bestDiff) {
            bestDiff = diff;
            best = int(i);
        }
    }
    return quint8(best);
}

void TLogStore::append(const TLogLine &line)
{
    // A full chunk is sealed only when the next line arrives, so until then removeLast can still
    // take lines back from it.
    if (FChunks.empty() || FChunks.back()->styles.size() == size_t(ChunkLines)) {
        qsizetype hint = 0;
        if (!FChunks.empty()) {
            hint = FChunks.back()->text.size();
            seal(*FChunks.back());
        }
        auto chunk = std::make_unique<TChunk>();
        chunk->styles.reserve(ChunkLines);
        chunk->ends.reserve(ChunkLines);
        chunk->text.reserve(hint + hint / 8);
        FChunks.push_back(std::move(chunk));
        // Must come after seal, which copies these counts into the chunk it closes.
        FOpenCounts.fill(0);
    }
    TChunk &chunk = *FChunks.back();
    const quint8 s = internStyle(line);
    appendUtf8(chunk.text, line.text);
    chunk.ends.push_back(chunk.text.size());
    chunk.styles.push_back(s);
    ++FOpenCounts[s];
    ++FCount;
}

// Fails when count exceeds the lines of the open chunk, however many the store holds: with 4100
// lines the open chunk has 4, so 5 cannot be removed. A count of 0 succeeds and a negative one
// fails.
bool TLogStore::removeLast(qint64 count)
{
    if (count <= 0 || FChunks.empty())
        return count == 0;
    TChunk &chunk = *FChunks.back();
    if (chunk.sealed || qint64(chunk.styles.size()) < count)
        return false;
    for (qint64 i = 0; i < count; ++i) {
        --FOpenCounts[chunk.styles.back()];
        chunk.styles.pop_back();
        chunk.ends.pop_back();
    }
    chunk.text.truncate(chunk.ends.empty() ? 0 : chunk.ends.back());
    FCount -= count;
    return true;
}

void TLogStore::seal(TChunk &chunk)
{
    QByteArray raw;
    raw.reserve(qsizetype(chunk.ends.size()) * 2 + chunk.text.size());
    qsizetype prev = 0;
    for (qsizetype end : chunk.ends) {
        writeVarint(raw, quint64(end - prev));
        prev = end;
    }
    raw.append(chunk.text);
    // Level 1: log text packs almost as well as at the default level, at a
    // fraction of the time spent on the GUI thread.
    QByteArray z = qCompress(raw, 1);
    if (!z.isEmpty() && z.size() < raw.size()) {
        chunk.block = std::move(z);
        chunk.packed = true;
    } else {
        chunk.block = std::move(raw);
        chunk.packed = false;
    }
    chunk.block.squeeze();
    // Built while the text is at hand, so a find never has to unpack a
    // chunk only to learn that the needle is not in it.
    chunk.grams = loggrams::Build(chunk.text.constData(), chunk.text.size());
    chunk.text = QByteArray();
    chunk.ends = std::vector<qsizetype>();
    for (int i = 0; i < int(FStyles.size()); ++i)
        if (FOpenCounts[size_t(i)])
            chunk.counts.emplace_back(quint8(i), FOpenCounts[size_t(i)]);
    chunk.sealed = true;
}

// Rebuilds line offsets from the lengths at the head of the block. With 2 length bytes and lines
// of 3 and 5 bytes, ends becomes 2, 5, 10. Failed decompression gives an empty array, which the
// first length read then rejects.
bool TLogStore::unpack(const TChunk &chunk, QByteArray &text, std::vector<quint32> &ends)
{
    text = chunk.packed ? qUncompress(chunk.block) : chunk.block;
    ends.clear();
    ends.reserve(chunk.styles.size() + 1);
    qsizetype pos = 0;
    quint64 total = 0;
    std::vector<quint64> lengths(chunk.styles.size());
    for (auto &len : lengths) {
        if (!readVarint(text, pos, len))
            return false;
        total += len;
    }
    if (quint64(text.size() - pos) < total || quint64(text.size()) > 0xFFFFFFFFu)
        return false;
    // ends[0] is where the text starts, ends[j + 1] where line j ends.
    quint64 at = quint64(pos);
    ends.push_back(quint32(at));
    for (quint64 len : lengths) {
        at += len;
        ends.push_back(quint32(at));
    }
    return true;
}

// Returns the cached copy or unpacks into the slot with the oldest stamp. The pointer holds only
// until that slot is reused, and null means the chunk could not be unpacked.
const TLogStore::TUnpacked *TLogStore::unpacked(int chunk) const
{
    TUnpacked *slot = &FCache[0];
    for (TUnpacked &c : FCache) {
        if (c.chunk == chunk) {
            c.stamp = ++FCacheClock;
            return &c;
        }
        if (c.stamp < slot->stamp)
            slot = &c;
    }
    // Marked empty first, so a failed unpack is not later taken for a hit.
    slot->chunk = -1;
    if (!unpack(*FChunks[size_t(chunk)], slot->text, slot->ends)) {
        slot->text.clear();
        slot->ends.clear();
        return nullptr;
    }
    slot->chunk = chunk;
    slot->stamp = ++FCacheClock;
    return slot;
}

QString TLogStore::lineText(qint64 index) const
{
    if (index < 0 || index >= FCount)
        return QString();
    const int c = int(index >> ChunkShift);
    const int j = int(index & (ChunkLines - 1));
    const TChunk &chunk = *FChunks[size_t(c)];
    if (!chunk.sealed) {
        const qsizetype from = j ? chunk.ends[size_t(j - 1)] : 0;
        return QString::fromUtf8(chunk.text.constData() + from, chunk.ends[size_t(j)] - from);
    }
    const TUnpacked *u = unpacked(c);
    if (!u)
        return QString();
    const quint32 from = u->ends[size_t(j)];
    return QString::fromUtf8(u->text.constData() + from, u->ends[size_t(j) + 1] - from);
}

quint8 TLogStore::styleIndex(qint64 index) const
{
    if (index < 0 || index >= FCount)
        return 0;
    return FChunks[size_t(index >> ChunkShift)]->styles[size_t(index & (ChunkLines - 1))];
}

TLogLine TLogStore::line(qint64 index) const
{
    TLogLine l;
    if (index < 0 || index >= FCount)
        return l;
    const TStyle &s = FStyles[styleIndex(index)];
    l.text = lineText(index);
    l.colour = s.colour;
    l.pointSize = s.pointSize;
    l.bold = s.bold;
    return l;
}

int TLogStore::chunkLineCount(int chunk) const
{
    return int(FChunks[size_t(chunk)]->styles.size());
}

const quint8 *TLogStore::chunkStyles(int chunk) const
{
    return FChunks[size_t(chunk)]->styles.data();
}

std::vector<std::pair<quint8, quint32>> TLogStore::chunkStyleCounts(int chunk) const
{
    const TChunk &c = *FChunks[size_t(chunk)];
    if (c.sealed)
        return c.counts;
    std::vector<std::pair<quint8, quint32>> out;
    for (int i = 0; i < int(FStyles.size()); ++i)
        if (FOpenCounts[size_t(i)])
            out.emplace_back(quint8(i), FOpenCounts[size_t(i)]);
    return out;
}

void TLogStore::forEachLine(qint64 first, qint64 last,
                            const std::function<bool(qint64, const QString &)> &fn) const
{
    first = std::max<qint64>(first, 0);
    last = std::min(last, FCount);
    qint64 i = first;
    while (i < last) {
        const int c = int(i >> ChunkShift);
        const qint64 chunkEnd = std::min(last, (qint64(c) + 1) << ChunkShift);
        const TChunk &chunk = *FChunks[size_t(c)];
        // For a sealed chunk, null means the unpack failed; fn is still called with empty text, so
        // the indexes it sees have no gaps.
        const TUnpacked *u = chunk.sealed ? unpacked(c) : nullptr;
        for (; i < chunkEnd; ++i) {
            const int j = int(i & (ChunkLines - 1));
            QString text;
            if (!chunk.sealed) {
                const qsizetype from = j ? chunk.ends[size_t(j - 1)] : 0;
                text =
                    QString::fromUtf8(chunk.text.constData() + from, chunk.ends[size_t(j)] - from);
            } else if (u) {
                const quint32 from = u->ends[size_t(j)];
                text = QString::fromUtf8(u->text.constData() + from, u->ends[size_t(j) + 1] - from);
            }
            if (!fn(i, text))
                return;
        }
    }
}

bool TLogStore::isChunkSealed(int chunk) const
{
    return chunk >= 0 && chunk < int(FChunks.size()) && FChunks[size_t(chunk)]->sealed;
}

const std::vector<quint64> *TLogStore::chunkGrams(int chunk) const
{
    if (!isChunkSealed(chunk))
        return nullptr;
    return &FChunks[size_t(chunk)]->grams;
}

bool TLogStore::chunkText(int chunk, QByteArray &text, std::vector<quint32> &starts) const
{
    if (chunk < 0 || chunk >= int(FChunks.size()))
        return false;
    const TChunk &c = *FChunks[size_t(chunk)];
    if (c.sealed)
        return unpack(c, text, starts);
    // Shares the bytes until either side changes them. Offsets start at 0 here, while a sealed
    // chunk's start after its length table.
    text = c.text;
    starts.clear();
    starts.reserve(c.ends.size() + 1);
    starts.push_back(0);
    for (qsizetype e : c.ends)
        starts.push_back(quint32(e));
    return true;
}

// Styles and their lookup table stay, so an index handed out earlier keeps its meaning for callers
// that hold tables by style.
void TLogStore::clear()
{
    FChunks.clear();
    FCount = 0;
    FOpenCounts.fill(0);
    for (TUnpacked &c : FCache)
        c = TUnpacked();
}

qint64 TLogStore::bytesUsed() const
{
    qint64 n = 0;
    for (const auto &c : FChunks)
        n += c->block.capacity() + c->text.capacity() +
             qint64(c->ends.capacity() * sizeof(qsizetype)) + qint64(c->styles.capacity()) +
             qint64(c->counts.capacity() * sizeof(c->counts[0])) +
             qint64(c->grams.capacity() * sizeof(quint64)) + qint64(sizeof(TChunk));
    for (const TUnpacked &c : FCache)
        n += c.text.capacity() + qint64(c.ends.capacity() * sizeof(quint32));
    return n;
}
