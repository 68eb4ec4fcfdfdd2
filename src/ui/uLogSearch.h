#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <vector>

class TLogStore;

// Case-insensitive search through a log store of millions of lines.
//
// Each packed chunk gets a 16-kbit filter of the (ASCII-folded) byte
// trigrams of its text, built once; a search skips every chunk that lacks
// one of the needle's trigrams without unpacking it. indexSome() builds the
// filters a few chunks at a time, so they are ready before anyone searches.
// Needles with cased letters beyond ASCII are matched line by line as text.
class TLogSearch
{
public:
    struct TMatch
    {
        qint64 line = -1;
        int column = 0; // UTF-16 units, as the view counts
        int length = 0;
    };

    explicit TLogSearch(const TLogStore &store);

    // The next match starting after (line, column) (forward), or the last one
    // starting before it (backward), wrapping around the ends. line -1 with
    // forward starts at the top; line lineCount() backward at the bottom.
    bool find(const QString &needle, qint64 line, int column, bool forward, TMatch &match);

    // Builds the filters of up to maxChunks packed chunks; false when all are
    // built.
    bool indexSome(int maxChunks);
    int indexedChunks() const;

private:
    static constexpr int cFilterBits = 16384;
    using TFilter = std::vector<quint64>;

    void syncWithStore();
    bool chunkMayContain(int chunk, const std::vector<quint32> &grams) const;
    // Matches in one chunk, in order: (line in chunk, byte offset in line).
    // Builds the chunk's filter on the way when it has none yet.
    void matchesInChunk(int chunk, const QByteArray &needle, const QString &text,
                        std::vector<std::pair<int, int>> &out);
    void buildFilter(int chunk, const QByteArray &folded, quint32 from);
    static void fold(QByteArray &bytes);
    static quint32 gram(uchar a, uchar b, uchar c);

    const TLogStore &FStore;
    std::vector<TFilter> FFilters; // per packed chunk; empty = not built yet
    int FNextIndex = 0;            // chunks before it all have filters
    qint64 FSeenLines = 0;
};
