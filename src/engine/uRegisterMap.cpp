/*
 * Builds the request templates that tie grid rows and panels of the selected type to Modbus
 * function codes, start addresses and lengths. BuildRegisterMap fills three stores: row bindings,
 * which the grid rows also point to, a dictionary keyed by start address, and search templates
 * keyed by device address. The map owns the templates, while grid rows and the list from
 * ReadAllTemplates borrow them. A rebuild deletes them all, so pointers taken earlier must not be
 * used after it.
 */
#include "uRegisterMap.h"

#include "uAppValues.h"
#include "uParamGrid.h"

namespace {

bool IsLModel(int t)
{
    return t == 11 || t == 13 || t == 15;
}

bool IsCModel(int t)
{
    return t == 12 || t == 14 || t == 16;
}

} // namespace

TRegisterMap::~TRegisterMap()
{
    Clear();
}

// Rows are detached before their templates are deleted, and only where the bind is in this map's
// own list, so a binding made elsewhere survives. The destructor comes here too, so the grid has
// to outlive the map or the map be cleared first.
void TRegisterMap::Clear()
{
    if (FGrid) {
        for (const auto &r : FGrid->rows()) {
            if (r->bind && FBindQueueList.contains(r->bind))
                r->bind = nullptr;
        }
    }
    FGrid = nullptr;
    qDeleteAll(FBindQueueList);
    FBindQueueList.clear();
    // FDict holds the same objects as FDictOrder, so they are deleted through one list and merely
    // dropped from the other.
    qDeleteAll(FDictOrder);
    FDictOrder.clear();
    FDict.clear();
    qDeleteAll(FSearch);
    FSearch.clear();
}

void TRegisterMap::BuildRegisterMap(const TAppValues &values, TParamGrid &grid)
{
    Clear();
    FGrid = &grid;

    const int t = values.SelectType;
    const quint8 R = 0x03;
    const quint8 W = 0x10;

    // Rows of every type.
    BindRow(grid, QStringLiteral("cxMultiEditorRowCloudRegister"), R, W, Tchoice, 1, 4163);
    // Shares address 4163 with the row above; row bindings, unlike dictionary entries, may repeat
    // an address.
    BindRow(grid, QStringLiteral("cxMultiEditorRowCloudRegisterIMEI"), R, W, Tchoice, 1, 4163);
    // Lengths count registers: 32 from 4181 end at 4212, just before the next row at 4213.
    BindRow(grid, QStringLiteral("cxMultiEditorRowtcpcIP"), R, W, Tstring, 32, 4181);
    BindRow(grid, QStringLiteral("cxMultiEditorRowtcpcPort"), R, W, Tdata, 1, 4213);
    BindRow(grid, QStringLiteral("cxMultiEditorRowtcpMonitor"), R, W, TTCPPort, 1, 4214);

    auto bindRegistration = [&] {
        BindRow(grid, QStringLiteral("cxMultiEditorRowRegisterSend"), R, W, Tchoice, 1, 4302);
        BindRow(grid, QStringLiteral("cxMultiEditorRowRegisterUser"), R, W, Tstring, 20, 4282);
    };
    auto bindCalibration = [&] {
        BindRow(grid, QStringLiteral("cxMultiEditorRowtemperatureCalibration"), R, W, TCalibration,
                2, 183);
        if (values.IsVoltage1)
            BindRow(grid, QStringLiteral("cxMultiEditorRowCalibrationV1"), R, W, TCalibration, 2,
                    199);
        if (values.IsVoltage2)
            BindRow(grid, QStringLiteral("cxMultiEditorRowCalibrationV2"), R, W, TCalibration, 2,
                    201);
        if (values.IsEletric1)
            BindRow(grid, QStringLiteral("cxMultiEditorRowCalibrationA1"), R, W, TCalibration, 2,
                    215);
        if (values.IsEletric2)
            BindRow(grid, QStringLiteral("cxMultiEditorRowCalibrationA2"), R, W, TCalibration, 2,
                    217);
    };

    if (IsLModel(t)) {
        BindRow(grid, QStringLiteral("cxMultiEditorRowusername"), R, W, Tstring, 8, 4216);
        BindRow(grid, QStringLiteral("cxMultiEditorRowpassword"), R, W, Tstring, 8, 4224);
        BindRow(grid, QStringLiteral("cxMultiEditorRowwifiSta"), R, W, Tchoice, 1, 4129);
        BindRow(grid, QStringLiteral("cxMultiEditorRowwifissid"), R, W, Tstring, 16, 4130);
        BindRow(grid, QStringLiteral("cxMultiEditorRowwifipwd"), R, W, Tstring, 16, 4146);
        BindRow(grid, QStringLiteral("cxMultiEditorRowstassid"), R, W, Tstring, 16, 4250);
        BindRow(grid, QStringLiteral("cxMultiEditorRowstapwd"), R, W, Tstring, 16, 4266);
        BindRow(grid, QStringLiteral("cxMultiEditorRowWanLan"), R, W, Tchoice, 1, 4162);
        BindRow(grid, QStringLiteral("cxMultiEditorRowWanIPMode"), R, W, Tchoice, 1, 4170);
        BindRow(grid, QStringLiteral("cxMultiEditorRowWanIP"), R, W, Tip, 2, 4171);
        BindRow(grid, QStringLiteral("cxMultiEditorRowWanN"), R, W, Tip, 2, 4173);
        BindRow(grid, QStringLiteral("cxMultiEditorRowWanG"), R, W, Tip, 2, 4175);
        BindRow(grid, QStringLiteral("cxMultiEditorRowLanIP"), R, W, Tip, 2, 4164);
        BindRow(grid, QStringLiteral("cxMultiEditorLannetmask"), R, W, Tip, 2, 4166);
        BindRow(grid, QStringLiteral("cxMultiEditorRowDns1"), R, W, Tip, 2, 4177);
        bindRegistration();
        if (t == 13)
            bindCalibration();
    } else if (IsCModel(t)) {
        BindRow(grid, QStringLiteral("cxMultiEditorRowAPNaddr"), R, W, Tstring, 11, 4096);
        BindRow(grid, QStringLiteral("cxMultiEditorRowAPNuser"), R, W, Tstring, 11, 4107);
        BindRow(grid, QStringLiteral("cxMultiEditorRowAPNcode"), R, W, Tstring, 11, 4118);
        bindRegistration();
        if (t == 14)
            bindCalibration();
    }

    BindRow(grid, QStringLiteral("cxMultiEditorRowDevname"), R, W, Tstring, 16, 4232);
    BindRow(grid, QStringLiteral("cxMultiEditorRow485Param"), R, W, TRFC2217, 2, 174);
    BindRow(grid, QStringLiteral("cxMultiEditorRow485mode"), R, W, Tchoice, 1, 176);
    BindRow(grid, QStringLiteral("cxMultiEditorRowmodbusaddr"), R, W, Tdata, 1, 177);
    BindRow(grid, QStringLiteral("cxMultiEditorRowworkmodem"), R, W, Tchoice, 1, 178);
    BindRow(grid, QStringLiteral("cxMultiEditorRowOutStick"), R, W, Tchoice, 1, 182);

    // The status bits of the output switches and input LEDs are set by the
    // I/O page that owns those widgets.

    // Dictionary entries, in this order.
    if (t == 13 || t == 14) {
        // The key is the start address alone, whatever the function code, so a coil block and a
        // register block cannot both start at the same number.
        AddDataBind(0x02, 0, 32, true, TPanelDI, 4);
        AddDataBind(0x01, 0x05, 0, true, TPanelDO, 4);
        AddDataBind(R, 0, 80, true, TPanelAI, 8);
        // These 15 entries cover registers 236 to 256 without gap or overlap: three take 3
        // registers and twelve take 1, 21 in all.
        for (quint16 key :
             {236, 237, 248, 239, 251, 254, 238, 249, 242, 252, 255, 250, 245, 253, 256}) {
            const quint16 len = (key == 239 || key == 242 || key == 245) ? 3 : 1;
            AddDataBind(R, W, key, false, TReport, len);
        }
        // The extra analog blocks need both flags of a pair, while calibration rows go by each
        // flag alone. The blocks adjoin: 80 to 87, 88 to 95, 96 to 103.
        if (values.IsEletric1 && values.IsEletric2)
            AddDataBind(R, 0, 96, true, TPanelAI, 8);
        if (values.IsVoltage1 && values.IsVoltage2)
            AddDataBind(R, 0, 88, true, TPanelAI, 8);
    }
    if (t == 11 || t == 12) {
        AddDataBind(0x02, 0, 32, true, TPanelDI, 8);
        AddDataBind(0x01, 0x05, 0, true, TPanelDO, 8);
        AddDataBind(R, W, 236, true, TReport, 1);
    }
    if (t == 15 || t == 16)
        AddDataBind(0x01, 0x05, 0, true, TPanelDO, 16);
    AddDataBind(R, W, 235, false, TReport, 1);
    AddDataBind(R, 0, 4232, false, TLabel3, 16);
    AddDataBind(R, 0, 180, false, TRversion, 1);
    AddDataBind(R, 0, 181, false, TYversion, 1);
    AddDataBind(R, W, 106, true, Tbcd, 4);
    AddDataBind(R, 0x06, 179, false, TButtons, 1);
    if (t >= 11 && t <= 14) {
        // Starts run from 142 (n = 1) to 170 (n = 8); the last block ends at 173, just below the
        // 485Param row at 174.
        for (int n = 1; n <= 8; ++n)
            AddDataBind(R, W, quint16(142 + 4 * (n - 1)), false, Tlogic, 4);
    }

    AddSearchBinds(R, 4232, 16, Tdata);
}

namespace {

// The caller has to put the result into one of the owning lists, or nothing deletes it.
TDataBind *NewTemplate(quint8 funCodeR, quint8 funCodeW, quint16 startAddr, quint16 len,
                       TDtaType dataType)
{
    auto *b = new TDataBind;
    b->FunCodeR = funCodeR;
    b->FunCodeW = funCodeW;
    b->StartAddr = startAddr;
    b->Len = len;
    b->DataType = dataType;
    return b;
}

} // namespace

void TRegisterMap::BindRow(TParamGrid &grid, const QString &row, quint8 funCodeR, quint8 funCodeW,
                           TDtaType dataType, quint16 len, quint16 startAddr)
{
    TGridRow *r = grid.row(row);
    // Without asserts an unknown row name still gets a template, which Clear frees but no grid row
    // leads to.
    Q_ASSERT_X(r, "BindRow", qPrintable(row));
    TDataBind *b = NewTemplate(funCodeR, funCodeW, startAddr, len, dataType);
    b->Row = r;
    if (r)
        r->bind = b; // every editor of the row leads to this template
    FBindQueueList.append(b);
}

void TRegisterMap::AddDataBind(quint8 funCodeR, quint8 funCodeW, quint16 startAddr, bool isRefresh,
                               TDtaType dataType, quint16 len)
{
    // Like the dictionary it stands for, a second entry under a key is refused.
    Q_ASSERT_X(!FDict.contains(startAddr), "AddDataBind", "duplicate key");
    // Does the refusing where asserts are compiled out: the first entry stays, and nothing has
    // been allocated yet.
    if (FDict.contains(startAddr))
        return;
    TDataBind *b = NewTemplate(funCodeR, funCodeW, startAddr, len, dataType);
    b->IsRefresh = isRefresh;
    FDict.insert(startAddr, b);
    FDictOrder.append(b);
}

// Makes 253 templates for the same registers that differ in DevId. An address that already has one
// keeps it, so a second call with another range has no effect until Clear.
void TRegisterMap::AddSearchBinds(quint8 funCodeR, quint16 startAddr, quint16 len,
                                  TDtaType dataType)
{
    for (int a = 1; a <= 253; ++a) {
        if (FSearch.contains(a))
            continue;
        TDataBind *b = NewTemplate(funCodeR, 0, startAddr, len, dataType);
        b->DevId = quint8(a);
        FSearch.insert(a, b);
    }
}

// Fixed figures per type, not counted from the lists: a row or entry added to BuildRegisterMap
// does not change them.
int TRegisterMap::ProgressTotal(int selectType)
{
    switch (selectType) {
    case 11:
        return 43;
    case 12:
        return 31;
    case 13:
        return 61;
    case 14:
        return 46;
    case 15:
        return 43;
    case 16:
        return 31;
    default:
        return 0;
    }
}

// Visible bound rows come first, then the dictionary; search templates are left out.
QList<TDataBind *> ReadAllTemplates(const TParamGrid &grid, const TRegisterMap &map)
{
    QList<TDataBind *> out;
    for (TGridRow *r : grid.visibleBoundRows())
        out.append(r->bind);
    out.append(map.FDataDictionaryOrder());
    return out;
}
