#pragma once

#include "uXModemSender.h"

#include <QDialog>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class TCommCtrl;
class TLogView;
class TXModemChannelPort;
struct TAppValues;

// The firmware upgrade window: port and file, its own serial channel, the
// log, the status pane and the progress. The XModem work is the sender's;
// the window wires it to its channel and shows what it reports.
class TFrmFwUp : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmFwUp(TAppValues &values, QWidget *parent = nullptr);
    ~TFrmFwUp() override;

    // The open-file dialog of the ellipsis button; tests replace it. An empty
    // answer means the user cancelled.
    void setChooseFile(std::function<QString()> choose) { FChooseFile = std::move(choose); }

    // The port and the firmware file the window starts with.
    void SetPort(const QString &port);
    void SetFile(const QString &path);
    QString File() const;

    void AddLog(const QString &text);
    void SetStatus(TeStatus status);
    void SetStatus(const QString &text);

    void cxButtonEditFilePropertiesButtonClick();
    void cxButtonEditFilePropertiesChange();
    void cxComboBoxComNoMouseDown();
    void cxButtonFwUpClick();
    void RcvXModem(const QByteArray &AsData);

    TCommCtrl *MyComm() const { return FComm.get(); }
    TXModemSender *Sender() const { return FSender.get(); }
    TeStatus FeStatus() const { return FStatus; }

    // Escape or the title bar's close: an upgrade under way is stopped once
    // the user confirms it (Cancel the default); else it goes on.
    void reject() override;

    // The question asked first; tests replace it. True: stop.
    void setConfirmStop(std::function<bool()> confirm) { FConfirmStop = std::move(confirm); }

protected:
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildControls();
    void SenderFinished(bool ok);
    void SetRunning(bool running);
    void StopUpgrade();

    TAppValues &FValues;
    std::unique_ptr<TCommCtrl> FComm;
    std::unique_ptr<TXModemChannelPort> FPort;
    std::unique_ptr<TXModemSender> FSender;
    std::function<QString()> FChooseFile;
    std::function<bool()> FConfirmStop;
    TeStatus FStatus = sNoStart;

    QLabel *cxLabelComNo = nullptr;
    QComboBox *cxComboBoxComNo = nullptr;
    QLabel *cxLabel1 = nullptr;
    QLineEdit *cxButtonEditFile = nullptr;
    QToolButton *FFileEllipsis = nullptr;
    QPushButton *cxButtonFwUp = nullptr;
    TLogView *cxRichEditLog = nullptr;
    QLabel *RzStatusPane1 = nullptr;
    QProgressBar *RzProgressStatus1 = nullptr;
};
