#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// One "Key: N kB" field of /proc/<pid>/status ("self" for this process), -1
// when the process or the field is not there.
inline qint64 ProcStatusKb(const QString &pid, const char *key)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray k = QByteArray(key) + ':';
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(k))
            return line.mid(k.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}
