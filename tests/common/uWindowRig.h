#pragma once

// A main window over a private settings folder, and a serial channel that is
// always open and keeps what it is given, for tests that drive the window.

#include "uAppValues.h"
#include "uCommCtrl.h"
#include "uDevice.h"
#include "uIoPage.h"
#include "uIniSys.h"
#include "uLogView.h"
#include "uMain.h"
#include "uModbusChannel.h"
#include "uModbusEngine.h"
#include "uModbusRtu.h"
#include "uToggleSwitch.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

// Not TFakeChannel, the engine kit's: the ui tests share one program.
class TWindowFakeChannel : public TModbusChannel
{
public:
    QList<QByteArray> Frames;
    bool IsOpen() const override { return true; }
    void SendFrame(const QByteArray &body) override { Frames << body; }
    bool SendRaw(const QByteArray &frame) override
    {
        Frames << frame;
        return true;
    }
};

struct TWindowRig
{
    QTemporaryDir dir;
    TAppValues values;
    TIniSys sys;
    std::unique_ptr<TFrmMain> w;
    TWindowFakeChannel fake;

    TWindowRig() { qputenv("QELIO_CONFIG_DIR", dir.path().toLocal8Bit()); }
    ~TWindowRig()
    {
        if (w && w->Engine())
            w->Engine()->setSerialChannel(w->MyComm());
        w.reset();
        qunsetenv("QELIO_CONFIG_DIR");
    }
    TFrmMain *open(int selectType)
    {
        values.SelectType = selectType;
        w = std::make_unique<TFrmMain>(values, sys);
        // A key that reaches "选择产品类型" must not start another program.
        w->setStartInstance([] {});
        w->show();
        return w.get();
    }
    // The engine talks to the fake channel, addressed to devId.
    void useFake(int devId)
    {
        w->Engine()->setSerialChannel(&fake);
        values.Device.SetDevId(devId);
    }
    // An answer as the serial channel hands it over (frame without CRC).
    void answer(const QByteArray &frame)
    {
        TrModbusRtuRcv rcv;
        QVERIFY(ParseRtuResponse(AppendCrc(frame), rcv));
        w->Engine()->ReceiveDataAndShow(rcv);
    }
    // Through the language menu, as the user does: English or Chinese; false
    // when Chinese is not in the language file.
    bool setLanguage(bool english)
    {
        QMenu *menu = find<QMenu>("dxBarPopupMenuLang");
        if (english) {
            w->LanguageItemClick(menu->actions().first());
            return true;
        }
        const int zh = w->FindLanguageIndex(2052);
        if (zh < 0)
            return false;
        w->LanguageItemClick(menu->actions().at(zh + 1));
        return true;
    }
    template <typename T> T *find(const char *name) const
    {
        return w->findChild<T *>(QLatin1String(name));
    }
    QString log() const { return w->LogView()->toPlainText(); }

    // As the user does it: network mode, a search reply listing a
    // controller, choosing its row, the auto refresh switch.
    void useNetwork(quint16 port)
    {
        values.NETPort = port;
        find<QAction>("ActionUseTcp")->trigger();
    }
    void listNetDevice(const QString &ip, const QString &id)
    {
        TDevice d;
        d.DsIp = ip;
        d.DsName = QStringLiteral("IO");
        d.DsMac = QStringLiteral("D8B04CFC0A1B");
        d.DsVer = id;
        w->UdpNewDev(&d);
    }
    void chooseNetDevice(int row) { find<QComboBox>("cxLookupUDPSearch")->setCurrentIndex(row); }
    void clickAutoRefresh()
    {
        TToggleSwitch *s = w->IoPage()->RefreshSwitch();
        QTest::mouseClick(s, Qt::LeftButton, {}, s->rect().center());
    }
};
