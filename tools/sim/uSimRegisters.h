#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <functional>
#include <map>
#include <optional>

// What a holding register of the simulated controller is.
enum TSimRegKind {
    rkStored,   // a setting: keeps what is written
    rkReadOnly, // versions: a write is refused
    rkAnalog,   // live measurement, read-only
    rkClock,    // live BCD clock, 106..109; a write sets it
    rkCommand   // 179: reads 0, a write is a device command
};

// Register, coil and input contents of one simulated controller of type
// 11..16. Live values (clock, inputs, analog) are computed from the clock
// function, so a test can fix time.
class TSimRegisters
{
public:
    using TNowMs = std::function<qint64()>; // milliseconds since the epoch

    static constexpr quint16 AddrRegister = 177;
    static constexpr quint16 CommandRegister = 179;
    static constexpr quint16 ClockRegister = 106;
    static constexpr quint16 InputStart = 32;

    static bool IsValidType(int type) { return type >= 11 && type <= 16; }

    TSimRegisters(int type, quint8 address, const QString &name, TNowMs nowMs = {});

    int Type() const { return FType; }
    quint8 Address() const { return quint8(FValues.at(AddrRegister)); }

    bool Holds(quint16 addr) const { return FKinds.count(addr) != 0; }
    TSimRegKind Kind(quint16 addr) const { return FKinds.at(addr); }
    bool IsWritable(quint16 addr) const;
    // Every register of [start, start + count) is held (and writable).
    bool HoldsRange(int start, int count) const;
    bool WritableRange(int start, int count) const;

    // Value as a read answers it: live values included, 179 reads 0.
    quint16 Read(quint16 addr) const;
    // Stores a setting; not for rkClock or rkCommand (see SetClock, the slave).
    void Store(quint16 addr, quint16 value);

    // A live value held still (a test's known reading); nullopt lets it run
    // again. Only registers the type holds, and only inputs it has.
    bool PinRegister(quint16 addr, std::optional<quint16> value);
    bool PinInput(int n, std::optional<bool> on);

    int CoilCount() const { return int(FCoils.size()); }
    bool Coil(int n) const { return FCoils.at(n); }
    void SetCoil(int n, bool on) { FCoils[n] = on; }
    int InputCount() const { return FInputCount; }
    bool Input(int n) const;

    // The clock registers as the eight BCD bytes yy mm dd hh mi ss 00 weekday.
    QByteArray ClockBytes() const;
    QDateTime ClockNow() const;
    // Sets the clock from eight bytes as ClockBytes gives them (the weekday
    // byte is not checked). False when they are not a valid BCD date.
    bool SetClock(const QByteArray &bcd8);

    // Device commands.
    void SaveDefaults();
    void RestoreDefaults();
    void FactoryReset();
    void Restart(); // outputs follow the output-hold register 182

    QJsonObject ToJson() const;

private:
    void Add(int start, int count, TSimRegKind kind);
    void SetText(int start, int count, const QString &text);
    void SetIp(int start, int a, int b, int c, int d);
    void Fill();
    qint64 Now() const;
    qint64 ElapsedMs() const { return Now() - FStartMs; }

    int FType;
    int FInputCount = 0;
    TNowMs FNowMs;
    qint64 FStartMs = 0;
    qint64 FClockOffsetMs = 0;
    std::map<quint16, TSimRegKind> FKinds;
    std::map<quint16, quint16> FValues; // rkStored and rkReadOnly
    std::map<quint16, quint16> FSaved;
    std::map<quint16, quint16> FFactory;
    std::map<quint16, quint16> FPinned;
    std::map<int, bool> FPinnedInputs;
    QVector<bool> FCoils;
};

// Text as the controller keeps it: UTF-8, cut after the last whole character
// that fits, zero-padded to the block.
QByteArray SimTextBlock(const QString &text, int bytes);
