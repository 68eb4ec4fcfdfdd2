// The main window's firmware upgrade button.

#include "uMain.h"

#include "uAppValues.h"
#include "uCommCtrl.h"
#include "uConnectionController.h"
#include "uFwUp.h"
#include "uModbusEngine.h"


void TFrmMain::dxBarLargeButtonFwUpClick()
{
    // Nothing may poll or change the line's mode under a transfer.
    Engine()->StopAutoRefresh();
    if (MyComm()->OpenStatus())
        ActionUartCloseExecute();
    // Data lines stay out of every log while the window is open; they come
    // back however the window is left.
    struct TRestoreStream
    {
        TAppValues &v;
        ~TRestoreStream() { v.ShowStream = true; }
    } restore{FValues};
    FValues.ShowStream = false;
    TFrmFwUp form(FValues, this);
    // The port just closed here is the one the controller hangs on.
    if (!FConnection->PortName().isEmpty())
        form.SetPort(FConnection->PortName());
    form.SetFile(FFirmwareFile);
    form.exec();
    FFirmwareFile = form.File();
}
