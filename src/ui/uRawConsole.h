#pragma once

#include "uGuardedCall.h"

#include <QObject>

class QPlainTextEdit;
class QWidget;
class TLogView;
class TModbusEngine;

// The raw console under the log: the box for hex bytes, send as typed or
// with the CRC appended, the usage hint and clearing log and box.
class TRawConsole : public QObject
{
    Q_OBJECT
public:
    // The send box and its button row are made as children of area; the
    // window places them.
    TRawConsole(QWidget *area, TGuardedCall guard);

    void Attach(TModbusEngine &engine, TLogView &log);

    QPlainTextEdit *SendBox() const { return cxRichEditSend; }
    QWidget *ButtonRow() const { return RzToolbar4; }

    void cxButtonSendHexClick();
    void cxButtonSendAddCRCClick();
    void cxButton1Click();
    void cxButton5Click();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void RzToolbar4Resize();

    TGuardedCall FGuard;
    TModbusEngine *FEngine = nullptr;
    TLogView *FLogView = nullptr;
    QPlainTextEdit *cxRichEditSend = nullptr;
    QWidget *RzToolbar4 = nullptr;
    QWidget *RzSpacer3 = nullptr;
};
