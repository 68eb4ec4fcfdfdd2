/*
 * Walks once through the bytes of a JSON text and records the line on which each value starts,
 * keyed by its path. A stack of open objects and arrays supplies the path: commas and colons move
 * the top level along, and closing brackets drop it. Syntax is not checked.
 */
#include "uJsonLocator.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// One open object or array, with its own path. awaitKey tells a member name from a string value:
// true after the opening brace or a comma, false after a colon. Arrays ignore it.
struct TLevel
{
    bool object = false;
    QString path;
    int index = 0;      // arrays: the element being read
    QString key;        // objects: the member being read
    bool awaitKey = true;
};

// The text of a JSON string token (quotes included).
QString Decode(const QByteArray &token)
{
    if (!token.contains('\\'))
        return QString::fromUtf8(token.mid(1, token.size() - 2));
    // Escapes are left to QJsonDocument, which gets the token wrapped in an array because a bare
    // string is not taken as a document.
    const QJsonDocument d = QJsonDocument::fromJson("[" + token + "]");
    return d.array().at(0).toString();
}

} // namespace

QString TJsonLocator::Step(const QString &key)
{
    QString k = key;
    // The tilde has to go first, or the one in "~1" would be escaped again. "a/b~c" becomes
    // "/a~1b~0c".
    k.replace(QLatin1Char('~'), QLatin1String("~0"));
    k.replace(QLatin1Char('/'), QLatin1String("~1"));
    return QLatin1Char('/') + k;
}

int TJsonLocator::LineOfOffset(const QByteArray &text, qsizetype offset)
{
    const qsizetype end = qBound<qsizetype>(0, offset, text.size());
    return int(std::count(text.constBegin(), text.constBegin() + end, '\n')) + 1;
}

TJsonLocator::TJsonLocator(const QByteArray &text)
{
    std::vector<TLevel> stack;
    int line = 1;
    const qsizetype n = text.size();

    // Path of a value that starts now.
    auto here = [&]() -> QString {
        if (stack.empty())
            return QString();
        const TLevel &top = stack.back();
        return top.path + (top.object ? Step(top.key) : QLatin1Char('/') + QString::number(top.index));
    };
    auto note = [&](const QString &path) {
        // The first line noted for a path stays.
        if (!FLines.contains(path))
            FLines.insert(path, line);
    };

    for (qsizetype i = 0; i < n; ++i) {
        const char c = text.at(i);
        switch (c) {
        case '\n':
            ++line;
            break;
        case ' ':
        case '\t':
        case '\r':
            break;
        case '{':
        case '[': {
            // Taken before the push, while the top of the stack is still the parent. In
            // {"tcp":[{"type":11}]} the array gets "/tcp", its element "/tcp/0" and the number
            // "/tcp/0/type".
            const QString path = here();
            note(path);
            TLevel level;
            level.object = c == '{';
            level.path = path;
            stack.push_back(level);
            break;
        }
        case '}':
        case ']':
            if (!stack.empty())
                stack.pop_back();
            break;
        case ',':
            if (!stack.empty()) {
                if (stack.back().object)
                    stack.back().awaitKey = true;
                else
                    ++stack.back().index;
            }
            break;
        case ':':
            if (!stack.empty())
                stack.back().awaitKey = false;
            break;
        case '"': {
            qsizetype j = i + 1;
            while (j < n && text.at(j) != '"') {
                // Skips the escaped character too, so \" does not end the string.
                if (text.at(j) == '\\')
                    ++j;
                ++j;
            }
            const QByteArray token = text.mid(i, j - i + 1);
            if (!stack.empty() && stack.back().object && stack.back().awaitKey)
                stack.back().key = Decode(token);
            else
                note(here());
            i = j;
            break;
        }
        default: {
            // A number, true, false or null.
            note(here());
            // Stops before the delimiter, so the main loop still sees the comma, bracket or
            // newline and counts it.
            while (i + 1 < n && !strchr(",]}\n\r\t ", text.at(i + 1)))
                ++i;
            break;
        }
        }
    }
}
