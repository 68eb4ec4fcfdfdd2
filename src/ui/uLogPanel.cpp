/*
 * Builds the log area and switches it between shown and hidden. The toggle button carries
 * whichever action applies next, and each execute method changes the visibility, swaps the
 * button's action and then emits areaToggled with the width, so that the receiver can adjust its
 * own size.
 */
#include "uLogPanel.h"

#include "uLogView.h"
#include "uLogWording.h"
#include "uNamedControls.h"

#include <QAction>
#include <QGroupBox>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

TLogPanel::TLogPanel(QWidget *window, TGuardedCall guard)
    : QObject(window), FGuard(std::move(guard))
{
    // The caption tells what a press does, not the name: ActionShowLog hides the area and
    // ActionHideLog shows it.
    ActionShowLog = NewAction(window, "ActionShowLog", "隐藏Log");
    ActionHideLog = NewAction(window, "ActionHideLog", "显示Log");
    // The guard receives the call as a function, so a triggered action runs under it; calling the
    // execute method directly bypasses it.
    connect(ActionShowLog, &QAction::triggered, this,
            [this] { FGuard([this] { ActionShowLogExecute(); }); });
    connect(ActionHideLog, &QAction::triggered, this,
            [this] { FGuard([this] { ActionHideLogExecute(); }); });

    cxGroupBoxLog = new QGroupBox(QStringLiteral("LOG"), window);
    cxGroupBoxLog->setObjectName(QStringLiteral("cxGroupBoxLog"));
    FLayout = new QVBoxLayout(cxGroupBoxLog);
    FLayout->setContentsMargins(3, 3, 3, 3);
    FLayout->setSpacing(3);

    FLogView = new TLogView(cxGroupBoxLog);
    FLogView->setWording(WordLogLine);
    FLogView->setObjectName(QStringLiteral("cxRichEditLog"));
    FLayout->addWidget(FLogView, 1);

    cxProgressBar1 = new QProgressBar(cxGroupBoxLog);
    cxProgressBar1->setObjectName(QStringLiteral("cxProgressBar1"));
    cxProgressBar1->setVisible(false);
    FLayout->addWidget(cxProgressBar1);

    cxButtonlog = new QToolButton(window);
    cxButtonlog->setObjectName(QStringLiteral("cxButtonlog"));
    cxButtonlog->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The area starts out shown, so the button begins with the action that hides it.
    SetButtonAction(cxButtonlog, ActionShowLog);
}

// Inserts at index 0, so the widget added last stands topmost.
void TLogPanel::AddAbove(QWidget *widget)
{
    widget->setParent(cxGroupBoxLog);
    FLayout->insertWidget(0, widget);
}

void TLogPanel::AddBelow(QWidget *widget)
{
    FLayout->addWidget(widget);
}

int TLogPanel::Width() const
{
    // setFixedWidth() sets the minimum width too, so this returns the width that was set, even
    // while the area is hidden or not yet laid out.
    return cxGroupBoxLog->minimumWidth();
}

void TLogPanel::setWidth(int width)
{
    cxGroupBoxLog->setFixedWidth(width);
}

void TLogPanel::ActionShowLogExecute()
{
    // Remembered so that showing the area again reports the same width as hiding it did.
    FALogWidth = cxGroupBoxLog->minimumWidth();
    cxGroupBoxLog->setVisible(false);
    SetButtonAction(cxButtonlog, ActionHideLog);
    Q_EMIT areaToggled(false, FALogWidth);
}

void TLogPanel::ActionHideLogExecute()
{
    cxGroupBoxLog->setVisible(true);
    SetButtonAction(cxButtonlog, ActionShowLog);
    Q_EMIT areaToggled(true, FALogWidth);
}
