/*
 * Turns text commands into changes on simulated controllers. The poll loop reports input,
 * HandlePoll gathers bytes until a newline completes a line, SimControlCommand carries it out on
 * the target, and the reply goes out as one line. Register, coil and input changes go straight to
 * the controller's registers, whereas listening and faults go through virtual methods that a
 * target may leave refusing. Bytes of an unfinished line wait in the buffer for a later read.
 */
#include "uSimControl.h"

#include "uSimRegisters.h"

#include <QStringList>

#include <cerrno>
#include <unistd.h>

namespace {

// Limit in bytes on an unfinished line kept between reads, so input without newlines cannot grow
// the buffer for good.
constexpr int cMaxLine = 4096;

// Leaves the optional empty for "run", which is how the registers are told to release a pin. False
// means an unknown word, with out untouched.
bool ParseOnOffRun(const QString &word, std::optional<bool> &out)
{
    if (word == QLatin1String("on"))
        out = true;
    else if (word == QLatin1String("off"))
        out = false;
    else if (word == QLatin1String("run"))
        out.reset();
    else
        return false;
    return true;
}

} // namespace

// The non-empty text is what marks failure: SimControlCommand turns it into an "error: " reply. A
// target that can do this overrides the method and returns an empty string on success.
QString TSimControlTarget::SetListening(int, bool)
{
    return QStringLiteral("only a fleet (--fleet) stops and starts listening");
}

QString TSimControlTarget::SetFault(int, const QString &)
{
    return QStringLiteral("only a fleet (--fleet) takes faults here");
}

QString SimControlCommand(TSimControlTarget &target, const QString &line)
{
    const QStringList w = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (w.isEmpty())
        return QStringLiteral("error: empty command");
    const QString cmd = w.at(0);
    auto fail = [](const QString &why) { return QStringLiteral("error: ") + why; };
    if (w.size() < 2)
        return fail(QStringLiteral("%1 wants a controller index").arg(cmd));

    // Default range for "all". With no controllers last is -1, so the loop below does not run.
    int first = 0, last = target.Count() - 1;
    if (w.at(1) != QLatin1String("all")) {
        bool ok = false;
        first = last = w.at(1).toInt(&ok);
        if (!ok || first < 0 || first >= target.Count())
            return fail(QStringLiteral("no controller %1 (0..%2)").arg(w.at(1)).arg(target.Count() - 1));
    }

    // A failure returns at once, so with "all" the controllers before the failing one keep their
    // change. The syntax is checked inside the loop, per controller, because the valid ranges come
    // from its registers.
    for (int i = first; i <= last; ++i) {
        TSimRegisters &regs = target.Registers(i);
        QString why;
        if (cmd == QLatin1String("coil") && w.size() == 4) {
            bool ok = false;
            const int n = w.at(2).toInt(&ok);
            if (!ok || n < 1 || n > regs.CoilCount() ||
                (w.at(3) != QLatin1String("on") && w.at(3) != QLatin1String("off")))
                return fail(QStringLiteral("coil I N on|off, N 1..%1").arg(regs.CoilCount()));
            // Commands count outputs from 1, the registers from 0: "coil 0 2 on" sets index 1.
            regs.SetCoil(n - 1, w.at(3) == QLatin1String("on"));
        } else if (cmd == QLatin1String("input") && w.size() == 4) {
            bool ok = false;
            const int n = w.at(2).toInt(&ok);
            std::optional<bool> pin;
            // No range check here as for coils: PinInput gets the index from 0 and its false
            // result becomes the error.
            if (!ok || !ParseOnOffRun(w.at(3), pin) || !regs.PinInput(n - 1, pin))
                return fail(QStringLiteral("input I N on|off|run, N 1..%1").arg(regs.InputCount()));
        } else if (cmd == QLatin1String("reg") && w.size() == 4) {
            bool ok = false;
            const uint addr = w.at(2).toUInt(&ok);
            std::optional<quint16> pin;
            if (ok && w.at(3) != QLatin1String("run")) {
                const uint v = w.at(3).toUInt(&ok);
                ok = ok && v <= 0xFFFF;
                // The cast may cut the value, 70000 becoming 4464, but ok is already false then
                // and the test below returns before the pin is used.
                pin = quint16(v);
            }
            if (!ok || addr > 0xFFFF || !regs.PinRegister(quint16(addr), pin))
                return fail(QStringLiteral("reg I ADDR VALUE|run, a register the type holds"));
        } else if ((cmd == QLatin1String("down") || cmd == QLatin1String("up")) && w.size() == 2) {
            why = target.SetListening(i, cmd == QLatin1String("up"));
        } else if (cmd == QLatin1String("fault") && w.size() == 3) {
            why = target.SetFault(i, w.at(2));
        } else {
            return fail(QStringLiteral("unknown command: ") + line.simplified());
        }
        // Set only by the down, up and fault branches; the others return their own errors.
        if (!why.isEmpty())
            return fail(why);
    }
    return QStringLiteral("ok");
}

TSimControl::TSimControl(int inFd, int outFd, TSimControlTarget &target,
                         std::function<void(const QString &)> log)
    : FIn(inFd), FOut(outFd), FTarget(target), FLog(std::move(log))
{}

void TSimControl::AddPollFds(std::vector<pollfd> &fds)
{
    if (FIn >= 0)
        fds.push_back(pollfd{FIn, POLLIN, 0});
}

void TSimControl::HandlePoll(const pollfd *fds, size_t count, qint64)
{
    // Hang-up and error also lead to the read, which fetches input still waiting or reports the
    // end.
    if (count == 0 || !(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
        return;
    char buf[4096];
    const ssize_t n = ::read(FIn, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (n <= 0) {
        // A negative descriptor also makes AddPollFds add nothing, so the loop does not keep
        // waking on a closed input.
        FIn = -1; // end of input: the simulator runs on without commands
        return;
    }
    FBuf.append(buf, int(n));
    // One read may bring several lines or part of one. Each complete line is answered in order,
    // and whatever follows the last newline stays in FBuf.
    for (int nl; (nl = int(FBuf.indexOf('\n'))) >= 0;) {
        const QString line = QString::fromUtf8(FBuf.left(nl)).trimmed();
        FBuf.remove(0, nl + 1);
        if (line.isEmpty())
            continue;
        const QString reply = SimControlCommand(FTarget, line);
        if (FLog)
            FLog(QStringLiteral("control: %1 -> %2").arg(line, reply));
        const QByteArray out = reply.toUtf8() + '\n';
        if (::write(FOut, out.constData(), size_t(out.size())) < 0 && FLog)
            FLog(QStringLiteral("control: reply not written"));
    }
    if (FBuf.size() > cMaxLine)
        FBuf.clear(); // no line that long is a command
}
