/*
 * Builds a set of register stores with a slave on top of each, and plays them as one shared line.
 * A request is passed to the slaves in order; a lone answer goes back untouched, while further
 * answers are folded into the first by Collide. The slaves share the caller's random generator,
 * and their log and change callbacks are forwarded to the bus's own, which are looked up at call
 * time and so may be set after construction.
 */
#include "uSimBus.h"

#include "uModbusRtu.h"

#include <QJsonArray>

TSimBus::TSimBus(int type, const QList<int> &addresses, int clash, std::mt19937 &rng,
                 TSimFaults faults, TSimRegisters::TNowMs nowMs)
{
    QList<int> all = addresses;
    // A clash needs two controllers at the address: addresses 1, 2 with clash 7 give 1, 2, 7 and
    // then a second 7 at the end.
    if (clash != 0 && !all.contains(clash))
        all.append(clash);
    auto add = [&](int address, const QString &name) {
        TMember m;
        m.Regs = std::make_unique<TSimRegisters>(type, quint8(address), name, nowMs);
        m.Slave = std::make_unique<TSimSlave>(*m.Regs, rng, faults);
        // The raw pointer stays valid when the member is moved into the vector, since the
        // registers live on the heap. The callbacks also hold this, so the bus must stay where it
        // was built.
        TSimRegisters *regs = m.Regs.get();
        m.Slave->OnLog = [this, regs](const QString &line) {
            if (OnLog)
                OnLog(QStringLiteral("[%1] ").arg(regs->Address()) + line);
        };
        m.Slave->OnChanged = [this] {
            if (OnChanged)
                OnChanged();
        };
        FMembers.push_back(std::move(m));
    };
    for (int a : all)
        add(a, QStringLiteral("IO-%1").arg(a));
    if (clash != 0)
        add(clash, QStringLiteral("IO-%1-B").arg(clash));
}

QByteArray TSimBus::Collide(const QByteArray &first, const QByteArray &second)
{
    // The second answer starts one byte late, hence the + 1. For 01 03 against 01 03 the mix is
    // 01, 03 & 01 = 01, 03, before the CRC check below.
    const int n = int(qMax(first.size(), second.size() + 1));
    QByteArray out(n, char(0xFF));
    for (int i = 0; i < n; ++i) {
        quint8 b = 0xFF;
        if (i < first.size())
            b &= quint8(first[i]);
        if (i >= 1 && i - 1 < second.size())
            b &= quint8(second[i - 1]);
        out[i] = char(b);
    }
    // Two answers that happen to mix into a valid frame would hide the fault
    // this bus exists to show.
    if (out.size() >= 3 && CRCCheck(out, int(out.size()) - 2) ==
                               (quint8(out[out.size() - 2]) | (quint8(out[out.size() - 1]) << 8)))
        out[out.size() - 1] = char(~quint8(out[out.size() - 1]));
    return out;
}

QByteArray TSimBus::HandleRequest(const QByteArray &frame)
{
    QByteArray answer;
    int answers = 0;
    for (TMember &m : FMembers) {
        const QByteArray a = m.Slave->HandleRequest(frame);
        if (a.isEmpty())
            continue;
        // A third answer is mixed into the result of the first two, again shifted by one byte.
        answer = answers == 0 ? a : Collide(answer, a);
        ++answers;
    }
    if (answers > 1 && OnLog)
        OnLog(QStringLiteral("collision: %1 answers to address %2")
                  .arg(answers)
                  .arg(frame.isEmpty() ? 0 : quint8(frame.at(0))));
    return answer;
}

QJsonObject TSimBus::StateJson() const
{
    QJsonArray devices;
    for (const TMember &m : FMembers)
        devices.append(m.Slave->StateJson());
    return QJsonObject{{QStringLiteral("devices"), devices}};
}
