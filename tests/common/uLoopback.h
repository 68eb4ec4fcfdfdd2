#pragma once

// Loopback helpers for tests that run servers: a port free now, and a plain
// HTTP GET.

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

inline quint16 FreeLoopbackPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// The whole answer (status line, headers and body) to GET path on
// 127.0.0.1:port; empty when nobody answers.
inline QByteArray HttpGet(quint16 port, const QByteArray &path)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(1000))
        return {};
    s.write("GET " + path + " HTTP/1.0\r\nHost: localhost\r\n\r\n");
    QByteArray all;
    while (s.waitForReadyRead(5000))
        all += s.readAll();
    return all;
}
