#pragma once

#include "uDataBind.h"
#include "uParamGrid.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <memory>
#include <vector>

class TParamGrid;
struct TAppValues;

// The register templates of one controller type: the row templates (also
// attached to their grid rows), the dictionary entries keyed by start
// address, and the serial-scan templates keyed by slave address. Owns them.
class TRegisterMap
{
public:
    TRegisterMap() = default;
    ~TRegisterMap();
    TRegisterMap(const TRegisterMap &) = delete;
    TRegisterMap &operator=(const TRegisterMap &) = delete;

    // Builds every template for values.SelectType and the analog flags, and
    // binds the rows of grid (which must already show the type's rows).
    // A second call frees the earlier templates first.
    void BuildRegisterMap(const TAppValues &values, TParamGrid &grid);
    // Frees every template and detaches it from the grid rows.
    void Clear();

    // Row templates in the order they were bound.
    const QList<TDataBind *> &FBindQueue() const { return FBindQueueList; }
    // Non-row templates in the order they were added (table order).
    const QList<TDataBind *> &FDataDictionaryOrder() const { return FDictOrder; }
    // nullptr when the key is absent ("Item not found").
    TDataBind *FDataDictionary(quint16 startAddr) const { return FDict.value(startAddr, nullptr); }
    bool HasDataKey(quint16 startAddr) const { return FDict.contains(startAddr); }
    TDataBind *FSearchQueue(int devId) const { return FSearch.value(devId, nullptr); }

    // Fixed totals of the read-all progress bar.
    static int ProgressTotal(int selectType);

private:
    void BindRow(TParamGrid &grid, const QString &row, quint8 funCodeR, quint8 funCodeW,
                 TDtaType dataType, quint16 len, quint16 startAddr);
    void AddDataBind(quint8 funCodeR, quint8 funCodeW, quint16 startAddr, bool isRefresh,
                     TDtaType dataType, quint16 len);
    void AddSearchBinds(quint8 funCodeR, quint16 startAddr, quint16 len, TDtaType dataType);

    QList<TDataBind *> FBindQueueList;
    QList<TDataBind *> FDictOrder;
    QMap<quint16, TDataBind *> FDict;
    QMap<int, TDataBind *> FSearch;
    QPointer<TParamGrid> FGrid; // rows whose bind slots point at our templates
};

// The templates one read-all pass queues, in queue order: every visible bound
// row in display order, then every dictionary entry in table order.
QList<TDataBind *> ReadAllTemplates(const TParamGrid &grid, const TRegisterMap &map);
