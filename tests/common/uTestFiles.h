#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtTest>

// Whole-file helpers for tests of files the program reads and writes.
inline QByteArray ReadAll(const QString &Path)
{
    QFile F(Path);
    if (!F.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return F.readAll();
}

inline void WriteAll(const QString &Path, const QByteArray &Data)
{
    QFile F(Path);
    QVERIFY(F.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(F.write(Data), Data.size());
}
