#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

// Where each value of a JSON text starts, by its path ("" for the root,
// "/tcp/3/type" for member "type" of element 3 of member "tcp"; "~" and "/"
// in keys written as "~0" and "~1"). QJsonDocument keeps no positions, and a
// configuration error has to name its line. The text is assumed to be
// well-formed (checked by QJsonDocument first); on anything else the lines
// found so far stay.
class TJsonLocator
{
public:
    explicit TJsonLocator(const QByteArray &text);

    // Line (from 1) where the value at path starts; 0 when there is none.
    int Line(const QString &path) const { return FLines.value(path, 0); }

    // Line (from 1) of byte offset in text.
    static int LineOfOffset(const QByteArray &text, qsizetype offset);
    // A path's member step: "/" and the key escaped.
    static QString Step(const QString &key);

private:
    QHash<QString, int> FLines;
};
