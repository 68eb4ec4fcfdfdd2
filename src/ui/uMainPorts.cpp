// The serial port list following ports that come and go, and the window's
// side of a port lost while open.

#include "uMain.h"

#include "uCommCtrl.h"
#include "uModbusEngine.h"
#include "uPortComboBox.h"
#include "uPortWatcher.h"
#include "uRichEditCtrl.h"

#include <QMenu>
#include <QToolButton>

void TFrmMain::WirePorts()
{
    FPortWatcher = new TPortWatcher(this);
    auto *box = static_cast<TPortComboBox *>(dxBarComboCommName);
    // A drop-down lists afresh (and reports what changed, like a poll).
    box->setPortLister([this] { return FPortWatcher->Rescan(); });
    connect(FComm, &TCommCtrl::OnPortLost, FEngine, &TModbusEngine::ChannelLost);
    connect(FComm, &TCommCtrl::OnPortLost, this, [this] { SerialPortLost(); });
    connect(FPortWatcher, &TPortWatcher::portsChanged, this, &TFrmMain::PortsChanged);
    FPortWatcher->Start();
    box->SetPorts(FPortWatcher->Ports());
}

void TFrmMain::dxBarComboCommNameDropDown()
{
    static_cast<TPortComboBox *>(dxBarComboCommName)->Refill();
}

void TFrmMain::SerialPortLost()
{
    // The channel has closed the port and logged why; one click on the
    // switch opens it again.
    FLostPort = FComm->PortName();
    SetUartSwitchAction(false);
    dxBarPopupMenuUartParam->hide();
}

void TFrmMain::PortsChanged(const QStringList &added, const QStringList &removed)
{
    static_cast<TPortComboBox *>(dxBarComboCommName)->SetPorts(FPortWatcher->Ports());
    const QString chosen = dxBarComboCommName->currentText();
    if (chosen.isEmpty() || !FComm || FComm->OpenStatus())
        return; // an open port that fails reports its own loss
    TRichEditCtrl *log = FComm->LogCtrl();
    if (!log)
        return;
    // Not reopened by itself: the port that comes back under this name may
    // be another adapter, or not ready for use yet.
    if (added.contains(chosen)) {
        FLostPort.clear();
        log->AddOk(QStringLiteral("Serial port ") + chosen +
                   QStringLiteral(" is present again; open it to use it"));
    } else if (removed.contains(chosen) && FLostPort != chosen) {
        log->AddWarn(QStringLiteral("Serial port ") + chosen + QStringLiteral(" is gone"));
    }
}
