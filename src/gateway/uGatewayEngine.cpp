#include "uGatewayEngine.h"

#include "uDeviceView.h"
#include "uModbusEngine.h"
#include "uParamGrid.h"
#include "uRegisterMap.h"

#include <QHash>

struct TGatewayEngine::TTypeMaps
{
    TParamGrid Grid;
    TRegisterMap Map;
};

namespace {

void SetSensor(TAppValues &v, bool current)
{
    v.IsEletric1 = v.IsEletric2 = current;
    v.IsVoltage1 = v.IsVoltage2 = !current;
}

} // namespace

TGatewayEngine::TGatewayEngine(int type, bool current, bool serial)
    : FView(std::make_unique<TDeviceView>())
{
    FValues.SelectType = type;
    FValues.UseUart = serial ? 1 : 0;
    FValues.ShowStream = false;
    SetSensor(FValues, current);

    // One pair per type and sensor for the whole process (everything runs
    // on one thread); it lives while an engine uses it.
    static QHash<int, std::weak_ptr<TTypeMaps>> shared;
    const int key = type * 2 + (current ? 1 : 0);
    FMaps = shared.value(key).lock();
    if (!FMaps) {
        FMaps = std::make_shared<TTypeMaps>();
        FMaps->Grid.ApplyModelRows(type, FValues.IsVoltage1, FValues.IsVoltage2,
                                   FValues.IsEletric1, FValues.IsEletric2);
        FMaps->Map.BuildRegisterMap(FValues, FMaps->Grid);
        shared.insert(key, FMaps);
    }
    // No log writer: the gateway reports what happens in its own words.
    FEngine = std::make_unique<TModbusEngine>(FValues, FMaps->Grid, FMaps->Map, *FView, nullptr);
    FEngine->setLanguageProvider([] { return 1033; });
}

TGatewayEngine::~TGatewayEngine()
{
    FEngine.reset(); // it refers to the others
}

const TRegisterMap &TGatewayEngine::Map() const
{
    return FMaps->Map;
}
