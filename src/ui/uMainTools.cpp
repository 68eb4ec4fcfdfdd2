// Places the trend, data-log and log tools in the main window.

#include "uMain.h"

#include "uIoPage.h"
#include "uLogFindBar.h"
#include "uLogPanel.h"
#include "uWorkbenchTools.h"

#include <QStyle>
#include <QToolButton>

void TFrmMain::BuildWorkbenchTools()
{
    TWorkbenchTools::TParts parts;
    parts.engine = Engine();
    parts.view = View();
    parts.map = RegisterMap();
    parts.log = LogCtrl();
    parts.logView = FLogPanel->View();
    parts.localizer = FLocalizer;
    parts.window = this;
    FTools = new TWorkbenchTools(parts, this);
    BuildProfileActions();

    // Beside the auto-refresh switch (both work on what auto refresh reads),
    // as icons with their caption as tool tip: the bar has no room for text.
    auto addButton = [this](QAction *action, const char *name, QStyle::StandardPixmap icon) {
        auto *b = new QToolButton;
        b->setObjectName(QLatin1String(name));
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        b->setIconSize(QSize(20, 20));
        b->setAutoRaise(true);
        action->setIcon(style()->standardIcon(icon));
        b->setDefaultAction(action);
        FIoPage->addRefreshTool(b);
    };
    addButton(FTools->TrendAction(), "cxButtonTrend", QStyle::SP_FileDialogContentsView);
    addButton(FTools->RecordAction(), "cxButtonRecord", QStyle::SP_DialogSaveButton);

    FLogPanel->AddAbove(FTools->FindBar());
}
