// Places the profile actions in the main window: a drop-down of the
// "read parameters" button, since a profile is the parameter grid as a file.

#include "uMain.h"

#include "uCommCtrl.h"
#include "uProfileActions.h"

#include <QToolButton>

void TFrmMain::BuildProfileActions()
{
    TProfileActions::TParts parts;
    parts.engine = Engine();
    parts.grid = Grid();
    parts.values = &FValues;
    parts.localizer = FLocalizer;
    parts.view = View();
    parts.window = this;
    parts.serialOpen = [this] { return MyComm() && MyComm()->OpenStatus(); };
    FProfiles = new TProfileActions(parts, this);

    dxBarLargeButtonQuery->setMenu(FProfiles->Menu());
    dxBarLargeButtonQuery->setPopupMode(QToolButton::MenuButtonPopup);
}
