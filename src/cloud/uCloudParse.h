#pragma once

// The cloud REST answers and request bodies as pure functions over JSON text.
// Answers are outside input: every member is checked for presence and kind,
// and arrays are cut at cMaxItems elements.

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

namespace CloudParse {

constexpr int cPageSize = 12;
constexpr int cMaxPages = 1000;
constexpr qint64 cMaxAnswerBytes = 4 * 1024 * 1024;
constexpr int cMaxItems = 10000;

// Pages for a device total: 0..11 give 1, above that total / 12 rounded up,
// never more than cMaxPages.
int PageCount(qint64 Total);

struct TLoginAnswer
{
    bool Ok = false;       // status 0 and a "data" member
    bool HasToken = false; // "data" held a text "token"
    QString Token;
};
TLoginAnswer ParseLogin(const QByteArray &Text);

struct TDevEntry
{
    QString DevId;
    QString Name;
    int OnlineStatus = 0;
};
struct TDevListAnswer
{
    bool Ok = false;
    bool HasTotal = false;
    qint64 Total = 0;
    int TotalPages = 0; // valid when HasTotal
    QVector<TDevEntry> Devs;
};
TDevListAnswer ParseDevList(const QByteArray &Text);

struct TPointEntry
{
    QString Name;
    QString Unit;
    int Id = 0;
    int Type = 0;      // 0..255: 0 text, 1 on/off
    int WriteRead = 0; // 0..255: 0 read only, 1 writable; any other has no frame
    bool HasWriteRead = false; // without it the point is asked for but not modelled
};
struct TSlaveEntry
{
    QString Index;
    QString Name;
    QVector<TPointEntry> Points;
};
struct TDevPoints
{
    QString DevId;
    QVector<TSlaveEntry> Slaves;
};
struct TLastDataRequest
{
    QString DevId;
    QString SlaveIndex;
    QString DataId;
};
struct TPointInfoAnswer
{
    bool Ok = false;
    QVector<TDevPoints> Devices;        // only devices in the known set, in answer order
    QVector<TLastDataRequest> Requests; // what to ask getLastData for
};
TPointInfoAnswer ParseDataPointInfo(const QByteArray &Text, const QSet<QString> &KnownDevIds);

struct TPointValue
{
    QString DevId; // empty in a push: the device is the push's own
    QString SlaveIndex;
    QString PointId;
    QString Value;
};
struct TLastDataAnswer
{
    bool Ok = false;
    QVector<TPointValue> Values;
};
TLastDataAnswer ParseLastData(const QByteArray &Text);

// The "dataPoints" of a data-point push; nullopt when the text is not an
// object with such an array.
std::optional<QVector<TPointValue>> ParsePushDataPoints(const QByteArray &Text);

// An on/off value from a push: a number other than 0 or "true" reads as on,
// 0 or "false" as off (letter case ignored); anything else has no reading.
std::optional<bool> ValueReadsTrue(const QString &Value);

// Request bodies, compact, members in the order the service expects.
QString PasswordDigest(const QString &Password);
QByteArray LoginBody(const QString &Account, const QString &Password);
QByteArray GetDevsBody(int Page, const QString &Token);
QByteArray DataPointInfoBody(const QStringList &DevIds, const QString &Token);
QByteArray LastDataBody(const QVector<TLastDataRequest> &Requests, const QString &Token);

// A JSON string literal, quotes included.
QByteArray JsonString(const QString &Text);

} // namespace CloudParse
