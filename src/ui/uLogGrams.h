#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <vector>

// A 16-kbit set of the hashed byte trigrams of a block of log text, ASCII
// letters folded to lower case. A block whose set lacks one of a needle's
// trigrams cannot contain the needle, so a search skips it unread.
namespace loggrams {

constexpr int cBits = 16384;
using TFilter = std::vector<quint64>;

void Fold(QByteArray &bytes);
// Across line ends too: a needle never spans lines, so the extra trigrams
// only cost a little precision.
TFilter Build(const char *text, qsizetype size);
// The trigrams of an already folded needle (none for fewer than 3 bytes).
std::vector<quint32> NeedleGrams(const QByteArray &folded);
bool MayContain(const TFilter &filter, const std::vector<quint32> &grams);

} // namespace loggrams
