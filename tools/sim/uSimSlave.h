#pragma once

#include "uSimRegisters.h"
#include "uSimResponder.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <random>

// Faults the slave plays on an answer it would give. Probabilities 0..1.
struct TSimFaults
{
    double Drop = 0;      // no answer (the request is not carried out)
    double BadCrc = 0;    // answer with its CRC inverted (carried out)
    double Exception = 0; // exception 04 instead (not carried out)
    bool Short = false;   // read answers one register (coil read: one byte) short
};

// Modbus RTU slave logic of one simulated controller: takes a whole request
// frame and gives the answer frame, or nothing.
class TSimSlave : public TSimResponder
{
public:
    enum TException : quint8 {
        exIllegalFunction = 1,
        exIllegalAddress = 2,
        exIllegalValue = 3,
        exDeviceFailure = 4
    };

    TSimSlave(TSimRegisters &regs, std::mt19937 &rng, TSimFaults faults = {});

    // frame: address, function, body, CRC (low byte first). An empty result
    // means no answer: another slave's address, broadcast, a bad CRC, a
    // malformed frame or a dropped answer.
    QByteArray HandleRequest(const QByteArray &frame) override;

    // The address answered besides the current one: the old address after an
    // address change, until the next restart.
    std::optional<quint8> OldAddress() const { return FOldAddress; }
    bool Serves(quint8 address) const;

    // Human-readable lines ("write 4171 = C0A8 0114", "coil 2 = on",
    // "command 1 (restart)") and a call after every change of contents.
    std::function<void(const QString &)> OnLog;
    std::function<void()> OnChanged;

    // Registers, coils and inputs plus the device commands received so far.
    QJsonObject StateJson() const;

    static QString CommandName(quint16 value);

private:
    QByteArray Execute(const QByteArray &frame, bool broadcast, bool &changed);
    QByteArray ReadBits(const QByteArray &f, bool coils);
    QByteArray ReadRegisters(const QByteArray &f);
    QByteArray WriteCoil(const QByteArray &f, bool &changed);
    QByteArray WriteRegisters(quint8 fc, int start, const QList<quint16> &values,
                              const QByteArray &echo, bool &changed);
    void RunCommand(quint16 value);
    void NoteAddress(quint8 before);
    void Log(const QString &line);
    bool Chance(double p);

    TSimRegisters &FRegs;
    std::mt19937 &FRng;
    TSimFaults FFaults;
    std::optional<quint8> FOldAddress;
    QList<int> FCommands;
};

// An exception answer: address, function | 80, code, CRC.
QByteArray SimExceptionFrame(quint8 address, quint8 function, quint8 code);
