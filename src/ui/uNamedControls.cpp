/*
 * Small factories that create actions, buttons, labels and menu rows, name them and hand them to a
 * Qt parent, which then owns them. The object name is what later lookups depend on.
 */
#include "uNamedControls.h"

#include <QAction>
#include <QIcon>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>

QAction *NewAction(QObject *owner, const char *name, const char *caption)
{
    auto *a = new QAction(QString::fromUtf8(caption), owner);
    a->setObjectName(QLatin1String(name));
    return a;
}

QToolButton *LargeButton(QToolBar *bar, const char *name, const QIcon &icon)
{
    auto *b = new QToolButton(bar);
    b->setObjectName(QLatin1String(name));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setIconSize(QSize(32, 32));
    b->setIcon(icon);
    b->setMinimumWidth(84);
    b->setAutoRaise(true);
    bar->addWidget(b);
    return b;
}

// The widget action takes ownership of the holder. Hiding this action hides the whole row, so its
// "Item" name is the handle for that.
QWidgetAction *MenuRow(QMenu *menu, const char *name, QWidget *holder)
{
    auto *wa = new QWidgetAction(menu);
    wa->setObjectName(QLatin1String(name) + QStringLiteral("Item"));
    wa->setDefaultWidget(holder);
    menu->addAction(wa);
    return wa;
}

QAction *MenuSeparator(QMenu *menu, const char *name, const char *caption)
{
    QAction *s = menu->addSection(QString::fromUtf8(caption));
    s->setObjectName(QLatin1String(name));
    return s;
}

QPushButton *Button(QWidget *parent, const char *name, const char *caption)
{
    auto *b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(QLatin1String(name));
    // Inside a dialog, Enter would otherwise press a focused button of this kind.
    b->setAutoDefault(false);
    return b;
}

QLabel *Label(QWidget *parent, const char *name, const char *caption)
{
    auto *l = new QLabel(QString::fromUtf8(caption), parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

void SetButtonAction(QToolButton *button, QAction *action)
{
    // setDefaultAction adds the new action without removing earlier ones, which would remain in
    // the button's menu. The loop runs over a returned copy of the list, so removing is allowed.
    for (QAction *a : button->actions())
        button->removeAction(a);
    button->setDefaultAction(action);
}
