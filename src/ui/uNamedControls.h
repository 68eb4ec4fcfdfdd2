#pragma once

// Controls of the main window made with their object names, the names the
// captions, the tests and the stored values find them by.

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QWidgetAction>

class QAction;
class QIcon;
class QObject;
class QPushButton;
class QToolBar;
class QToolButton;
class QWidget;

QAction *NewAction(QObject *owner, const char *name, const char *caption);
QToolButton *LargeButton(QToolBar *bar, const char *name, const QIcon &icon);
QAction *MenuSeparator(QMenu *menu, const char *name, const char *caption);
QPushButton *Button(QWidget *parent, const char *name, const char *caption);
QLabel *Label(QWidget *parent, const char *name, const char *caption);
// Puts the widget into a drop-down's tail with its own action: name+"Item".
QWidgetAction *MenuRow(QMenu *menu, const char *name, QWidget *holder);

// A bar item of a drop-down menu: caption label (name+"Caption") and its
// editor on one line.
template <typename W> W *MenuItem(QMenu *menu, const char *name, const char *caption, W *editor)
{
    auto *holder = new QWidget(menu);
    auto *h = new QHBoxLayout(holder);
    h->setContentsMargins(8, 2, 8, 2);
    auto *label = new QLabel(QString::fromUtf8(caption), holder);
    label->setObjectName(QLatin1String(name) + QStringLiteral("Caption"));
    label->setMinimumWidth(70);
    editor->setParent(holder);
    editor->setObjectName(QLatin1String(name));
    editor->setMinimumWidth(150);
    h->addWidget(label);
    h->addWidget(editor, 1);
    MenuRow(menu, name, holder);
    return editor;
}

// Shows the action on the button, and only that one.
void SetButtonAction(QToolButton *button, QAction *action);
