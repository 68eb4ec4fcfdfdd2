#pragma once

// A picture of a widget for people to look at, saved under $QELIO_SHOTS as
// NAME.png; nothing when the variable is unset.

#include <QDir>
#include <QString>
#include <QWidget>

inline void Shot(QWidget *w, const QString &name)
{
    const QString dir = qEnvironmentVariable("QELIO_SHOTS");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}
