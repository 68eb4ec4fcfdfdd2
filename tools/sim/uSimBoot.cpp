/*
 * Plays the receiving end of a boot loader on a pseudo-terminal: menu, confirmation, then an
 * XModem-CRC transfer, with faults made on request. TSimBootLoader is a state machine that neither
 * reads a clock nor touches the terminal: bytes and times go in through Feed and Tick, and pieces
 * of output with delays come back. TSimBootServer owns the terminal pair, queues those pieces and
 * writes them when due. Open has to succeed before Run, which sleeps until input arrives or the
 * next deadline of loader or queue passes.
 */
#include "uSimBoot.h"

#include "uSimPty.h"

#include <QCommandLineParser>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr char SOH = 0x01;
constexpr char EOT = 0x04;
constexpr char ACK = 0x06;
constexpr char NAK = 0x15;
constexpr char CAN = 0x18;
// SOH, block number, its complement, 128 data bytes and two CRC bytes: 1 + 1 + 1 + 128 + 2.
constexpr int BlockBytes = 133;
constexpr qint64 BlockCutMs = 1000; // a block with a pause this long inside is dropped
constexpr int SplitGapMs = 100;     // well over the 20 ms that end a block at 115200

qint64 MonoMs()
{
    // Monotonic, so setting the wall clock can neither cut a block short nor hold back a queued
    // piece.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

quint16 Crc16Xmodem(const QByteArray &data)
{
    // Starts from 0 and takes the high bit first. For the single byte 0x01, crc starts as 0x0100,
    // seven shifts make it 0x8000, and the eighth pushes the top bit out and leaves 0x1021.
    quint16 crc = 0;
    for (const char c : data) {
        crc ^= quint16(quint8(c)) << 8;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    return crc;
}

bool ReadCount(const QCommandLineParser &p, const QString &name, int min, int &out,
               QString &error)
{
    // An option that is not given leaves out as the caller set it, so the defaults in
    // TSimBootOptions hold.
    if (!p.isSet(name))
        return true;
    bool ok = false;
    // This overwrites out even when the text is no number, so the options are not to be used after
    // a false return.
    out = p.value(name).toInt(&ok);
    if (!ok || out < min) {
        error = QStringLiteral("--%1 wants a whole number from %2").arg(name).arg(min);
        return false;
    }
    return true;
}

} // namespace

QList<QCommandLineOption> SimBootCommandLineOptions()
{
    return {
        {QStringLiteral("boot"),
         QStringLiteral("Play the boot loader instead: menu, 'F', 'Y', then an XModem-CRC receive "
                        "whose image is written to OUT."),
         QStringLiteral("OUT")},
        {QStringLiteral("nak-every"),
         QStringLiteral("Boot loader: NAK every n-th block that arrives (1: every block)."),
         QStringLiteral("N")},
        {QStringLiteral("drop-ack"),
         QStringLiteral("Boot loader: do not acknowledge block n (once)."), QStringLiteral("N")},
        {QStringLiteral("split-prompt"),
         QStringLiteral("Boot loader: print each prompt in two pieces, 100 ms apart.")},
        {QStringLiteral("cancel-after"),
         QStringLiteral("Boot loader: answer block n with two CANs."), QStringLiteral("N")},
        {QStringLiteral("silent-after"),
         QStringLiteral("Boot loader: answer nothing once n blocks are in (0: not even the 'C')."),
         QStringLiteral("N")},
    };
}

bool ParseSimBootOptions(const QCommandLineParser &p, TSimBootOptions &o, QString &error)
{
    o.Out = p.value(QStringLiteral("boot"));
    if (o.Out.isEmpty()) {
        error = QStringLiteral("--boot wants the path of the image to write");
        return false;
    }
    o.SplitPrompt = p.isSet(QStringLiteral("split-prompt"));
    // The chain stops at the first bad option, so error names that one. Only silent-after may be
    // 0, which means silence before the first 'C'.
    return ReadCount(p, QStringLiteral("nak-every"), 1, o.NakEvery, error) &&
           ReadCount(p, QStringLiteral("drop-ack"), 1, o.DropAck, error) &&
           ReadCount(p, QStringLiteral("cancel-after"), 1, o.CancelAfter, error) &&
           ReadCount(p, QStringLiteral("silent-after"), 0, o.SilentAfter, error);
}

QByteArray TSimBootLoader::Menu()
{
    return QByteArrayLiteral("\r\n===== QelIO boot loader =====\r\n"
                             "'H': show this menu\r\n"
                             "'F': update firmware\r\n");
}

QByteArray TSimBootLoader::ConfirmPrompt()
{
    return QByteArrayLiteral("Sure to update, 'Y' or 'N'\r\n>");
}

TSimBootLoader::TSimBootLoader(const TSimBootOptions &options,
                               std::function<void(const QString &)> log)
    : FOpt(options), FLog(std::move(log))
{}

void TSimBootLoader::Log(const QString &line) const
{
    if (FLog)
        FLog(line);
}

QList<TSimBootOutput> TSimBootLoader::Prompt(const QByteArray &text) const
{
    if (!FOpt.SplitPrompt)
        return {{0, text}};
    // Cut inside the words the tool looks for.
    int cut = int(text.indexOf("update"));
    // For the confirm prompt "update" starts at 8, so the cut is at 11: "Sure to upd", then "ate,
    // 'Y' or 'N'" 100 ms later. A reader that matches within single reads misses the word.
    cut = cut < 0 ? int(text.size()) / 2 : cut + 3;
    return {{0, text.left(cut)}, {SplitGapMs, text.mid(cut)}};
}

QList<TSimBootOutput> TSimBootLoader::PowerUp()
{
    return Prompt(Menu());
}

QList<TSimBootOutput> TSimBootLoader::Feed(const QByteArray &bytes, qint64 nowMs)
{
    QList<TSimBootOutput> out;
    // The state is looked up again for each byte, so one read may span several steps: "FY" asks
    // for confirmation and starts the transfer in one call.
    for (const char b : bytes) {
        switch (FState) {
        // No input leads out of this state; the loader stays mute for the rest of its life.
        case bsSilent:
            break;
        case bsMenu:
            if (b == 'H' || b == 'h') {
                out += Prompt(Menu());
            } else if (b == 'F' || b == 'f') {
                out += Prompt(ConfirmPrompt());
                FState = bsConfirm;
            }
            break;
        case bsConfirm:
            if (b == 'Y' || b == 'y') {
                FState = bsReceive;
                FBlock.clear();
                FImage.clear();
                FExpected = 1;
                FAccepted = FArrivals = 0;
                // Needed for a second transfer: a cancelled one leaves FSenderCan true, and
                // without the reset a single CAN would then end the next.
                FAckDropped = FSenderCan = FGotBlock = false;
                if (FOpt.SilentAfter == 0) {
                    Log(QStringLiteral("fault: silent from the start of the transfer"));
                    FState = bsSilent;
                    break;
                }
                Log(QStringLiteral("receiving"));
                out += TSimBootOutput{0, "C"};
                FNextCMs = nowMs + FOpt.CRepeatMs;
            } else if (b == 'N' || b == 'n') {
                FState = bsMenu;
                out += Prompt(Menu());
            }
            break;
        case bsReceive:
            FeedReceive(b, nowMs, out);
            break;
        }
    }
    return out;
}

void TSimBootLoader::FeedReceive(char b, qint64 nowMs, QList<TSimBootOutput> &out)
{
    FLastByteMs = nowMs;
    // Inside a block every byte is data, whatever its value; a 0x04 or 0x18 in the payload must
    // not end the transfer.
    if (!FBlock.isEmpty()) {
        FBlock.append(b);
        if (FBlock.size() == BlockBytes)
            BlockComplete(out);
        return;
    }
    const bool can = (b == CAN);
    if (b == SOH) {
        FBlock.append(b);
        FGotBlock = true;
        // The first SOH ends the repeated 'C' for this transfer, even if its block is later cut
        // short.
        FNextCMs = -1;
    } else if (b == EOT) {
        out += TSimBootOutput{0, QByteArray(1, ACK)};
        Log(QStringLiteral("end of transfer after %1 blocks").arg(FAccepted));
        WriteImage();
        FState = bsMenu;
    } else if (can && FSenderCan) {
        Log(QStringLiteral("cancelled by the sender after %1 blocks").arg(FAccepted));
        FState = bsMenu;
    }
    // Two CANs must follow each other directly; any other byte between blocks clears the mark, as
    // one stray CAN is no cancel.
    FSenderCan = can;
}

void TSimBootLoader::BlockComplete(QList<TSimBootOutput> &out)
{
    const QByteArray block = FBlock;
    FBlock.clear();
    ++FArrivals;
    const quint8 no = quint8(block.at(1));
    const QByteArray data = block.mid(3, 128);
    const quint16 crc = Crc16Xmodem(data);
    // Number and complement add up to 255, as 1 and 254 do; the CRC covers the data alone and
    // comes high byte first.
    const bool sound = quint8(block.at(2)) == quint8(255 - no) &&
                       quint8(block.at(131)) == quint8(crc >> 8) &&
                       quint8(block.at(132)) == quint8(crc & 0xFF);
    // Counts arrivals, not accepted blocks, so resends count too. With 2, block 1 is acknowledged,
    // block 2 gets a NAK, and its resend is arrival 3 and passes. With 1 nothing is ever accepted.
    if (FOpt.NakEvery > 0 && FArrivals % FOpt.NakEvery == 0) {
        Log(QStringLiteral("fault: NAK for block number %1").arg(no));
        out += TSimBootOutput{0, QByteArray(1, NAK)};
        return;
    }
    if (!sound) {
        Log(QStringLiteral("damaged block number %1: NAK").arg(no));
        out += TSimBootOutput{0, QByteArray(1, NAK)};
        return;
    }
    // The number on the wire is one byte and wraps: block 256 arrives as 0, while FExpected goes
    // on counting.
    if (no == quint8(FExpected & 0xFF)) {
        FImage += data;
        ++FAccepted;
        ++FExpected;
        // The faults below come after the block is kept. Cancel is tested before silence, and
        // silence before the dropped ACK, so the first wins when they name the same block.
        if (FOpt.CancelAfter > 0 && FAccepted == FOpt.CancelAfter) {
            Log(QStringLiteral("fault: cancel after %1 blocks").arg(FAccepted));
            out += TSimBootOutput{0, QByteArray(2, CAN)};
            FState = bsMenu;
            return;
        }
        if (FOpt.SilentAfter > 0 && FAccepted >= FOpt.SilentAfter) {
            Log(QStringLiteral("fault: silent after %1 blocks").arg(FAccepted));
            FState = bsSilent;
            return;
        }
        if (FOpt.DropAck > 0 && FAccepted == FOpt.DropAck && !FAckDropped) {
            FAckDropped = true;
            Log(QStringLiteral("fault: ACK of block %1 dropped").arg(FAccepted));
            return;
        }
        // FAccepted > 0 keeps a block numbered 0 at the very start from passing as a repeat, since
        // FExpected - 1 is 0 then.
        out += TSimBootOutput{0, QByteArray(1, ACK)};
    } else if (FAccepted > 0 && no == quint8((FExpected - 1) & 0xFF)) {
        // Our ACK was lost: the same block again is acknowledged, not kept twice.
        Log(QStringLiteral("block %1 again").arg(FExpected - 1));
        out += TSimBootOutput{0, QByteArray(1, ACK)};
    } else {
        Log(QStringLiteral("block number %1 out of sequence: NAK").arg(no));
        out += TSimBootOutput{0, QByteArray(1, NAK)};
    }
}

QList<TSimBootOutput> TSimBootLoader::Tick(qint64 nowMs)
{
    QList<TSimBootOutput> out;
    if (FState != bsReceive)
        return out;
    if (!FGotBlock && FNextCMs >= 0 && nowMs >= FNextCMs) {
        out += TSimBootOutput{0, "C"};
        FNextCMs = nowMs + FOpt.CRepeatMs;
    }
    // Without this a lost byte would leave the loader waiting, and the resend would fill up the
    // old block. With the last byte at 5000, the NAK comes at 6000.
    if (!FBlock.isEmpty() && nowMs - FLastByteMs >= BlockCutMs) {
        Log(QStringLiteral("block cut short after %1 bytes: NAK").arg(FBlock.size()));
        FBlock.clear();
        out += TSimBootOutput{0, QByteArray(1, NAK)};
    }
    return out;
}

// Has to mirror the conditions in Tick: a deadline missing here lets Run sleep through it, and one
// that Tick does not act on makes Run spin. -1 means nothing is pending.
qint64 TSimBootLoader::NextTickMs() const
{
    if (FState != bsReceive)
        return -1;
    qint64 next = -1;
    if (!FGotBlock && FNextCMs >= 0)
        next = FNextCMs;
    if (!FBlock.isEmpty()) {
        const qint64 cut = FLastByteMs + BlockCutMs;
        next = next < 0 ? cut : qMin(next, cut);
    }
    return next;
}

void TSimBootLoader::WriteImage()
{
    // QSaveFile replaces the target only on commit, so a failed write leaves an earlier image as
    // it was. The size is a multiple of 128, as the sender's padding in the last block is kept.
    QSaveFile f(FOpt.Out);
    if (!f.open(QIODevice::WriteOnly) || f.write(FImage) != FImage.size() || !f.commit()) {
        Log(QStringLiteral("cannot write %1: %2").arg(FOpt.Out, f.errorString()));
        return;
    }
    Log(QStringLiteral("image of %1 bytes written to %2").arg(QString::number(FImage.size()),
                                                              FOpt.Out));
}

// log is copied into FLoader and then moved into FLog, so FLoader has to be declared ahead of
// FLog.
TSimBootServer::TSimBootServer(const TSimBootOptions &options,
                               std::function<void(const QString &)> log)
    : FLoader(options, log), FLog(std::move(log))
{}

TSimBootServer::~TSimBootServer()
{
    if (FSlaveFd >= 0)
        ::close(FSlaveFd);
    if (FMaster >= 0)
        ::close(FMaster);
}

bool TSimBootServer::Open(QString &error)
{
    return OpenRawPty(FMaster, FSlaveFd, FSlavePath, error);
}

void TSimBootServer::Queue(const QList<TSimBootOutput> &out, qint64 nowMs)
{
    for (const TSimBootOutput &o : out) {
        qint64 due = nowMs + o.DelayMs;
        // A piece never overtakes an earlier one. With prompt pieces due at 1000 and 1100, a 'C'
        // made at 1050 waits until 1100.
        if (!FOut.empty())
            due = qMax(due, FOut.back().DueMs); // in the order they were made
        FOut.push_back(TPending{due, o.Bytes});
    }
}

void TSimBootServer::Transmit(qint64 nowMs)
{
    while (!FOut.empty() && FOut.front().DueMs <= nowMs) {
        TPending &p = FOut.front();
        const ssize_t n = ::write(FMaster, p.Bytes.constData(), size_t(p.Bytes.size()));
        if (n < 0) {
            // A full terminal or a signal keeps the piece for a later pass; other errors drop it,
            // so that it cannot block the queue.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                return;
            FOut.pop_front();
            continue;
        }
        if (n < p.Bytes.size()) {
            // The unsent rest stays in front and is already due, so the next pass goes on from
            // there.
            p.Bytes.remove(0, int(n));
            return;
        }
        FOut.pop_front();
    }
}

int TSimBootServer::Run(const volatile std::sig_atomic_t &stop, const sigset_t *waitMask)
{
    if (FLog)
        FLog(QStringLiteral("boot loader"));
    Queue(FLoader.PowerUp(), MonoMs());
    while (!stop) {
        qint64 now = MonoMs();
        Queue(FLoader.Tick(now), now);
        Transmit(now);

        qint64 deadline = FLoader.NextTickMs();
        if (!FOut.empty()) {
            // A piece still queued though due could not be written; waiting at least 1 ms keeps
            // the loop from spinning on a full terminal.
            const qint64 due = qMax(FOut.front().DueMs, now + 1);
            deadline = deadline < 0 ? due : qMin(deadline, due);
        }
        pollfd pfd{FMaster, POLLIN, 0};
        timespec ts{};
        timespec *timeout = nullptr;
        if (deadline >= 0) {
            const qint64 wait = qMax<qint64>(0, deadline - now);
            ts.tv_sec = time_t(wait / 1000);
            ts.tv_nsec = long(wait % 1000) * 1'000'000L;
            timeout = &ts;
        }
        // ppoll swaps in waitMask for the wait only. Signals the caller keeps blocked otherwise
        // cannot slip in between the test of stop and the sleep; they end it with EINTR, and stop
        // is tested again.
        const int r = ppoll(&pfd, 1, timeout, waitMask);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            if (FLog)
                FLog(QStringLiteral("poll failed: %1").arg(QString::fromLocal8Bit(strerror(errno))));
            return 1;
        }
        if (r > 0 && (pfd.revents & POLLIN)) {
            char buf[4096];
            for (;;) {
                const ssize_t n = ::read(FMaster, buf, sizeof buf);
                // Reads until nothing is left, which needs a non-blocking master; a blocking one
                // would hang here with output still queued.
                if (n <= 0)
                    break;
                now = MonoMs();
                Queue(FLoader.Feed(QByteArray(buf, int(n)), now), now);
            }
            Transmit(MonoMs());
        }
    }
    return 0;
}
