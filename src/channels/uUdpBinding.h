#pragma once

#include <QString>
#include <QtGlobal>

// One local address of the search server as a datagram saw it: the local
// address and port, the sender of the datagram being delivered and the
// binding's index in the server's list.
struct TUdpBinding
{
    QString IP;
    quint16 Port = 0;
    QString PeerIP;
    quint16 PeerPort = 0;
    int Index = -1;
    int IfIndex = 0; // the interface the address belongs to
};
