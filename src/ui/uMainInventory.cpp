// The main window's entry to the fleet inventory: its toolbar button, and
// the inventory window wired to the window's port, line settings and search.

#include "uMain.h"

#include "uAppValues.h"
#include "uCommCtrl.h"
#include "uConnectionController.h"
#include "uInventoryText.h"
#include "uInventoryWindow.h"
#include "uNetSearch.h"
#include "uUdpTrx.h"

#include "uToolbarCaptions.h"
#include "uToolbarIcon.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

namespace {

// The bar has no room for one more caption at the narrow width (log hidden):
// there the button shows its icon alone, its caption as the tool tip.
class TNarrowBarIcon : public QObject
{
public:
    TNarrowBarIcon(QToolBar *bar, QToolButton *button, int wideFrom)
        : QObject(button), FBar(bar), FButton(button), FWideFrom(wideFrom)
    {
        bar->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == FBar && event->type() == QEvent::Resize) {
            const auto style =
                FBar->width() >= FWideFrom ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly;
            if (FButton->toolButtonStyle() != style) {
                FButton->setToolButtonStyle(style);
                // The other captions fit around the new width.
                if (auto *fit = FBar->findChild<TToolbarCaptions *>())
                    fit->Refit();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QToolBar *FBar;
    QToolButton *FButton;
    int FWideFrom;
};

} // namespace

void TFrmMain::BuildInventoryButton(QToolBar *bar)
{
    auto *action = new QAction(this);
    action->setObjectName(QStringLiteral("ActionInventory"));
    action->setIcon(ToolbarIcon(TToolbarGlyph::Inventory));
    connect(action, &QAction::triggered, this, [this] { RunGuarded([this] { ShowInventory(); }); });

    // A large button as its neighbours where the bar has room for it.
    auto *b = new QToolButton(bar);
    b->setObjectName(QStringLiteral("dxBarLargeButtonInventory"));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setIconSize(QSize(32, 32));
    b->setAutoRaise(true);
    b->setDefaultAction(action);
    bar->addWidget(b);
    new TNarrowBarIcon(bar, b, (cLeftPanelWidth + cDesignWidth) / 2);

    auto retranslate = [this, action] {
        const int locale = FLocalizer ? FLocalizer->ActiveLocale() : 0;
        action->setText(invtext::Inventory.in(locale));
        if (FInventory)
            FInventory->Retranslate(locale);
    };
    retranslate();
    if (FLocalizer)
        connect(FLocalizer, &TLocalizer::TranslationChanged, this, retranslate);
}

TInventoryWindow *TFrmMain::ShowInventory()
{
    if (!FInventory) {
        FInventory = new TInventoryWindow(this);
        TInventoryWindow *w = FInventory;
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        w->setBusyPort(
            [this] { return MyComm()->OpenStatus() ? MyComm()->PortName() : QString(); });
        w->setJobTemplate([this] {
            TInventoryJob job;
            bool ok = false;
            const uint baud = FConnection->BaudText().toUInt(&ok);
            job.baud = ok && baud >= 300 ? baud : 9600;
            job.type = FValues.SelectType;
            job.word = FNetSearch->SearchWord();
            job.searchPort = SearchPortFromText(FNetSearch->SearchPortText());
            job.tcpPort = FValues.NETPort;
            return job;
        });
        // The window's own search socket holds the search port; it binds it
        // again on its next search.
        w->Scan().setBeforeSearch([this] { FNetSearch->UdpTrx()->SetIsActive(false); });
        w->Retranslate(FLocalizer ? FLocalizer->ActiveLocale() : 0);
    }
    FInventory->show();
    FInventory->raise();
    FInventory->activateWindow();
    return FInventory;
}
