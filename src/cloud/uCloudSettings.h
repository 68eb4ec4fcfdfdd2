#pragma once

#include <QString>
#include <QUrl>

class TIniFile;

// The cloud's addresses and trust anchors, read from the Cloud section of
// Cfg.ini. They are only read: the program never writes them back, so the
// lines a user wrote stay as they are.
struct TCloudSettings
{
    QString ApiUrl;       // ApiUrl: https base address of the REST API; empty = cloud not set up
    QString ApiCaFile;    // ApiCaFile: extra CA certificates (PEM) for the API; empty = system CAs only
    QString BrokerHost;   // BrokerHost: push server; empty = the API's host
    int BrokerPort = 8883;
    QString BrokerCaFile; // BrokerCaFile: CA of the push server (PEM); empty = system CAs
    int RequestTimeoutMs = 60000;
    int ConnectTimeoutMs = 15000;

    void LoadSettings(const TIniFile *Ini);
    bool LoadFromFile(const QString &FileName);

    bool Configured() const { return !ApiUrl.trimmed().isEmpty(); }
    // The API address when it is a valid https address, else an invalid URL.
    QUrl Api() const;
    QString EffectiveBrokerHost() const;
};
