#pragma once

#include "uCloudModel.h"
#include "uCloudParse.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QStringList>
#include <QUrl>

class QNetworkAccessManager;
class QTimer;
#include <QNetworkReply>

// The cloud REST client: one request chain at a time (login, device list,
// data-point description, last values), each step waiting for the one before.
// Starting a chain cancels the running one. Everything runs on the thread the
// client lives on; what the chain finds is handed out by signals.
class TCloudClient : public QObject
{
    Q_OBJECT
public:
    enum TChainDepth {
        cdDevList, // stop after the device list
        cdFull     // go on to the data points and their last values
    };

    explicit TCloudClient(QObject *parent = nullptr);
    ~TCloudClient() override;

    // The https base address of the API; anything else makes every chain fail.
    void SetApiUrl(const QUrl &Url) { FApi = Url; }
    QUrl ApiUrl() const { return FApi; }
    // Extra trust anchors (PEM file); false when the file gives none.
    bool AddCaFile(const QString &FileName);
    // Each request must be answered in full within this time.
    void SetRequestTimeoutMs(int Ms) { FTimeoutMs = Ms; }

    // Clears the old token, logs in, then loads page 1.
    void Login(const QString &Account, const QString &Password, TChainDepth Depth = cdFull);
    // Loads a page with the token of the last login.
    void LoadPage(int Page, TChainDepth Depth = cdFull);
    // Ends the running chain; nothing more is signalled for it.
    void Cancel();

    bool Busy() const { return FReply != nullptr; }
    bool HasToken() const { return !AsToken.isEmpty(); }
    int Page() const { return Aipage; }
    int TotalPages() const { return AiTotalpages; }
    qint64 Total() const { return FTotal; }
    QStringList PageDevIds() const { return AJaDevIds; }
    const TDevList &Devs() const { return FDevList; }
    void ClearDevList() { FDevList.clear(); }

Q_SIGNALS:
    void Log(const QString &Line);
    void PagesChanged(int Page, int TotalPages);
    void DeviceListed(const QString &DevId, const QString &Name, int OnlineStatus);
    void SubscribeRequested(const QString &DevId);
    void TitleFrameRequested(const QString &DevId, const QString &DevName);
    void PointFrameRequested(int Type, int WriteRead, const QString &Unit, const QString &PointName,
                             const QString &SlaveName, const QString &SlaveIndex, const QString &DevId,
                             int PointId);
    void PointsDone();
    void ValueReceived(const QString &DevId, const QString &SlaveIndex, const QString &PointId,
                       const QString &Value);
    // The end of a chain: Ok when every step that ran was answered and accepted.
    void ChainFinished(bool Ok, const QString &Message);

private:
    enum TStep { stLogin, stDevs, stPointInfo, stLastData };

    void Post(TStep Step, const QString &Path, const QByteArray &Body);
    void OnFinished(QNetworkReply *Reply, TStep Step, const QString &Path);
    void Fail(const QString &Message);
    void FailLater(const QString &Message);
    void Finish();
    void HandleLogin(const QByteArray &Text);
    void HandleDevs(const QByteArray &Text);
    void HandlePointInfo(const QByteArray &Text);
    void HandleLastData(const QByteArray &Text);
    void DropReply();
    void OnDeadline();

    std::unique_ptr<QNetworkAccessManager> FNam;
    QPointer<QNetworkReply> FReply;
    std::unique_ptr<QTimer> FDeadline; // the running request's whole time
    QString FPath;                     // the running request's path
    QUrl FApi;
    QList<QSslCertificate> FCa;
    int FTimeoutMs = 60000;
    TChainDepth FDepth = cdFull;
    int FChain = 0; // bumped by every start and cancel

    QString AsToken;
    QStringList AJaDevIds;
    int Aipage = 0;
    int AiTotalpages = 0;
    qint64 FTotal = 0;
    TDevList FDevList;
};
