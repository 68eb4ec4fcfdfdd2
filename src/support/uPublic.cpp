/*
 * Text helpers for values that people type and devices send: removing and splitting text,
 * converting to and from hex, parsing integers, checking addresses and escaping control
 * characters. The functions keep no state and leave their text arguments unchanged. The stricter
 * checks build on the simpler helpers: IsValidIp splits with SplitStr and parses each part with
 * TryStrToInt, which shares HexDigit with HexStrToBytes and IsHexMac. Bad input is reported by a
 * false result, except in HexStrToBytes, which throws EConvertError.
 */
#include "uPublic.h"

#include <algorithm>

namespace {

// Gives 0 to 15, or -1 for anything but an ASCII hex digit.
int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

// NUL is left out because SplitStr treats it as the end of the text.
bool IsSplitBlank(QChar c)
{
    return c.unicode() >= 1 && c.unicode() <= 32;
}

} // namespace

QString DeleteSubStr(const QString &text, const QString &sub)
{
    if (sub.isEmpty())
        return text;
    QString out = text;
    out.remove(sub, Qt::CaseSensitive);
    return out;
}

QString DeleteSubStrs(const QString &text, const QStringList &subs)
{
    QString out = text;
    // Each removal works on the result of the one before, so order matters: removing "b" and then
    // "ac" from "abc" leaves nothing, while the reverse order leaves "ac".
    for (const QString &sub : subs)
        out = DeleteSubStr(out, sub);
    return out;
}

bool StartsWithStr(const QByteArray &s, const QByteArray &prefix)
{
    return prefix.size() <= s.size() && s.startsWith(prefix);
}

bool EndsWithStr(const QByteArray &s, const QByteArray &suffix)
{
    return suffix.size() <= s.size() && s.endsWith(suffix);
}

bool StartsWithStr(const QString &s, const QString &prefix)
{
    return s.startsWith(prefix, Qt::CaseSensitive);
}

bool EndsWithStr(const QString &s, const QString &suffix)
{
    return s.endsWith(suffix, Qt::CaseSensitive);
}

QStringList SplitStr(const QString &text, QChar delimiter)
{
    QStringList parts;
    // Work on the text up to the first NUL, as a C string would end there.
    const qsizetype nul = text.indexOf(QChar(0));
    const qsizetype n = nul < 0 ? text.size() : nul;
    qsizetype p = 0;
    while (p < n && IsSplitBlank(text.at(p)))
        ++p;
    // At the top of each round p stands on a non-blank character. If that is the delimiter, the
    // part is empty, so "a,,b" gives "a", "" and "b".
    while (p < n) {
        const qsizetype start = p;
        while (p < n && !IsSplitBlank(text.at(p)) && text.at(p) != delimiter)
            ++p;
        parts << text.mid(start, p - start);
        while (p < n && IsSplitBlank(text.at(p)))
            ++p;
        if (p < n && text.at(p) == delimiter) {
            // The outer loop ends with the text, so an empty part after a final delimiter must be
            // added here: "a, b," gives "a", "b" and "".
            if (p + 1 == n)
                parts << QString();
            do {
                ++p;
            } while (p < n && IsSplitBlank(text.at(p)));
        }
    }
    return parts;
}

QString BytesToHexStr(const QByteArray &bytes, const QString &separator)
{
    static const char digits[] = "0123456789ABCDEF";
    QString out;
    out.reserve(bytes.size() * (2 + separator.size()));
    for (char ch : bytes) {
        // char may be signed, and a negative value shifted right would index before the table.
        const quint8 b = quint8(ch);
        out += QLatin1Char(digits[b >> 4]);
        out += QLatin1Char(digits[b & 0x0F]);
        // The separator also follows the last byte: 0A FF with a blank gives "0A FF " with a blank
        // at the end.
        out += separator;
    }
    return out;
}

QString AnsiToHexStr(const QByteArray &s, const QString &separator)
{
    return BytesToHexStr(s, separator);
}

QByteArray HexStrToBytes(const QString &text)
{
    QString t = text;
    // Blanks go before pairing, so they need not fall between bytes: "1 A2 B" reads as 1A 2B.
    t.remove(QLatin1Char(' '));
    // Integer division drops an unpaired last character, so "1A2" yields the single byte 1A.
    const qsizetype n = t.size() / 2;
    QByteArray out;
    out.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const int hi = HexDigit(t.at(2 * i));
        const int lo = HexDigit(t.at(2 * i + 1));
        if (hi < 0 || lo < 0)
            throw EConvertError(
                QStringLiteral("'%1' is not a valid hexadecimal byte").arg(t.mid(2 * i, 2)));
        out.append(char(hi * 16 + lo));
    }
    return out;
}

bool IsHexMac(const QString &text, const QString &prefix)
{
    // With the length fixed at 12, separators such as ':' cannot occur in a valid text.
    if (text.size() != 12 || !StartsWithStr(text, prefix))
        return false;
    for (QChar c : text) {
        if (HexDigit(c) < 0)
            return false;
    }
    return true;
}

bool TryStrToInt(const QString &text, int &value)
{
    qsizetype p = 0;
    const qsizetype n = text.size();
    bool negative = false;
    if (p < n && (text.at(p) == QLatin1Char('+') || text.at(p) == QLatin1Char('-'))) {
        negative = text.at(p) == QLatin1Char('-');
        ++p;
    }
    bool hex = false;
    if (p < n && text.at(p) == QLatin1Char('$')) {
        hex = true;
        ++p;
    } else if (p + 1 < n && text.at(p) == QLatin1Char('0') &&
               (text.at(p + 1) == QLatin1Char('x') || text.at(p + 1) == QLatin1Char('X'))) {
        hex = true;
        p += 2;
    }
    // Rejects an empty text, a lone sign and a prefix without digits, such as "$" or "0x".
    if (p >= n)
        return false;
    quint64 acc = 0;
    for (; p < n; ++p) {
        const int d = HexDigit(text.at(p));
        if (d < 0 || (!hex && d > 9))
            return false;
        acc = acc * (hex ? 16 : 10) + quint64(d);
        // Testing after every digit keeps acc within 32 bits before the next multiplication, so
        // the 64-bit sum cannot overflow however long the text is.
        if (acc > 0xFFFFFFFFull)
            return false;
    }
    if (hex) {
        // Hex spells the 32-bit pattern: $FFFFFFFF is -1.
        quint32 u = quint32(acc);
        // Unsigned subtraction wraps by definition: "-$1" becomes 0xFFFFFFFF, which is -1.
        if (negative)
            u = 0u - u;
        value = qint32(u);
        return true;
    }
    if (negative) {
        // The negative range reaches one further than the positive, so "-2147483648" passes.
        // Negating in 64 bits avoids overflow for that value.
        if (acc > 0x80000000ull)
            return false;
        value = int(-qint64(acc));
    } else {
        if (acc > 0x7FFFFFFFull)
            return false;
        value = int(acc);
    }
    return true;
}

bool IsValidIp(const QString &text)
{
    const QStringList parts = SplitStr(text, QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        int v = 0;
        // An empty part fails the conversion, so "1.2.3." is refused although it splits into four
        // parts.
        if (!TryStrToInt(part, v) || v < 0 || v > 255)
            return false;
    }
    return true;
}

QString EscapeControls(const QString &text)
{
    const auto special = [](QChar c) {
        const char16_t u = c.unicode();
        return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == u'\\';
    };
    // Text with nothing to escape is returned as it is, without building a new string.
    if (std::none_of(text.begin(), text.end(), special))
        return text;
    QString out;
    out.reserve(text.size() + 8);
    for (QChar c : text) {
        if (!special(c)) {
            out += c;
            continue;
        }
        switch (c.unicode()) {
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        default:
            // Two digits suffice because the highest character that gets here is 0x9F. Escape,
            // 0x1B, becomes \x1b.
            out += QStringLiteral("\\x%1").arg(int(c.unicode()), 2, 16, QLatin1Char('0'));
        }
    }
    return out;
}
