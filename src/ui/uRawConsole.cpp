/*
 * Builds the send box and its button row, and passes what is typed to the engine as raw bytes.
 * Clicks run through the guard given to the constructor, which wraps the handler call. Attach
 * supplies the engine and the log afterwards, and must come before the first click because the
 * handlers use both pointers unchecked. An event filter on the row adjusts its left spacer on
 * resize.
 */
#include "uRawConsole.h"

#include "uLogView.h"
#include "uModbusEngine.h"
#include "uNamedControls.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>

TRawConsole::TRawConsole(QWidget *area, TGuardedCall guard)
    : QObject(area), FGuard(std::move(guard))
{
    cxRichEditSend = new QPlainTextEdit(area);
    cxRichEditSend->setObjectName(QStringLiteral("cxRichEditSend"));
    cxRichEditSend->setFixedHeight(72);

    RzToolbar4 = new QWidget(area);
    RzToolbar4->setObjectName(QStringLiteral("RzToolbar4"));
    RzToolbar4->installEventFilter(this);
    auto *h = new QHBoxLayout(RzToolbar4);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    RzSpacer3 = new QWidget(RzToolbar4);
    RzSpacer3->setObjectName(QStringLiteral("RzSpacer3"));
    RzSpacer3->setFixedWidth(5);
    h->addWidget(RzSpacer3);
    // Creates a button, routes its click through FGuard and appends it to the row, so the order of
    // calls below is the order on screen.
    auto button = [this, h](const char *name, const char *caption, void (TRawConsole::*handler)()) {
        QPushButton *b = Button(RzToolbar4, name, caption);
        connect(b, &QPushButton::clicked, this,
                [this, handler] { FGuard([this, handler] { (this->*handler)(); }); });
        h->addWidget(b);
        return b;
    };
    auto spacer = [this, h](const char *name) {
        auto *s = new QWidget(RzToolbar4);
        s->setObjectName(QLatin1String(name));
        s->setFixedWidth(6);
        h->addWidget(s);
    };
    auto wide = [](QPushButton *b) {
        b->setMinimumWidth(100); // wider when its caption needs it
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    };
    wide(button("cxButtonSendHex", "发送", &TRawConsole::cxButtonSendHexClick));
    spacer("RzSpacer4");
    wide(button("cxButtonSendAddCRC", "校验并发送", &TRawConsole::cxButtonSendAddCRCClick));
    spacer("RzSpacer5");
    QPushButton *hint = button("cxButton1", "", &TRawConsole::cxButton1Click);
    hint->setIcon(hint->style()->standardIcon(QStyle::SP_MessageBoxQuestion));
    hint->setFixedWidth(28);
    wide(button("cxButton5", "清空", &TRawConsole::cxButton5Click));
    h->addStretch(1);
}

// Keeps addresses, not copies: both objects must outlive the console's use of them.
void TRawConsole::Attach(TModbusEngine &engine, TLogView &log)
{
    FEngine = &engine;
    FLogView = &log;
}

void TRawConsole::cxButtonSendHexClick()
{
    FEngine->SendRaw(cxRichEditSend->toPlainText(), false);
}

void TRawConsole::cxButtonSendAddCRCClick()
{
    FEngine->SendRaw(cxRichEditSend->toPlainText(), true);
}

void TRawConsole::cxButton1Click()
{
    FEngine->ShowConsoleHint();
}

void TRawConsole::cxButton5Click()
{
    FLogView->clear();
    cxRichEditSend->clear();
}

bool TRawConsole::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == RzToolbar4 && event->type() == QEvent::Resize)
        RzToolbar4Resize();
    return QObject::eventFilter(watched, event);
}

void TRawConsole::RzToolbar4Resize()
{
    // Looked up by object name, so these names must match the ones given in the constructor.
    auto *send = RzToolbar4->findChild<QPushButton *>(QStringLiteral("cxButtonSendHex"));
    auto *hint = RzToolbar4->findChild<QPushButton *>(QStringLiteral("cxButton1"));
    auto *spacer = RzToolbar4->findChild<QWidget *>(QStringLiteral("RzSpacer4"));
    // The leading spacer takes what the buttons leave and pushes them right. A row 600 wide with
    // 100-wide buttons, a 28-wide hint and 6-wide spacers gives 600 - 300 - 28 - 12 - 25 = 235.
    int w = RzToolbar4->width() - 3 * send->width() - hint->width() - 2 * spacer->width() - 25;
    // A row too narrow for its buttons would give a negative width; it falls back to the
    // constructor's 5.
    if (w < 0)
        w = 5;
    RzSpacer3->setFixedWidth(w);
}
