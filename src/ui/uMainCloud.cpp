// The main window's way into the cloud window.
#include "uMain.h"

#include "uCloud.h"

#include <QAction>

void TFrmMain::setCloudForm(TFrmCloud *form, bool configured)
{
    FFrmCloud = form;
    // Hidden unless a cloud API address is configured: a default installation
    // looks as before, a configured one can open the window.
    if (FCloudBarAction)
        FCloudBarAction->setVisible(form && configured);
}

bool TFrmMain::CloudButtonVisible() const
{
    return FCloudBarAction && FCloudBarAction->isVisible();
}

void TFrmMain::ActionUseCloudExecute()
{
    if (!FFrmCloud)
        return;
    // The window's own showing logs nothing to the device log.
    FValues.ShowStream = false;
    FFrmCloud->show();
    FFrmCloud->raise();
    FValues.ShowStream = true;
}
