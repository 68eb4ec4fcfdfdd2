/*
 * Fits a toolbar's button captions to its width by breaking some of them at a blank. Refit() first
 * puts every visible button back to one line and adds up the widths, then breaks one caption at a
 * time while the sum is too large. The event filter starts it when the bar is resized or a
 * button's action changes; Refit() itself installs the filter on the buttons, so new ones are
 * watched only after a pass.
 */
#include "uToolbarCaptions.h"

#include <QAction>
#include <QEvent>
#include <QLayout>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>

namespace {

QString OneLine(QString text)
{
    return text.replace(QLatin1Char('\n'), QLatin1Char(' '));
}

// text broken at the blank nearest its middle; itself when it has none.
QString TwoLines(const QString &text)
{
    int best = -1;
    // "Open serial port" has 16 characters and blanks at 4 and 11; 11 is nearer to 8, so "port"
    // goes to the second line. On a tie the earlier blank stays.
    for (int i = 0; i < text.size(); ++i)
        if (text.at(i) == QLatin1Char(' ') &&
            (best < 0 || std::abs(i - text.size() / 2) < std::abs(best - text.size() / 2)))
            best = i;
    if (best < 0)
        return text;
    QString out = text;
    out[best] = QLatin1Char('\n');
    return out;
}

// Shows text on b: an action's button shows the action's icon text, which
// leaves the action's own text (menus, translation) alone.
void Show(QToolButton *b, const QString &text)
{
    if (QAction *a = b->defaultAction())
        a->setIconText(text);
    else
        b->setText(text);
}

int Width(const QToolButton *b)
{
    return std::max(b->sizeHint().width(), b->minimumWidth());
}

QString Full(const QToolButton *b)
{
    // A button without an action holds its only copy of the caption in text(), perhaps broken by
    // an earlier pass, so the break is turned back into a blank.
    return OneLine(b->defaultAction() ? b->defaultAction()->text() : b->text());
}

} // namespace

TToolbarCaptions::TToolbarCaptions(QToolBar *bar) : QObject(bar), FBar(bar)
{
    FBar->installEventFilter(this);
}

bool TToolbarCaptions::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type t = event->type();
    if ((watched == FBar && t == QEvent::Resize) ||
        (watched != FBar && (t == QEvent::ActionAdded || t == QEvent::ActionChanged)))
        Refit();
    return QObject::eventFilter(watched, event);
}

void TToolbarCaptions::Refit()
{
    // Show() changes an action, which sends ActionChanged to its button and so back into the
    // filter; without this flag Refit() would call itself.
    if (FBusy)
        return;
    FBusy = true;
    QList<QToolButton *> buttons;
    for (QAction *a : FBar->actions())
        if (auto *b = qobject_cast<QToolButton *>(FBar->widgetForAction(a)); b && a->isVisible())
            buttons << b;

    int used = 0;
    for (QToolButton *b : buttons) {
        b->installEventFilter(this);
        Show(b, Full(b));
        used += Width(b);
    }
    const QLayout *l = FBar->layout();
    const QMargins m = l ? l->contentsMargins() : QMargins();
    const int room = FBar->width() - m.left() - m.right() -
                     (l ? l->spacing() * int(buttons.size()) : 0) - 16; // the handle
    // Break the caption that saves most until everything fits.
    while (used > room) {
        QToolButton *pick = nullptr;
        int saving = 0;
        for (QToolButton *b : buttons) {
            const QString now = b->defaultAction() ? b->defaultAction()->iconText() : b->text();
            if (now.contains(QLatin1Char('\n')))
                continue;
            // The saving is measured by trying the break on the real button and then undoing it.
            const int before = Width(b);
            Show(b, TwoLines(now));
            const int gain = before - Width(b);
            Show(b, now);
            if (gain > saving) {
                saving = gain;
                pick = b;
            }
        }
        // No remaining caption gets narrower, so the loop ends even though the buttons still don't
        // fit.
        if (!pick)
            break;
        Show(pick, TwoLines(Full(pick)));
        used -= saving;
    }
    FBusy = false;
}
