#pragma once

#include "uGuardedCall.h"

#include <QObject>
#include <QStringList>

class QAction;
class QComboBox;
class QMenu;
class QToolBar;
class QToolButton;
class QWidget;
class TCommCtrl;
class TEngineContext;
class TLogSink;
class TModbusEngine;
class TPortWatcher;
struct TAppValues;
struct TPropValues;

// How the window reaches the controllers: the mode (serial or network, the
// program-wide UseUart), the serial port and its line settings, opening and
// closing it, and the ports coming and going.
class TConnectionController : public QObject
{
    Q_OBJECT
public:
    TConnectionController(TAppValues &values, QWidget *window, TGuardedCall guard);
    ~TConnectionController() override;

    // The two mode buttons and the port switch with its settings drop-down.
    void PlaceOnBar(QToolBar *bar);
    // A bar item that network mode hides with the port switch.
    void AddSerialOnlyItem(QWidget *item);

    // The stored texts of the line settings, before the window's creation
    // handler runs; Attach fills the lists from them.
    void Restore(const TPropValues &stored);
    void Capture(TPropValues &stored) const;

    // Serial mode, the serial channel for the engine and the port watcher.
    void Attach(TEngineContext &context, TLogSink *logView);
    // Closes and frees the serial channel before the engine goes.
    void Detach();

    TCommCtrl *Comm() const { return FComm; }
    TPortWatcher *PortWatcher() const { return FPortWatcher; }
    QString PortName() const;
    QString BaudText() const;

    void ActionUseTcpExecute();
    void ActionUseUartExecute();
    void ActionUartOpenExecute();
    void ActionUartCloseExecute();
    void dxBarComboCommNameDropDown();

signals:
    // UseUart has changed: network true, serial false.
    void modeChanged(bool network);
    // The port is open.
    void serialOpened();

private:
    void SetUartSwitchAction(bool open);
    void ShowSerialOnlyItems(bool visible);
    void SerialPortLost();
    void PortsChanged(const QStringList &added, const QStringList &removed);

    TAppValues &FValues;
    QWidget *FWindow;
    TGuardedCall FGuard;
    TModbusEngine *FEngine = nullptr;
    TCommCtrl *FComm = nullptr;
    TPortWatcher *FPortWatcher = nullptr;
    // The port last lost while open, until it is listed again: its going is
    // not logged a second time.
    QString FLostPort;
    QList<QWidget *> FSerialOnly;

    QAction *ActionUseTcp = nullptr;
    QAction *ActionUseUart = nullptr;
    QAction *ActionUartOpen = nullptr;
    QAction *ActionUartClose = nullptr;
    QToolButton *dxBarLargeButtonUartSwitch = nullptr;
    QMenu *dxBarPopupMenuUartParam = nullptr;
    QComboBox *dxBarComboCommName = nullptr;
    QComboBox *dxBarComboBaud = nullptr;
    QComboBox *dxBarComboParity = nullptr;
    QComboBox *dxBarComboByteSize = nullptr;
    QComboBox *dxBarComboStopBits = nullptr;
    QComboBox *dxBarComboFC = nullptr;
};
