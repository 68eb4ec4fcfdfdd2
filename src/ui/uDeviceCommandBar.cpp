/*
 * Builds two rows of command buttons and turns each click into a call on the engine. A click hands
 * its handler to FGuard, the wrapper given to the constructor, and the handler then works through
 * FEngine. That pointer is null until Attach is called, so Attach must come before any command
 * that reaches the engine.
 */
#include "uDeviceCommandBar.h"

#include "uConfirmText.h"
#include "uLanguageRes.h"
#include "uModbusEngine.h"
#include "uNamedControls.h"

#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TDeviceCommandBar::TDeviceCommandBar(QWidget *parent, TGuardedCall guard)
    : QWidget(parent), FGuard(std::move(guard))
{
    setObjectName(QStringLiteral("RzToolbar2"));
    // Commands above; the clock and what the window adds below, so that long
    // captions show in full.
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(3);
    auto *upper = new QHBoxLayout;
    FLowerRow = new QHBoxLayout;
    upper->setSpacing(4);
    FLowerRow->setSpacing(4);
    rows->addLayout(upper);
    rows->addLayout(FLowerRow);
    struct TCmd
    {
        const char *name;
        const char *caption;
        void (TDeviceCommandBar::*handler)();
        QHBoxLayout *row;
    };
    const TCmd cmds[] = {
        {"cxButtonReset", "恢复出厂", &TDeviceCommandBar::cxButtonResetClick, upper},
        {"cxButtonRestart", "重   启", &TDeviceCommandBar::cxButtonRestartClick, upper},
        {"cxButtonSet", "设为默认", &TDeviceCommandBar::cxButtonSetClick, upper},
        {"cxButtonRestore", "恢复默认设置", &TDeviceCommandBar::cxButtonRestoreClick, upper},
        {"cxButtonModbus", "修改modbus地址", &TDeviceCommandBar::cxButtonModbusClick, upper},
        {"cxButtonTiming", "校   时", &TDeviceCommandBar::cxButtonTimingClick, FLowerRow},
    };
    for (const TCmd &c : cmds) {
        QPushButton *btn = Button(this, c.name, c.caption);
        // Copied because the table is local to the constructor and gone by the time of a click;
        // the lambda keeps the member pointer by value.
        auto h = c.handler;
        connect(btn, &QPushButton::clicked, this,
                [this, h] { FGuard([this, h] { (this->*h)(); }); });
        c.row->addWidget(btn);
    }
    upper->addStretch(1);
    // Wired like the others but hidden from the start. The lookup result is used unchecked, so
    // this name must match the one in the table.
    findChild<QPushButton *>(QStringLiteral("cxButtonModbus"))->setVisible(false);
    QLabel *clock = Label(this, "cxLabelDateTime", "0");
    // Room for a whole date and time, so the row does not shift when it
    // arrives.
    clock->setMinimumWidth(
        clock->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 8);
    FLowerRow->addWidget(clock);
    FLowerRow->addStretch(1);
}

void TDeviceCommandBar::Attach(TModbusEngine &engine)
{
    FEngine = &engine;
}

void TDeviceCommandBar::AddToLowerRow(QWidget *item)
{
    item->setParent(this);
    // Lands after the stretch the constructor put at the end of the row, so added items sit at the
    // right edge.
    FLowerRow->addWidget(item);
}

void TDeviceCommandBar::cxButtonResetClick()
{
    // The controller loses every setting: asked first, unlike the other commands.
    if (!AskToConfirm(window(), GetResStr(resCptcxButtonReset),
                      confirmtext::FactoryReset.in(CatalogueLocale())))
        return;
    FEngine->RunCommand(dcFactoryReset);
}

void TDeviceCommandBar::cxButtonRestartClick()
{
    FEngine->RunCommand(dcRestart);
}

void TDeviceCommandBar::cxButtonSetClick()
{
    FEngine->RunCommand(dcSetAsDefault);
}

void TDeviceCommandBar::cxButtonRestoreClick()
{
    FEngine->RunCommand(dcRestoreDefaults);
}

void TDeviceCommandBar::cxButtonModbusClick()
{
    // The engine gets a callback, not a text. It returns false when the user cancels; OK on an
    // empty box returns true with an empty text, so true alone does not mean that an address was
    // typed.
    FEngine->ChangeAddress([this](QString &text) {
        if (FAskNewAddress)
            return FAskNewAddress(text);
        bool ok = false;
        text = QInputDialog::getText(window(), QStringLiteral("修改modbus地址并重启设备"),
                                     QStringLiteral("新地址为:"), QLineEdit::Normal, QString(),
                                     &ok);
        return ok;
    });
}

void TDeviceCommandBar::cxButtonTimingClick()
{
    FEngine->SyncClock();
}
