/*
 * Switches the program between serial and network operation and looks after the serial port behind
 * the first of these. Triggered actions pass through the guard to their handlers, which change
 * UseUart, the port and the engine's queue, then adjust the toolbar and emit a signal. PlaceOnBar
 * must come first because it creates the combos, then Restore, then Attach, which fills the lists
 * and creates the serial channel and port watcher. The mode, open and close handlers use the
 * engine and channel without a null test, so they belong between Attach and Detach.
 */
#include "uConnectionController.h"

#include "uAppValues.h"
#include "uCommCtrl.h"
#include "uEngineContext.h"
#include "uModbusEngine.h"
#include "uNamedControls.h"
#include "uPortComboBox.h"
#include "uPortWatcher.h"
#include "uPropStore.h"
#include "uRichEditCtrl.h"
#include "uToolbarIcon.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

TConnectionController::TConnectionController(TAppValues &values, QWidget *window,
                                             TGuardedCall guard)
    : QObject(window), FValues(values), FWindow(window), FGuard(std::move(guard))
{
    ActionUseTcp = NewAction(this, "ActionUseTcp", "通过网络操作");
    ActionUseUart = NewAction(this, "ActionUseUart", "通过串口操作");
    ActionUseTcp->setCheckable(true);
    ActionUseUart->setCheckable(true);
    auto *mode = new QActionGroup(this);
    mode->setExclusive(true);
    mode->addAction(ActionUseTcp);
    mode->addAction(ActionUseUart);
    // Serial is the starting mode on the buttons; Attach sets UseUart to match.
    ActionUseUart->setChecked(true);
    ActionUseTcp->setIcon(ToolbarIcon(TToolbarGlyph::Network));
    ActionUseUart->setIcon(ToolbarIcon(TToolbarGlyph::Serial));

    ActionUartOpen = NewAction(this, "ActionUartOpen", "打开串口");
    ActionUartClose = NewAction(this, "ActionUartClose", "关闭串口");
    ActionUartOpen->setIcon(ToolbarIcon(TToolbarGlyph::PortOpen));
    ActionUartClose->setIcon(ToolbarIcon(TToolbarGlyph::PortClose));

    // The handlers hang on triggered, which setChecked does not emit. They can therefore set the
    // check mark themselves without being run a second time.
    auto wire = [this](QAction *a, void (TConnectionController::*h)()) {
        connect(a, &QAction::triggered, this, [this, h] { FGuard([this, h] { (this->*h)(); }); });
    };
    wire(ActionUseTcp, &TConnectionController::ActionUseTcpExecute);
    wire(ActionUseUart, &TConnectionController::ActionUseUartExecute);
    wire(ActionUartOpen, &TConnectionController::ActionUartOpenExecute);
    wire(ActionUartClose, &TConnectionController::ActionUartCloseExecute);
}

TConnectionController::~TConnectionController() = default;

void TConnectionController::PlaceOnBar(QToolBar *bar)
{
    LargeButton(bar, "dxBarLargeButtonUseUdp", QIcon())->setDefaultAction(ActionUseTcp);
    LargeButton(bar, "dxBarLargeButtonUseUart", QIcon())->setDefaultAction(ActionUseUart);

    // Serial settings drop-down of the open/close button.
    dxBarPopupMenuUartParam = new QMenu(FWindow);
    dxBarPopupMenuUartParam->setObjectName(QStringLiteral("dxBarPopupMenuUartParam"));
    MenuSeparator(dxBarPopupMenuUartParam, "dxBarSeparatorSetUartParam", "设置串口参数");
    dxBarComboCommName =
        MenuItem(dxBarPopupMenuUartParam, "dxBarComboCommName", "串口号", new TPortComboBox);
    dxBarComboBaud = MenuItem(dxBarPopupMenuUartParam, "dxBarComboBaud", "波特率", new QComboBox);
    // Editable, so a rate missing from the list can be typed. The text is turned into a number
    // where it is used, not here.
    dxBarComboBaud->setEditable(true);
    dxBarComboBaud->addItems({"300", "600", "1200", "2400", "4800", "9600", "14400", "19200",
                              "38400", "43000", "56000", "57600", "115200", "230400"});
    dxBarComboBaud->setCurrentText(QStringLiteral("9600"));
    dxBarComboParity =
        MenuItem(dxBarPopupMenuUartParam, "dxBarComboParity", "校验位", new QComboBox);
    dxBarComboByteSize =
        MenuItem(dxBarPopupMenuUartParam, "dxBarComboByteSize", "数据位", new QComboBox);
    dxBarComboStopBits =
        MenuItem(dxBarPopupMenuUartParam, "dxBarComboStopBits", "停止位", new QComboBox);
    dxBarComboFC = MenuItem(dxBarPopupMenuUartParam, "dxBarComboFC", "流   控", new QComboBox);
    dxBarComboFC->addItems({"NFC", "FC"});
    dxBarComboFC->setCurrentText(QStringLiteral("NFC"));
    // Listed but never shown; its text is still stored.
    dxBarPopupMenuUartParam->findChild<QWidgetAction *>(QStringLiteral("dxBarComboFCItem"))
        ->setVisible(false);

    dxBarLargeButtonUartSwitch = LargeButton(bar, "dxBarLargeButtonUartSwitch", QIcon());
    // The main part of the button runs its current action, open or close, while the arrow beside
    // it drops down the settings.
    dxBarLargeButtonUartSwitch->setPopupMode(QToolButton::MenuButtonPopup);
    dxBarLargeButtonUartSwitch->setMenu(dxBarPopupMenuUartParam);
    dxBarLargeButtonUartSwitch->setMinimumWidth(96);
    SetUartSwitchAction(false);
    FSerialOnly << dxBarLargeButtonUartSwitch;
}

void TConnectionController::AddSerialOnlyItem(QWidget *item)
{
    FSerialOnly << item;
}

// Needs the combos from PlaceOnBar. A new line setting has to be added here and in Capture, or it
// is lost between runs.
void TConnectionController::Restore(const TPropValues &p)
{
    dxBarComboBaud->setCurrentText(p.BaudText);
    dxBarComboByteSize->setCurrentText(p.ByteSizeText);
    dxBarComboCommName->setCurrentText(p.CommNameText);
    dxBarComboFC->setCurrentText(p.FCText);
    dxBarComboParity->setCurrentText(p.ParityText);
    dxBarComboStopBits->setCurrentText(p.StopBitsText);
    // The combos of the three line settings are filled from these texts by
    // Attach; until then they hold only the text.
    dxBarComboParity->setProperty("storedText", p.ParityText);
    dxBarComboByteSize->setProperty("storedText", p.ByteSizeText);
    dxBarComboStopBits->setProperty("storedText", p.StopBitsText);
}

// Takes the texts as they stand in the controls, so a typed baud rate is stored without being
// checked as a number.
void TConnectionController::Capture(TPropValues &p) const
{
    p.BaudText = dxBarComboBaud->currentText();
    p.ByteSizeText = dxBarComboByteSize->currentText();
    p.CommNameText = dxBarComboCommName->currentText();
    p.FCText = dxBarComboFC->currentText();
    p.ParityText = dxBarComboParity->currentText();
    p.StopBitsText = dxBarComboStopBits->currentText();
}

void TConnectionController::Attach(TEngineContext &context, TLogSink *logView)
{
    TModbusEngine &engine = context.Engine();
    FEngine = &engine;
    // modeChanged is not emitted here; code that needs the starting mode must read UseUart.
    FValues.UseUart = 1;
    ActionUseUart->setEnabled(true);

    // Line settings: the restored text picks the setting, the list is refilled.
    struct TFill
    {
        QComboBox *box;
        int (*fromName)(const QString &);
        int (*fill)(QStringList &, int);
    };
    const TFill fills[] = {{dxBarComboParity, ParityFromName, FillParityList},
                           {dxBarComboByteSize, ByteSizeFromName, FillByteSizeList},
                           {dxBarComboStopBits, StopBitsFromName, FillStopBitsList}};
    for (const TFill &f : fills) {
        QStringList items;
        // Two steps: the stored text becomes a setting number, then the fill function builds the
        // list and returns the row to select. An unknown text gives a negative number, which the
        // fill function receives unchanged.
        const int index = f.fill(items, f.fromName(f.box->property("storedText").toString()));
        f.box->clear();
        f.box->addItems(items);
        f.box->setCurrentIndex(index);
    }

    // A child of this object, yet Detach can delete it early: a deleted QObject removes itself
    // from its parent, so it is not freed again.
    FComm = new TCommCtrl(FValues, this);
    FComm->CreatLogCtrl(logView);
    // Before the controller's own handler of a lost port: the engine ends
    // what was queued first.
    context.AttachSerial(*FComm);
    // Set once by hand, since the connection below reports later changes alone. While a rate is
    // typed, the engine gets the steps too: 9600 entered into an empty box arrives as 9, 96, 960
    // and 9600, and text that is no number arrives as 0. ActionUartOpenExecute sets the rate again
    // before the port opens.
    engine.setBaudRate(dxBarComboBaud->currentText().toInt());
    connect(dxBarComboBaud, &QComboBox::currentTextChanged, this,
            [this](const QString &t) { FEngine->setBaudRate(t.toInt()); });

    FPortWatcher = new TPortWatcher(this);
    // The field is declared as a plain QComboBox, but PlaceOnBar supplies a TPortComboBox. This
    // unchecked cast and the ones further down depend on that.
    auto *box = static_cast<TPortComboBox *>(dxBarComboCommName);
    // A drop-down lists afresh (and reports what changed, like a poll).
    box->setPortLister([this] { return FPortWatcher->Rescan(); });
    connect(FComm, &TCommCtrl::OnPortLost, this, [this] { SerialPortLost(); });
    connect(FPortWatcher, &TPortWatcher::portsChanged, this, &TConnectionController::PortsChanged);
    // Started after both connections and after FComm exists, so a change reported from here on
    // finds PortsChanged ready. The box is then filled from the watcher's current list.
    FPortWatcher->Start();
    box->SetPorts(FPortWatcher->Ports());
}

void TConnectionController::Detach()
{
    // The pointer is cleared because the port watcher lives on: PortsChanged tests FComm for null
    // and then skips its messages. The engine must still exist at this point.
    delete FComm;
    FComm = nullptr;
}

QString TConnectionController::PortName() const
{
    return dxBarComboCommName->currentText();
}

QString TConnectionController::BaudText() const
{
    return dxBarComboBaud->currentText();
}

void TConnectionController::SetUartSwitchAction(bool open)
{
    // The button offers the next step: close while the port is open, open otherwise. The menu is
    // taken before the action changes and put back afterwards, so the settings drop-down stays
    // with either action.
    QMenu *menu = dxBarLargeButtonUartSwitch->menu();
    SetButtonAction(dxBarLargeButtonUartSwitch, open ? ActionUartClose : ActionUartOpen);
    dxBarLargeButtonUartSwitch->setMenu(menu);
}

void TConnectionController::ShowSerialOnlyItems(bool visible)
{
    // An item whose parent is not a toolbar has no action to hide, so just its own visibility
    // changes.
    for (QWidget *item : FSerialOnly) {
        // A toolbar lays its items out by their actions: hiding only the
        // widget lasts until the next layout.
        if (auto *bar = qobject_cast<QToolBar *>(item->parentWidget())) {
            for (QAction *a : bar->actions()) {
                if (bar->widgetForAction(a) == item)
                    a->setVisible(visible);
            }
        }
        // At once, not only at the bar's next layout.
        item->setVisible(visible);
    }
}

void TConnectionController::ActionUseTcpExecute()
{
    FValues.UseUart = 0;
    // An open port is closed through the same handler as a click on the switch. The calls below
    // repeat part of that work because they must also happen when the port was already closed.
    if (FComm->OpenStatus())
        ActionUartCloseExecute();
    SetUartSwitchAction(false);
    ShowSerialOnlyItems(false);
    // Requests queued for the serial side must not go out over the network, and auto-refresh would
    // queue new ones.
    FEngine->EmptyQueue();
    FEngine->StopAutoRefresh();
    ActionUseTcp->setChecked(true);
    emit modeChanged(true);
}

void TConnectionController::ActionUseUartExecute()
{
    // Does not open the port; that stays a separate click. Run while serial mode is already on, it
    // leaves an open port open but still empties the queue and stops auto-refresh.
    FValues.UseUart = 1;
    ShowSerialOnlyItems(true);
    FEngine->EmptyQueue();
    FEngine->StopAutoRefresh();
    ActionUseUart->setChecked(true);
    emit modeChanged(false);
}

void TConnectionController::ActionUartOpenExecute()
{
    bool ok = false;
    // Spaces around the number are accepted. Text that is not a number, including an empty box,
    // falls back to 115200; the box itself keeps what was typed.
    int baud = dxBarComboBaud->currentText().trimmed().toInt(&ok);
    if (!ok)
        baud = 115200;
    const int parity = ParityFromName(dxBarComboParity->currentText());
    const int byteSize = ByteSizeFromName(dxBarComboByteSize->currentText());
    const int stopBits = StopBitsFromName(dxBarComboStopBits->currentText());
    FEngine->setBaudRate(baud);
    // A negative rate is raised to 0 first, as the unsigned conversion would turn -1 into
    // 4294967295. Unknown names of the other settings fall back to ptNone, _8 and _1.
    FComm->Open(dxBarComboCommName->currentText(), quint32(qMax(0, baud)),
                parity < 0 ? ptNone : TParity(parity), byteSize < 0 ? _8 : TByteSize(byteSize),
                stopBits < 0 ? _1 : TStopBits(stopBits));
    // Success is read from the channel's state, not from a return value. After a failure the
    // switch still offers to open and serialOpened is not emitted, so another click tries again.
    if (!FComm->OpenStatus())
        return;
    SetUartSwitchAction(true);
    emit serialOpened();
}

void TConnectionController::ActionUartCloseExecute()
{
    // The port is closed before the queue is emptied.
    FComm->Close();
    SetUartSwitchAction(false);
    dxBarPopupMenuUartParam->hide();
    FEngine->EmptyQueue();
}

void TConnectionController::dxBarComboCommNameDropDown()
{
    static_cast<TPortComboBox *>(dxBarComboCommName)->Refill();
}

void TConnectionController::SerialPortLost()
{
    // The channel has closed the port and logged why; one click on the
    // switch opens it again.
    FLostPort = FComm->PortName();
    // Unlike ActionUartCloseExecute, this does not empty the queue: Attach registers the engine's
    // handler first, and that has already ended the queued work.
    SetUartSwitchAction(false);
    dxBarPopupMenuUartParam->hide();
}

void TConnectionController::PortsChanged(const QStringList &added, const QStringList &removed)
{
    // The list is updated before the tests below, so they hold back the log message and not the
    // new ports.
    static_cast<TPortComboBox *>(dxBarComboCommName)->SetPorts(FPortWatcher->Ports());
    const QString chosen = dxBarComboCommName->currentText();
    // The chosen name alone matters for the log. Say COM3 is lost while open: FLostPort becomes
    // COM3, and its removal from the list passes silently. When COM3 is listed again the name is
    // cleared, so a later removal with the port closed is logged as gone.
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
