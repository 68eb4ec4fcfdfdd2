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
    // Versions are stored as English text ("MCU Software Version:V1.2.3").
    FEngine->setLanguageProvider([] { return 1033; });
}

TInventoryEngine::~TInventoryEngine()
{
    // The engine refers to the others: it goes first.
    FEngine.reset();
}

void TInventoryEngine::ReadVersions(int devId)
{
    FView->setLabel(QStringLiteral("cxLabel1"), QString());
    FView->setLabel(QStringLiteral("cxLabel6"), QString());
    FValues.DevId = devId;
    for (quint16 key : {cSoftwareReg, cHardwareReg}) {
        if (const TDataBind *t = FMap->FDataDictionary(key))
            FEngine->QueueRequest(t->MakeRequest(devId, Tread));
    }
    FEngine->TimerSendTimer();
}

bool TInventoryEngine::Idle() const
{
    return FEngine->FQueue.empty();
}

QString TInventoryEngine::Software() const
{
    return VersionFromLabel(FView->label(QStringLiteral("cxLabel1")));
}

QString TInventoryEngine::Hardware() const
{
    return VersionFromLabel(FView->label(QStringLiteral("cxLabel6")));
}
