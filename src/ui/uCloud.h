/*
 * Declares a window that owns a REST client and a push library and shows what they bring as frames
 * of data points. The frames sit in a map under the text PointKey builds, so a read value and a
 * pushed one for the same point reach the same frame, and a flag on ShowValue tells the two apart.
 * Title frames are kept in a separate list that does not own them. Questions to the user go
 * through two replaceable callbacks, so the answers need not come from a dialog.
 */
#pragma once

#include "uAppValues.h"
#include "uCloudSettings.h"

#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTimer;
class QTreeWidget;
class QVBoxLayout;
class TCloudClient;
class TEditFrame;
class TPointFrame;
class TQelCloudLib;
class TSwitchFrame;
class TTitleFrame;

// The cloud window: log-in, the account's devices twelve to a page, one frame
// per data point with its value, live pushes and writes. The REST chain is
// TCloudClient's, the push channel TQelCloudLib's; this window wires them to
// its controls.
class TFrmCloud : public QWidget
{
    Q_OBJECT
public:
    // Asked before a switch is flipped; true = OK.
    using TConfirm = std::function<bool(const QString &Text, const QString &Caption)>;
    // Asks for a new value; nullopt = cancelled.
    using TAskValue =
        std::function<std::optional<QString>(const QString &Caption, const QString &Prompt, const QString &Current)>;

    TFrmCloud(TAppValues &Values, const TCloudSettings &Settings, QWidget *Parent = nullptr);
    // Has to be defined where TCloudClient, TQelCloudLib and TPointFrame are complete types:
    // unique_ptr deletes them, and here they are just forward-declared.
    ~TFrmCloud() override;

    // Calling an empty std::function throws std::bad_function_call, so pass one that holds a
    // target unless the place of the call tests for it.
    void SetConfirm(TConfirm F) { FConfirm = std::move(F); }
    void SetAskValue(TAskValue F) { FAskValue = std::move(F); }

    // Borrowed pointers: the window keeps ownership, so do not delete them or hold them beyond its
    // life.
    TCloudClient *Client() const { return FClient.get(); }
    TQelCloudLib *PushLib() const { return FLib.get(); }
    const TCloudSettings &Settings() const { return FSettings; }

    // Frame key of a point: its three parts joined unambiguously, upper case.
    static QString PointKey(const QString &DevId, const QString &SlaveIndex, const QString &PointId);
    // The frame under a key; null when none (or registered without a frame).
    TPointFrame *FrameByKey(const QString &Key) const;
    // Counts keys, not visible frames: a key registered without a frame is included.
    int KeyCount() const { return int(FDataDictionary.size()); }
    QStringList GetListedDevIds() const;

    // --- handlers -------------------------------------------------------------
    void cxButtonEnterClick();
    void cxButtonPreviousClick();
    void cxButtonNextClick();
    void cbbPageChange(int Index);
    void Timer1Timer();

    void AddTitleFrame(const QString &DevId, const QString &DevName);
    // PointId is a number here but text in PointKey, so it must be converted the same way wherever
    // a key is built.
    void AddPointFrame(int Type, int WriteRead, const QString &Unit, const QString &PointName,
                       const QString &SlaveName, const QString &SlaveIndex, const QString &DevId, int PointId);
    // Key must come from PointKey: the map compares QString keys by case, so a lower-case spelling
    // would miss the frame.
    void ShowValue(const QString &Key, const QString &Value, bool FromPush);
    void SubscribeDev(const QString &DevId);
    void UnSubscribeDevs();
    void AddCloudLog(const QString &Text);
    void ClearPage();

    void ConnAckHandler(int ReturnCode, const QString &Description);
    void SubscribeAckHandler(int MsgId, const QString &FuncName, const QString &DevId, const QString &Results);
    void UnSubscribeAckHandler(int MsgId, const QString &FuncName, const QString &DevId);
    void PubAckHandler(int MsgId);
    void DataPointPushHandler(int MsgId, const QString &DevId, const QString &Json);
    void DevStatusPushHandler(int MsgId, const QString &DevId, const QString &Json);
    void DataPointAckHandler(int MsgId, const QString &DevId, const QString &Json);

    void Retranslate();

protected:
    void showEvent(QShowEvent *e) override;
    // By default Qt hides a closed widget instead of destroying it, so members survive a close
    // unless the handler clears them.
    void closeEvent(QCloseEvent *e) override;

private:
    void BuildControls();
    void AddDeviceRow(const QString &DevId, const QString &Name, int OnlineStatus);
    void FillPages(int Pages);
    void PageChange(int Page);
    void PlaceFrame(QWidget *Frame);
    void SwitchMouseUp(TSwitchFrame *Frame);
    void EditMouseDown(TEditFrame *Frame);

    // Held by reference: the values must outlive the window. FSettings below is a copy, so later
    // changes to the caller's object do not reach it.
    TAppValues &FValues;
    TCloudSettings FSettings;
    std::unique_ptr<TCloudClient> FClient;
    std::unique_ptr<TQelCloudLib> FLib;
    // Owns the frames. Members are destroyed before the QWidget base deletes its children, and a
    // deleted frame leaves its parent, so a parented frame is not freed twice.
    std::map<QString, std::unique_ptr<TPointFrame>> FDataDictionary;
    std::vector<TTitleFrame *> FTitleFrames;
    TConfirm FConfirm;
    TAskValue FAskValue;

    QLabel *LabelUserName = nullptr;
    QLineEdit *LabeledEdit_UserName = nullptr;
    QLabel *LabelPassword = nullptr;
    QLineEdit *LabeledEdit_password = nullptr;
    QPushButton *cxButtonEnter = nullptr;
    QLineEdit *LabeledEdit_Host = nullptr;
    QLineEdit *LabeledEdit_SvrPort = nullptr;
    QPushButton *cxButtonGetDevList = nullptr;
    QGroupBox *GroupDevices = nullptr;
    QTreeWidget *cxListViewDev = nullptr;
    QPushButton *cxButtonPrevious = nullptr;
    QPushButton *cxButtonNext = nullptr;
    QLabel *cxLabelNo = nullptr;
    QComboBox *cbbPage = nullptr;
    QLabel *cxlabelPage = nullptr;
    QGroupBox *GroupParams = nullptr;
    QScrollArea *cxScrollBox1 = nullptr;
    QWidget *FFrameArea = nullptr;
    QVBoxLayout *FFrameLayout = nullptr;
    QPlainTextEdit *cxRichEdit1 = nullptr;
    QTimer *Timer1 = nullptr;
};
