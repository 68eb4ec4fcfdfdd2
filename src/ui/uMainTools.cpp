// Places the trend, data-log and log tools in the main window.

#include "uMain.h"

#include "uLogFindBar.h"
#include "uWorkbenchTools.h"

#include <QBoxLayout>
#include <QGroupBox>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

void TFrmMain::BuildWorkbenchTools()
{
    TWorkbenchTools::TParts parts;
    parts.engine = FEngine;
    parts.view = FView;
    parts.map = FMap.get();
    parts.log = FLogCtrl;
    parts.logView = FLogView;
    parts.localizer = FLocalizer;
    parts.window = this;
    FTools = new TWorkbenchTools(parts, this);

    auto addButton = [this](QAction *action, const char *name, QStyle::StandardPixmap icon) {
        auto *b = new QToolButton(FMainBar);
        b->setObjectName(QLatin1String(name));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setIconSize(QSize(32, 32));
        b->setAutoRaise(true);
        action->setIcon(style()->standardIcon(icon));
        b->setDefaultAction(action);
        FMainBar->addWidget(b);
    };
    addButton(FTools->TrendAction(), "dxBarLargeButtonTrend", QStyle::SP_FileDialogContentsView);
    addButton(FTools->RecordAction(), "dxBarLargeButtonRecord", QStyle::SP_DialogSaveButton);

    if (auto *box = qobject_cast<QBoxLayout *>(cxGroupBoxLog->layout())) {
        FTools->FindBar()->setParent(cxGroupBoxLog);
        box->insertWidget(0, FTools->FindBar());
    }
}
