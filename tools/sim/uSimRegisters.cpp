/*
 * Models the register map of one controller: the type decides which addresses exist and of what
 * kind, and stored values sit in FValues. Read answers from a pin if there is one, otherwise from
 * the stored value or from a value computed out of the current time, so clock, inputs and
 * measurements need no timer. The constructor must lay out the map before filling it, since the
 * fill helpers skip addresses the type lacks. FSaved and FFactory are full copies of FValues that
 * the device commands write back.
 */
#include "uSimRegisters.h"

#include <QJsonArray>

#include <cmath>

namespace {

// Takes 0..99 and puts one decimal digit in each half byte: 37 becomes 0x37.
int Bcd(int v)
{
    return ((v / 10) << 4) | (v % 10);
}

// -1 when the byte is not two decimal digits.
int FromBcd(quint8 b)
{
    if ((b >> 4) > 9 || (b & 0x0F) > 9)
        return -1;
    return (b >> 4) * 10 + (b & 0x0F);
}

// The amplitude must not exceed mid, or the result would go below zero and wrap. With mid 5000,
// amplitude 2000 and a period of 30 s, it reads 5000 at 0 s and 7000 at 7.5 s.
quint16 Wave(double seconds, double mid, double amplitude, double periodS)
{
    const double v = mid + amplitude * std::sin(2.0 * M_PI * seconds / periodS);
    return quint16(std::lround(v));
}

// Temperature as the controller sends it: (degrees Celsius + 100) x 100.
quint16 TempRaw(double celsius)
{
    return quint16(std::lround((celsius + 100.0) * 100.0));
}

} // namespace

QByteArray SimTextBlock(const QString &text, int bytes)
{
    const QByteArray utf8 = text.toUtf8();
    int m = qMin(bytes, int(utf8.size()));
    // The byte at m is the first one cut off. While it is a UTF-8 continuation byte, the cut lies
    // inside a character and moves back. "aé" is 61 C3 A9; cut to 2 bytes it would split the é, so
    // m drops to 1 and the block is 61 00.
    while (m > 0 && m < utf8.size() && (quint8(utf8[m]) & 0xC0) == 0x80)
        --m;
    QByteArray block = utf8.left(m);
    block.append(QByteArray(bytes - m, '\0'));
    return block;
}

// Expects a type that IsValidType accepts; any other value gets the layout of the last branches
// below.
TSimRegisters::TSimRegisters(int type, quint8 address, const QString &name, TNowMs nowMs)
    : FType(type), FNowMs(std::move(nowMs))
{
    FStartMs = Now();
    const bool lModel = type == 11 || type == 13 || type == 15;
    const bool analog = type == 13 || type == 14;
    const bool conditions = type >= 11 && type <= 14;

    Add(ClockRegister, 4, rkClock);
    Add(174, 5, rkStored); // 174..178: RS485 line, RS485 mode, address, work mode
    Add(CommandRegister, 1, rkCommand);
    Add(180, 2, rkReadOnly);
    Add(182, 1, rkStored);
    Add(235, 1, rkStored);
    if (conditions) {
        Add(142, 32, rkStored);
        Add(236, 1, rkStored);
    }
    if (analog) {
        Add(80, 24, rkAnalog); // temperatures 80, voltages 88, currents 96
        Add(183, 2, rkStored);
        Add(199, 4, rkStored);
        Add(215, 4, rkStored);
        Add(237, 20, rkStored);
    }
    if (lModel) {
        Add(4129, 174, rkStored); // 4129..4302, the whole WiFi/WAN/LAN block
    } else {
        Add(4096, 33, rkStored); // APN
        Add(4163, 1, rkStored);
        Add(4181, 35, rkStored);
        Add(4232, 16, rkStored);
        Add(4282, 21, rkStored);
    }

    switch (type) {
    case 11:
    case 12:
        FCoils.resize(8);
        FInputCount = 8;
        break;
    case 13:
    case 14:
        FCoils.resize(4);
        FInputCount = 4;
        break;
    default:
        FCoils.resize(16);
        FInputCount = 0;
        break;
    }

    Fill();
    // Address and name go in before the factory copy is taken, so a factory reset keeps both.
    FValues[AddrRegister] = address;
    SetText(4232, 16, name);
    FFactory = FValues;
    FSaved = FValues;
}

// Clock, analog and command registers get a kind but no entry in FValues, so code must look at the
// kind before it fetches a stored value.
void TSimRegisters::Add(int start, int count, TSimRegKind kind)
{
    for (int a = start; a < start + count; ++a) {
        FKinds[quint16(a)] = kind;
        if (kind == rkStored || kind == rkReadOnly)
            FValues[quint16(a)] = 0;
    }
}

// Only the first register is checked, so a block must be held whole or not at all. Each register
// takes two bytes, high byte first: "IO" becomes 0x494F.
void TSimRegisters::SetText(int start, int count, const QString &text)
{
    if (!Holds(quint16(start)))
        return;
    const QByteArray block = SimTextBlock(text, 2 * count);
    for (int i = 0; i < count; ++i)
        FValues[quint16(start + i)] =
            quint16((quint8(block[2 * i]) << 8) | quint8(block[2 * i + 1]));
}

void TSimRegisters::SetIp(int start, int a, int b, int c, int d)
{
    if (!Holds(quint16(start)))
        return;
    FValues[quint16(start)] = quint16((a << 8) | b);
    FValues[quint16(start + 1)] = quint16((c << 8) | d);
}

void TSimRegisters::Fill()
{
    // One list of settings serves every type, because an address the type does not hold is passed
    // over instead of being created.
    auto set = [this](int addr, int value) {
        if (Holds(quint16(addr)))
            FValues[quint16(addr)] = quint16(value);
    };
    // RS485: 9600 baud, line control 1B = EVEN, 8 data bits, 1 stop bit.
    set(174, 0x0025);
    set(175, 0x801B);
    set(176, 2);      // slave
    set(178, 1);      // Modbus mode
    set(180, 0x0123); // software V1.2.3
    set(181, 0x0120); // hardware V1.2
    set(182, 1);      // outputs always held

    // Calibration: slope 1000 (1.000), offset 0.
    for (int a : {183, 199, 201, 215, 217})
        set(a, 1000);

    // Condition command 1: DO-1 follows DI-1.
    set(142, 0x2000);
    set(143, 0x0101);

    // Active reports off; ranges 0..50 degrees, 0..10 V or mA x 10.
    set(239, 1);
    set(240, 10000);
    set(241, 15000);
    set(242, 1);
    set(244, 10000);
    set(245, 1);
    set(247, 10000);
    set(248, 1);
    set(249, 1);
    set(250, 1);
    set(251, 100);
    set(252, 100);
    set(253, 100);
    set(254, 60);
    set(255, 60);
    set(256, 60);

    SetText(4096, 11, QStringLiteral("CMNET"));
    set(4163, 1); // registration packet: cloud
    SetText(4181, 32, QStringLiteral("192.168.1.200"));
    set(4213, 28899);
    set(4214, 28899);
    SetText(4216, 8, QStringLiteral("admin"));
    SetText(4224, 8, QStringLiteral("admin"));
    set(4129, 1); // AP
    SetText(4130, 16, QStringLiteral("IO-AP"));
    SetText(4146, 16, QStringLiteral("12345678"));
    SetText(4250, 16, QStringLiteral("Workshop"));
    SetText(4266, 16, QStringLiteral("12345678"));
    set(4162, 1); // WAN
    set(4170, 2); // static
    SetIp(4171, 192, 168, 1, 20);
    SetIp(4173, 255, 255, 255, 0);
    SetIp(4175, 192, 168, 1, 1);
    SetIp(4164, 192, 168, 2, 1);
    SetIp(4166, 255, 255, 255, 0);
    SetIp(4177, 192, 168, 1, 1);
    set(4302, 1); // send the registration packet on connect
    SetText(4282, 20, QStringLiteral("REGISTER"));
}

// Without a clock function the system time is used. With one that stands still, the elapsed time
// stays 0 and the waves rest at their middle value.
qint64 TSimRegisters::Now() const
{
    return FNowMs ? FNowMs() : QDateTime::currentMSecsSinceEpoch();
}

bool TSimRegisters::IsWritable(quint16 addr) const
{
    auto it = FKinds.find(addr);
    if (it == FKinds.end())
        return false;
    return it->second == rkStored || it->second == rkClock || it->second == rkCommand;
}

bool TSimRegisters::HoldsRange(int start, int count) const
{
    // The upper bound keeps the cast to 16 bits from wrapping: 65535 with a count of 2 would
    // otherwise test register 0.
    if (start < 0 || count < 1 || start + count > 0x10000)
        return false;
    for (int a = start; a < start + count; ++a)
        if (!Holds(quint16(a)))
            return false;
    return true;
}

// A range may mix kinds. 178..179 passes, though Store keeps only 178, so the caller has to treat
// clock and command registers separately.
bool TSimRegisters::WritableRange(int start, int count) const
{
    if (!HoldsRange(start, count))
        return false;
    for (int a = start; a < start + count; ++a)
        if (!IsWritable(quint16(a)))
            return false;
    return true;
}

// A pin covers the value only for Read. Store still changes what lies beneath, which shows again
// once the pin is lifted, and Address keeps using the stored value even if 177 is pinned.
bool TSimRegisters::PinRegister(quint16 addr, std::optional<quint16> value)
{
    if (!Holds(addr))
        return false;
    if (value)
        FPinned[addr] = *value;
    else
        FPinned.erase(addr);
    return true;
}

bool TSimRegisters::PinInput(int n, std::optional<bool> on)
{
    if (n < 0 || n >= FInputCount)
        return false;
    if (on)
        FPinnedInputs[n] = *on;
    else
        FPinnedInputs.erase(n);
    return true;
}

// The address must be held: unless it is pinned, an unknown one makes at() throw
// std::out_of_range.
quint16 TSimRegisters::Read(quint16 addr) const
{
    if (const auto pin = FPinned.find(addr); pin != FPinned.end())
        return pin->second;
    switch (FKinds.at(addr)) {
    case rkStored:
    case rkReadOnly:
        return FValues.at(addr);
    case rkCommand:
        return 0;
    case rkClock: {
        const QByteArray b = ClockBytes();
        // Each clock register carries two of the eight bytes: 107 gives i = 2, so day and hour.
        const int i = 2 * (addr - ClockRegister);
        return quint16((quint8(b[i]) << 8) | quint8(b[i + 1]));
    }
    case rkAnalog:
        break;
    }
    // Six analog addresses move; the rest of the block reads 0. Register 80 starts at 25 degrees,
    // raw 12500, and peaks after 15 s at 30 degrees, raw 13000.
    const double t = ElapsedMs() / 1000.0;
    switch (addr) {
    case 80:
        return TempRaw(25.0 + 5.0 * std::sin(2.0 * M_PI * t / 60.0));
    case 81:
        return TempRaw(20.0 + 2.0 * std::sin(2.0 * M_PI * t / 90.0));
    case 88:
        return Wave(t, 5000, 2000, 30); // mV
    case 89:
        return Wave(t, 3300, 500, 45);
    case 96:
        return Wave(t, 12000, 6000, 40); // uA
    case 97:
        return Wave(t, 8000, 2000, 50);
    default:
        return 0;
    }
}

// Writes to registers of another kind, or to ones not held, are ignored without a report.
void TSimRegisters::Store(quint16 addr, quint16 value)
{
    if (Holds(addr) && FKinds.at(addr) == rkStored)
        FValues[addr] = value;
}

bool TSimRegisters::Input(int n) const
{
    if (n < 0 || n >= FInputCount)
        return false;
    if (const auto pin = FPinnedInputs.find(n); pin != FPinnedInputs.end())
        return pin->second;
    // A binary counter of seconds: DI-1 toggles every second, DI-2 every two.
    const qint64 seconds = qMax<qint64>(0, ElapsedMs() / 1000);
    // After 5 seconds the counter is binary 101, so inputs 0 and 2 are on and input 1 is off. The
    // clamp above keeps the count at 0 if the clock falls behind the start time.
    return (seconds >> n) & 1;
}

QDateTime TSimRegisters::ClockNow() const
{
    return QDateTime::fromMSecsSinceEpoch(Now() + FClockOffsetMs);
}

QByteArray TSimRegisters::ClockBytes() const
{
    const QDateTime dt = ClockNow();
    const QDate d = dt.date();
    const QTime t = dt.time();
    QByteArray b(8, '\0');
    b[0] = char(Bcd(d.year() % 100));
    b[1] = char(Bcd(d.month()));
    b[2] = char(Bcd(d.day()));
    b[3] = char(Bcd(t.hour()));
    b[4] = char(Bcd(t.minute()));
    b[5] = char(Bcd(t.second()));
    b[6] = 0;
    b[7] = char(d.dayOfWeek()); // 1 Monday .. 7 Sunday
    return b;
}

// Only the first six bytes are used. Nothing changes unless all of them pass: first as decimal
// digits, then as a real date and time, which rejects month 13 or 30 February. Years run from 2000
// to 2099.
bool TSimRegisters::SetClock(const QByteArray &bcd8)
{
    if (bcd8.size() < 6)
        return false;
    int v[6];
    for (int i = 0; i < 6; ++i) {
        v[i] = FromBcd(quint8(bcd8[i]));
        if (v[i] < 0)
            return false;
    }
    const QDate date(2000 + v[0], v[1], v[2]);
    const QTime time(v[3], v[4], v[5]);
    if (!date.isValid() || !time.isValid())
        return false;
    // Keeping the difference instead of the time lets the clock run on from the new setting. The
    // wave and input timing does not use it and is unaffected.
    FClockOffsetMs = QDateTime(date, time).toMSecsSinceEpoch() - Now();
    return true;
}

void TSimRegisters::SaveDefaults()
{
    FSaved = FValues;
}

// Brings back every stored register, the slave address included. Coils, pins and the clock offset
// stay as they are.
void TSimRegisters::RestoreDefaults()
{
    FValues = FSaved;
}

void TSimRegisters::FactoryReset()
{
    FValues = FFactory;
    // The saved set is overwritten too, so a later RestoreDefaults also gives factory values.
    FSaved = FFactory;
    FCoils.fill(false);
}

void TSimRegisters::Restart()
{
    // Every type holds 182, so at() finds it. With any value but 3 the coils survive the restart.
    if (FValues.at(182) == 3) // outputs never held
        FCoils.fill(false);
}

QJsonObject TSimRegisters::ToJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("type"), FType);
    o.insert(QStringLiteral("address"), int(Address()));
    QJsonArray coils;
    for (bool c : FCoils)
        coils.append(c);
    o.insert(QStringLiteral("coils"), coils);
    QJsonArray inputs;
    for (int i = 0; i < FInputCount; ++i)
        inputs.append(Input(i));
    o.insert(QStringLiteral("inputs"), inputs);
    QJsonObject regs;
    // Going through Read makes the dump match what a client would be told, pins and live values
    // included.
    for (const auto &kv : FKinds)
        regs.insert(QString::number(kv.first), int(Read(kv.first)));
    o.insert(QStringLiteral("registers"), regs);
    return o;
}
