#pragma once

#include "uSimRegisters.h"
#include "uSimResponder.h"
#include "uSimSlave.h"

#include <QJsonObject>
#include <QList>

#include <functional>
#include <memory>
#include <random>
#include <vector>

// Several simulated controllers of one type on one RS-485 line, each with its
// own registers. Every controller hears every request; when two answer the
// same request (two controllers set to the same address) their answers
// collide on the line and the master receives a mix of both.
class TSimBus : public TSimResponder
{
public:
    // One controller per address, named IO-<address>. clash, when not 0, adds
    // a second controller at that address (named IO-<address>-B).
    TSimBus(int type, const QList<int> &addresses, int clash, std::mt19937 &rng,
            TSimFaults faults = {}, TSimRegisters::TNowMs nowMs = {});

    QByteArray HandleRequest(const QByteArray &frame) override;

    int Count() const { return int(FMembers.size()); }
    TSimRegisters &Registers(int i) { return *FMembers.at(size_t(i)).Regs; }

    // "[7] write 4171 = C0A8 0114": each controller's lines with its address.
    std::function<void(const QString &)> OnLog;
    std::function<void()> OnChanged;

    // {"devices": [the state of each controller, in bus order]}.
    QJsonObject StateJson() const;

    // What a master receives when two answers start one byte apart on the
    // line: each byte where they overlap is the AND of both (a driven 0 wins
    // on the pair). The CRC of the result never checks.
    static QByteArray Collide(const QByteArray &first, const QByteArray &second);

private:
    struct TMember
    {
        std::unique_ptr<TSimRegisters> Regs;
        std::unique_ptr<TSimSlave> Slave;
    };
    std::vector<TMember> FMembers;
};
