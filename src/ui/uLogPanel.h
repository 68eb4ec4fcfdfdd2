#pragma once

#include "uGuardedCall.h"

#include <QObject>

class QAction;
class QGroupBox;
class QProgressBar;
class QToolButton;
class QVBoxLayout;
class QWidget;
class TLogView;

// The log area beside the pages: the log view, the progress bar under it,
// what the window adds above and below, and the device bar's button that
// hides or shows the area with its two actions.
class TLogPanel : public QObject
{
    Q_OBJECT
public:
    // Widgets and actions are made as children of window; the window places
    // Area() and ToggleButton().
    TLogPanel(QWidget *window, TGuardedCall guard);

    QGroupBox *Area() const { return cxGroupBoxLog; }
    TLogView *View() const { return FLogView; }
    QProgressBar *ProgressBar() const { return cxProgressBar1; }
    QToolButton *ToggleButton() const { return cxButtonlog; }
    void AddAbove(QWidget *widget);
    void AddBelow(QWidget *widget);

    // The area's width (stored between runs).
    int Width() const;
    void setWidth(int width);
    // The width the area had when it was last hidden.
    int ALogWidth() const { return FALogWidth; }

    // "隐藏Log": hides the area.
    void ActionShowLogExecute();
    // "显示Log": shows it again.
    void ActionHideLogExecute();

Q_SIGNALS:
    // The area was hidden or shown; the window's width changes by width.
    void areaToggled(bool shown, int width);

private:
    TGuardedCall FGuard;
    int FALogWidth = 0;
    QGroupBox *cxGroupBoxLog = nullptr;
    QVBoxLayout *FLayout = nullptr;
    TLogView *FLogView = nullptr;
    QProgressBar *cxProgressBar1 = nullptr;
    QToolButton *cxButtonlog = nullptr;
    QAction *ActionShowLog = nullptr;
    QAction *ActionHideLog = nullptr;
};
