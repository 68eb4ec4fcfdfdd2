#include "uInventoryEngine.h"

#include "uDeviceView.h"
#include "uInventory.h"
#include "uModbusEngine.h"
#include "uParamGrid.h"
#include "uRegisterMap.h"
#include "uRichEditCtrl.h"

namespace {

constexpr quint16 cSoftwareReg = 180;
constexpr quint16 cHardwareReg = 181;

} // namespace

TInventoryEngine::TInventoryEngine(int type, TLogSink *sink)
    : FGrid(std::make_unique<TParamGrid>()), FMap(std::make_unique<TRegisterMap>()),
      FView(std::make_unique<TDeviceView>())
{
    FValues.SelectType = type >= 11 && type <= 16 ? type : 11;
    FGrid->ApplyModelRows(FValues.SelectType, true, true, false, false);
    FMap->BuildRegisterMap(FValues, *FGrid);
    FLog = std::make_unique<TRichEditCtrl>(sink, FValues);
    FEngine = std::make_unique<TModbusEngine>(FValues, *FGrid, *FMap, *FView, FLog.get());
    FEngine->setLanguageProvider([] { return 1033; });
}

TInventoryEngine::~TInventoryEngine()
{
    // The engine refers to the others: it goes first.
    FEngine.reset();
}

void TInventoryEngine::ReadVersions(int devId)
{
    FView->ClearHeader();
    FValues.DevId = devId;
    for (quint16 key : {cSoftwareReg, cHardwareReg}) {
        if (const TDataBind *t = FMap->FDataDictionary(key))
            FEngine->QueueRequest(t->MakeRequest(devId, Tread));
    }
    FEngine->TimerSendTimer();
}

bool TInventoryEngine::Idle() const
{
    return FEngine->IsIdle();
}

QString TInventoryEngine::Software() const
{
    const QString v = FView->headerValue(TDeviceView::hfSoftwareVersion);
    return v.isEmpty() ? v : QStringLiteral("V") + v;
}

QString TInventoryEngine::Hardware() const
{
    const QString v = FView->headerValue(TDeviceView::hfHardwareVersion);
    return v.isEmpty() ? v : QStringLiteral("V") + v;
}
