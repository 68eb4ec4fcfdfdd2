#pragma once

// Loopback helpers for tests that run servers: a port free now, a plain
// HTTP GET, and a listener whose connection attempts never complete.

#include <QByteArray>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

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

// A loopback listener that never accepts, its queue filled: a further
// connection attempt gets no answer at all.
class TSilentListener
{
public:
    TSilentListener()
    {
        FFd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(FFd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(FFd, 0);
        socklen_t len = sizeof a;
        ::getsockname(FFd, reinterpret_cast<sockaddr *>(&a), &len);
        Port = ntohs(a.sin_port);
        for (int i = 0; i < 4; ++i) {
            auto *s = new QTcpSocket;
            s->connectToHost(QHostAddress::LocalHost, Port);
            FFillers.emplace_back(s);
        }
        QEventLoop loop;
        QTimer::singleShot(200, &loop, &QEventLoop::quit);
        loop.exec();
    }
    ~TSilentListener() { ::close(FFd); }
    quint16 Port = 0;

private:
    int FFd = -1;
    std::vector<std::unique_ptr<QTcpSocket>> FFillers;
};
