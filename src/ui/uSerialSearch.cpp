/*
 * Lets the user set the serial device address by typing it or picking it from the scan results,
 * and writes it to FValues.Device. The signals of the controls reach their handlers through
 * FGuard, while the device view's signals switch the scan button between start and stop and swap
 * the edit with the list box. Attach has to come before a scan, serial mode or a key typed into
 * the list box, because the engine, view and log pointers are null until then.
 */
#include "uSerialSearch.h"

#include "uAppValues.h"
#include "uDeviceChoosers.h"
#include "uDeviceView.h"
#include "uModbusEngine.h"
#include "uNamedControls.h"
#include "uRichEditCtrl.h"

#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>

namespace {

// True only if the whole text is an integer that fits an int; on failure value becomes 0, so "12a"
// gives false and 0.
bool WholeNumber(const QString &text, int &value)
{
    bool ok = false;
    value = text.toInt(&ok);
    return ok;
}

} // namespace

TSerialSearch::TSerialSearch(TAppValues &values, QWidget *window, TGuardedCall guard)
    : QObject(window), FValues(values), FGuard(std::move(guard))
{
    ActionUartSearch = NewAction(this, "ActionUartSearch", "搜索");
    ActionUartStop = NewAction(this, "ActionUartStop", "停止");
    connect(ActionUartSearch, &QAction::triggered, this,
            [this] { FGuard([this] { ActionUartSearchExecute(); }); });
    connect(ActionUartStop, &QAction::triggered, this,
            [this] { FGuard([this] { ActionUartStopExecute(); }); });

    // Made without a parent: placed in the window's layout, they take their
    // place in the tab order there.
    cxTextEditUart = new QLineEdit;
    cxTextEditUart->setObjectName(QStringLiteral("cxTextEditUart"));
    cxTextEditUart->setFixedWidth(110);
    connect(cxTextEditUart, &QLineEdit::textChanged, this,
            [this] { FGuard([this] { cxTextEditUartPropertiesChange(); }); });

    cxLookupUartSearch = new QComboBox;
    cxLookupUartSearch->setObjectName(QStringLiteral("cxLookupUartSearch"));
    cxLookupUartSearch->setEditable(true);
    cxLookupUartSearch->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    cxLookupUartSearch->setMinimumWidth(110);
    // In an editable combo box the keys go to its inner line edit, so the filter has to sit there
    // and not on the box.
    cxLookupUartSearch->lineEdit()->installEventFilter(this);
    connect(cxLookupUartSearch, &QComboBox::currentTextChanged, this,
            [this] { FGuard([this] { cxLookupUartSearchPropertiesChange(); }); });

    dxBarButtonUartSearch = new QToolButton;
    dxBarButtonUartSearch->setObjectName(QStringLiteral("dxBarButtonUartSearch"));
    dxBarButtonUartSearch->setToolButtonStyle(Qt::ToolButtonTextOnly);
    dxBarButtonUartSearch->setMinimumWidth(60);
    SetButtonAction(dxBarButtonUartSearch, ActionUartSearch);
}

// Call this once: a second call would connect both handlers again and make another
// TDeviceChoosers.
void TSerialSearch::Attach(TModbusEngine &engine, TDeviceView &view, TRichEditCtrl *serialLog)
{
    FEngine = &engine;
    FView = &view;
    FSerialLog = serialLog;
    dxBarButtonUartSearch->setVisible(true);
    cxTextEditUart->setVisible(true);
    cxLookupUartSearch->setVisible(false);

    connect(&view, &TDeviceView::uartSearchRunningChanged, this, [this](bool running) {
        // One button serves both purposes: it carries the stop action while a scan runs and the
        // search action otherwise.
        SetButtonAction(dxBarButtonUartSearch, running ? ActionUartStop : ActionUartSearch);
    });
    connect(&view, &TDeviceView::uartLookupShownChanged, this, [this](bool shown) {
        if (FValues.UseUart != 1)
            return;
        // The list box and the edit take turns, so exactly one of them is set to show.
        cxLookupUartSearch->setVisible(shown);
        cxTextEditUart->setVisible(!shown);
    });
    new TDeviceChoosers(view, cxLookupUartSearch, cxTextEditUart, this);
}

void TSerialSearch::ShowMode(bool serial)
{
    ActionUartSearch->setEnabled(serial);
    cxLookupUartSearch->setVisible(serial);
    dxBarButtonUartSearch->setVisible(serial);
    if (!serial) {
        cxTextEditUart->setVisible(false);
        return;
    }
    {
        // The text set here is the address already chosen. Without the blocker the change would
        // run cxLookupUartSearchPropertiesChange, which would write it back to the device.
        QSignalBlocker block(cxLookupUartSearch);
        cxLookupUartSearch->setEditText(QString::number(FValues.Device.DevId()));
    }
    emit deviceCountChanged(int(FView->serialDevices().size()));
}

void TSerialSearch::ShowChosenAddress()
{
    // Signals are not blocked here, so a changed text runs cxTextEditUartPropertiesChange, which
    // sets the device address from it again.
    cxTextEditUart->setText(QString::number(FValues.Device.DevId()));
}

void TSerialSearch::ChooseTypedAddress()
{
    if (FValues.Device.DevId() == 0 && !cxTextEditUart->text().isEmpty()) {
        int id = 0;
        if (WholeNumber(cxLookupUartSearch->currentText(), id))
            FValues.Device.SetDevId(id);
    }
}

void TSerialSearch::ActionUartSearchExecute()
{
    FEngine->StartScan();
}

void TSerialSearch::ActionUartStopExecute()
{
    FEngine->StopScan();
}

void TSerialSearch::cxLookupUartSearchPropertiesChange()
{
    int id = 0;
    // Text that is not a number leaves the address as it was, unlike in the typed edit, where it
    // resets the address to 0.
    if (WholeNumber(cxLookupUartSearch->currentText(), id))
        FValues.Device.SetDevId(id);
}

void TSerialSearch::cxLookupUartSearchKeyPress(QChar key)
{
    FView->setUartLookupShown(false);
    // Switched here too, because the handler in Attach does nothing when UseUart is not 1.
    cxTextEditUart->setVisible(true);
    cxLookupUartSearch->setVisible(false);
    emit deviceCountChanged(0);
    // isVisible() is also false while a parent is hidden, and then the focus is left alone.
    if (cxTextEditUart->isVisible())
        cxTextEditUart->setFocus();
    // A digit replaces the edit's text and the cursor goes behind it, so typing 1 and then 2 gives
    // 12. Any other printable key opens the edit but leaves its text as it was.
    if (key.isDigit()) {
        cxTextEditUart->setText(QString(key));
        cxTextEditUart->setCursorPosition(1);
    }
    FView->clearSerialDevices();
}

void TSerialSearch::cxTextEditUartPropertiesChange()
{
    // Text that is not a number (half typed, "12a") chooses no address, so
    // nothing is sent to it; only a number out of range is warned about.
    int id = 0;
    // " 12 " chooses 12; "12a" and an empty edit choose 0, which means no address and so raises no
    // warning below.
    FValues.Device.SetDevId(WholeNumber(cxTextEditUart->text().trimmed(), id) ? id : 0);
    if (FValues.Device.DevId() > 253 || FValues.Device.DevId() < 0)
        FSerialLog->AddWarn(QStringLiteral("输入的数字超出了范围（1-253）！"));
}

bool TSerialSearch::eventFilter(QObject *watched, QEvent *event)
{
    // A key typed into the list box starts typing an address instead.
    if (watched == cxLookupUartSearch->lineEdit() && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent *>(event)->text();
        // Keys such as the arrows, Backspace and Enter give no text or a control character, so
        // they still work in the list box.
        if (!text.isEmpty() && text.at(0).isPrint()) {
            FGuard([this, c = text.at(0)] { cxLookupUartSearchKeyPress(c); });
            // Consumed, so the character does not land in the list box's own text as well.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
