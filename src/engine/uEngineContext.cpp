/*
 * Owns one Modbus engine together with the objects it refers to: the layout, the view and an
 * optional log writer. Construction makes those first and the engine last; ApplyType then fills
 * the rows and builds the map from them, unless the layout came in shared. Channels are handed to
 * the engine as plain pointers, and their signal connections are kept in a list so that they can
 * be undone together.
 */
#include "uEngineContext.h"

#include "uAppValues.h"
#include "uDeviceView.h"
#include "uRichEditCtrl.h"

void TEngineLayout::LayOutRows(const TAppValues &values)
{
    Grid.ApplyModelRows(values.SelectType, values.IsVoltage1, values.IsVoltage2,
                        values.IsEletric1, values.IsEletric2);
}

void TEngineLayout::BuildMap(const TAppValues &values)
{
    Map.BuildRegisterMap(values, Grid);
}

void TEngineLayout::Apply(const TAppValues &values)
{
    LayOutRows(values);
    BuildMap(values);
}

TEngineContext::TEngineContext(TAppValues &values, TLogSink *sink)
    : TEngineContext(values, sink, TOptions())
{
}

// FOwnLayout is taken from FLayout before the body replaces a null pointer, so it is true just for
// a context that makes its own layout. This relies on FLayout being declared ahead of FOwnLayout.
TEngineContext::TEngineContext(TAppValues &values, TLogSink *sink, TOptions options)
    : FValues(values), FLayout(std::move(options.sharedLayout)), FOwnLayout(!FLayout),
      FView(std::make_unique<TDeviceView>())
{
    if (!FLayout)
        FLayout = std::make_shared<TEngineLayout>();
    if (options.logWriter)
        FLog = std::make_unique<TRichEditCtrl>(sink, values);
    FEngine = std::make_unique<TModbusEngine>(values, FLayout->Grid, FLayout->Map, *FView,
                                              FLog.get());
}

TEngineContext::~TEngineContext()
{
    // Runs while the engine still exists, because it calls the engine's setters.
    DetachChannels();
    FEngine.reset();
}

void TEngineContext::ApplyType()
{
    LayOutRows();
    BuildMap();
}

void TEngineContext::LayOutRows()
{
    // Other engines read by shared rows: they stay as they were built.
    if (FOwnLayout)
        FLayout->LayOutRows(FValues);
}

void TEngineContext::BuildMap()
{
    if (FOwnLayout)
        FLayout->BuildMap(FValues);
}

void TEngineContext::UseSerial(TModbusChannel *channel, TRichEditCtrl *lineLog)
{
    FEngine->setSerialChannel(channel);
    FEngine->setSerialLog(lineLog);
}

void TEngineContext::UseTcp(TModbusChannel *channel)
{
    FEngine->setTcpChannel(channel);
}

void TEngineContext::DetachChannels()
{
    for (const QMetaObject::Connection &c : FWires)
        QObject::disconnect(c);
    FWires.clear();
    FEngine->setSerialChannel(nullptr);
    FEngine->setTcpChannel(nullptr);
    FEngine->setSerialLog(nullptr);
}

void TEngineContext::Wire(const QMetaObject::Connection &c)
{
    // An attachment made twice is wired once.
    if (c)
        FWires.push_back(c);
}
