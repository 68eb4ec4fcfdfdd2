#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <vector>

class TLogStore;

// Case-insensitive search through a log store of millions of lines.
//
// The store keeps a trigram filter per packed chunk (uLogGrams.h); a search
// skips every chunk that lacks one of the needle's trigrams without
// unpacking it. Needles with cased letters beyond ASCII are matched line by
// line as text.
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
    bool find(const QString &needle, qint64 line, int column, bool forward, TMatch &match) const;

private:
    // Matches in one chunk, in order: (line in chunk, byte offset in line, or
    // -1 - UTF-16 column for a text match).
    void matchesInChunk(int chunk, const QByteArray &needle, const QString &text,
                        std::vector<std::pair<int, int>> &out) const;

    const TLogStore &FStore;
};
