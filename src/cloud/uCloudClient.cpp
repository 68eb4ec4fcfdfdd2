/*
 * Drives a chain of HTTPS POST requests in which each answer supplies what the next request needs:
 * login gives the token, the device list gives the ids, the point description gives the value
 * requests, and the last answer gives the values. Post sends a step, OnFinished checks the
 * transport and passes the body to that step's handler, and the handler either posts the next step
 * or ends the chain through Finish or Fail. One request is current at a time, held in FReply;
 * starting or cancelling a chain drops it through DropReply. FChain numbers the chains so that a
 * postponed failure cannot hit a newer one.
 */
#include "uCloudClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QSslConfiguration>
#include <QTimer>

using namespace CloudParse;

namespace {
const QString PathLogin = QStringLiteral("/qelCloud/user/login");
const QString PathDevs = QStringLiteral("/qelCloud/dev/getDevs");
const QString PathPointInfo = QStringLiteral("/qelCloud/datadic/getDataPointInfoByDevice");
const QString PathLastData = QStringLiteral("/qelCloud/datadic/getLastData");
} // namespace

TCloudClient::TCloudClient(QObject *parent)
    : QObject(parent), FNam(std::make_unique<QNetworkAccessManager>()), FDeadline(std::make_unique<QTimer>())
{
    // Cookies are not needed: the token travels in every body.
    FNam->setCookieJar(nullptr);
    FDeadline->setSingleShot(true);
    connect(FDeadline.get(), &QTimer::timeout, this, &TCloudClient::OnDeadline);
}

TCloudClient::~TCloudClient()
{
    // The reply is let go while the access manager that created it still exists.
    DropReply();
    FNam->clearConnectionCache();
}

// Certificates add up over several calls and apply to requests posted afterwards. False means the
// file yielded no PEM certificate.
bool TCloudClient::AddCaFile(const QString &FileName)
{
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(FileName, QSsl::Pem);
    FCa += certs;
    return !certs.isEmpty();
}

void TCloudClient::DropReply()
{
    // Counting up first also silences a failure that FailLater has queued but not yet reported.
    ++FChain;
    FDeadline->stop();
    if (!FReply)
        return;
    QNetworkReply *r = FReply;
    FReply = nullptr;
    // abort() emits finished at once, so the reply is disconnected first. A dropped request thus
    // ends silently; whoever drops it decides whether to report anything.
    disconnect(r, nullptr, this, nullptr);
    r->abort();
    r->deleteLater();
}

void TCloudClient::Cancel()
{
    DropReply();
}

void TCloudClient::Login(const QString &Account, const QString &Password, TChainDepth Depth)
{
    DropReply();
    // The old token goes before the request, so after a refused login LoadPage reports that nobody
    // is logged in instead of using the former session.
    AsToken.clear();
    FDepth = Depth;
    Post(stLogin, PathLogin, LoginBody(Account, Password));
}

void TCloudClient::LoadPage(int Page, TChainDepth Depth)
{
    DropReply();
    FDepth = Depth;
    if (AsToken.isEmpty()) {
        FailLater(QStringLiteral("未登录"));
        return;
    }
    // Page numbers below 1 become 1 and those above cMaxPages become cMaxPages.
    Aipage = qBound(1, Page, cMaxPages);
    Post(stDevs, PathDevs, GetDevsBody(Aipage, AsToken));
}

void TCloudClient::Post(TStep Step, const QString &Path, const QByteArray &Body)
{
    // Bodies carry the password or the token, so nothing is sent unless the address is https with
    // a host.
    if (!FApi.isValid() || FApi.scheme() != QLatin1String("https") || FApi.host().isEmpty()) {
        FailLater(QStringLiteral("请求失败 %1: 云接口地址须为 https").arg(Path));
        return;
    }
    QUrl url = FApi;
    QString base = url.path();
    // Trailing slashes are cut because Path begins with one: a base of "/api/" gives
    // "/api/qelCloud/user/login".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + Path);

    QNetworkRequest req(url);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // Redirects are followed only within the same scheme, host and port, so the body's secrets do
    // not move to another server.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    req.setMaximumRedirectsAllowed(5);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!FCa.isEmpty())
        tls.addCaCertificates(FCa);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    req.setSslConfiguration(tls);

    QNetworkReply *reply = FNam->post(req, Body);
    FReply = reply;
    FPath = Path;
    // A whole deadline: an answer that trickles in must end too.
    FDeadline->start(FTimeoutMs);
    // Stops an oversized answer while it is still arriving, by the bytes received or the announced
    // total. An unknown total is -1 and never triggers this, which leaves the received count.
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply, Path](qint64 got, qint64 total) {
        if (got > cMaxAnswerBytes || total > cMaxAnswerBytes) {
            if (reply == FReply) {
                DropReply();
                Fail(QStringLiteral("请求失败 %1: 应答过大").arg(Path));
            }
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, Step, Path] { OnFinished(reply, Step, Path); });
}

void TCloudClient::OnFinished(QNetworkReply *Reply, TStep Step, const QString &Path)
{
    // Only the current reply may continue the chain; one that has been replaced is ignored.
    if (Reply != FReply)
        return;
    FReply = nullptr;
    FDeadline->stop();
    Reply->deleteLater();
    // The status is 0 when no HTTP answer came at all, for instance after a failed name lookup or
    // TLS handshake. A 2xx status together with an error means the answer broke off after its
    // headers, so the message says it is incomplete.
    const int http = Reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (Reply->error() != QNetworkReply::NoError) {
        if (http >= 400)
            Fail(QStringLiteral("请求失败 %1: HTTP %2").arg(Path).arg(http));
        else if (http >= 200 && http < 300)
            Fail(QStringLiteral("请求失败 %1: 应答不完整, HTTP %2 之后 (%3)").arg(Path).arg(http).arg(Reply->errorString()));
        else if (http > 0)
            Fail(QStringLiteral("请求失败 %1: HTTP %2 (%3)").arg(Path).arg(http).arg(Reply->errorString()));
        else
            Fail(QStringLiteral("请求失败 %1: %2").arg(Path, Reply->errorString()));
        return;
    }
    if (Reply->url().scheme() != QLatin1String("https")) {
        Fail(QStringLiteral("请求失败 %1: 应答不是 https").arg(Path));
        return;
    }
    // One byte more than allowed is requested, so a body exactly at the limit passes and a longer
    // one is detected without reading it all.
    const QByteArray body = Reply->read(cMaxAnswerBytes + 1);
    if (body.size() > cMaxAnswerBytes) {
        Fail(QStringLiteral("请求失败 %1: 应答过大").arg(Path));
        return;
    }
    switch (Step) {
    case stLogin: HandleLogin(body); break;
    case stDevs: HandleDevs(body); break;
    case stPointInfo: HandlePointInfo(body); break;
    case stLastData: HandleLastData(body); break;
    }
}

void TCloudClient::OnDeadline()
{
    if (!FReply)
        return;
    // Dropped before the failure is reported, so a listener may start a new chain from
    // ChainFinished.
    DropReply();
    Fail(QStringLiteral("请求超时 %1: 未在 %2 ms 内完成").arg(FPath).arg(FTimeoutMs));
}

void TCloudClient::Fail(const QString &Message)
{
    Q_EMIT Log(Message);
    Q_EMIT ChainFinished(false, Message);
}

void TCloudClient::FailLater(const QString &Message)
{
    // A chain always ends after the call that started it has returned.
    const int chain = ++FChain;
    QTimer::singleShot(0, this, [this, chain, Message] {
        // Skipped if another chain has begun or Cancel was called since, as both change FChain.
        if (chain == FChain && !FReply)
            Fail(Message);
    });
}

void TCloudClient::Finish()
{
    Q_EMIT ChainFinished(true, QString());
}

// The status of a refused answer for the log: the number, or what was wrong.
static bool StatusZero(const QByteArray &Text)
{
    // True only for a JSON number equal to 0. A missing status, the text "0" or a body that is not
    // a JSON object gives false.
    const QJsonValue v = QJsonDocument::fromJson(Text).object().value(QLatin1String("status"));
    return v.isDouble() && v.toDouble() == 0.0;
}

static QString StatusText(const QByteArray &Text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(Text);
    if (!doc.isObject())
        return QStringLiteral("不是 JSON 对象");
    const QJsonValue v = doc.object().value(QLatin1String("status"));
    if (!v.isDouble())
        return QStringLiteral("无 status");
    return QStringLiteral("status %1").arg(v.toDouble(), 0, 'g', 17);
}

void TCloudClient::HandleLogin(const QByteArray &Text)
{
    const TLoginAnswer a = ParseLogin(Text);
    if (!a.Ok) {
        Fail(QStringLiteral("登录被拒绝: %1").arg(StatusText(Text)));
        return;
    }
    if (!a.HasToken) {
        Fail(QStringLiteral("登录应答中没有 token"));
        return;
    }
    // Stored for this chain's later bodies and for LoadPage calls that follow.
    AsToken = a.Token;
    Aipage = 1;
    Post(stDevs, PathDevs, GetDevsBody(Aipage, AsToken));
}

void TCloudClient::HandleDevs(const QByteArray &Text)
{
    // Cleared before parsing, so a refused list leaves no ids from the previous page.
    AJaDevIds.clear();
    const TDevListAnswer a = ParseDevList(Text);
    if (!a.Ok) {
        Fail(QStringLiteral("获取设备列表被拒绝: %1").arg(StatusText(Text)));
        return;
    }
    if (a.HasTotal) {
        AiTotalpages = a.TotalPages;
        FTotal = a.Total;
        Q_EMIT PagesChanged(Aipage, AiTotalpages);
    }
    for (const TDevEntry &d : a.Devs) {
        AJaDevIds.append(d.DevId);
        FDevList.push_back(std::make_unique<TCloudDev>(d.DevId, d.Name, d.OnlineStatus));
        Q_EMIT DeviceListed(d.DevId, d.Name, d.OnlineStatus);
    }
    // An empty page ends the chain as a success, as there are no devices whose points could be
    // asked for.
    if (FDepth == cdDevList || AJaDevIds.isEmpty()) {
        Finish();
        return;
    }
    Post(stPointInfo, PathPointInfo, DataPointInfoBody(AJaDevIds, AsToken));
}

void TCloudClient::HandlePointInfo(const QByteArray &Text)
{
    const QSet<QString> known(AJaDevIds.cbegin(), AJaDevIds.cend());
    const TPointInfoAnswer a = ParseDataPointInfo(Text, known);
    // A parse that is not Ok can still carry status 0, so the raw status decides between an empty
    // success and a refusal.
    if (!a.Ok && StatusZero(Text)) {
        // Accepted, but nothing described: the chain ends here.
        Q_EMIT PointsDone();
        Finish();
        return;
    }
    if (!a.Ok) {
        Fail(QStringLiteral("获取数据点被拒绝: %1").arg(StatusText(Text)));
        return;
    }
    for (const TDevPoints &d : a.Devices) {
        TCloudDev *dev = FindDev(FDevList, d.DevId);
        // A device missing from FDevList is skipped whole: no subscription, title or point frames.
        if (!dev)
            continue;
        Q_EMIT SubscribeRequested(dev->DevId);
        bool titled = false;
        for (const TSlaveEntry &s : d.Slaves) {
            TSlave &slave = dev->AddSlave(s.Index, s.Name);
            for (const TPointEntry &p : s.Points) {
                // Points without a write/read value are neither stored nor shown, and a device
                // with no others gets no title frame.
                if (!p.HasWriteRead)
                    continue;
                slave.AddPoint(p.Name, p.Unit, p.Id, p.Type, p.WriteRead);
                // The title goes before the device's first frame, whichever point that is.
                if (!titled) {
                    titled = true;
                    Q_EMIT TitleFrameRequested(dev->DevId, dev->DevName);
                }
                Q_EMIT PointFrameRequested(p.Type, p.WriteRead, p.Unit, p.Name, s.Name, s.Index,
                                           dev->DevId, p.Id);
            }
        }
    }
    // Emitted before the values are requested, so receivers have the complete set of points before
    // the first ValueReceived of this chain.
    Q_EMIT PointsDone();
    if (a.Requests.isEmpty()) {
        Finish();
        return;
    }
    Post(stLastData, PathLastData, LastDataBody(a.Requests, AsToken));
}

void TCloudClient::HandleLastData(const QByteArray &Text)
{
    const TLastDataAnswer a = ParseLastData(Text);
    // Status 0 without usable values still ends the chain as a success, only with no
    // ValueReceived.
    if (!a.Ok && StatusZero(Text)) {
        Finish();
        return;
    }
    if (!a.Ok) {
        Fail(QStringLiteral("获取最新数据被拒绝: %1").arg(StatusText(Text)));
        return;
    }
    for (const TPointValue &v : a.Values)
        Q_EMIT ValueReceived(v.DevId, v.SlaveIndex, v.PointId, v.Value);
    Finish();
}
