#include "uGatewayEngine.h"

#include "uEngineContext.h"

#include <QHash>

namespace {

void SetSensor(TAppValues &v, bool current)
{
    v.IsEletric1 = v.IsEletric2 = current;
    v.IsVoltage1 = v.IsVoltage2 = !current;
}

} // namespace

TGatewayEngine::TGatewayEngine(int type, bool current, bool serial)
{
    FValues.SelectType = type;
    FValues.UseUart = serial ? 1 : 0;
    FValues.ShowStream = false;
    SetSensor(FValues, current);

    // One layout per type and sensor for the whole process (everything runs
    // on one thread); it lives while an engine uses it.
    static QHash<int, std::weak_ptr<TEngineLayout>> shared;
    const int key = type * 2 + (current ? 1 : 0);
    TEngineContext::TOptions options;
    options.sharedLayout = shared.value(key).lock();
    if (!options.sharedLayout) {
        options.sharedLayout = std::make_shared<TEngineLayout>();
        options.sharedLayout->Apply(FValues);
        shared.insert(key, options.sharedLayout);
    }
    // No log writer: the gateway reports what happens in its own words.
    options.logWriter = false;
    FContext = std::make_unique<TEngineContext>(FValues, nullptr, options);
    Engine().setLanguageProvider([] { return 1033; });
}

TGatewayEngine::~TGatewayEngine() = default;

TModbusEngine &TGatewayEngine::Engine()
{
    return FContext->Engine();
}

const TDeviceView &TGatewayEngine::View() const
{
    return FContext->View();
}

const TRegisterMap &TGatewayEngine::Map() const
{
    return FContext->Map();
}
