/*
 * Keeps an MQTT connection over TLS to a push broker and hands what arrives to handlers. The order
 * is QEL_Init, QEL_Connect, then subscriptions, because the first two tear down whatever was
 * there. A detached thread does the name lookup and connect(); after that, socket notifiers and a
 * one-second timer drive libmosquitto. Its callbacks only leave notes and queue entries: AfterLoop
 * acts on the notes after a loop call, and Dispatch delivers the queue from the event loop. FPhase
 * tracks the connection; a failed first connection is final, while a lost one is retried unless
 * the broker refuses it.
 */
#include "uQelCloudLib.h"

#include "uCloudParse.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <mosquitto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Applies both ways: CbMessage ignores a larger push, and a larger set payload is refused before
// publishing.
constexpr int cMaxPayload = 256 * 1024;
constexpr int cKeepAliveSec = 30;
// Means that no CONNACK is waiting to be handled. It must stay outside the codes a broker can
// send, where 0 means accepted.
constexpr int cNoConnAck = -1000;
// Time slices on the GUI thread: reading what has arrived, and handing it on.
constexpr int cReadSliceMs = 20;
constexpr int cDispatchSliceMs = 20;
const char *const cSysCaPath = "/etc/ssl/certs";

// The library must be initialised before any client is made. QEL_Init calls this, and QEL_Connect
// refuses to run until QEL_Init has succeeded.
void LibInitOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

QString Seconds(int Ms)
{
    // Three significant digits: 1500 ms gives "1.5" and 1234 ms gives "1.23".
    return QString::number(Ms / 1000.0, 'g', 3);
}

// "OpenSSL Error[0]: error:0A000126:SSL routines::unexpected eof while reading"
// -> "unexpected eof while reading".
QString SslReason(const QString &Line)
{
    const int at = Line.lastIndexOf(QLatin1String("::"));
    if (at >= 0)
        return Line.mid(at + 2).trimmed();
    // Without a "::" the text after the last colon is taken, and a line with no colon is used
    // whole.
    const int colon = Line.lastIndexOf(QLatin1Char(':'));
    return colon >= 0 ? Line.mid(colon + 1).trimmed() : Line.trimmed();
}

// The three topics a device is subscribed by, as libmosquitto takes them.
struct TDevTopics
{
    // Names points into the buffers of Topics, so the object must stay alive and unchanged through
    // the library call. The 3 here must match the count passed to the subscribe and unsubscribe
    // calls.
    explicit TDevTopics(const QString &DevId)
    {
        const QByteArray prefix = TQelCloudLib::TopicPrefix(DevId);
        Topics[0] = prefix + "points";
        Topics[1] = prefix + "status";
        Topics[2] = prefix + "ack";
        for (int i = 0; i < 3; ++i)
            Names[i] = Topics[i].data();
    }
    QByteArray Topics[3];
    char *Names[3];
};

} // namespace

// One libmosquitto client with its TLS context. The GUI thread and an
// attempt's thread share it; whoever lets go last frees it, so an attempt
// that hangs in a name lookup or connect() can simply be abandoned.
struct TQelCloudLib::TSession
{
    mosquitto *Mosq = nullptr;
    SSL_CTX *Ctx = nullptr;
    std::mutex M;
    TQelCloudLib *Owner = nullptr; // null once abandoned (M guards it for the attempt's thread)
    QString LastError;             // libmosquitto's last error line (M)
    // Atomic because CbVerify writes it without taking M.
    std::atomic<long> VerifyError{X509_V_OK};

    ~TSession()
    {
        if (Mosq)
            mosquitto_destroy(Mosq);
        if (Ctx)
            SSL_CTX_free(Ctx); // after the client, which holds a reference of its own
    }
    // Run at the start of each attempt, so that a certificate failure from the previous one is not
    // reported as the cause of this one.
    void ClearErrors()
    {
        std::lock_guard<std::mutex> lock(M);
        LastError.clear();
        VerifyError = X509_V_OK;
    }
    QString Error()
    {
        std::lock_guard<std::mutex> lock(M);
        return LastError;
    }

    static void CbLog(mosquitto *, void *Session, int Level, const char *Text)
    {
        if (Level != MOSQ_LOG_ERR || !Text)
            return;
        auto *s = static_cast<TSession *>(Session);
        // This can run on the attempt's thread while the GUI thread reads the line, hence the
        // lock. A later error replaces the earlier one.
        std::lock_guard<std::mutex> lock(s->M);
        s->LastError = QString::fromUtf8(Text);
    }

    // Keeps OpenSSL's verdict; records the first reason a certificate failed.
    static int CbVerify(int Ok, X509_STORE_CTX *Store)
    {
        if (!Ok) {
            // OpenSSL passes only the store context, so the way back to the session leads through
            // the SSL to its SSL_CTX, whose app data QEL_Connect has set.
            auto *ssl = static_cast<SSL *>(
                X509_STORE_CTX_get_ex_data(Store, SSL_get_ex_data_X509_STORE_CTX_idx()));
            auto *s =
                ssl ? static_cast<TSession *>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl))) : nullptr;
            long none = X509_V_OK;
            if (s)
                s->VerifyError.compare_exchange_strong(none, X509_STORE_CTX_get_error(Store));
        }
        return Ok;
    }
};

TQelCloudLib::TQelCloudLib(QObject *parent)
    : QObject(parent), FAttemptTimer(std::make_unique<QTimer>()),
      FRetryTimer(std::make_unique<QTimer>()), FMiscTimer(std::make_unique<QTimer>()),
      FDispatchTimer(std::make_unique<QTimer>())
{
    FAttemptTimer->setSingleShot(true);
    connect(FAttemptTimer.get(), &QTimer::timeout, this, &TQelCloudLib::OnAttemptTimeout);
    FRetryTimer->setSingleShot(true);
    connect(FRetryTimer.get(), &QTimer::timeout, this, &TQelCloudLib::OnRetryTimer);
    // Only the interval is set here. GoUp starts the timer, because the periodic work is for an
    // established connection.
    FMiscTimer->setInterval(1000);
    connect(FMiscTimer.get(), &QTimer::timeout, this, &TQelCloudLib::OnMisc);
    FDispatchTimer->setSingleShot(true);
    connect(FDispatchTimer.get(), &QTimer::timeout, this, &TQelCloudLib::Dispatch);
}

TQelCloudLib::~TQelCloudLib()
{
    // Nobody listens to an object on its way out.
    blockSignals(true);
    Teardown();
}

// A '/' would add a topic level and '+' or '#' would act as wildcards, so one id could reach other
// devices' topics. CbMessage also relies on this: it expects exactly four parts when it splits a
// topic.
bool TQelCloudLib::ValidTopicPart(const QString &Part)
{
    if (Part.isEmpty() || Part.size() > 128)
        return false;
    for (const QChar c : Part) {
        if (c == QLatin1Char('/') || c == QLatin1Char('+') || c == QLatin1Char('#') ||
            c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

QByteArray TQelCloudLib::TopicPrefix(const QString &DevId)
{
    return "qel/dev/" + DevId.toUtf8() + '/';
}

QByteArray TQelCloudLib::SetPayload(const QString &SlaveIndex, const QString &PointId,
                                    const QString &Value)
{
    using CloudParse::JsonString;
    return "{\"slaveIndex\":" + JsonString(SlaveIndex) + ",\"pointId\":" + JsonString(PointId) +
           ",\"value\":" + JsonString(Value) + '}';
}

// The wait doubles after each loss or failed retry until it reaches the maximum. With 1000 and
// 5000 the waits are 1000, 2000, 4000, 5000, 5000. GoUp sets it back to the first value.
void TQelCloudLib::SetReconnectDelays(int FirstMs, int MaxMs)
{
    FFirstDelayMs = qMax(1, FirstMs);
    FMaxDelayMs = qMax(FFirstDelayMs, MaxMs);
    FDelayMs = FFirstDelayMs;
}

TQelCloudLib::TBacklog TQelCloudLib::Backlog() const
{
    TBacklog b;
    b.Pending = FPendingPushes;
    b.Bytes = FPendingBytes;
    b.PeakBytes = FPeakBytes;
    b.Dropped = FDropped;
    b.RetainedIgnored = FRetainedIgnored;
    return b;
}

// The client as the GUI thread may use it: null without a session, and also while the attempt's
// thread is inside mosquitto_connect_async, so that the two threads do not work on one client at
// once.
mosquitto *TQelCloudLib::Live() const
{
    return FSession && !FWorkerBusy ? FSession->Mosq : nullptr;
}

bool TQelCloudLib::QEL_Init(const QString &Host, int Port, int Qos)
{
    Teardown();
    // Cleared before the checks, so a refused call leaves the object uninitialised even when an
    // earlier QEL_Init had succeeded.
    FInitialised = false;
    if (Host.trimmed().isEmpty() || Port < 1 || Port > 65535 || Qos < 0 || Qos > 2) {
        Q_EMIT Log(QStringLiteral("推送库初始化失败: 服务器地址、端口或 QoS 无效"));
        return false;
    }
    LibInitOnce();
    FHost = Host.trimmed();
    FPort = Port;
    FQos = Qos;
    FInitialised = true;
    return true;
}

// True means only that an attempt is under way; its outcome comes later through the connect
// handler. The checks that return false before FSession is set only log and do not call that
// handler. Because Teardown empties the subscription set, devices have to be subscribed after this
// call, not before.
bool TQelCloudLib::QEL_Connect(const QString &UserName, const QString &Password)
{
    if (!FInitialised) {
        Q_EMIT Log(QStringLiteral("推送库未初始化, 不连接"));
        return false;
    }
    Teardown();
    FEverConnected = false;
    FDropped = 0;
    FRetainedIgnored = 0;
    FPeakBytes = 0;
    FDelayMs = FFirstDelayMs;

    // Held locally until the setup is complete: each early return below frees the client and the
    // TLS context through the session's destructor.
    auto s = std::make_shared<TSession>();
    s->Owner = this;
    // The callbacks get the session as a raw pointer, so it must outlive the client. The session's
    // destructor sees to that by destroying the client itself.
    s->Mosq = mosquitto_new(nullptr, true, s.get());
    s->Ctx = SSL_CTX_new(TLS_client_method());
    if (!s->Mosq || !s->Ctx) {
        Q_EMIT Log(QStringLiteral("推送库连接失败: 内存不足"));
        return false;
    }
    mosquitto_int_option(s->Mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(s->Mosq, &TQelCloudLib::CbConnect);
    mosquitto_disconnect_callback_set(s->Mosq, &TQelCloudLib::CbDisconnect);
    mosquitto_subscribe_callback_set(s->Mosq, &TQelCloudLib::CbSubscribe);
    mosquitto_unsubscribe_callback_set(s->Mosq, &TQelCloudLib::CbUnsubscribe);
    mosquitto_publish_callback_set(s->Mosq, &TQelCloudLib::CbPublish);
    mosquitto_message_callback_set(s->Mosq, &TQelCloudLib::CbMessage);
    mosquitto_log_callback_set(s->Mosq, &TSession::CbLog);

    const QByteArray user = UserName.toUtf8();
    QByteArray pass = Password.toUtf8();
    int rc = mosquitto_username_pw_set(s->Mosq, user.constData(), pass.constData());
    // Wipes this encoded copy once the library has taken its own.
    pass.fill('\0');
    if (rc != MOSQ_ERR_SUCCESS) {
        Q_EMIT Log(
            QStringLiteral("推送库连接失败: %1").arg(QString::fromUtf8(mosquitto_strerror(rc))));
        return false;
    }

    // Our own TLS context: the peer and its name are always verified, and the
    // reason a certificate fails is kept for the message.
    SSL_CTX *ctx = s->Ctx;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, &TSession::CbVerify);
    SSL_CTX_set_app_data(ctx, s.get());
    const QByteArray ca = FCaFile.toLocal8Bit();
    // The configured file is used instead of the system directory, not in addition to it. Failing
    // to load either stops the connection here, before any network traffic.
    if (!ca.isEmpty() ? SSL_CTX_load_verify_locations(ctx, ca.constData(), nullptr) != 1
                      : SSL_CTX_load_verify_locations(ctx, nullptr, cSysCaPath) != 1) {
        // Empties OpenSSL's per-thread error queue, so the failed load is not mistaken for the
        // error of a later TLS call.
        ERR_clear_error();
        Q_EMIT Log(QStringLiteral("推送库 TLS 设置失败: 无法读取 CA %1")
                       .arg(ca.isEmpty() ? QString::fromLatin1(cSysCaPath) : FCaFile));
        return false;
    }
    X509_VERIFY_PARAM *param = SSL_CTX_get0_param(ctx);
    const QByteArray host = FHost.toUtf8();
    // An address literal is matched against the certificate's IP entries and a name against its
    // host names. Without either, a certificate that a trusted CA issued for some other host would
    // be accepted.
    if (!QHostAddress(FHost).isNull()) {
        X509_VERIFY_PARAM_set1_ip_asc(param, host.constData());
    } else {
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        X509_VERIFY_PARAM_set1_host(param, host.constData(), 0);
    }
    // Keeps libmosquitto from laying its own TLS defaults over the context prepared above. It has
    // to come before the connect, when the context is put to use.
    mosquitto_int_option(s->Mosq, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 0);
    rc = mosquitto_void_option(s->Mosq, MOSQ_OPT_SSL_CTX, ctx);
    if (rc != MOSQ_ERR_SUCCESS) {
        Q_EMIT Log(QStringLiteral("推送库 TLS 设置失败: %1")
                       .arg(QString::fromUtf8(mosquitto_strerror(rc))));
        return false;
    }
    FSession = std::move(s);
    StartAttempt();
    // Null when the thread could not be started, because AttemptFailed has then already given the
    // session up.
    return FSession != nullptr;
}

void TQelCloudLib::QEL_Disconnect()
{
    Teardown();
}

// --- connection attempts ----------------------------------------------------

void TQelCloudLib::StartAttempt()
{
    SetPhase(phStarting);
    FSession->ClearErrors();
    FConnAckRc = cNoConnAck;
    FDisconnectRc = MOSQ_ERR_SUCCESS;
    // One deadline covers the whole attempt, from the name lookup to the broker's CONNACK. It is
    // stopped by GoUp, AttemptFailed or EndSession.
    FAttemptTimer->start(FConnectTimeoutMs);
    // The number travels with the result, so that AttemptStarted can tell a late answer of an
    // abandoned attempt from the current one.
    const quint64 attempt = ++FAttempt;
    const std::shared_ptr<TSession> s = FSession;
    const QByteArray host = FHost.toUtf8();
    const int port = FPort;
    FWorkerBusy = true;
    try {
        // The name lookup and connect() must never hold this thread.
        std::thread([s, host, port, attempt] {
            const int rc = mosquitto_connect_async(s->Mosq, host.constData(), port, cKeepAliveSec);
            // Saved at once, before the lock or the posting can change errno.
            const int err = errno;
            // EndSession clears Owner under the same lock, so the owner cannot go away between
            // this test and the posting. The lock is released before the captured pointer, which
            // may be the last one holding the session and its mutex.
            std::lock_guard<std::mutex> lock(s->M);
            if (TQelCloudLib *owner = s->Owner)
                QMetaObject::invokeMethod(
                    owner, [owner, attempt, rc, err] { owner->AttemptStarted(attempt, rc, err); },
                    Qt::QueuedConnection);
        }).detach();
    } catch (const std::system_error &) {
        // No thread exists to report back, so the flag is cleared here; otherwise Live would go on
        // returning null.
        FWorkerBusy = false;
        AttemptFailed(cConnFailed, QStringLiteral("无法启动连接线程"));
    }
}

void TQelCloudLib::AttemptStarted(quint64 Attempt, int Rc, int Errno)
{
    if (Attempt != FAttempt || !FSession)
        return;
    // Cleared before the phase test, because OnRetryTimer waits for it even when this attempt has
    // already timed out.
    FWorkerBusy = false;
    FAttemptErrno = Errno;
    if (FPhase != phStarting)
        return; // timed out meanwhile; the next attempt starts afresh
    // A success code without a socket is treated as no connection, since there would be nothing to
    // watch.
    if (Rc != MOSQ_ERR_SUCCESS || mosquitto_socket(FSession->Mosq) < 0) {
        AttemptFailed(cConnFailed,
                      SocketCause(Rc == MOSQ_ERR_SUCCESS ? MOSQ_ERR_NO_CONN : Rc, Errno));
        return;
    }
    // The phase has to be set before WatchSocket, which enables the write notifier on its account:
    // a pending connect() shows its outcome by the socket becoming writable.
    SetPhase(phTcp);
    WatchSocket();
}

// The non-blocking connect() has an outcome: connected, or why not.
void TQelCloudLib::TcpSettled()
{
    const int fd = FWatchedFd;
    int err = 0;
    socklen_t len = sizeof(err);
    // Reading SO_ERROR also clears it, so the value has to be used from here on and cannot be
    // asked for again.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        err = errno;
    sockaddr_storage peer{};
    socklen_t plen = sizeof(peer);
    // No pending error does not prove a connection; only a socket with a peer is connected.
    if (err == 0 && getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &plen) != 0) {
        // The error was taken by a write already; the attempt's thread saw it.
        err = FAttemptErrno == ECONNREFUSED || FAttemptErrno == ENETUNREACH ||
                      FAttemptErrno == EHOSTUNREACH || FAttemptErrno == ECONNRESET ||
                      FAttemptErrno == ETIMEDOUT
                  ? FAttemptErrno
                  : ECONNREFUSED;
    }
    if (err == ECONNRESET || err == EPIPE) {
        // Accepted, then dropped at the first bytes of the handshake.
        AttemptFailed(cConnFailed, TlsCause(QString::fromLocal8Bit(std::strerror(err))));
        return;
    }
    if (err != 0) {
        AttemptFailed(
            cConnFailed,
            QStringLiteral("TCP 连接失败: %1").arg(QString::fromLocal8Bit(std::strerror(err))));
        return;
    }
    SetPhase(phTls);
    // With the handshake pending, a read call is what moves it on.
    AfterLoop(mosquitto_loop_read(FSession->Mosq, 1));
}

void TQelCloudLib::WatchSocket()
{
    UnwatchSocket();
    mosquitto *m = Live();
    const int fd = m ? mosquitto_socket(m) : -1;
    if (fd < 0)
        return;
    // Kept so that AfterLoop can notice when the library has closed or replaced the socket these
    // notifiers belong to.
    FWatchedFd = fd;
    FReadNote = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(FReadNote.get(), &QSocketNotifier::activated, this, &TQelCloudLib::OnReadable);
    FWriteNote = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    connect(FWriteNote.get(), &QSocketNotifier::activated, this, &TQelCloudLib::OnWritable);
    UpdateWriteWatch();
}

void TQelCloudLib::UnwatchSocket()
{
    FReadNote.reset();
    FWriteNote.reset();
    FWatchedFd = -1;
}

void TQelCloudLib::UpdateWriteWatch()
{
    mosquitto *m = Live();
    // A connected socket is writable nearly all the time, so leaving the notifier on would spin
    // the event loop. It is on only during connect() or while the library has something to send.
    if (FWriteNote)
        FWriteNote->setEnabled(m && (FPhase == phTcp || mosquitto_want_write(m)));
}

void TQelCloudLib::OnReadable()
{
    mosquitto *m = Live();
    if (!m || FWatchedFd < 0)
        return;
    if (FPhase == phTcp) {
        TcpSettled();
        return;
    }
    if (FPhase == phTls) {
        const int rc = mosquitto_loop_read(m, 1);
        if (rc == MOSQ_ERR_SUCCESS && FPhase == phTls) {
            // A peer that hangs up mid-handshake can leave the TLS layer
            // waiting for more; see whether it is gone.
            char c;
            // The peek leaves the bytes in the socket for the TLS layer, and MSG_DONTWAIT keeps
            // the GUI thread from blocking. A result of 0 means the peer has closed; EAGAIN only
            // means nothing has arrived yet.
            const ssize_t n = recv(FWatchedFd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                AttemptFailed(
                    cConnFailed,
                    TlsCause(n == 0 ? QString() : QString::fromLocal8Bit(std::strerror(errno))));
                return;
            }
        }
        AfterLoop(rc);
        return;
    }
    // Read what has arrived (within a time slice), so that a backlog builds
    // here, where newer values can replace older ones, not in the broker.
    QElapsedTimer t;
    t.start();
    int rc = MOSQ_ERR_SUCCESS;
    for (;;) {
        rc = mosquitto_loop_read(m, 1);
        // A CONNACK ends the loop at once, so that AfterLoop settles the connection's state before
        // further packets are read.
        if (rc != MOSQ_ERR_SUCCESS || FConnAckRc != cNoConnAck || t.elapsed() >= cReadSliceMs)
            break;
        const int fd = mosquitto_socket(m);
        auto *ssl = static_cast<SSL *>(mosquitto_ssl_get(m));
        pollfd p{fd, POLLIN, 0};
        // Bytes that OpenSSL has already decrypted no longer make the socket readable, so
        // SSL_pending is asked before poll. The zero timeout keeps poll from waiting.
        if (fd < 0 ||
            !((ssl && SSL_pending(ssl) > 0) || (poll(&p, 1, 0) > 0 && (p.revents & POLLIN))))
            break;
    }
    AfterLoop(rc);
}

void TQelCloudLib::OnWritable()
{
    mosquitto *m = Live();
    if (!m || FWatchedFd < 0)
        return;
    // During the handshake a writable socket also leads to a read call, because that is what
    // drives the handshake. Only later phases have packets to write.
    if (FPhase == phTcp)
        TcpSettled();
    else if (FPhase == phTls)
        AfterLoop(mosquitto_loop_read(m, 1));
    else
        AfterLoop(mosquitto_loop_write(m, 1));
}

// Gives libmosquitto its turn for keep-alive pings when the socket is quiet. A missing reply comes
// to light here and ends the connection through AfterLoop.
void TQelCloudLib::OnMisc()
{
    if (mosquitto *m = Live())
        AfterLoop(mosquitto_loop_misc(m));
}

// After every libmosquitto call: what its callbacks noted, then whether the
// connection still stands.
void TQelCloudLib::AfterLoop(int Rc)
{
    // Saved first: the slots run by the Log signals below could change errno before SocketCause
    // needs it.
    const int err = errno;
    const QStringList lines = std::exchange(FLogLater, {});
    for (const QString &l : lines)
        Q_EMIT Log(l);
    // Fetched after the signals, since a slot may have ended the session.
    mosquitto *m = Live();
    if (!m)
        return;
    // Once the handshake is done, OnReadable switches to its multi-packet loop, OnWritable to real
    // writes, and a timeout blames the missing broker reply instead of TLS.
    if (FPhase == phTls) {
        auto *ssl = static_cast<SSL *>(mosquitto_ssl_get(m));
        if (ssl && SSL_is_init_finished(ssl))
            SetPhase(phMqtt);
    }
    if (FConnAckRc != cNoConnAck) {
        // Taken and reset in one step, so one CONNACK is acted on once.
        const int code = std::exchange(FConnAckRc, cNoConnAck);
        if (code == 0) {
            GoUp();
        } else {
            // A refusal (bad name or password, not authorised) does not get better by retrying.
            const QString desc = QString::fromUtf8(mosquitto_connack_string(code));
            GiveUp(code,
                   QStringLiteral("推送服务器拒绝连接 (%1: %2), 不再重试").arg(code).arg(desc));
            return;
        }
    }
    if (Rc != MOSQ_ERR_SUCCESS || mosquitto_socket(m) < 0 || mosquitto_socket(m) != FWatchedFd) {
        // A keep-alive with no answer closes the socket inside a call that succeeds.
        const int why = Rc != MOSQ_ERR_SUCCESS              ? Rc
                        : FDisconnectRc != MOSQ_ERR_SUCCESS ? FDisconnectRc
                                                            : MOSQ_ERR_CONN_LOST;
        // A connection that ends before the handshake is complete is explained as a TLS failure
        // whatever code the library gave; after that, only MOSQ_ERR_TLS is.
        const bool inTls = FPhase == phTls || FPhase == phTcp;
        ConnectionEnded(inTls || why == MOSQ_ERR_TLS ? TlsCause() : SocketCause(why, err));
        return;
    }
    UpdateWriteWatch();
}

void TQelCloudLib::GoUp()
{
    FAttemptTimer->stop();
    // Read before it is set, so that the reconnect line is logged only from the second successful
    // connection on.
    const bool again = FEverConnected;
    FEverConnected = true;
    FDelayMs = FFirstDelayMs;
    SetPhase(phUp);
    FMiscTimer->start();
    // A new connection starts with no subscriptions: make them again.
    for (const QString &dev : std::as_const(FSubscribed))
        SendSubscribe(dev);
    if (again)
        Q_EMIT Log(QStringLiteral("推送服务器已重新连接"));
    Enqueue({TPending::pkConnAck,
             0,
             {},
             QString::fromUtf8(mosquitto_connack_string(0)),
             {},
             {},
             false});
}

void TQelCloudLib::ConnectionEnded(const QString &Cause)
{
    UnwatchSocket();
    FMiscTimer->stop();
    // Only an established connection counts as lost and is retried here. One that breaks earlier
    // is a failed attempt, where AttemptFailed decides whether to go on.
    if (FPhase != phUp) {
        AttemptFailed(cConnFailed, Cause);
        return;
    }
    // The exchange yields the wait to use now and stores the doubled one for the next failure.
    const int delay = std::exchange(FDelayMs, qMin(FDelayMs * 2, FMaxDelayMs));
    SetPhase(phWaiting);
    Q_EMIT Log(QStringLiteral("推送服务器连接断开 (%1), %2 秒后重连").arg(Cause, Seconds(delay)));
    FRetryTimer->start(delay);
}

void TQelCloudLib::AttemptFailed(int Code, const QString &Cause)
{
    FAttemptTimer->stop();
    UnwatchSocket();
    // A first connection that fails points to a wrong address, port or certificate setting as much
    // as to a passing fault, so it is reported and not repeated. Once a connection has stood since
    // QEL_Connect, failures lead to another try.
    if (!FEverConnected) {
        GiveUp(Code, QStringLiteral("推送服务器 %1:%2 连接失败: %3, 不再重试")
                         .arg(FHost)
                         .arg(FPort)
                         .arg(Cause));
        return;
    }
    const int delay = std::exchange(FDelayMs, qMin(FDelayMs * 2, FMaxDelayMs));
    SetPhase(phWaiting);
    Q_EMIT Log(QStringLiteral("推送服务器重连失败 (%1), %2 秒后再试").arg(Cause, Seconds(delay)));
    FRetryTimer->start(delay);
}

void TQelCloudLib::OnAttemptTimeout()
{
    QString cause;
    switch (FPhase) {
    case phStarting:
        cause = QStringLiteral("解析主机名或发起连接未在 %1 ms 内完成");
        break;
    case phTcp:
        cause = QStringLiteral("TCP 连接未在 %1 ms 内建立 (地址无应答)");
        break;
    case phTls:
        cause = QStringLiteral("TLS 握手未在 %1 ms 内完成");
        break;
    case phMqtt:
        cause = QStringLiteral("服务器未在 %1 ms 内确认连接");
        break;
    // The timer has no meaning in the remaining phases, so a timeout that arrives there is
    // ignored.
    default:
        return;
    }
    AttemptFailed(cConnTimedOut, cause.arg(FConnectTimeoutMs));
}

void TQelCloudLib::OnRetryTimer()
{
    // A slot reacting to the log line or the lost connection may have torn the session down just
    // before the timer was started; then there is nothing to retry.
    if (FPhase != phWaiting || !FSession)
        return;
    if (FWorkerBusy) {
        // The last attempt's thread is still stuck; try once it is back.
        FRetryTimer->start(FDelayMs);
        return;
    }
    StartAttempt();
}

void TQelCloudLib::GiveUp(int Code, const QString &Description)
{
    Q_EMIT Log(Description);
    // EndSession, not Teardown: the queue and the subscription set are kept, so pushes already
    // received are still delivered ahead of the failure queued below.
    EndSession();
    Enqueue({TPending::pkConnAck, Code, {}, Description, {}, {}, false});
}

// Ends the connection at once: the client is freed here, or by the attempt's
// thread when that still holds it.
void TQelCloudLib::EndSession()
{
    // Makes a result that the attempt's thread has already posted stale, so AttemptStarted drops
    // it.
    ++FAttempt;
    FAttemptTimer->stop();
    FRetryTimer->stop();
    FMiscTimer->stop();
    UnwatchSocket();
    if (FSession) {
        if (mosquitto *m = Live(); m && FPhase == phUp)
            mosquitto_disconnect(m); // a courtesy; the socket is closed right after either way
        // Taken in its own block so that the mutex is released before the reset below, which may
        // destroy it along with the session.
        std::lock_guard<std::mutex> lock(FSession->M);
        FSession->Owner = nullptr;
    }
    FSession.reset();
    // An abandoned thread may still be running, but it works on the old session only, so a new one
    // can start at once.
    FWorkerBusy = false;
    FConnAckRc = cNoConnAck;
    SetPhase(phIdle);
}

// Forgets everything of the session, including the subscriptions and pushes not yet delivered. An
// automatic reconnect does not pass through here, which is why its subscriptions survive.
void TQelCloudLib::Teardown()
{
    EndSession();
    FSubscribed.clear();
    FSubMids.clear();
    FUnsubMids.clear();
    FLogLater.clear();
    FPending.clear();
    FPendingBytes = 0;
    FPendingPushes = 0;
    EndBacklogEpisode();
}

void TQelCloudLib::SetPhase(TPhase Phase)
{
    const bool was = FPhase == phUp;
    // Stored before the signal, so a slot that asks sees the new state. Moves between phases other
    // than phUp are not signalled.
    FPhase = Phase;
    if (was != (Phase == phUp))
        Q_EMIT ConnectedChanged(Phase == phUp);
}

QString TQelCloudLib::SocketCause(int Rc, int Errno) const
{
    switch (Rc) {
    // With this code errno carries a getaddrinfo result, not a system error, so gai_strerror has
    // to translate it.
    case MOSQ_ERR_EAI:
        return QStringLiteral("无法解析主机名 %1 (%2)")
            .arg(FHost, QString::fromLocal8Bit(gai_strerror(Errno)));
    case MOSQ_ERR_ERRNO:
        return QStringLiteral("连接失败: %1").arg(QString::fromLocal8Bit(std::strerror(Errno)));
    case MOSQ_ERR_CONN_LOST:
        return QStringLiteral("连接被对方关闭");
    case MOSQ_ERR_KEEPALIVE:
        return QStringLiteral("服务器无应答 (保活超时)");
    case MOSQ_ERR_PROTOCOL:
    case MOSQ_ERR_MALFORMED_PACKET:
        return QStringLiteral("服务器应答不合 MQTT 协议");
    case MOSQ_ERR_TLS:
        return TlsCause();
    default:
        return QString::fromUtf8(mosquitto_strerror(Rc));
    }
}

QString TQelCloudLib::TlsCause(const QString &Closed) const
{
    // OpenSSL's verdict on the certificate comes first, because the library's error line gives
    // only a general handshake failure for it.
    const long v = FSession ? FSession->VerifyError.load() : X509_V_OK;
    if (v != X509_V_OK) {
        QString what;
        switch (v) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
            what = QStringLiteral("服务器证书已过期");
            break;
        case X509_V_ERR_CERT_NOT_YET_VALID:
            what = QStringLiteral("服务器证书尚未生效");
            break;
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            what = QStringLiteral("服务器证书不属于 %1").arg(FHost);
            break;
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_CERT_UNTRUSTED:
            what = QStringLiteral("服务器证书不受信任 (签发它的 CA 不在所信任的 CA 中)");
            break;
        default:
            what = QStringLiteral("服务器证书校验失败");
            break;
        }
        return QStringLiteral("TLS 握手失败: %1 (%2)")
            .arg(what, QString::fromUtf8(X509_verify_cert_error_string(v)));
    }
    QString reason = FSession ? SslReason(FSession->Error()) : QString();
    // With no error line, the text of the caller's socket error is used, and failing that a plain
    // closed connection.
    if (reason.isEmpty())
        reason = Closed.isEmpty() ? QStringLiteral("connection closed") : Closed;
    // These reasons are typical of a peer that does not speak TLS or hangs up; a plain MQTT port,
    // for example, shows up as "wrong version number". The message therefore suggests checking the
    // port.
    if (reason == Closed || reason.contains(QLatin1String("connection closed")) ||
        reason.contains(QLatin1String("unexpected eof")) ||
        reason.contains(QLatin1String("wrong version number")) ||
        reason.contains(QLatin1String("packet length too long")) ||
        reason.contains(QLatin1String("record layer failure")))
        return QStringLiteral("TLS 握手失败: 服务器没有按 TLS 应答, 端口不是 TLS 端口? (%1)")
            .arg(reason);
    return QStringLiteral("TLS 握手失败 (%1)").arg(reason);
}

// --- subscriptions and publishes --------------------------------------------

int TQelCloudLib::SendSubscribe(const QString &DevId)
{
    mosquitto *m = Live();
    if (!m)
        return -1;
    TDevTopics t(DevId);
    int mid = -1;
    const int rc = mosquitto_subscribe_multiple(m, &mid, 3, t.Names, FQos, 0, nullptr);
    // The library may have left part of the packet unsent; the write notifier then has to be on to
    // finish it.
    UpdateWriteWatch();
    if (rc != MOSQ_ERR_SUCCESS)
        return -1;
    // The reply is read by a later loop call on this same thread, so noting the message id after
    // the send is early enough for CbSubscribe to find it.
    FSubMids.insert(mid, DevId);
    return mid;
}

int TQelCloudLib::QEL_SubscribeDevParsed(const QString &DevId)
{
    if (!FSession || !ValidTopicPart(DevId))
        return -1;
    // Remembered before the phase test: a device added while connecting returns -1 but is
    // subscribed by GoUp as soon as the connection stands. So -1 does not mean the request is
    // lost.
    FSubscribed.insert(DevId);
    if (FPhase != phUp)
        return -1;
    return SendSubscribe(DevId);
}

int TQelCloudLib::QEL_UnSubscribeDevParsed(const QString &DevId)
{
    if (!FSession || !ValidTopicPart(DevId))
        return -1;
    // Removed first, even when nothing can be sent. GoUp then leaves the device out after a
    // reconnect, and Deliver drops its pushes that are still queued.
    FSubscribed.remove(DevId);
    mosquitto *m = Live();
    if (!m || FPhase != phUp)
        return -1;
    TDevTopics t(DevId);
    int mid = -1;
    const int rc = mosquitto_unsubscribe_multiple(m, &mid, 3, t.Names, nullptr);
    UpdateWriteWatch();
    if (rc != MOSQ_ERR_SUCCESS)
        return -1;
    FUnsubMids.insert(mid, DevId);
    return mid;
}

int TQelCloudLib::QEL_PublishParsedSetSlaveDataPoint(const QString &DevId,
                                                     const QString &SlaveIndex,
                                                     const QString &PointId, const QString &Value)
{
    mosquitto *m = Live();
    // Nothing is stored for later: a value set while the connection is down returns -1, and the
    // caller has to send it again.
    if (!m || FPhase != phUp || !ValidTopicPart(DevId))
        return -1;
    const QByteArray topic = TopicPrefix(DevId) + "set";
    const QByteArray payload = SetPayload(SlaveIndex, PointId, Value);
    if (payload.size() > cMaxPayload)
        return -1;
    int mid = -1;
    // The final false leaves the retain flag off, so the broker does not keep the command for
    // later subscribers.
    const int rc = mosquitto_publish(m, &mid, topic.constData(), int(payload.size()),
                                     payload.constData(), FQos, false);
    UpdateWriteWatch();
    return rc == MOSQ_ERR_SUCCESS ? mid : -1;
}

// --- libmosquitto's callbacks: inside its calls, so they only take notes ------

void TQelCloudLib::CbConnect(mosquitto *, void *Session, int Rc)
{
    // Only noted, because acting on a refusal would free the client while the library is still
    // inside its call. AfterLoop picks the code up.
    if (TQelCloudLib *self = static_cast<TSession *>(Session)->Owner)
        self->FConnAckRc = Rc;
}

void TQelCloudLib::CbDisconnect(mosquitto *, void *Session, int Rc)
{
    if (TQelCloudLib *self = static_cast<TSession *>(Session)->Owner)
        self->FDisconnectRc = Rc;
}

void TQelCloudLib::CbSubscribe(mosquitto *, void *Session, int Mid, int Count, const int *Granted)
{
    TQelCloudLib *self = static_cast<TSession *>(Session)->Owner;
    if (!self)
        return;
    // One number per topic, in the order points, status, ack. A code of 128 is a refusal in MQTT
    // 3.1.1, so "1,1,128" means the third topic was not granted.
    QStringList results;
    for (int i = 0; i < Count; ++i)
        results << QString::number(Granted[i]);
    self->Enqueue({TPending::pkSubAck,
                   Mid,
                   self->FSubMids.take(Mid),
                   results.join(QLatin1Char(',')),
                   {},
                   {},
                   false});
}

void TQelCloudLib::CbUnsubscribe(mosquitto *, void *Session, int Mid)
{
    if (TQelCloudLib *self = static_cast<TSession *>(Session)->Owner)
        self->Enqueue({TPending::pkUnsubAck, Mid, self->FUnsubMids.take(Mid), {}, {}, {}, false});
}

// With QoS 0 this comes once the message is sent, so the handler's call does not prove that the
// broker received it.
void TQelCloudLib::CbPublish(mosquitto *, void *Session, int Mid)
{
    if (TQelCloudLib *self = static_cast<TSession *>(Session)->Owner)
        self->Enqueue({TPending::pkPubAck, Mid, {}, {}, {}, {}, false});
}

void TQelCloudLib::CbMessage(mosquitto *, void *Session, const mosquitto_message *Msg)
{
    TQelCloudLib *self = static_cast<TSession *>(Session)->Owner;
    if (!self || !Msg || !Msg->topic || Msg->payloadlen < 0 || Msg->payloadlen > cMaxPayload)
        return;
    // qel/dev/<id>/<kind>
    const QList<QByteArray> parts = QByteArray(Msg->topic).split('/');
    if (parts.size() != 4 || parts.at(0) != "qel" || parts.at(1) != "dev")
        return;
    const QString dev = QString::fromUtf8(parts.at(2));
    // Subscribed ids have passed ValidTopicPart, so this also keeps odd ids from the broker out of
    // the queue and its keys.
    if (!self->FSubscribed.contains(dev))
        return;
    const QByteArray &kind = parts.at(3);
    const TPending::TKind k = kind == "points"   ? TPending::pkPoints
                              : kind == "status" ? TPending::pkStatus
                              : kind == "ack"    ? TPending::pkAck
                                                 : TPending::pkConnAck;
    // pkConnAck stands for "none of the three kinds" in the choice above; no connect entry is
    // queued from here.
    if (k == TPending::pkConnAck)
        return;
    if (Msg->retain) {
        // The broker's stored copy, sent because we just subscribed: it may be
        // older than what the cloud's last data already showed.
        ++self->FRetainedIgnored;
        self->LogLater(QStringLiteral("忽略保留消息 qel/dev/%1/%2 (不是实时推送)")
                           .arg(dev, QString::fromUtf8(kind)));
        return;
    }
    // The payload is copied because the library frees the message after the callback returns.
    self->Enqueue({k,
                   Msg->mid,
                   dev,
                   {},
                   QByteArray(static_cast<const char *>(Msg->payload), Msg->payloadlen),
                   {},
                   false});
}

void TQelCloudLib::LogLater(const QString &Line)
{
    FLogLater << Line;
}

// --- the backlog between the network and the handlers -----------------------

void TQelCloudLib::Enqueue(TPending P)
{
    // Dispatch uses the same test to take an entry off the totals; if the two differed, the byte
    // and push counts would drift.
    const bool push = P.Kind >= TPending::pkPoints;
    if (push) {
        FPendingBytes += P.Payload.size();
        ++FPendingPushes;
    }
    FPending.push_back(std::move(P));
    // Taken before trimming, so the peak includes the push that set the trimming off.
    FPeakBytes = qMax(FPeakBytes, FPendingBytes);
    if (push && (FPendingBytes > FTrimBytes || FPendingPushes > FTrimPushes))
        Trim();
    // Delivery goes through the timer even for an empty queue, so a handler does not run inside a
    // library call, and a caller gets its message id before the matching reply is delivered.
    if (!FDispatchTimer->isActive())
        FDispatchTimer->start(0);
}

// A backlog: newest value per point wins. From the newest push back, a
// data-point push whose every point a newer one carries goes, and so does a
// status push behind a newer one of its device. Should the bounds still be
// passed (ever new points), the oldest pushes go until a quarter is free.
// The next look comes once the backlog has grown by a quarter again, so a
// long queue of distinct points is not scanned for every push.
void TQelCloudLib::Trim()
{
    QSet<QString> points, status;
    std::vector<bool> drop(FPending.size(), false);
    for (size_t i = FPending.size(); i-- > 0;) {
        TPending &p = FPending[i];
        if (p.Kind == TPending::pkPoints) {
            // The keys are kept with the entry, so each payload is parsed once however often the
            // queue is scanned.
            if (!p.Looked) {
                p.Looked = true;
                if (const auto pts = CloudParse::ParsePushDataPoints(p.Payload))
                    for (const CloudParse::TPointValue &v : *pts)
                        p.Keys << v.SlaveIndex + QLatin1Char('\x1f') + v.PointId;
            }
            // Example, oldest first: A{p1}, B{p1,p2}, C{p2}. Going back from C, p2 is new and C
            // stays; B brings p1 and stays whole; A has only p1 and goes. A push that yields no
            // keys has no value to keep and goes too.
            bool newer = true;
            for (const QString &k : std::as_const(p.Keys)) {
                // The separator keeps slave "1", point "23" apart from slave "12", point "3".
                // Device ids cannot contain it, since ValidTopicPart refuses control characters.
                const QString key = p.DevId + QLatin1Char('\x1f') + k;
                if (!points.contains(key)) {
                    newer = false;
                    points.insert(key);
                }
            }
            drop[i] = newer;
        } else if (p.Kind == TPending::pkStatus) {
            drop[i] = status.contains(p.DevId);
            status.insert(p.DevId);
        }
    }
    // Takes an entry off the totals at once, while the erase comes last, so the indexes stay valid
    // and the loop below sees the current sizes.
    auto take = [&](size_t i) {
        drop[i] = true;
        FPendingBytes -= FPending[i].Payload.size();
        --FPendingPushes;
        ++FDropped;
        ++FEpisodeDropped;
    };
    for (size_t i = 0; i < FPending.size(); ++i)
        if (drop[i]) {
            drop[i] = false;
            take(i);
        }
    for (size_t i = 0; i < FPending.size(); ++i) {
        if (FPendingBytes <= cMaxPendingBytes / 4 * 3 &&
            FPendingPushes <= cMaxPendingPushes / 4 * 3)
            break;
        // Only data-point and status pushes may go. Acknowledgements and connection replies stay
        // even when the totals remain over the limit, because nothing newer replaces them.
        const TPending::TKind k = FPending[i].Kind;
        if (!drop[i] && (k == TPending::pkPoints || k == TPending::pkStatus))
            take(i);
    }
    size_t at = 0;
    // The survivors keep their order. The index is captured by reference, so copies of the
    // predicate made by the algorithm share it.
    FPending.erase(std::remove_if(FPending.begin(), FPending.end(),
                                  [&](const TPending &) { return drop[at++]; }),
                   FPending.end());
    // For example, 400 pushes left put the next scan at 500, unless cBacklogPushes is higher or
    // cMaxPendingPushes is lower.
    FTrimBytes = qMin(cMaxPendingBytes, qMax(cBacklogBytes, FPendingBytes / 4 * 5));
    FTrimPushes = qMin(cMaxPendingPushes, qMax(cBacklogPushes, FPendingPushes / 4 * 5));
}

void TQelCloudLib::Dispatch()
{
    // A handler may delete this object; the guard tells, and no member may be touched after that.
    const QPointer<TQelCloudLib> self(this);
    QElapsedTimer t;
    t.start();
    while (!FPending.empty()) {
        // Checked between entries only, so one slow handler can overrun the slice. The queue stays
        // as it is and the backlog episode goes on.
        if (t.elapsed() >= cDispatchSliceMs) {
            FDispatchTimer->start(0); // let the window and the socket have their turn
            return;
        }
        // Taken out and uncounted before delivery, because a handler may clear or extend the
        // queue, for example by calling QEL_Disconnect.
        const TPending p = std::move(FPending.front());
        FPending.pop_front();
        if (p.Kind >= TPending::pkPoints) {
            FPendingBytes -= p.Payload.size();
            --FPendingPushes;
        }
        Deliver(p);
        if (!self)
            return;
    }
    // Reached only when the queue has run empty, which is what ends an episode.
    EndBacklogEpisode();
}

void TQelCloudLib::Deliver(const TPending &P)
{
    // Copies: a handler may set another one while it runs.
    switch (P.Kind) {
    case TPending::pkConnAck:
        if (const TConnAckHandler h = FOnConnAck)
            h(P.Id, P.Text);
        break;
    case TPending::pkSubAck:
        if (const TSubscribeAckHandler h = FOnSubAck)
            h(P.Id, QStringLiteral("QEL_SubscribeDevParsed"), P.DevId, P.Text);
        break;
    case TPending::pkUnsubAck:
        if (const TUnSubscribeAckHandler h = FOnUnsubAck)
            h(P.Id, QStringLiteral("QEL_UnSubscribeDevParsed"), P.DevId);
        break;
    case TPending::pkPubAck:
        if (const TPubAckHandler h = FOnPubAck)
            h(P.Id);
        break;
    case TPending::pkPoints:
    case TPending::pkStatus:
    case TPending::pkAck: {
        if (!FSubscribed.contains(P.DevId)) // unsubscribed meanwhile
            break;
        // The three push kinds share one handler type. An unset handler is skipped, and the push
        // is gone.
        const TPushHandler h = P.Kind == TPending::pkPoints   ? FOnPointPush
                               : P.Kind == TPending::pkStatus ? FOnStatusPush
                                                              : FOnPointAck;
        if (h)
            h(P.Id, P.DevId, QString::fromUtf8(P.Payload));
        break;
    }
    }
}

void TQelCloudLib::EndBacklogEpisode()
{
    // Back to the starting thresholds that Trim may have raised. The dropped pushes are logged
    // once per episode and not one by one, while FDropped goes on counting until the next
    // QEL_Connect.
    FTrimBytes = cBacklogBytes;
    FTrimPushes = cBacklogPushes;
    if (FEpisodeDropped == 0)
        return;
    const int n = std::exchange(FEpisodeDropped, 0);
    Q_EMIT Log(
        QStringLiteral("推送积压: 已丢弃 %1 条被更新值取代的推送 (每个数据点保留最新值)").arg(n));
}
