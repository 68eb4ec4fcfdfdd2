#pragma once

#include "uLogSink.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <array>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// Compact store of log lines: millions of lines over a day of auto refresh.
//
// Lines live in chunks of a fixed number of lines, so line -> chunk is a
// shift. The text of a chunk is UTF-8; a full chunk is packed (zlib) into one
// block, which typically shrinks log text eight to tenfold. The attributes of
// a line are one byte, an index into a table of the distinct
// (colour, size, bold) combinations seen. Only the open tail chunk and a few
// recently read chunks are held unpacked.
class TLogStore
{
public:
    static constexpr int ChunkShift = 12;
    static constexpr int ChunkLines = 1 << ChunkShift;
    static constexpr int MaxStyles = 256;

    // Attributes of one style index.
    struct TStyle
    {
        TLogColour colour = TLogColour::WindowText;
        quint8 pointSize = 12;
        bool bold = false;
    };

    TLogStore();
    ~TLogStore();
    TLogStore(const TLogStore &) = delete;
    TLogStore &operator=(const TLogStore &) = delete;

    void append(const TLogLine &line);
    // Takes back the last count lines; false (nothing removed) unless they
    // all lie in the open chunk.
    bool removeLast(qint64 count);
    void clear();

    qint64 lineCount() const { return FCount; }

    // Out-of-range indexes give an empty text / a default line.
    QString lineText(qint64 index) const;
    TLogLine line(qint64 index) const;
    quint8 styleIndex(qint64 index) const;

    int styleCount() const { return int(FStyles.size()); }
    const TStyle &style(int styleIndex) const { return FStyles[size_t(styleIndex)]; }

    int chunkCount() const { return int(FChunks.size()); }
    int chunkLineCount(int chunk) const;
    // Attribute bytes of the lines of a chunk (chunkLineCount of them).
    const quint8 *chunkStyles(int chunk) const;
    // (style index, number of lines) for every style used in a chunk.
    std::vector<std::pair<quint8, quint32>> chunkStyleCounts(int chunk) const;

    // Calls fn for the lines [first, last) in order, each chunk unpacked once;
    // stops early when fn returns false.
    void forEachLine(qint64 first, qint64 last,
                     const std::function<bool(qint64 index, const QString &text)> &fn) const;

    // A chunk's UTF-8 text and where its lines begin: line j of the chunk is
    // text[starts[j], starts[j + 1]). A packed chunk is unpacked for the
    // call without touching the cache the view reads from. False when the
    // chunk does not exist or cannot be unpacked.
    bool chunkText(int chunk, QByteArray &text, std::vector<quint32> &starts) const;
    bool isChunkSealed(int chunk) const;
    // The trigram filter of a sealed chunk (see uLogGrams.h); null for the
    // open chunk.
    const std::vector<quint64> *chunkGrams(int chunk) const;

    // Bytes held for line data (packed blocks, open chunk, attributes) and
    // the chunks' find filters.
    qint64 bytesUsed() const;

private:
    struct TChunk;
    struct TUnpacked
    {
        int chunk = -1;
        quint64 stamp = 0;
        QByteArray text;
        std::vector<quint32> ends;
    };

    quint8 internStyle(const TLogLine &line);
    void seal(TChunk &chunk);
    const TUnpacked *unpacked(int chunk) const;
    static bool unpack(const TChunk &chunk, QByteArray &text, std::vector<quint32> &ends);

    std::vector<std::unique_ptr<TChunk>> FChunks;
    qint64 FCount = 0;
    std::vector<TStyle> FStyles;
    // (colour | bold << 2 | pointSize << 3) -> style index + 1, 0 = not yet seen.
    std::array<quint16, 4 * 2 * 256> FStyleLookup{};
    std::array<quint32, MaxStyles> FOpenCounts{};
    mutable std::array<TUnpacked, 4> FCache;
    mutable quint64 FCacheClock = 0;
};
