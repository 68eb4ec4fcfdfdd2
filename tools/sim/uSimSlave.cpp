/*
 * Plays a Modbus RTU slave on top of a register store it holds by reference. HandleRequest checks
 * CRC and address, may inject a fault, lets Execute choose the reader or writer for the function
 * code, and may then spoil the finished answer. Writers raise a changed flag, so OnChanged fires
 * once per request, after the whole write. The store knows the current address; FOldAddress keeps
 * the earlier one reachable after a change, until a restart command or a return to it.
 */
#include "uSimSlave.h"

#include "uModbusRtu.h"

#include <QJsonArray>

namespace {

// Registers travel high byte first: C0 A8 gives 0xC0A8. The quint8 casts matter where char is
// signed, since 0xA8 would otherwise sign-extend and overwrite the high byte. The caller must have
// checked that i + 1 is inside the frame.
quint16 U16(const QByteArray &f, int i)
{
    return quint16((quint8(f[i]) << 8) | quint8(f[i + 1]));
}

QString Hex4(quint16 v)
{
    return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper();
}

// Modbus limits on the quantity of one request.
constexpr int MaxReadBits = 2000;
// The byte count of an answer is a single byte: 125 registers take 250, and 2000 bits also take
// 250, so neither limit overflows it.
constexpr int MaxReadRegisters = 125;
constexpr int MaxWriteRegisters = 123;

} // namespace

// The top bit of the function byte marks a refusal, so a refused 0x03 comes back as 0x83.
// HandleRequest tests the same bit to tell exceptions from data.
QByteArray SimExceptionFrame(quint8 address, quint8 function, quint8 code)
{
    QByteArray body;
    body.append(char(address));
    body.append(char(function | 0x80));
    body.append(char(code));
    return AppendCrc(body);
}

TSimSlave::TSimSlave(TSimRegisters &regs, std::mt19937 &rng, TSimFaults faults)
    : FRegs(regs), FRng(rng), FFaults(faults)
{}

// Address 0 is excluded because it means broadcast, which HandleRequest treats separately. An
// empty FOldAddress compares unequal to every address, so it needs no test of its own.
bool TSimSlave::Serves(quint8 address) const
{
    return address != 0 && (address == FRegs.Address() || FOldAddress == address);
}

// Doubles as the list of accepted commands: WriteRegisters refuses a value whose name is empty, so
// a new command needs an entry here as well as a case in RunCommand.
QString TSimSlave::CommandName(quint16 value)
{
    switch (value) {
    case 0x0001:
        return QStringLiteral("restart");
    case 0x0002:
        return QStringLiteral("restore default");
    case 0xAAAA:
        return QStringLiteral("save default");
    case 0x5555:
        return QStringLiteral("factory reset");
    default:
        return QString();
    }
}

void TSimSlave::Log(const QString &line)
{
    if (OnLog)
        OnLog(line);
}

// A disabled fault returns before drawing, so it does not shift the random sequence of the others.
// The draw lies in [0, 1), which makes p = 1 a certain hit.
bool TSimSlave::Chance(double p)
{
    if (p <= 0)
        return false;
    std::uniform_real_distribution<double> d(0.0, 1.0);
    return d(FRng) < p;
}

// Four bytes is the least that holds address, function and CRC; the size test comes first because
// the CRC comparison indexes from the end. The CRC arrives low byte first, unlike the registers.
QByteArray TSimSlave::HandleRequest(const QByteArray &frame)
{
    if (frame.size() < 4 ||
        CRCCheck(frame, int(frame.size()) - 2) !=
            (quint8(frame[frame.size() - 2]) | (quint8(frame[frame.size() - 1]) << 8)))
        return {};
    const auto address = quint8(frame[0]);
    const bool broadcast = address == 0;
    if (!broadcast && !Serves(address))
        return {};

    // These two faults strike before Execute, so the request leaves registers and address
    // untouched. Broadcasts skip them and are still carried out.
    if (!broadcast) {
        if (Chance(FFaults.Drop)) {
            Log(QStringLiteral("fault: no answer"));
            return {};
        }
        if (Chance(FFaults.Exception)) {
            Log(QStringLiteral("fault: exception 04"));
            return SimExceptionFrame(address, quint8(frame[1]), exDeviceFailure);
        }
    }

    bool changed = false;
    const quint8 before = FRegs.Address();
    QByteArray answer = Execute(frame, broadcast, changed);
    // Comes before OnChanged so that a listener calling StateJson already sees the right old
    // address.
    NoteAddress(before);
    if (changed && OnChanged)
        OnChanged();
    if (broadcast || answer.isEmpty())
        return {};

    const bool isException = quint8(answer[1]) & 0x80;
    const quint8 fc = quint8(answer[1]);
    // Shortens the data and corrects both byte count and CRC, so the frame is well formed but
    // holds less than was asked. Three registers give count 6, cut 2, and an answer with 4 data
    // bytes. A single register leaves none.
    if (FFaults.Short && !isException && (fc == 0x01 || fc == 0x02 || fc == 0x03)) {
        const int count = quint8(answer[2]);
        const int cut = qMin(count, fc == 0x03 ? 2 : 1);
        QByteArray body = answer.left(answer.size() - 2);
        body.chop(cut);
        body[2] = char(count - cut);
        answer = AppendCrc(body);
        Log(QStringLiteral("fault: short answer, %1 data bytes of %2").arg(count - cut).arg(count));
    }
    // Inverting both bytes guarantees a mismatch whatever the CRC was. Exceptions and shortened
    // answers can be hit too, and the write behind the answer has already happened.
    if (Chance(FFaults.BadCrc)) {
        answer[answer.size() - 2] = char(~quint8(answer[answer.size() - 2]));
        answer[answer.size() - 1] = char(~quint8(answer[answer.size() - 1]));
        Log(QStringLiteral("fault: bad CRC"));
    }
    return answer;
}

void TSimSlave::NoteAddress(quint8 before)
{
    const quint8 now = FRegs.Address();
    if (now == before)
        return;
    // The master sends the restart at the old address right after the change.
    if (!FOldAddress)
        FOldAddress = before;
    // The first address is kept through several changes: after 1 -> 5 -> 7 the slave serves 7 and
    // 1, not 5. Going back to 1 makes the two equal, so the old one is forgotten.
    if (FOldAddress == now)
        FOldAddress.reset();
    Log(QStringLiteral("address %1 -> %2").arg(before).arg(now));
}

// A frame of the wrong length gets silence, while a well-sized frame with bad contents gets an
// exception. Writes also run for a broadcast, and HandleRequest discards what they return. Answers
// carry the address from the request, so one sent to the old address is answered from the old
// address.
QByteArray TSimSlave::Execute(const QByteArray &f, bool broadcast, bool &changed)
{
    const auto address = quint8(f[0]);
    const auto fc = quint8(f[1]);
    const auto bad = [&](quint8 code) { return SimExceptionFrame(address, fc, code); };

    switch (fc) {
    case 0x01:
    case 0x02:
        if (broadcast || f.size() != 8)
            return {};
        return ReadBits(f, fc == 0x01);
    case 0x03:
        if (broadcast || f.size() != 8)
            return {};
        return ReadRegisters(f);
    case 0x05:
        if (f.size() != 8)
            return {};
        return WriteCoil(f, changed);
    // A single write becomes a list of one value, which puts it through the same checks as a
    // multiple write.
    case 0x06: {
        if (f.size() != 8)
            return {};
        return WriteRegisters(fc, U16(f, 2), {U16(f, 4)}, f.left(6), changed);
    }
    case 0x10: {
        if (f.size() < 9)
            return {};
        const int start = U16(f, 2);
        const int count = U16(f, 4);
        const int bytes = quint8(f[6]);
        // Nine bytes surround the data: address, function, start, count, byte count and CRC. Two
        // registers make 9 + 4 = 13. This length test must precede the loop below, which reads
        // data without further bounds checks.
        if (f.size() != 9 + bytes)
            return {};
        if (count < 1 || count > MaxWriteRegisters || bytes != 2 * count)
            return bad(exIllegalValue);
        QList<quint16> values;
        for (int i = 0; i < count; ++i)
            values.append(U16(f, 7 + 2 * i));
        return WriteRegisters(fc, start, values, f.left(6), changed);
    }
    default:
        if (broadcast)
            return {};
        return bad(exIllegalFunction);
    }
}

// Coils count from 0 and inputs from InputStart, so the range is tested in wire addresses and then
// shifted to a zero-based index. Quantity is checked before range, which decides the exception
// code when both are wrong.
QByteArray TSimSlave::ReadBits(const QByteArray &f, bool coils)
{
    const auto address = quint8(f[0]);
    const auto fc = quint8(f[1]);
    const int start = U16(f, 2);
    const int count = U16(f, 4);
    if (count < 1 || count > MaxReadBits)
        return SimExceptionFrame(address, fc, exIllegalValue);
    const int first = coils ? 0 : TSimRegisters::InputStart;
    const int have = coils ? FRegs.CoilCount() : FRegs.InputCount();
    if (have == 0 || start < first || start + count > first + have)
        return SimExceptionFrame(address, fc, exIllegalAddress);

    QByteArray body;
    body.append(char(address));
    body.append(char(fc));
    // Rounds up to whole bytes, so 10 bits take 2; the unused high bits of the last byte stay
    // zero.
    const int bytes = (count + 7) / 8;
    body.append(char(bytes));
    QByteArray data(bytes, '\0');
    for (int i = 0; i < count; ++i) {
        const int n = start - first + i;
        // The lowest address goes into the lowest bit: the tenth bit (i = 9) lands in byte 1 as
        // 0x02.
        if (coils ? FRegs.Coil(n) : FRegs.Input(n))
            data[i / 8] = char(quint8(data[i / 8]) | (1 << (i % 8)));
    }
    body.append(data);
    return AppendCrc(body);
}

QByteArray TSimSlave::ReadRegisters(const QByteArray &f)
{
    const auto address = quint8(f[0]);
    const int start = U16(f, 2);
    const int count = U16(f, 4);
    if (count < 1 || count > MaxReadRegisters)
        return SimExceptionFrame(address, 0x03, exIllegalValue);
    // Part of a range is not served: one address outside what the store holds refuses the whole
    // read.
    if (!FRegs.HoldsRange(start, count))
        return SimExceptionFrame(address, 0x03, exIllegalAddress);
    QByteArray body;
    body.append(char(address));
    body.append(char(0x03));
    body.append(char(2 * count));
    for (int i = 0; i < count; ++i) {
        const quint16 v = FRegs.Read(quint16(start + i));
        body.append(char(v >> 8));
        body.append(char(v & 0xFF));
    }
    return AppendCrc(body);
}

QByteArray TSimSlave::WriteCoil(const QByteArray &f, bool &changed)
{
    const auto address = quint8(f[0]);
    const int coil = U16(f, 2);
    const quint16 value = U16(f, 4);
    // Just these two values are valid for a coil; a 1 is refused, not read as on.
    if (value != 0xFF00 && value != 0x0000)
        return SimExceptionFrame(address, 0x05, exIllegalValue);
    if (coil >= FRegs.CoilCount())
        return SimExceptionFrame(address, 0x05, exIllegalAddress);
    FRegs.SetCoil(coil, value == 0xFF00);
    changed = true;
    Log(QStringLiteral("coil %1 = %2")
            .arg(coil)
            .arg(value ? QStringLiteral("on") : QStringLiteral("off")));
    return AppendCrc(f.left(6));
}

// Shared by both write functions. The echo holds the first six request bytes, which are also the
// body of the normal answer.
QByteArray TSimSlave::WriteRegisters(quint8 fc, int start, const QList<quint16> &values,
                                     const QByteArray &echo, bool &changed)
{
    const auto address = quint8(echo[0]);
    const int count = int(values.size());
    if (!FRegs.WritableRange(start, count))
        return SimExceptionFrame(address, fc, exIllegalAddress);

    // Check every value before anything is stored: a refused write changes nothing.
    const int clockFirst = TSimRegisters::ClockRegister;
    QByteArray clock;
    for (int i = 0; i < count; ++i) {
        const int a = start + i;
        const quint16 v = values[i];
        if (a == TSimRegisters::AddrRegister && (v < 1 || v > 253))
            return SimExceptionFrame(address, fc, exIllegalValue);
        if (a == TSimRegisters::CommandRegister && CommandName(v).isEmpty())
            return SimExceptionFrame(address, fc, exIllegalValue);
        // Clock registers are laid over the current clock bytes, so a write of some of them keeps
        // the rest. The result is judged as one date and time, since a single register cannot show
        // whether the whole is valid.
        if (FRegs.Kind(quint16(a)) == rkClock) {
            if (clock.isEmpty())
                clock = FRegs.ClockBytes();
            clock[2 * (a - clockFirst)] = char(v >> 8);
            clock[2 * (a - clockFirst) + 1] = char(v & 0xFF);
        }
    }
    if (!clock.isEmpty()) {
        // Setting the clock is the last step that can refuse, after the loop has passed all other
        // values, so an exception here finds nothing stored yet.
        if (!FRegs.SetClock(clock))
            return SimExceptionFrame(address, fc, exIllegalValue);
        Log(QStringLiteral("clock = %1")
                .arg(FRegs.ClockNow().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    }

    QStringList shown;
    for (int i = 0; i < count; ++i)
        shown.append(Hex4(values[i]));
    Log(QStringLiteral("write %1 = %2").arg(start).arg(shown.join(QLatin1Char(' '))));

    // Registers are applied in ascending order, and a command runs at its own place: values before
    // it are already stored, values after it are stored on top of its effect.
    for (int i = 0; i < count; ++i) {
        const auto a = quint16(start + i);
        if (a == TSimRegisters::CommandRegister)
            RunCommand(values[i]);
        else
            FRegs.Store(a, values[i]);
    }
    changed = true;

    if (fc == 0x06)
        return AppendCrc(echo);
    return AppendCrc(echo.left(6));
}

void TSimSlave::RunCommand(quint16 value)
{
    Log(QStringLiteral("command %1 (%2)")
            .arg(QString::number(value, 16).toUpper(), CommandName(value)));
    // Keeps the latest 32 commands for StateJson; the oldest drops out first.
    FCommands.append(value);
    if (FCommands.size() > 32)
        FCommands.removeFirst();
    switch (value) {
    case 0x0001:
        FRegs.Restart();
        FOldAddress.reset();
        break;
    case 0x0002:
        FRegs.RestoreDefaults();
        break;
    case 0xAAAA:
        FRegs.SaveDefaults();
        break;
    case 0x5555:
        FRegs.FactoryReset();
        break;
    default:
        break;
    }
}

// The oldAddress key is present only while an old address is still being served.
QJsonObject TSimSlave::StateJson() const
{
    QJsonObject o = FRegs.ToJson();
    QJsonArray commands;
    for (int c : FCommands)
        commands.append(c);
    o.insert(QStringLiteral("commands"), commands);
    if (FOldAddress)
        o.insert(QStringLiteral("oldAddress"), int(*FOldAddress));
    return o;
}
