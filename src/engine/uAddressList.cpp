/*
 * Splits the text at commas and expands each part as a range lo..hi, a single number being a range
 * of one. The first bad part ends the parse with its reason in error; on success error is left as
 * it was.
 */
#include "uAddressList.h"

#include <QStringList>

bool ParseAddressList(const QString &text, int min, int max, QList<int> &out, QString &error)
{
    out.clear();
    auto number = [&](const QString &s, int &v) {
        bool ok = false;
        v = s.trimmed().toInt(&ok);
        if (!ok || s.trimmed().isEmpty()) {
            error = QStringLiteral("\"%1\" is not a number").arg(s);
            return false;
        }
        if (v < min || v > max) {
            error = QStringLiteral("%1 is outside %2..%3").arg(v).arg(min).arg(max);
            return false;
        }
        return true;
    };
    if (text.trimmed().isEmpty()) {
        error = QStringLiteral("no address given");
        return false;
    }
    const QStringList parts = text.split(QLatin1Char(','));
    for (const QString &part : parts) {
        // Splits at the first dash, so "-5" has an empty left half and "1-2-3" the right half
        // "2-3"; both fail as not a number.
        const int dash = int(part.indexOf(QLatin1Char('-')));
        int lo = 0;
        int hi = 0;
        if (dash < 0) {
            if (!number(part, lo)) {
                out.clear();
                return false;
            }
            hi = lo;
        } else {
            if (!number(part.left(dash), lo) || !number(part.mid(dash + 1), hi)) {
                out.clear();
                return false;
            }
            if (hi < lo) {
                error = QStringLiteral("range %1 runs backwards").arg(part);
                out.clear();
                return false;
            }
        }
        for (int a = lo; a <= hi; ++a) {
            // "3,1-4" gives 3,1,2,4: the second 3 is skipped.
            if (!out.contains(a))
                out.append(a);
        }
    }
    return true;
}
