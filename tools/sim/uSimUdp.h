#pragma once

#include <QString>

#include <atomic>
#include <QStringList>

#include <functional>
#include <memory>
#include <thread>

// The simulated controller's network face: answers the search word with its
// reply line ("IP,MAC,NAME,ID") and a few AT orders (the echo, then "+OK=..."
// or "+OK", or "+ERR=-2" for an order it does not know). Runs on a thread of
// its own beside the pseudo-terminal server.
//
// Bound to one address it listens on the wildcard address too (broadcasts
// never reach a socket bound to a unicast address), both sharing the port,
// so several simulated controllers can live in one network namespace; it
// answers from its own address.
class TSimUdpResponder
{
public:
    struct TOptions
    {
        QString BindIp;  // empty: every local address
        quint16 Port = 48899;
        QString SearchWord = QStringLiteral("NET-IO");
        QString Mac;     // twelve hex digits
        QString Name;
        int Address = 1; // reported as the fourth field
    };

    TSimUdpResponder(const TOptions &options, std::function<void(const QString &)> log);
    ~TSimUdpResponder();
    TSimUdpResponder(const TSimUdpResponder &) = delete;
    TSimUdpResponder &operator=(const TSimUdpResponder &) = delete;

    bool Start(QString &error);
    void Stop();

    // The reply to the search for a controller at ip.
    static QString SearchReply(const QString &ip, const QString &mac, const QString &name,
                               int address);
    // The datagram answering an AT order; name may be changed by NAME=.
    static QString AtReply(const QString &order, const QString &ip, const QString &mac,
                           QString &name, int address);

private:
    void Run();
    void Handle(int fd, const char *data, int size, const void *peer, unsigned local);

    TOptions FOpt;
    std::function<void(const QString &)> FLog;
    int FWild = -1; // receives broadcasts
    int FOwn = -1;  // bound to BindIp: receives unicast and sends
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

class QCommandLineParser;

// "--udp IP" rewritten as "--udp --udp-ip IP" (the address is optional).
QStringList SimUdpArguments(const QStringList &args);
// The responder for the parsed options, started; nullptr and the reason in
// error when the options are bad or the port cannot be bound.
std::unique_ptr<TSimUdpResponder> StartSimUdp(const QCommandLineParser &p, int address,
                                              const QString &name, QString &error,
                                              std::function<void(const QString &)> log);
