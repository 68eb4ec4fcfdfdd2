/*
 * Builds and queries the trigram sets that let a search skip blocks. Build() folds and hashes a
 * block's text, NeedleGrams() hashes the needle the same way, and MayContain() compares the two; a
 * hash collision can only cause a needless read, not a missed match.
 */
#include "uLogGrams.h"

namespace loggrams {
namespace {

quint32 Gram(uchar a, uchar b, uchar c)
{
    quint32 h = a * 0x9E3779B1u ^ b * 0x85EBCA77u ^ c * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 13;
    return h % cBits;
}

// Bytes from 0x80 up stay as they are, so folding keeps UTF-8 sequences and byte offsets intact.
uchar Lower(uchar c)
{
    return c >= 'A' && c <= 'Z' ? uchar(c + 32) : c;
}

} // namespace

void Fold(QByteArray &bytes)
{
    char *p = bytes.data();
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i)
        p[i] = char(Lower(uchar(p[i])));
}

TFilter Build(const char *text, qsizetype size)
{
    TFilter f(cBits / 64, 0);
    const auto *p = reinterpret_cast<const uchar *>(text);
    if (size < 3)
        return f;
    uchar a = Lower(p[0]);
    uchar b = Lower(p[1]);
    for (qsizetype i = 2; i < size; ++i) {
        const uchar c = Lower(p[i]);
        const quint32 g = Gram(a, b, c);
        // The upper bits choose the word and the low six the bit: g = 130 sets bit 2 of word 2.
        f[g >> 6] |= quint64(1) << (g & 63);
        a = b;
        b = c;
    }
    return f;
}

std::vector<quint32> NeedleGrams(const QByteArray &folded)
{
    std::vector<quint32> grams;
    for (qsizetype i = 0; i + 2 < folded.size(); ++i)
        grams.push_back(Gram(uchar(folded[i]), uchar(folded[i + 1]), uchar(folded[i + 2])));
    return grams;
}

// With no trigrams (a needle under 3 bytes) the answer is true and the block has to be read.
bool MayContain(const TFilter &filter, const std::vector<quint32> &grams)
{
    for (quint32 g : grams)
        if (!(filter[g >> 6] & (quint64(1) << (g & 63))))
            return false;
    return true;
}

} // namespace loggrams
