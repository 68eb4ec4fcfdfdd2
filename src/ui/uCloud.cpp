/*
 * Builds the cloud window and ties two sources to it: an HTTP client, whose signals fill the page
 * list, device rows, subscriptions and parameter frames, and a push library, whose callbacks log
 * events and update values. Logging in starts both, and turning a page first drops the old
 * subscriptions and frames, then asks the client for the new page. FDataDictionary joins the two
 * sides: AddPointFrame files each frame under PointKey, and ShowValue finds it again for a listed
 * or a pushed value. User edits go the other way, from a frame through the push library's publish
 * call, and the frame changes only after that call returns a non-negative message id.
 */
#include "uCloud.h"

#include "uCloudClient.h"
#include "uCloudParse.h"
#include "uEditFrame.h"
#include "uLabelFrame.h"
#include "uLanguageRes.h"
#include "uQelCloudLib.h"
#include "uRadioButtonFrame.h"
#include "uSwitchFrame.h"
#include "uTitleFrame.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Draws the dot at run time, so no image resource is needed: green for online, grey otherwise. The
// circle takes 12 of the 16 pixels, which leaves a 2-pixel transparent margin on each side for the
// antialiased outline.
QIcon StatusIcon(bool Online)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(80, 80, 80));
    p.setBrush(Online ? QColor(40, 180, 60) : QColor(170, 170, 170));
    p.drawEllipse(QRectF(2, 2, 12, 12));
    return QIcon(pm);
}

// Despite the name, this turns CRLF into LF: "a\r\nb" becomes "a\nb". Text is taken by value, so
// the replacement works on a copy and the caller's string stays as it was. A lone "\r" is not
// touched.
QString Crlf(QString Text)
{
    return Text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

// A push's JSON as the log shows it: the log keeps 20,000 lines, which must
// not each hold a quarter of a megabyte.
QString ShownJson(const QString &Json)
{
    // Counted in QChar units, not bytes. A text of 2000 is shown whole; one of 5000 gives its
    // first 2000 followed by a note with the full size, 5000. The cut text is no longer valid
    // JSON, so parse the original and use this for display only.
    constexpr int cShown = 2000;
    if (Json.size() <= cShown)
        return Json;
    return Json.left(cShown) + QStringLiteral("…(共 %1 字符)").arg(Json.size());
}

} // namespace

// The client and the library are created before the body runs, because the connections below need
// both objects. The settings are applied to them before any request or connection can start from a
// button click.
TFrmCloud::TFrmCloud(TAppValues &Values, const TCloudSettings &Settings, QWidget *Parent)
    : QWidget(Parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      FValues(Values), FSettings(Settings), FClient(std::make_unique<TCloudClient>()),
      FLib(std::make_unique<TQelCloudLib>())
{
    setObjectName(QStringLiteral("FrmCloud"));
    // Must come before the rest of the body: AddCloudLog writes into cxRichEdit1, which a failed
    // CA file already needs a few lines down, and Timer1Timer uses the paging controls.
    BuildControls();

    FClient->SetApiUrl(FSettings.Api());
    FClient->SetRequestTimeoutMs(FSettings.RequestTimeoutMs);
    // An empty path means no extra CA file and is skipped without a message. A file that cannot be
    // added is logged and construction goes on.
    if (!FSettings.ApiCaFile.isEmpty() && !FClient->AddCaFile(FSettings.ApiCaFile))
        AddCloudLog(QStringLiteral("云接口 CA 文件无证书: ") + FSettings.ApiCaFile);
    FLib->SetCaFile(FSettings.BrokerCaFile);
    FLib->SetConnectTimeoutMs(FSettings.ConnectTimeoutMs);

    connect(FClient.get(), &TCloudClient::Log, this, &TFrmCloud::AddCloudLog);
    connect(FLib.get(), &TQelCloudLib::Log, this, &TFrmCloud::AddCloudLog);
    // The first argument of the signal is ignored; the current page is read from FClient by
    // Timer1Timer instead.
    connect(FClient.get(), &TCloudClient::PagesChanged, this, [this](int, int Pages) { FillPages(Pages); });
    connect(FClient.get(), &TCloudClient::DeviceListed, this, &TFrmCloud::AddDeviceRow);
    connect(FClient.get(), &TCloudClient::SubscribeRequested, this, &TFrmCloud::SubscribeDev);
    connect(FClient.get(), &TCloudClient::TitleFrameRequested, this, &TFrmCloud::AddTitleFrame);
    connect(FClient.get(), &TCloudClient::PointFrameRequested, this, &TFrmCloud::AddPointFrame);
    connect(FClient.get(), &TCloudClient::PointsDone, this, [this] { FFrameArea->adjustSize(); });
    // Values from the client take the same route as pushed ones, through PointKey and ShowValue,
    // but with FromPush false so that a frame can tell the two apart.
    connect(FClient.get(), &TCloudClient::ValueReceived, this,
            [this](const QString &D, const QString &S, const QString &P, const QString &V) {
                ShowValue(PointKey(D, S, P), V, false);
            });

    // Both dialogs sit behind function members, so the handlers that ask the user do not depend on
    // a particular dialog. Cancel is the default button here, so a stray Enter does not confirm a
    // change to a device.
    FConfirm = [this](const QString &Text, const QString &Caption) {
        return QMessageBox::question(this, Caption, Text, QMessageBox::Ok | QMessageBox::Cancel,
                                     QMessageBox::Cancel) == QMessageBox::Ok;
    };
    // Returns nullopt when the dialog is cancelled, which differs from an empty string: that means
    // the user pressed OK on an empty field.
    FAskValue = [this](const QString &Caption, const QString &Prompt,
                       const QString &Current) -> std::optional<QString> {
        bool ok = false;
        const QString v = QInputDialog::getText(this, Caption, Prompt, QLineEdit::Normal, Current, &ok);
        if (!ok)
            return std::nullopt;
        return v;
    };

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TFrmCloud::Timer1Timer);
    Timer1->start();
    // Called once directly, because the first timeout comes only after 1000 ms and the paging
    // buttons would keep their initial state until then.
    Timer1Timer();
}

// The point frames have two owners, the unique_ptr in FDataDictionary and their Qt parent
// FFrameArea. Deleting them through the dictionary detaches them from the parent, so the base
// destructor does not meet them again. Title frames still present are left to the parent.
TFrmCloud::~TFrmCloud()
{
    FClient->Cancel();
    FDataDictionary.clear();
}

// Creates the controls once and connects the user's actions. Most captions are left empty here and
// filled by Retranslate at the end, so that a language change uses the same code.
void TFrmCloud::BuildControls()
{
    setFixedSize(1116, 752);
    auto *root = new QVBoxLayout(this);

    auto *top = new QHBoxLayout;
    LabelUserName = new QLabel(this);
    LabeledEdit_UserName = new QLineEdit(this);
    LabeledEdit_UserName->setObjectName(QStringLiteral("LabeledEdit_UserName"));
    LabeledEdit_UserName->setFixedWidth(180);
    LabelPassword = new QLabel(this);
    LabeledEdit_password = new QLineEdit(this);
    LabeledEdit_password->setObjectName(QStringLiteral("LabeledEdit_password"));
    LabeledEdit_password->setEchoMode(QLineEdit::Password);
    LabeledEdit_password->setFixedWidth(180);
    cxButtonEnter = new QPushButton(this);
    cxButtonEnter->setObjectName(QStringLiteral("cxButtonEnter"));
    QFont bold = cxButtonEnter->font();
    bold.setPixelSize(16);
    bold.setBold(true);
    cxButtonEnter->setFont(bold);
    cxButtonEnter->setMinimumWidth(110);
    connect(cxButtonEnter, &QPushButton::clicked, this, &TFrmCloud::cxButtonEnterClick);
    // Enter in either field logs in, as the button does.
    for (QLineEdit *e : {LabeledEdit_UserName, LabeledEdit_password})
        connect(e, &QLineEdit::returnPressed, cxButtonEnter, &QPushButton::click);
    LabeledEdit_Host = new QLineEdit(FSettings.EffectiveBrokerHost(), this);
    LabeledEdit_Host->setObjectName(QStringLiteral("LabeledEdit_Host"));
    LabeledEdit_Host->setVisible(false);
    LabeledEdit_SvrPort = new QLineEdit(QString::number(FSettings.BrokerPort), this);
    LabeledEdit_SvrPort->setObjectName(QStringLiteral("LabeledEdit_SvrPort"));
    LabeledEdit_SvrPort->setVisible(false);
    cxButtonGetDevList = new QPushButton(QStringLiteral("获取设备列表"), this);
    cxButtonGetDevList->setObjectName(QStringLiteral("cxButtonGetDevList"));
    cxButtonGetDevList->setVisible(false);
    top->addWidget(LabelUserName);
    top->addWidget(LabeledEdit_UserName);
    top->addSpacing(16);
    top->addWidget(LabelPassword);
    top->addWidget(LabeledEdit_password);
    top->addSpacing(16);
    top->addWidget(cxButtonEnter);
    top->addStretch(1);
    root->addLayout(top);

    auto *split = new QSplitter(Qt::Vertical, this);
    auto *upper = new QWidget(split);
    auto *cols = new QHBoxLayout(upper);
    cols->setContentsMargins(0, 0, 0, 0);

    GroupDevices = new QGroupBox(upper);
    auto *left = new QVBoxLayout(GroupDevices);
    cxListViewDev = new QTreeWidget(GroupDevices);
    cxListViewDev->setObjectName(QStringLiteral("cxListViewDev"));
    cxListViewDev->setColumnCount(3);
    cxListViewDev->setRootIsDecorated(false);
    cxListViewDev->setColumnWidth(0, 48);
    cxListViewDev->setColumnWidth(1, 150);
    cxListViewDev->setColumnWidth(2, 182);
    cxListViewDev->header()->setDefaultAlignment(Qt::AlignCenter);
    // The columns take 48 + 150 + 182 = 380 pixels; the fixed width of 404 leaves 24 beyond them.
    cxListViewDev->setFixedWidth(48 + 150 + 182 + 24);
    left->addWidget(cxListViewDev, 1);
    auto *paging = new QHBoxLayout;
    cxButtonPrevious = new QPushButton(GroupDevices);
    cxButtonPrevious->setObjectName(QStringLiteral("cxButtonPrevious"));
    cxButtonNext = new QPushButton(GroupDevices);
    cxButtonNext->setObjectName(QStringLiteral("cxButtonNext"));
    cxLabelNo = new QLabel(GroupDevices);
    cbbPage = new QComboBox(GroupDevices);
    cbbPage->setObjectName(QStringLiteral("cbbPage"));
    cbbPage->setMinimumWidth(60);
    cxlabelPage = new QLabel(GroupDevices);
    connect(cxButtonPrevious, &QPushButton::clicked, this, &TFrmCloud::cxButtonPreviousClick);
    connect(cxButtonNext, &QPushButton::clicked, this, &TFrmCloud::cxButtonNextClick);
    // activated is emitted for a choice by the user, not for setCurrentIndex. That matters because
    // Timer1Timer sets the index every second and must not cause a page load.
    connect(cbbPage, qOverload<int>(&QComboBox::activated), this, &TFrmCloud::cbbPageChange);
    paging->addWidget(cxButtonPrevious);
    paging->addWidget(cxButtonNext);
    paging->addStretch(1);
    paging->addWidget(cxLabelNo);
    paging->addWidget(cbbPage);
    paging->addWidget(cxlabelPage);
    left->addLayout(paging);
    cols->addWidget(GroupDevices);

    GroupParams = new QGroupBox(upper);
    auto *right = new QVBoxLayout(GroupParams);
    cxScrollBox1 = new QScrollArea(GroupParams);
    cxScrollBox1->setObjectName(QStringLiteral("cxScrollBox1"));
    cxScrollBox1->setWidgetResizable(true);
    cxScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent because setWidget below hands it to the scroll area, which then
    // owns it.
    FFrameArea = new QWidget;
    FFrameLayout = new QVBoxLayout(FFrameArea);
    FFrameLayout->setContentsMargins(2, 2, 2, 2);
    FFrameLayout->setSpacing(2);
    // The stretch must stay the last item of the layout: it pushes the frames to the top, and
    // PlaceFrame relies on it when it inserts at count() - 1.
    FFrameLayout->addStretch(1);
    cxScrollBox1->setWidget(FFrameArea);
    right->addWidget(cxScrollBox1);
    cols->addWidget(GroupParams, 1);

    cxRichEdit1 = new QPlainTextEdit(split);
    cxRichEdit1->setObjectName(QStringLiteral("cxRichEdit1"));
    cxRichEdit1->setReadOnly(true);
    cxRichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The limit counts text blocks, not log calls: a message with four lines uses four of the
    // 20000. Past the limit the view drops its oldest blocks.
    cxRichEdit1->setMaximumBlockCount(20000);
    split->addWidget(upper);
    split->addWidget(cxRichEdit1);
    split->setStretchFactor(0, 4);
    split->setStretchFactor(1, 1);
    root->addWidget(split, 1);
    // Plain text keeps QLabel from guessing the format, so a caption that happens to contain tags
    // is shown as written.
    for (QLabel *l : {LabelUserName, LabelPassword, cxLabelNo, cxlabelPage})
        l->setTextFormat(Qt::PlainText);
    Retranslate();
}

// Can be called at any time after the controls exist. It also passes the call on to the frames of
// the current page, which hold texts of their own.
void TFrmCloud::Retranslate()
{
    setWindowTitle(GetResStr(resCptFormCloud));
    LabelUserName->setText(GetResStr(resCptLabEdtUserName));
    LabelPassword->setText(GetResStr(resCptLabEdtPassWord));
    cxButtonEnter->setText(GetResStr(resCptcxButtonEnter));
    cxListViewDev->setHeaderLabels({GetResStr(resCptcxListView1), GetResStr(resCptcxListView2),
                                    GetResStr(resCptcxListView3)});
    cxButtonPrevious->setText(GetResStr(resCptcxButtonPrevious));
    cxButtonNext->setText(GetResStr(resCptcxButtonNext));
    cxLabelNo->setText(GetResStr(resCptcxLabelNo));
    cxlabelPage->setText(GetResStr(resCptcxlabelPage));
    GroupDevices->setTitle(GetResStr(resCptCloudGroup2));
    GroupParams->setTitle(GetResStr(resCptCloudGroup3));
    // An entry may hold a null frame, see AddPointFrame, so the pointer is checked before use.
    for (auto &entry : FDataDictionary)
        if (entry.second)
            entry.second->Retranslate();
    for (TTitleFrame *t : FTitleFrames)
        t->Retranslate();
}

void TFrmCloud::showEvent(QShowEvent *e)
{
    FClient->ClearDevList();
    Retranslate();
    LabeledEdit_UserName->setText(FValues.UserName);
    QWidget::showEvent(e);
}

// Stops the running client work before the device list is cleared. The user name is copied back to
// FValues, from where showEvent fills the field again; the password is not stored there.
void TFrmCloud::closeEvent(QCloseEvent *e)
{
    FClient->Cancel();
    FClient->ClearDevList();
    FValues.UserName = LabeledEdit_UserName->text();
    QWidget::closeEvent(e);
}

// A JSON array keeps the three parts apart whatever they contain: "1","23" and "12","3" would both
// join to "123", but here they stay different keys. Upper case makes the match ignore letter case:
// ab1, 2, 7 gives ["AB1","2","7"]. Storing and looking up must both go through this function.
QString TFrmCloud::PointKey(const QString &DevId, const QString &SlaveIndex, const QString &PointId)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{DevId, SlaveIndex, PointId}).toJson(QJsonDocument::Compact))
        .toUpper();
}

// Gives null in two cases: the key is unknown, or it is known but has no frame. The dictionary
// keeps ownership, and the pointer becomes invalid once ClearPage runs.
TPointFrame *TFrmCloud::FrameByKey(const QString &Key) const
{
    const auto it = FDataDictionary.find(Key);
    return it == FDataDictionary.end() ? nullptr : it->second.get();
}

// Column 2 is where AddDeviceRow puts the device id. The rows are therefore also the record of
// which devices UnSubscribeDevs has to handle.
QStringList TFrmCloud::GetListedDevIds() const
{
    QStringList ids;
    for (int i = 0; i < cxListViewDev->topLevelItemCount(); ++i)
        ids << cxListViewDev->topLevelItem(i)->text(2);
    return ids;
}

void TFrmCloud::AddCloudLog(const QString &Text)
{
    cxRichEdit1->appendPlainText(Crlf(Text));
}

void TFrmCloud::AddDeviceRow(const QString &DevId, const QString &Name, int OnlineStatus)
{
    // Passing the tree as parent appends the row to it and gives the tree ownership. A status of 1
    // counts as online and every other value as offline; the role data holds the same 1 or 0
    // beside the icon.
    auto *item = new QTreeWidgetItem(cxListViewDev);
    item->setIcon(0, StatusIcon(OnlineStatus == 1));
    item->setData(0, Qt::UserRole, OnlineStatus == 1 ? 1 : 0);
    item->setText(1, Name);
    item->setText(2, DevId);
    item->setTextAlignment(1, Qt::AlignCenter);
    item->setTextAlignment(2, Qt::AlignCenter);
}

void TFrmCloud::FillPages(int Pages)
{
    // Clearing and refilling moves the current index; with signals blocked, no listener sees these
    // intermediate states. With Pages at 0 the box stays empty.
    const QSignalBlocker block(cbbPage);
    cbbPage->clear();
    for (int i = 1; i <= Pages; ++i)
        cbbPage->addItem(QString::number(i));
}

void TFrmCloud::PlaceFrame(QWidget *Frame)
{
    // Before the closing stretch: frames stack top-down in creation order.
    FFrameLayout->insertWidget(FFrameLayout->count() - 1, Frame);
}

// The frame is a child of FFrameArea and is also kept as a plain pointer in FTitleFrames, so it
// must be deleted only together with that list, as ClearPage does. A click or wheel turn on it is
// passed to the scroll box, one single step per wheel line.
void TFrmCloud::AddTitleFrame(const QString &DevId, const QString &DevName)
{
    auto *t = new TTitleFrame(DevId, DevName, FFrameArea);
    connect(t, &TTitleFrame::Clicked, this, [this] { cxScrollBox1->setFocus(Qt::MouseFocusReason); });
    connect(t, &TTitleFrame::WheelLine, this, [this](bool Down) {
        QScrollBar *bar = cxScrollBox1->verticalScrollBar();
        bar->triggerAction(Down ? QAbstractSlider::SliderSingleStepAdd : QAbstractSlider::SliderSingleStepSub);
    });
    FTitleFrames.push_back(t);
    PlaceFrame(t);
}

// Type and WriteRead choose the frame. Type 0 is shown as text, in a TLabelFrame for WriteRead 0
// and a TEditFrame for 1; Type 1 is an on/off value, in a TRadioButtonFrame for 0 and a
// TSwitchFrame for 1. Only the two frames for WriteRead 1 are connected to handlers that publish.
void TFrmCloud::AddPointFrame(int Type, int WriteRead, const QString &Unit, const QString &PointName,
                              const QString &SlaveName, const QString &SlaveIndex, const QString &DevId,
                              int PointId)
{
    const QString key = PointKey(DevId, SlaveIndex, QString::number(PointId));
    // The first frame wins. The test comes before any widget is created, so a duplicate leaves
    // nothing in the layout.
    if (FDataDictionary.count(key)) {
        AddCloudLog(QStringLiteral("数据点重复, 保留第一个: 设备 %1 从机 %2 数据点 %3").arg(DevId, SlaveIndex, QString::number(PointId)));
        return;
    }
    std::unique_ptr<TPointFrame> frame;
    if (Type == 0 && WriteRead == 0) {
        frame = std::make_unique<TLabelFrame>(Unit, PointName, SlaveName, DevId, SlaveIndex, PointId, FFrameArea);
    } else if (Type == 0 && WriteRead == 1) {
        auto f = std::make_unique<TEditFrame>(Unit, PointName, SlaveName, DevId, SlaveIndex, PointId, FFrameArea);
        connect(f.get(), &TEditFrame::EditValueMouseDown, this, &TFrmCloud::EditMouseDown);
        frame = std::move(f);
    } else if (Type == 1 && WriteRead == 0) {
        frame = std::make_unique<TRadioButtonFrame>(PointName, SlaveName, DevId, SlaveIndex, PointId, FFrameArea);
    } else if (Type == 1 && WriteRead == 1) {
        auto f = std::make_unique<TSwitchFrame>(PointName, SlaveName, DevId, SlaveIndex, PointId, FFrameArea);
        connect(f.get(), &TSwitchFrame::dxToggleSwitch1MouseUp, this, &TFrmCloud::SwitchMouseUp);
        frame = std::move(f);
    }
    // Other combinations, such as Type 2, create no frame. The key is still stored with a null
    // pointer, so a repeat is reported as a duplicate and values for it are dropped quietly by
    // ShowValue.
    if (frame)
        PlaceFrame(frame.get());
    FDataDictionary.emplace(key, std::move(frame));
}

void TFrmCloud::ShowValue(const QString &Key, const QString &Value, bool FromPush)
{
    // A value without a frame is normal, for instance when it belongs to a device on another page,
    // and is ignored.
    if (TPointFrame *f = FrameByKey(Key))
        f->ShowValue(Value, FromPush);
}

// A non-negative id only says that the request was started; the broker's answer arrives later in
// SubscribeAckHandler. A failure is logged and the device stays in the list.
void TFrmCloud::SubscribeDev(const QString &DevId)
{
    const int mid = FLib->QEL_SubscribeDevParsed(DevId);
    if (mid >= 0)
        AddCloudLog(QStringLiteral("QEL_SubscribeDevParsed 订阅已发起 MsgId:%1").arg(mid));
    else
        AddCloudLog(QStringLiteral("QEL_SubscribeDevParsed 订阅发起失败"));
}

// Takes the ids from the device rows, so it has to run before they are cleared. One failure does
// not stop the loop.
void TFrmCloud::UnSubscribeDevs()
{
    for (const QString &id : GetListedDevIds()) {
        const int mid = FLib->QEL_UnSubscribeDevParsed(id);
        if (mid >= 0)
            AddCloudLog(QStringLiteral("QEL_UnSubscribeDevParsed 取消订阅已发起 MsgId:%1").arg(mid));
        else
            AddCloudLog(QStringLiteral("QEL_UnSubscribeDevParsed 取消订阅发起失败"));
    }
}

// The order matters: unsubscribing reads the device rows, so it precedes the clearing of the tree.
// Point frames are deleted by their unique_ptr, title frames by hand, and the list is then emptied
// so that Retranslate does not follow dead pointers.
void TFrmCloud::ClearPage()
{
    UnSubscribeDevs();
    cxListViewDev->clear();
    FDataDictionary.clear();
    for (TTitleFrame *t : FTitleFrames)
        delete t;
    FTitleFrames.clear();
}

void TFrmCloud::cxButtonEnterClick()
{
    FClient->Cancel();
    if (!FDataDictionary.empty())
        ClearPage();
    // Without a usable API address neither the push connection nor the login is attempted.
    if (!FClient->ApiUrl().isValid()) {
        AddCloudLog(QStringLiteral("云接口地址未设置或不是 https (Cfg.ini [Cloud] ApiUrl)"));
        return;
    }
    if (FLib->QEL_Init(FSettings.EffectiveBrokerHost(), FSettings.BrokerPort, 2)) {
        AddCloudLog(QStringLiteral("初始化成功"));
        // The callbacks are set after QEL_Init and before QEL_Connect, so an early answer already
        // finds its handler. They capture this, which holds because the library object is a member
        // of the window.
        FLib->QEL_OnConnAck([this](int Rc, const QString &D) { ConnAckHandler(Rc, D); });
        FLib->QEL_OnSubscribeAck([this](int M, const QString &F, const QString &D, const QString &R) {
            SubscribeAckHandler(M, F, D, R);
        });
        FLib->QEL_OnUnSubscribeAck(
            [this](int M, const QString &F, const QString &D) { UnSubscribeAckHandler(M, F, D); });
        FLib->QEL_OnPubAck([this](int M) { PubAckHandler(M); });
        FLib->QEL_OnRcvParsedDataPointAck(
            [this](int M, const QString &D, const QString &J) { DataPointAckHandler(M, D, J); });
        FLib->QEL_OnRcvParsedDataPointPush(
            [this](int M, const QString &D, const QString &J) { DataPointPushHandler(M, D, J); });
        FLib->QEL_OnRcvParsedDevStatusPush(
            [this](int M, const QString &D, const QString &J) { DevStatusPushHandler(M, D, J); });
        if (FLib->QEL_Connect(LabeledEdit_UserName->text(), LabeledEdit_password->text()))
            AddCloudLog(QStringLiteral("连接已发起"));
    }
    // Runs whether or not the push side could be started: devices and values can still be listed
    // without it.
    FClient->Login(LabeledEdit_UserName->text(), LabeledEdit_password->text());
}

// The old page must be cleared first, because the client's signals append rows and frames to what
// is already there.
void TFrmCloud::PageChange(int Page)
{
    ClearPage();
    FClient->LoadPage(Page);
}

void TFrmCloud::cxButtonPreviousClick()
{
    if (FClient->Page() > 1)
        PageChange(FClient->Page() - 1);
}

void TFrmCloud::cxButtonNextClick()
{
    if (FClient->Page() < FClient->TotalPages())
        PageChange(FClient->Page() + 1);
}

void TFrmCloud::cbbPageChange(int Index)
{
    // The index counts from 0 and pages from 1, so index 2 means page 3. Choosing the page already
    // shown does nothing, which avoids dropping and renewing its subscriptions.
    if (Index < 0 || Index + 1 == FClient->Page())
        return;
    PageChange(Index + 1);
}

// Polls the client instead of following each change. On page 1 of 3, Previous is off, Next is on
// and the box shows index 0. A page of 0 turns both buttons off and gives index -1, which means no
// selection.
void TFrmCloud::Timer1Timer()
{
    const int page = FClient->Page();
    cxButtonPrevious->setEnabled(page > 1);
    cxButtonNext->setEnabled(page >= 1 && page < FClient->TotalPages());
    const QSignalBlocker block(cbbPage);
    cbbPage->setCurrentIndex(page - 1);
}

void TFrmCloud::SwitchMouseUp(TSwitchFrame *Frame)
{
    if (!FConfirm(QStringLiteral("确认修改该参数？"), QStringLiteral("确认信息框")))
        return;
    // The wanted state is the opposite of the one shown, since the switch has not moved yet. It is
    // set after a successful publish without waiting for the device's answer, and a negative id
    // leaves it where it was.
    const bool on = !Frame->IsOn();
    const int mid = FLib->QEL_PublishParsedSetSlaveDataPoint(Frame->FDevId, Frame->FSlaveIndex, Frame->FPointId,
                                                             on ? QStringLiteral("1") : QStringLiteral("0"));
    if (mid < 0) {
        AddCloudLog(QStringLiteral("QEL_PublishParsedSetSlaveDataPoint 未发送 (推送通道未连接), 开关保持原状态"));
        return;
    }
    Frame->SetOn(on);
}

void TFrmCloud::EditMouseDown(TEditFrame *Frame)
{
    const std::optional<QString> v =
        FAskValue(QStringLiteral("修改数据点值"), QStringLiteral("修改为:"), Frame->ValueText());
    // Only a cancelled dialog ends here; an empty text confirmed with OK is published like any
    // other value. The text is sent as typed, with no check of range or format at this point.
    if (!v)
        return;
    const int mid = FLib->QEL_PublishParsedSetSlaveDataPoint(Frame->FDevId, Frame->FSlaveIndex, Frame->FPointId, *v);
    if (mid < 0) {
        AddCloudLog(QStringLiteral("QEL_PublishParsedSetSlaveDataPoint 未发送 (推送通道未连接)"));
        return;
    }
    // Shows the new value at once, before the device answers, and marks it as not coming from a
    // push.
    Frame->ShowValue(*v, false);
}

// --- push handlers ------------------------------------------------------------

void TFrmCloud::ConnAckHandler(int ReturnCode, const QString &Description)
{
    AddCloudLog(QStringLiteral("【连接事件】\r\n ReturnCode:") + QString::number(ReturnCode) + QStringLiteral(" ;") +
                Description + QStringLiteral("\r\n") +
                (ReturnCode == 0 ? QStringLiteral("连接成功") : QStringLiteral("连接失败")));
}

void TFrmCloud::SubscribeAckHandler(int MsgId, const QString &FuncName, const QString &DevId, const QString &Results)
{
    // The arg() overload with several strings fills all places in one pass, so a "%1" inside
    // Results or DevId is kept as text and not replaced. Chained single calls would not give this.
    AddCloudLog(QStringLiteral("【订阅事件】\r\nMessageID:%1\r\n函数名称:%2\r\n设备ID(或用户名):%3\r\n结果分别是:%4")
                    .arg(QString::number(MsgId), FuncName, DevId, Results));
}

void TFrmCloud::UnSubscribeAckHandler(int MsgId, const QString &FuncName, const QString &DevId)
{
    AddCloudLog(QStringLiteral("【取消订阅事件】\r\nMessageID:%1\r\n函数名称:%2\r\n设备ID(或用户名):%3")
                    .arg(QString::number(MsgId), FuncName, DevId));
}

void TFrmCloud::PubAckHandler(int MsgId)
{
    AddCloudLog(QStringLiteral("【推送事件】\r\nMessageID: ") + QString::number(MsgId));
}

void TFrmCloud::DataPointPushHandler(int MsgId, const QString &DevId, const QString &Json)
{
    AddCloudLog(QStringLiteral("【设备数据点推送事件】\r\nMessageID:%1\r\n设备ID:%2\r\nJSON数据:%3")
                    .arg(QString::number(MsgId), DevId, ShownJson(Json)));
    // Parses the full Json, not the shortened text logged above. If it cannot be parsed, the raw
    // log entry is the only trace of the push.
    const auto points = CloudParse::ParsePushDataPoints(Json.toUtf8());
    if (!points)
        return;
    for (const CloudParse::TPointValue &p : *points) {
        AddCloudLog(QStringLiteral("【设备数据点推送事件:数据解析】从机序号:%1, 数据点:%2,值:%3")
                        .arg(p.SlaveIndex, p.PointId, p.Value));
        // The key is built from the device id of the push and the indexes in its data, so it
        // matches the one AddPointFrame stored. Each point is logged even if no frame shows it.
        ShowValue(PointKey(DevId, p.SlaveIndex, p.PointId), p.Value, true);
    }
}

void TFrmCloud::DevStatusPushHandler(int MsgId, const QString &DevId, const QString &Json)
{
    AddCloudLog(QStringLiteral("【设备上下线推送事件】\r\nMessageID:%1\r\n设备ID:%2\r\nJSON数据:%3")
                    .arg(QString::number(MsgId), DevId, ShownJson(Json)));
}

// Only logs the answer. The frame was already updated by SwitchMouseUp or EditMouseDown when the
// publish call was accepted.
void TFrmCloud::DataPointAckHandler(int MsgId, const QString &DevId, const QString &Json)
{
    AddCloudLog(QStringLiteral("【 设备数据点操作应答推送事件】\r\nMessageID:%1\r\n设备ID:%2\r\nJSON数据:%3")
                    .arg(QString::number(MsgId), DevId, ShownJson(Json)));
}
