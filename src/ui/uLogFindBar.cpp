/*
 * Runs a text search over the log from a find box and shows the result in the view. The buttons
 * and the Enter key both end in Find(), which takes the start of the view's selection as its
 * position, asks FSearch for the nearest match and selects it. That selection is the bar's record
 * of where it stands, so the next press goes on from there.
 */
#include "uLogFindBar.h"

#include "uLogView.h"
#include "uWorkbenchText.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QToolButton>

// The view is held by reference and the search works on its store, so the view must outlive the
// bar.
TLogFindBar::TLogFindBar(TLogView &view, QWidget *parent)
    : QWidget(parent), FView(view), FSearch(std::make_unique<TLogSearch>(view.store()))
{
    setObjectName(QStringLiteral("LogFindBar"));
    auto *h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(3);
    FEdit = new QLineEdit(this);
    FEdit->setObjectName(QStringLiteral("LogFindEdit"));
    FEdit->setClearButtonEnabled(true);
    FEdit->installEventFilter(this);
    h->addWidget(FEdit, 1);
    auto button = [&](const char *name) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        h->addWidget(b);
        return b;
    };
    FPrev = button("LogFindPrevious");
    FNext = button("LogFindNext");
    FStatus = new QLabel(this);
    FStatus->setObjectName(QStringLiteral("LogFindStatus"));
    h->addWidget(FStatus);
    FSave = button("LogSaveButton");
    connect(FPrev, &QToolButton::clicked, this, &TLogFindBar::FindPrevious);
    connect(FNext, &QToolButton::clicked, this, &TLogFindBar::FindNext);
    connect(FSave, &QToolButton::clicked, this, &TLogFindBar::saveRequested);
    // A "not found" message belongs to the old needle, so editing the text removes it.
    connect(FEdit, &QLineEdit::textChanged, FStatus, &QLabel::clear);
    // Comes last because it sets texts on the widgets created above.
    Retranslate(FLocale);
}

TLogFindBar::~TLogFindBar() = default;

void TLogFindBar::Retranslate(int localeId)
{
    FLocale = localeId;
    FEdit->setPlaceholderText(wbtext::Find.in(localeId));
    FPrev->setText(wbtext::FindPrevious.in(localeId));
    FNext->setText(wbtext::FindNext.in(localeId));
    FSave->setText(wbtext::SaveLog.in(localeId));
    // The status is either empty or the "not found" text, so a non-empty one can simply be set
    // again in the new language.
    if (!FStatus->text().isEmpty())
        FStatus->setText(wbtext::NotFound.in(localeId));
}

bool TLogFindBar::FindNext()
{
    return Find(true);
}

bool TLogFindBar::FindPrevious()
{
    return Find(false);
}

bool TLogFindBar::Find(bool forward)
{
    const QString needle = FEdit->text();
    if (needle.isEmpty())
        return false;
    qint64 line;
    int column;
    if (FView.hasSelection()) {
        const TLogView::TPos p = FView.selectionStart();
        line = p.line;
        column = p.column;
    } else {
        // Without a selection the position lies just outside the log, so that the first line
        // (forward) or the last line (backward) is still searched.
        line = forward ? -1 : FView.lineCount();
        column = 0;
    }
    TLogSearch::TMatch m;
    if (!FSearch->find(needle, line, column, forward, m)) {
        FStatus->setText(wbtext::NotFound.in(FLocale));
        return false;
    }
    FStatus->clear();
    FView.setSelection(m.line, m.column, m.line, m.column + m.length);
    const QRect r = FView.lineRect(m.line);
    const int height = FView.viewport()->height();
    if (r.top() < 0 || r.bottom() > height) {
        QScrollBar *vb = FView.verticalScrollBar();
        // Puts the top of the line at half height: with value 200, top 1000 and height 400 the new
        // value is 1000, and the line lands at 200. A line already in sight does not move the
        // view.
        vb->setValue(vb->value() + r.top() - height / 2);
    }
    return true;
}

bool TLogFindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FEdit && event->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(event);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            Find(!(k->modifiers() & Qt::ShiftModifier));
            // Consumes the key, so the edit box does not handle Enter as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
