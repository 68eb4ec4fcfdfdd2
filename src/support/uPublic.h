#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <stdexcept>

// Raised when a text does not convert to the number it should hold.
class EConvertError : public std::runtime_error
{
public:
    explicit EConvertError(const QString &msg) : std::runtime_error(msg.toStdString()) {}
};

// Every occurrence of sub removed, left to right in one pass (case-sensitive).
QString DeleteSubStr(const QString &text, const QString &sub);
// DeleteSubStr with each of subs in list order.
QString DeleteSubStrs(const QString &text, const QStringList &subs);

// Byte-wise prefix / suffix tests; an empty prefix or suffix always matches.
bool StartsWithStr(const QByteArray &s, const QByteArray &prefix);
bool EndsWithStr(const QByteArray &s, const QByteArray &suffix);
bool StartsWithStr(const QString &s, const QString &prefix);
bool EndsWithStr(const QString &s, const QString &suffix);

// Parts of text separated by delimiter. Characters 1..32 also end a part and
// are skipped (a run of them around a delimiter counts as that delimiter); a
// delimiter at the very end adds an empty last part. No quoting. A NUL
// character ends the text.
QStringList SplitStr(const QString &text, QChar delimiter);

// Text from a controller or the network made safe for a terminal line: C0
// and C1 control characters and DEL as \r, \n, \t or \xNN, a backslash
// doubled so an escape cannot be forged; everything else as it is.
QString EscapeControls(const QString &text);

// Two upper-case hex digits per byte, each followed by separator.
QString BytesToHexStr(const QByteArray &bytes, const QString &separator);
QString AnsiToHexStr(const QByteArray &s, const QString &separator);
// Blanks removed, then each pair of characters read as one hex byte; a final
// unpaired character is ignored. Throws EConvertError on a pair that is not hex.
QByteArray HexStrToBytes(const QString &text);

// Exactly 12 hex digits that begin with prefix.
bool IsHexMac(const QString &text, const QString &prefix = QString());

// Four dot-separated parts, each an integer 0..255 (decimal, or hex with a
// "$" or "0x" prefix).
bool IsValidIp(const QString &text);

// Integer conversion as the settings files and address checks use it:
// optional sign, decimal or hex with a "$" / "0x" / "0X" prefix, surrounding
// blanks not allowed. False on anything else or on overflow of 32 bits.
bool TryStrToInt(const QString &text, int &value);
