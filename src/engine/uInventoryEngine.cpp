/*
 * Reads the version registers of one controller through an engine context of its own. ReadVersions
 * clears the old header and queues the reads; once Idle reports true, Software and Hardware give
 * what the view's header fields hold, with a V in front.
 */
#include "uInventoryEngine.h"

#include "uDeviceView.h"
#include "uEngineContext.h"
#include "uInventory.h"
#include "uModbusEngine.h"

namespace {

constexpr quint16 cSoftwareReg = 180;
constexpr quint16 cHardwareReg = 181;

} // namespace

TInventoryEngine::TInventoryEngine(int type, TLogSink *sink)
{
    // Set before ApplyType, which lays the rows out for SelectType.
    FValues.SelectType = type >= 11 && type <= 16 ? type : 11;
    FContext = std::make_unique<TEngineContext>(FValues, sink);
    FContext->ApplyType();
    Engine().setLanguageProvider([] { return 1033; });
}

TInventoryEngine::~TInventoryEngine() = default;

TModbusEngine &TInventoryEngine::Engine()
{
    return FContext->Engine();
}

TDeviceView &TInventoryEngine::View()
{
    return FContext->View();
}

TRichEditCtrl *TInventoryEngine::Log() const
{
    return FContext->Log();
}

void TInventoryEngine::ReadVersions(int devId)
{
    // Cleared first, so that an unanswered read leaves an empty text and not the previous
    // controller's version.
    View().ClearHeader();
    FValues.Device.SetDevId(devId);
    for (quint16 key : {cSoftwareReg, cHardwareReg}) {
        if (const TDataBind *t = FContext->Map().FDataDictionary(key))
            Engine().QueueRequest(t->MakeRequest(devId, Tread));
    }
    Engine().TimerSendTimer();
}

bool TInventoryEngine::Idle() const
{
    return FContext->Engine().IsIdle();
}

QString TInventoryEngine::Software() const
{
    const QString v = FContext->View().headerValue(TDeviceView::hfSoftwareVersion);
    return v.isEmpty() ? v : QStringLiteral("V") + v;
}

QString TInventoryEngine::Hardware() const
{
    const QString v = FContext->View().headerValue(TDeviceView::hfHardwareVersion);
    return v.isEmpty() ? v : QStringLiteral("V") + v;
}
