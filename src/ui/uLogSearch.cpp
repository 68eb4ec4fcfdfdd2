/*
 * Finds the nearest match before or after a position, wrapping round the log chunk by chunk.
 * find() prepares the needle, skips chunks whose trigram filter rules it out, and lets
 * matchesInChunk() list the hits of the others in ascending order. Most needles are compared as
 * folded bytes; those with cased letters beyond ASCII are compared as decoded text. Nothing is
 * kept between calls, so the caller supplies the position each time.
 */
#include "uLogSearch.h"

#include "uLogGrams.h"
#include "uLogStore.h"

#include <algorithm>
#include <cstring>

TLogSearch::TLogSearch(const TLogStore &store) : FStore(store)
{}

// The needle must already be lower-case UTF-8; a non-empty textNeedle selects the slower text
// comparison instead. Each result pairs a line within the chunk with an offset: zero or more is a
// byte offset, negative is a coded column (column 5 is stored as -6, column 0 as -1).
void TLogSearch::matchesInChunk(int chunk, const QByteArray &needle, const QString &textNeedle,
                                std::vector<std::pair<int, int>> &out) const
{
    out.clear();
    QByteArray text;
    std::vector<quint32> starts;
    // There is one more start than there are lines, the last marking the end, so fewer than two
    // means no line.
    if (!FStore.chunkText(chunk, text, starts) || starts.size() < 2)
        return;
    const int lines = int(starts.size()) - 1;
    if (!textNeedle.isEmpty()) {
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
    loggrams::Fold(text);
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
        // Drops a hit that runs over into the next line: 5 bytes at 8 would end at 13, past the
        // line end at 10.
        if (at + quint32(needle.size()) <= starts[size_t(j) + 1])
            out.emplace_back(j, int(at - starts[size_t(j)]));
        // Moves on by one byte, not by the needle's length, so overlapping hits count: "aa" occurs
        // twice in "aaa".
        p = static_cast<const char *>(hit) + 1;
    }
}

bool TLogSearch::find(const QString &needle, qint64 line, int column, bool forward,
                      TMatch &match) const
{
    const qint64 count = FStore.lineCount();
    if (needle.isEmpty() || count == 0)
        return false;

    const QString lower = needle.toLower();
    bool textOnly = false;
    // Characters without case, such as Chinese ones, can stay in the byte search, since folding
    // ASCII is enough for them.
    for (QChar ch : needle)
        if (ch.unicode() >= 0x80 && ch.toLower() != ch.toUpper())
            textOnly = true;
    const QByteArray bytes = lower.toUtf8();
    // A text needle still filters by the trigrams of its ASCII runs: any
    // match contains them, folded as the filters fold.
    std::vector<quint32> grams;
    if (!textOnly) {
        grams = loggrams::NeedleGrams(bytes);
    } else {
        QByteArray run;
        auto endRun = [&] {
            loggrams::Fold(run);
            const std::vector<quint32> g = loggrams::NeedleGrams(run);
            grams.insert(grams.end(), g.begin(), g.end());
            run.clear();
        };
        // The needle "abcÉdef" gives the trigrams "abc" and "def". None may span the É, because
        // its bytes differ between upper and lower case.
        for (QChar ch : needle) {
            if (ch.unicode() < 0x80)
                run.append(char(ch.unicode()));
            else
                endRun();
        }
        endRun();
    }

    const int chunks = FStore.chunkCount();
    // -1 and count are valid positions, before the first and after the last line; the start chunk
    // needs a real line, hence the second clamp.
    line = std::clamp<qint64>(line, -1, count);
    const int startChunk = int(std::clamp<qint64>(line, 0, count - 1) >> TLogStore::ChunkShift);
    std::vector<std::pair<int, int>> hits;

    // Column of a byte offset in a line: UTF-16 units of the prefix.
    auto columnOf = [&](qint64 lineIndex, int byteOffset) {
        if (byteOffset < 0)
            return -byteOffset - 1;
        // The view counts UTF-16 units: in "温度ab" the "a" is at byte 6 but column 2. This reads
        // the line from the store, so the tests below compare line numbers first.
        const QByteArray utf8 = FStore.lineText(lineIndex).toUtf8();
        return int(QString::fromUtf8(utf8.constData(), byteOffset).size());
    };
    const int length = int(needle.size());

    // Visit chunks from the start one round, plus the start chunk again for
    // the part before (forward) / after (backward) the position.
    for (int step = 0; step <= chunks; ++step) {
        // With 4 chunks and start 1, forward visits 1, 2, 3, 0, 1 and backward 1, 0, 3, 2, 1.
        const int c =
            forward ? (startChunk + step) % chunks : (startChunk - step + chunks) % chunks;
        const std::vector<quint64> *filter = FStore.chunkGrams(c);
        // A chunk without a filter cannot be ruled out and is searched.
        if (filter && !loggrams::MayContain(*filter, grams))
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
                // Back in the start chunk, hits after the position were already tried in step 0,
                // so the search ends. A hit exactly at the position is accepted here, which lets a
                // sole match be found again.
                if (step == chunks && (l > line || (l == line && columnOf(l, h.second) > column)))
                    break;
                match = {l, columnOf(l, h.second), length};
                return true;
            }
        } else {
            // Walks the ascending hits from the end, so the first one accepted is the nearest
            // before the position; the two tests mirror the forward ones.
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
