#include "uLogSearch.h"

#include "uLogStore.h"

#include <algorithm>
#include <cstring>

TLogSearch::TLogSearch(const TLogStore &store) : FStore(store)
{}

void TLogSearch::fold(QByteArray &bytes)
{
    char *p = bytes.data();
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i)
        if (p[i] >= 'A' && p[i] <= 'Z')
            p[i] = char(p[i] + 32);
}

quint32 TLogSearch::gram(uchar a, uchar b, uchar c)
{
    quint32 h = a * 0x9E3779B1u ^ b * 0x85EBCA77u ^ c * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 13;
    return h % cFilterBits;
}

void TLogSearch::syncWithStore()
{
    // The store was cleared (or cut back): filters of old chunks are void.
    if (FStore.lineCount() < FSeenLines || int(FFilters.size()) > FStore.chunkCount()) {
        FFilters.clear();
        FNextIndex = 0;
    }
    FSeenLines = FStore.lineCount();
    int sealed = FStore.chunkCount();
    while (sealed > 0 && !FStore.isChunkSealed(sealed - 1))
        --sealed;
    if (int(FFilters.size()) < sealed)
        FFilters.resize(size_t(sealed));
}

int TLogSearch::indexedChunks() const
{
    return int(std::count_if(FFilters.begin(), FFilters.end(),
                             [](const TFilter &f) { return !f.empty(); }));
}

void TLogSearch::buildFilter(int chunk, const QByteArray &folded, quint32 from)
{
    TFilter f(cFilterBits / 64, 0);
    const auto *p = reinterpret_cast<const uchar *>(folded.constData());
    // Across line ends too: a needle never spans lines, so extra grams only
    // cost precision.
    for (qsizetype i = from; i + 2 < folded.size(); ++i) {
        const quint32 g = gram(p[i], p[i + 1], p[i + 2]);
        f[g >> 6] |= quint64(1) << (g & 63);
    }
    FFilters[size_t(chunk)] = std::move(f);
}

bool TLogSearch::indexSome(int maxChunks)
{
    syncWithStore();
    QByteArray text;
    std::vector<quint32> starts;
    int built = 0;
    while (FNextIndex < int(FFilters.size()) && built < maxChunks) {
        const int c = FNextIndex++;
        if (!FFilters[size_t(c)].empty())
            continue;
        if (FStore.chunkText(c, text, starts) && !starts.empty()) {
            fold(text);
            buildFilter(c, text, starts.front());
        } else {
            FFilters[size_t(c)].assign(cFilterBits / 64, ~quint64(0)); // never skip
        }
        ++built;
    }
    return FNextIndex < int(FFilters.size());
}

bool TLogSearch::chunkMayContain(int chunk, const std::vector<quint32> &grams) const
{
    if (chunk >= int(FFilters.size()) || FFilters[size_t(chunk)].empty())
        return true;
    const TFilter &f = FFilters[size_t(chunk)];
    for (quint32 g : grams)
        if (!(f[g >> 6] & (quint64(1) << (g & 63))))
            return false;
    return true;
}

void TLogSearch::matchesInChunk(int chunk, const QByteArray &needle, const QString &textNeedle,
                                std::vector<std::pair<int, int>> &out)
{
    out.clear();
    QByteArray text;
    std::vector<quint32> starts;
    if (!FStore.chunkText(chunk, text, starts) || starts.size() < 2)
        return;
    const int lines = int(starts.size()) - 1;
    const bool needsFilter = chunk < int(FFilters.size()) && FFilters[size_t(chunk)].empty();
    if (!textNeedle.isEmpty()) {
        if (needsFilter) {
            QByteArray folded = text;
            fold(folded);
            buildFilter(chunk, folded, starts.front());
        }
        // Cased letters beyond ASCII: compare as text.
        for (int j = 0; j < lines; ++j) {
            const QString line = QString::fromUtf8(text.constData() + starts[size_t(j)],
                                                   starts[size_t(j) + 1] - starts[size_t(j)]);
            for (qsizetype at = line.indexOf(textNeedle, 0, Qt::CaseInsensitive); at >= 0;
                 at = line.indexOf(textNeedle, at + 1, Qt::CaseInsensitive))
                out.emplace_back(j, -int(at) - 1); // negative: a UTF-16 column
        }
        return;
    }
    fold(text);
    if (needsFilter)
        buildFilter(chunk, text, starts.front());
    const char *base = text.constData();
    const char *end = base + starts.back();
    const char *p = base + starts.front();
    int j = 0;
    while (p < end) {
        const void *hit = ::memmem(p, size_t(end - p), needle.constData(), size_t(needle.size()));
        if (!hit)
            break;
        const quint32 at = quint32(static_cast<const char *>(hit) - base);
        while (j < lines && starts[size_t(j) + 1] <= at)
            ++j;
        if (at + quint32(needle.size()) <= starts[size_t(j) + 1])
            out.emplace_back(j, int(at - starts[size_t(j)]));
        p = static_cast<const char *>(hit) + 1;
    }
}

bool TLogSearch::find(const QString &needle, qint64 line, int column, bool forward, TMatch &match)
{
    syncWithStore();
    const qint64 count = FStore.lineCount();
    if (needle.isEmpty() || count == 0)
        return false;

    const QString lower = needle.toLower();
    bool textOnly = false;
    for (QChar ch : needle)
        if (ch.unicode() >= 0x80 && ch.toLower() != ch.toUpper())
            textOnly = true;
    const QByteArray bytes = lower.toUtf8();
    std::vector<quint32> grams;
    if (!textOnly)
        for (qsizetype i = 0; i + 2 < bytes.size(); ++i)
            grams.push_back(gram(uchar(bytes[i]), uchar(bytes[i + 1]), uchar(bytes[i + 2])));

    const int chunks = FStore.chunkCount();
    line = std::clamp<qint64>(line, -1, count);
    const int startChunk = int(std::clamp<qint64>(line, 0, count - 1) >> TLogStore::ChunkShift);
    std::vector<std::pair<int, int>> hits;

    // Column of a byte offset in a line: UTF-16 units of the prefix.
    auto columnOf = [&](qint64 lineIndex, int byteOffset) {
        if (byteOffset < 0)
            return -byteOffset - 1;
        const QByteArray utf8 = FStore.lineText(lineIndex).toUtf8();
        return int(QString::fromUtf8(utf8.constData(), byteOffset).size());
    };
    const int length = int(needle.size());

    // Visit chunks from the start one round, plus the start chunk again for
    // the part before (forward) / after (backward) the position.
    for (int step = 0; step <= chunks; ++step) {
        const int c =
            forward ? (startChunk + step) % chunks : (startChunk - step + chunks) % chunks;
        if (!textOnly && !chunkMayContain(c, grams))
            continue;
        matchesInChunk(c, bytes, textOnly ? lower : QString(), hits);
        if (hits.empty())
            continue;
        const qint64 first = qint64(c) << TLogStore::ChunkShift;
        auto at = [&](const std::pair<int, int> &h) {
            return std::make_pair(first + h.first, h.second);
        };
        if (forward) {
            for (const auto &h : hits) {
                const qint64 l = first + h.first;
                if (step == 0 && (l < line || (l == line && columnOf(l, h.second) <= column)))
                    continue; // before the position: found on the way round
                if (step == chunks && (l > line || (l == line && columnOf(l, h.second) > column)))
                    break;
                match = {l, columnOf(l, h.second), length};
                return true;
            }
        } else {
            for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
                const auto [l, off] = at(*it);
                if (step == 0 && (l > line || (l == line && columnOf(l, off) >= column)))
                    continue;
                if (step == chunks && (l < line || (l == line && columnOf(l, off) < column)))
                    break;
                match = {l, columnOf(l, off), length};
                return true;
            }
        }
    }
    return false;
}
