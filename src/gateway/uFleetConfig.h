#pragma once

#include "uCommCtrl.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// A serial line with controllers on it: one engine, its controllers in turn.
struct TSerialBusConfig
{
    QString port;
    quint32 baud = 9600;
    TParity parity = ptNone;
    TByteSize dataBits = _8;
    TStopBits stopBits = _1;
    int line = 0; // where the bus is written in the file
};

// One controller of the fleet.
struct TFleetDevice
{
    QString id;   // unique in the fleet; label "device" and the MQTT topic level
    QString name; // label "name"; empty (no label) unless the file gives one
    int type = 0; // 11..16
    bool current = false; // types 13/14: the analog inputs carry currents, else voltages
    int address = 0;      // Modbus slave address 1..253
    int periodMs = 1000;
    // Over TCP: host and port; on a serial line: its port and the index of
    // its line in the file.
    QString host;
    quint16 port = 0;
    QString serialPort;
    int bus = -1;
    int line = 0; // 0 for controllers the network search added
    bool discovered = false;

    bool isTcp() const { return bus < 0; }
    // Two entries that would poll the same controller.
    QString wireKey() const;
    // Everything that shapes how the controller is polled and labelled.
    bool sameSetup(const TFleetDevice &o) const;
};

struct TPrometheusConfig
{
    bool enabled = true;
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 9464;
};

struct TMqttConfig
{
    bool enabled = false;
    QString host;
    quint16 port = 8883;
    bool tls = true;
    QString caFile;          // empty: the system's certificate authorities
    QString credentialsFile; // first line the user name, second the password; empty: none
    QString prefix = QStringLiteral("qelio");
    QString clientId;
    int keepAliveS = 30;
    int republishS = 60; // every value again at least this often
    int queueLimit = 10000;

    bool operator==(const TMqttConfig &o) const;
    bool operator!=(const TMqttConfig &o) const { return !(*this == o); }
};

// The network search that adds controllers by itself.
struct TDiscoverConfig
{
    bool enabled = false;
    QStringList interfaces;
    int everyMin = 10;
    int type = 0;
    bool current = false;
    quint16 tcpPort = 28899;
    quint16 searchPort = 48899;
    QString word = QStringLiteral("NET-IO");
    int waitMs = 2000;
    int periodMs = 1000;
};

struct TFleetConfig
{
    int periodMs = 1000;
    int retryMaxMs = 60000; // the longest wait before a silent controller is tried again
    QList<TSerialBusConfig> buses;
    QList<TFleetDevice> devices;
    TPrometheusConfig prometheus;
    TMqttConfig mqtt;
    TDiscoverConfig discover;
    // Entries passed over (inventory rows that cannot be polled), each with its line.
    QStringList warnings;
};

// What the command line adds: the type of controllers whose entry names
// none (the rows of `qelio-cli inventory --json` from a network search).
struct TFleetDefaults
{
    int type = 0;
};

// Reads a fleet file. False with error "LINE: what is wrong" (line 0 when
// the file has no line to blame); out is then unchanged.
bool ParseFleet(const QByteArray &text, const TFleetDefaults &defaults, TFleetConfig &out,
                QString &error);

// A valid device id: 1..64 of [A-Za-z0-9._:-].
bool IsValidDeviceId(const QString &id);
// The id a controller gets unless its entry names one.
QString DefaultDeviceId(const TFleetDevice &d, const QList<TSerialBusConfig> &buses);
