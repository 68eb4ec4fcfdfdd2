/*
 * Runs the upgrade dialog by joining a serial channel of its own, an adapter over it and an XModem
 * sender. Received bytes go from the channel to the sender, whose signals drive the status pane,
 * the progress bar and the end of the run. A click loads the file, opens the port, locks the
 * controls and starts the sender. Finishing or stopping closes the port and sets the shared line
 * state to csModbus.
 */
#include "uFwUp.h"

#include "uAddedResStrings.h"
#include "uAppValues.h"
#include "uCommCtrl.h"
#include "uConfirmText.h"
#include "uLanguageRes.h"
#include "uLogView.h"
#include "uRichEditCtrl.h"
#include "uXModemPort.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

TFrmFwUp::TFrmFwUp(TAppValues &values, QWidget *parent)
    : QDialog(parent), FValues(values), FComm(std::make_unique<TCommCtrl>(values))
{
    setObjectName(QStringLiteral("FrmFwUp"));
    // Must come first: the log control is created on the log view, and the progress bar is a
    // connection target below.
    BuildControls();

    FComm->CreatLogCtrl(cxRichEditLog);
    // Each part is built from the one before it. The members are declared in the same order, so
    // the sender is destroyed first and the channel last.
    FPort = std::make_unique<TXModemChannelPort>(*FComm);
    FSender = std::make_unique<TXModemSender>(values, *FPort);
    FSender->setLog(FComm->LogCtrl());
    connect(FComm.get(), &TCommCtrl::OnRcvXModem, this, &TFrmFwUp::RcvXModem);
    connect(FSender.get(), &TXModemSender::StatusChanged, this,
            [this](const QString &text) { SetStatus(text); });
    connect(FSender.get(), &TXModemSender::ProgressChanged, RzProgressStatus1,
            &QProgressBar::setValue);
    connect(FSender.get(), &TXModemSender::Finished, this, &TFrmFwUp::SenderFinished);

    FConfirmStop = [this] {
        return AskToConfirm(this, windowTitle(), confirmtext::StopUpgrade.in(CatalogueLocale()));
    };
    // Reads the path box when called, so the dialog opens at the file currently entered.
    FChooseFile = [this] {
        return QFileDialog::getOpenFileName(this, QString(), cxButtonEditFile->text(),
                                            QStringLiteral("Bin File (*.bin);;All File (*)"));
    };

    setWindowTitle(GetResStr(resCptFwUpTitle));
    cxLabelComNo->setText(GetResStr(resCptFwcxLabelComNo));
    cxLabel1->setText(GetResStr(resCptFwcxLabelFirmPath));
    cxButtonFwUp->setText(GetResStr(resCptFwcxButtonFwUp));
    AddLog(GetResStr(resUpStep));
    AddLog(GetResStr(resSelect));
    AddLog(GetResStr(resPointButton));
    AddLog(GetResStr(resRstartReload));
    SetStatus(GetResStr(resStart));
}

TFrmFwUp::~TFrmFwUp()
{
    // Covers destruction without reject(), and does so without asking. After reject() it does
    // little, as StopUpgrade checks what is still running or open.
    StopUpgrade();
}

void TFrmFwUp::BuildControls()
{
    resize(589, 359);

    cxLabelComNo = new QLabel(QStringLiteral("串口号："), this);
    cxLabelComNo->setObjectName(QStringLiteral("cxLabelComNo"));
    cxComboBoxComNo = new QComboBox(this);
    cxComboBoxComNo->setObjectName(QStringLiteral("cxComboBoxComNo"));
    cxComboBoxComNo->setEditable(true); // a port the list does not know can be typed
    cxComboBoxComNo->setMinimumContentsLength(16);
    QStringList ports;
    FillSerialPortList(ports, QString());
    cxComboBoxComNo->addItems(ports);
    // An editable box has a line edit that receives presses on the text itself, so both are
    // watched to refresh the port list.
    cxComboBoxComNo->installEventFilter(this);
    if (cxComboBoxComNo->lineEdit())
        cxComboBoxComNo->lineEdit()->installEventFilter(this);

    cxLabel1 = new QLabel(QStringLiteral("固件路径："), this);
    cxLabel1->setObjectName(QStringLiteral("cxLabel1"));
    cxButtonEditFile = new QLineEdit(this);
    cxButtonEditFile->setObjectName(QStringLiteral("cxButtonEditFile"));
    FFileEllipsis = new QToolButton(this);
    FFileEllipsis->setObjectName(QStringLiteral("cxButtonEditFileButton"));
    FFileEllipsis->setText(QStringLiteral("…"));
    connect(FFileEllipsis, &QToolButton::clicked, this,
            &TFrmFwUp::cxButtonEditFilePropertiesButtonClick);
    connect(cxButtonEditFile, &QLineEdit::textChanged, this,
            &TFrmFwUp::cxButtonEditFilePropertiesChange);

    cxButtonFwUp = new QPushButton(QStringLiteral("固件升级"), this);
    cxButtonFwUp->setObjectName(QStringLiteral("cxButtonFwUp"));
    // Push buttons in a dialog are auto-default, so Enter in the path box could otherwise start an
    // upgrade.
    cxButtonFwUp->setAutoDefault(false);
    connect(cxButtonFwUp, &QPushButton::clicked, this, &TFrmFwUp::cxButtonFwUpClick);

    cxRichEditLog = new TLogView(this);
    cxRichEditLog->setObjectName(QStringLiteral("cxRichEditLog"));
    cxRichEditLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    cxRichEditLog->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    RzStatusPane1 = new QLabel(this);
    RzStatusPane1->setObjectName(QStringLiteral("RzStatusPane1"));
    RzStatusPane1->setFrameShape(QFrame::StyledPanel);
    RzStatusPane1->setTextInteractionFlags(Qt::NoTextInteraction);
    RzProgressStatus1 = new QProgressBar(this);
    RzProgressStatus1->setObjectName(QStringLiteral("RzProgressStatus1"));
    RzProgressStatus1->setRange(0, 100);
    RzProgressStatus1->setValue(0);
    RzProgressStatus1->setFormat(QStringLiteral("%p%"));

    auto *grid = new QGridLayout;
    grid->addWidget(cxLabelComNo, 0, 0);
    grid->addWidget(cxComboBoxComNo, 0, 1);
    grid->addWidget(cxButtonFwUp, 0, 2, 1, 2);
    grid->addWidget(cxLabel1, 1, 0);
    grid->addWidget(cxButtonEditFile, 1, 1, 1, 2);
    grid->addWidget(FFileEllipsis, 1, 3);
    grid->setColumnStretch(1, 1);

    auto *status = new QHBoxLayout;
    status->addWidget(RzStatusPane1, 2);
    status->addWidget(RzProgressStatus1, 1);

    auto *root = new QVBoxLayout(this);
    root->addLayout(grid);
    root->addWidget(cxRichEditLog, 1);
    root->addLayout(status);
}

void TFrmFwUp::SetPort(const QString &port)
{
    cxComboBoxComNo->setCurrentText(port);
}

void TFrmFwUp::SetFile(const QString &path)
{
    cxButtonEditFile->setText(path);
}

QString TFrmFwUp::File() const
{
    return cxButtonEditFile->text();
}

void TFrmFwUp::AddLog(const QString &text)
{
    TLogLine line;
    line.text = text;
    cxRichEditLog->beginUpdate();
    cxRichEditLog->appendLine(line);
    cxRichEditLog->endUpdate();
    cxRichEditLog->scrollToEnd();
}

void TFrmFwUp::SetStatus(TeStatus status)
{
    // Only this overload records the status. The text overload changes the pane alone, so the
    // sender's messages leave FeStatus() as it was.
    FStatus = status;
    SetStatus(TeStatusText(status));
}

void TFrmFwUp::SetStatus(const QString &text)
{
    RzStatusPane1->setText(text);
}

void TFrmFwUp::cxButtonEditFilePropertiesButtonClick()
{
    // A cancelled dialog and an unset chooser both give an empty path, which keeps the current
    // file.
    const QString path = FChooseFile ? FChooseFile() : QString();
    if (path.isEmpty())
        return;
    cxButtonEditFile->setText(path);
}

void TFrmFwUp::cxButtonEditFilePropertiesChange()
{
    cxButtonEditFile->setToolTip(cxButtonEditFile->text());
}

void TFrmFwUp::cxComboBoxComNoMouseDown()
{
    // Clearing wipes the typed text too, and refilling selects the first port, so the text is
    // saved here and put back, even if it names a port missing from the list.
    const QString current = cxComboBoxComNo->currentText();
    QStringList ports;
    FillSerialPortList(ports, current);
    cxComboBoxComNo->clear();
    cxComboBoxComNo->addItems(ports);
    cxComboBoxComNo->setCurrentText(current);
}

bool TFrmFwUp::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress &&
        (watched == cxComboBoxComNo || watched == cxComboBoxComNo->lineEdit()))
        cxComboBoxComNoMouseDown();
    // The press is passed on, so the drop-down opens with the refreshed list.
    return QDialog::eventFilter(watched, event);
}

void TFrmFwUp::cxButtonFwUpClick()
{
    if (FSender->Running())
        return;
    RzProgressStatus1->setValue(0);
    // The file as it is now, not as it was when it was chosen.
    QString why;
    // Loaded before the port is opened, so an unreadable file leaves the port untouched. Only the
    // pane shows the reason; FStatus keeps its former value.
    if (!FSender->LoadFile(cxButtonEditFile->text().trimmed(), &why)) {
        SetStatus(why);
        return;
    }
    if (!FComm->Open(cxComboBoxComNo->currentText().trimmed(), 115200, ptNone, _8, _1)) {
        FStatus = sCommErr;
        SetStatus(GetResStr(resCommError));
        return;
    }
    // Locked before Start: if the sender finished inside that call, SenderFinished would unlock
    // the controls, and locking afterwards would leave them disabled.
    SetRunning(true);
    FSender->Start();
    FStatus = FSender->Status();
}

void TFrmFwUp::RcvXModem(const QByteArray &AsData)
{
    FSender->RcvXModem(AsData);
}

void TFrmFwUp::SenderFinished(bool ok)
{
    FStatus = ok ? sSucceed : sFail;
    // Done on success and failure alike, and before the controls are unlocked, so the next attempt
    // starts with a closed port.
    FComm->Close();
    FValues.Line.SetCommState(csModbus);
    SetRunning(false);
}

void TFrmFwUp::SetRunning(bool running)
{
    cxButtonFwUp->setEnabled(!running);
    cxComboBoxComNo->setEnabled(!running);
    cxButtonEditFile->setEnabled(!running);
    FFileEllipsis->setEnabled(!running);
}

void TFrmFwUp::StopUpgrade()
{
    // The sender is aborted before the channel is closed, so the port is still open while it
    // aborts.
    if (FSender && FSender->Running())
        FSender->Abort(GetResStr(resFwWindowClosed));
    if (FComm && FComm->OpenStatus())
        FComm->Close();
    // The main channel reads Modbus answers again.
    FValues.Line.SetCommState(csModbus);
}

void TFrmFwUp::closeEvent(QCloseEvent *e)
{
    // Closing goes through reject(), which asks first.
    QDialog::closeEvent(e);
}

void TFrmFwUp::reject()
{
    // Without a confirm function the upgrade is stopped unasked. StopUpgrade tests Running()
    // again, so a run that ended while the question was shown is not aborted.
    if (FSender->Running() && FConfirmStop && !FConfirmStop())
        return;
    StopUpgrade();
    QDialog::reject();
}
