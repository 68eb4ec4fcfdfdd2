/*
 * Reads the cloud settings from an INI source and derives the usable addresses from them. The text
 * is stored as written; Api and EffectiveBrokerHost trim and check it at each call.
 */
#include "uCloudSettings.h"

#include "uIniFile.h"

namespace {
const QString SecCloud = QStringLiteral("Cloud");
}

void TCloudSettings::LoadSettings(const TIniFile *Ini)
{
    if (!Ini)
        return;
    ApiUrl = Ini->ReadString(SecCloud, QStringLiteral("ApiUrl"), QString());
    ApiCaFile = Ini->ReadString(SecCloud, QStringLiteral("ApiCaFile"), QString());
    BrokerHost = Ini->ReadString(SecCloud, QStringLiteral("BrokerHost"), QString());
    BrokerPort = Ini->ReadInteger(SecCloud, QStringLiteral("BrokerPort"), 8883);
    // A port out of range falls back to the default, whereas the timeouts below are pulled to the
    // nearest bound: 0 ms becomes 1000.
    if (BrokerPort < 1 || BrokerPort > 65535)
        BrokerPort = 8883;
    BrokerCaFile = Ini->ReadString(SecCloud, QStringLiteral("BrokerCaFile"), QString());
    RequestTimeoutMs = qBound(1000, Ini->ReadInteger(SecCloud, QStringLiteral("RequestTimeoutMs"), 60000), 600000);
    ConnectTimeoutMs = qBound(1000, Ini->ReadInteger(SecCloud, QStringLiteral("ConnectTimeoutMs"), 15000), 600000);
}

bool TCloudSettings::LoadFromFile(const QString &FileName)
{
    const TIniFile Ini(FileName);
    LoadSettings(&Ini);
    return Ini.LoadStatus() != TIniFile::lsUnreadable;
}

QUrl TCloudSettings::Api() const
{
    const QUrl u(ApiUrl.trimmed(), QUrl::StrictMode);
    if (!u.isValid() || u.scheme() != QLatin1String("https") || u.host().isEmpty())
        return QUrl();
    return u;
}

QString TCloudSettings::EffectiveBrokerHost() const
{
    if (!BrokerHost.trimmed().isEmpty())
        return BrokerHost.trimmed();
    // Without a valid https ApiUrl this is an empty string.
    return Api().host();
}
