#pragma once

#include "uGuardedCall.h"

#include <QObject>

#include <functional>

class QAction;
class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QUrl;
class QWidget;
class TDevice;
class TEngineContext;
class TLogSink;
class TModbusEngine;
class TNetDeviceModel;
class TRichEditCtrl;
class TTcpChannel;
class TUdpTrx;
struct TAppValues;

// The network side of the device bar: the search and its settings, the list
// of controllers found, the choice of one and its TCP connection, and the
// built-in web page of the chosen one. The list is changed here only.
class TNetSearch : public QObject
{
    Q_OBJECT
public:
    // The chooser, the search button and the web page button are placed by
    // the window; the search settings drop down from the search button.
    TNetSearch(TAppValues &values, QWidget *window, TGuardedCall guard);
    ~TNetSearch() override;

    // Once the engine and the log exist: the TCP channel, the search socket
    // and the engine's ways to the chosen controller.
    void Attach(TEngineContext &context, TLogSink *logView);

    QComboBox *Chooser() const { return cxLookupUDPSearch; }
    QToolButton *SearchButton() const { return cxButtonUDPSearch; }
    QPushButton *WebPageButton() const { return cxBtnWebpage; }
    TNetDeviceModel *Devices() const { return ClientDataSet2; }
    TTcpChannel *Channel() const { return ClientSocket1; }
    TUdpTrx *UdpTrx() const { return FUdpSvr; }
    QString SearchWord() const;
    QString SearchPortText() const;
    // Opens a web address with the desktop's default program (tests replace it).
    void setOpenUrl(std::function<bool(const QUrl &)> open) { FOpenUrl = std::move(open); }

    // Network mode shows the chooser and the search; serial mode hides them
    // and ends the TCP connection.
    void ShowMode(bool network);
    void ShowChooser(bool shown);
    void ShowTcpPort();

    void ActionSearchExecute();
    void dxBarButton1Click();
    void dxBarEditTcpSPortChange();
    void ApplySearchParams();
    void UdpNewDev(TDevice *ADev);
    bool LookupNetDevice(const QString &text);
    void cxLookupUDPSearchPropertiesChange();
    void cxBtnWebpageClick();

signals:
    // The number of controllers listed.
    void deviceCountChanged(int count);

private:
    void ClearNetDevices();

    TAppValues &FValues;
    TGuardedCall FGuard;
    std::function<bool(const QUrl &)> FOpenUrl;
    TModbusEngine *FEngine = nullptr;
    TRichEditCtrl *FLog = nullptr;
    TTcpChannel *ClientSocket1 = nullptr;
    TUdpTrx *FUdpSvr = nullptr;
    TNetDeviceModel *ClientDataSet2 = nullptr;

    QAction *ActionSearch = nullptr;
    QComboBox *cxLookupUDPSearch = nullptr;
    QToolButton *cxButtonUDPSearch = nullptr;
    QMenu *dxBarPopupMenuSearch = nullptr;
    QLineEdit *dxBarEditSearchWord = nullptr;
    QLineEdit *dxBarEditSearchPort = nullptr;
    QLineEdit *dxBarEditTcpSPort = nullptr;
    QAction *dxBarButton1 = nullptr;
    QPushButton *cxBtnWebpage = nullptr;
};
