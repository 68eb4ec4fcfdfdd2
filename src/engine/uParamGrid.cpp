/*
 * Holds the parameter rows of the device as data, without drawing anything. The constructor
 * creates the whole fixed set of rows, and afterwards only their values, captions, visibility and
 * bindings change. Rows are found by name, so the names used in the hiding steps must match those
 * given at construction. The setters signal only real changes, and ApplyModelRows fits the
 * visibility to a controller type. visibleBoundRows then gives the rows that can be exchanged with
 * the device, and it stays empty until templates have been bound to rows.
 */
#include "uParamGrid.h"

namespace {

const QStringList kBaudList = {"300",   "600",   "1200",  "2400",  "4800",   "9600",  "14400",
                               "19200", "38400", "56000", "57600", "115200", "230400"};
const QStringList kParityList = {"NONE", "ODD", "EVEN"};
const QStringList kDataBitsList = {"7", "8"};
const QStringList kStopBitsList = {"1", "2"};

} // namespace

// Builds the rows in display order. In each row captions, maxLength, pickList and values must have
// the same number of entries, one per editor, because the setters and the profile check use one
// list's size or index for another.
TParamGrid::TParamGrid(QObject *parent) : QObject(parent)
{
    // Shared by the three helpers through capture by reference. addCategory changes it, and the
    // rows added after that call belong to the new category, so moving an addRow line past an
    // addCategory line also changes its group.
    QString category;

    auto addCategory = [&](const QString &name, const QString &caption) {
        auto r = std::make_unique<TGridRow>();
        r->name = name;
        r->isCategory = true;
        r->captions = {caption};
        // A category gets one slot in each list as well, so the index checks of the setters work
        // on it like on an ordinary row.
        r->maxLength = {0};
        r->pickList = {QStringList()};
        r->values = {QString()};
        FRows.push_back(std::move(r));
        category = name;
    };
    // One free-text editor with an optional character limit.
    auto addRow = [&](const QString &name, const QString &caption, int maxLen = 0,
                      bool visible = true) {
        auto r = std::make_unique<TGridRow>();
        r->name = name;
        r->category = category;
        r->captions = {caption};
        r->maxLength = {maxLen};
        r->pickList = {QStringList()};
        r->values = {QString()};
        r->visible = visible;
        FRows.push_back(std::move(r));
    };
    // Slope and offset.
    auto addCalibration = [&](const QString &name, const QString &caption) {
        auto r = std::make_unique<TGridRow>();
        r->name = name;
        r->category = category;
        // The second editor always carries the offset caption; the caller names only the first
        // one.
        r->captions = {caption, QStringLiteral("偏移")};
        r->maxLength = {0, 0};
        r->pickList = {QStringList(), QStringList()};
        r->values = {QString(), QString()};
        FRows.push_back(std::move(r));
    };

    // Rows are bound in this same order for every type, so display order and
    // binding order agree.
    addCategory(QStringLiteral("cxVerticalGridPCatRowSocket"), QStringLiteral("Socket"));
    // This row and the IMEI row after it both start visible. ApplyModelRows must run to leave just
    // one of them.
    addRow(QStringLiteral("cxMultiEditorRowCloudRegister"),
           QStringLiteral("注册包（1.Qel云 2.MAC 3.自定义 4.关闭）"));
    addRow(QStringLiteral("cxMultiEditorRowCloudRegisterIMEI"),
           QStringLiteral("注册包（1.Qel云 2.IMEI 3.自定义 4.关闭）"));
    addRow(QStringLiteral("cxMultiEditorRowtcpcIP"), QStringLiteral("tcpc远程连接地址"), 64);
    addRow(QStringLiteral("cxMultiEditorRowtcpcPort"), QStringLiteral("tcpc远程连接端口(1-65535)"),
           5);
    addRow(QStringLiteral("cxMultiEditorRowtcpMonitor"),
           QStringLiteral("tcps/udps监听端口(1-65535)"), 5);
    // Created hidden, and ApplyModelRows never turns it on. It can still be found by name and hold
    // a value.
    addRow(QStringLiteral("cxMultiEditorRowprotocolChoice"),
           QStringLiteral("tcps/udps协议(1.RTU 2.TCP 3.ASCII)"), 0, false);

    addCategory(QStringLiteral("cxVerticalGridPCatRowWIFI"), QStringLiteral("WIFI"));
    addRow(QStringLiteral("cxMultiEditorRowusername"), QStringLiteral("username"), 15);
    addRow(QStringLiteral("cxMultiEditorRowpassword"), QStringLiteral("password"), 15);
    addRow(QStringLiteral("cxMultiEditorRowwifiSta"), QStringLiteral("wifi AP/STA(1.AP 2.STA)"));
    addRow(QStringLiteral("cxMultiEditorRowwifissid"), QStringLiteral("AP SSID"), 32);
    addRow(QStringLiteral("cxMultiEditorRowwifipwd"), QStringLiteral("AP PWD"), 32);
    addRow(QStringLiteral("cxMultiEditorRowstassid"), QStringLiteral("STA SSID"), 32);
    addRow(QStringLiteral("cxMultiEditorRowstapwd"), QStringLiteral("STA PWD"), 32);

    addCategory(QStringLiteral("cxVerticalGridPCatRowWAN"), QStringLiteral("WAN/LAN"));
    addRow(QStringLiteral("cxMultiEditorRowWanLan"), QStringLiteral("Wan/lan(1.WAN 2.LAN)"));
    addRow(QStringLiteral("cxMultiEditorRowWanIPMode"),
           QStringLiteral("WAN-ipmode(1. DHCP 2.STATIC)"));
    addRow(QStringLiteral("cxMultiEditorRowWanIP"), QStringLiteral("WAN-IP"));
    addRow(QStringLiteral("cxMultiEditorRowWanN"), QStringLiteral("WAN-netmask"));
    addRow(QStringLiteral("cxMultiEditorRowWanG"), QStringLiteral("WAN-gateway"));
    addRow(QStringLiteral("cxMultiEditorRowLanIP"), QStringLiteral("Lan-ip"));
    addRow(QStringLiteral("cxMultiEditorLannetmask"), QStringLiteral("Lan-netmask"));
    addRow(QStringLiteral("cxMultiEditorRowDns1"), QStringLiteral("dns1"));
    // Starts hidden, so HideWifiWanRows has no need to list it.
    addRow(QStringLiteral("cxMultiEditorRowDns2"), QStringLiteral("dns2"), 0, false);

    addCategory(QStringLiteral("cxVerticalGridPCatRowAPN"), QStringLiteral("APN"));
    addRow(QStringLiteral("cxMultiEditorRowAPNaddr"), QStringLiteral("APN地址"), 22);
    addRow(QStringLiteral("cxMultiEditorRowAPNuser"), QStringLiteral("APN用户名"), 22);
    addRow(QStringLiteral("cxMultiEditorRowAPNcode"), QStringLiteral("APN密码"), 22);

    addCategory(QStringLiteral("cxVerticalGridPCatRowRegister"), QStringLiteral("注册包"));
    addRow(QStringLiteral("cxMultiEditorRowRegisterSend"),
           QStringLiteral("注册包发送方式(1.连接时发送 2.随数据发送 3.都发送)"));
    addRow(QStringLiteral("cxMultiEditorRowRegisterUser"), QStringLiteral("自定义注册包"), 40);

    addCategory(QStringLiteral("cxVerticalGridPCatRowCalibration"), QStringLiteral("校准"));
    // The four voltage and current rows start visible; ShowAnalogRows later sets each one from its
    // own flag.
    addCalibration(QStringLiteral("cxMultiEditorRowtemperatureCalibration"),
                   QStringLiteral("温度自校准  斜率"));
    addCalibration(QStringLiteral("cxMultiEditorRowCalibrationV1"),
                   QStringLiteral("电压1自校准  斜率"));
    addCalibration(QStringLiteral("cxMultiEditorRowCalibrationV2"),
                   QStringLiteral("电压2自校准  斜率"));
    addCalibration(QStringLiteral("cxMultiEditorRowCalibrationA1"),
                   QStringLiteral("电流1自校准  斜率"));
    addCalibration(QStringLiteral("cxMultiEditorRowCalibrationA2"),
                   QStringLiteral("电流2自校准  斜率"));

    addCategory(QStringLiteral("cxVerticalGridPCatRowMore"), QStringLiteral("更多"));
    addRow(QStringLiteral("cxMultiEditorRowDevname"), QStringLiteral("设备名称"), 32);
    {
        // Built by hand because it is the only row with four editors and with pick lists. The
        // order is baud rate, parity, data bits, stop bits in each of the lists, and the editor
        // index links them.
        auto r = std::make_unique<TGridRow>();
        r->name = QStringLiteral("cxMultiEditorRow485Param");
        r->category = category;
        r->captions = {QStringLiteral("RS485波特率"), QStringLiteral("校验位"),
                       QStringLiteral("数据位"), QStringLiteral("停止位")};
        r->maxLength = {0, 0, 0, 0};
        r->pickList = {kBaudList, kParityList, kDataBitsList, kStopBitsList};
        r->values = {QString(), QString(), QString(), QString()};
        FRows.push_back(std::move(r));
    }
    addRow(QStringLiteral("cxMultiEditorRow485mode"), QStringLiteral("Rs485模式(1.主机 2.从机)"));
    // Three characters are enough for the range up to 253. Profiles leave this row out by its
    // name, see IsPerDeviceRow.
    addRow(QStringLiteral("cxMultiEditorRowmodbusaddr"), QStringLiteral("主从机地址(1-253)"), 3);
    addRow(QStringLiteral("cxMultiEditorRowworkmodem"),
           QStringLiteral("工作模式寄存器(1.MODBUS模式 2.固件升级)"));
    addRow(QStringLiteral("cxMultiEditorRowOutStick"),
           QStringLiteral("输出保持状态(1.一直保持 2.重启保持，断电不保持 3.一直不保持)"));
    // Rows that carry no template and stay hidden.
    addRow(QStringLiteral("cxMultiEditorRowDebug"),
           QStringLiteral("调试开启寄存器(1.关闭调试 2.开启调试)"), 0, false);
    addRow(QStringLiteral("cxMultiEditorRowDO"), QStringLiteral("DO"), 0, false);
    addRow(QStringLiteral("cxVerticalGridParamsMultiEditorRow1"), QString(), 0, false);
    addRow(QStringLiteral("cxVerticalGridParamsMultiEditorRow2"), QString(), 0, false);
    addRow(QStringLiteral("cxMultiEditorRowDateTime"), QStringLiteral("时间"), 0, false);
}

TParamGrid::~TParamGrid() = default;

// Searches the rows in order and returns the first match. The pointer stays good while the grid
// lives: each row has its own allocation and this class removes none.
TGridRow *TParamGrid::row(const QString &name) const
{
    for (const auto &r : FRows) {
        if (r->name == name)
            return r.get();
    }
    return nullptr;
}

// Replaces the values of a whole row. With two editors, {"1","2","3"} is stored as {"1","2"}, and
// {"1"} as {"1",""}. An unknown name is ignored.
void TParamGrid::setValues(const QString &name, const QStringList &values)
{
    TGridRow *r = row(name);
    if (!r)
        return;
    // Always one value per editor: extra values are dropped, missing ones empty.
    QStringList v = values.mid(0, r->values.size());
    while (v.size() < r->values.size())
        v.append(QString());
    // A row that was null is stored and signalled even if the values look the same, so a first
    // read of empty texts still turns "no value" into "empty value".
    if (!r->isNull && v == r->values)
        return;
    r->values = v;
    r->isNull = false;
    // Sent after both fields are set, so a slot that looks the row up sees the new state.
    Q_EMIT valuesChanged(name);
}

// Changes one editor and leaves the others. The null mark belongs to the row, not the editor:
// setting one of four editors marks the whole row as having a value.
void TParamGrid::setValue(const QString &name, int editor, const QString &value)
{
    TGridRow *r = row(name);
    if (!r || editor < 0 || editor >= r->values.size())
        return;
    if (!r->isNull && r->values.at(editor) == value)
        return;
    r->values[editor] = value;
    r->isNull = false;
    Q_EMIT valuesChanged(name);
}

// Changes the label only; values and the null mark are left alone, and an equal caption sends no
// signal.
void TParamGrid::setCaption(const QString &name, int editor, const QString &caption)
{
    TGridRow *r = row(name);
    if (!r || editor < 0 || editor >= r->captions.size())
        return;
    if (r->captions.at(editor) == caption)
        return;
    r->captions[editor] = caption;
    Q_EMIT captionChanged(name);
}

// Signals only when the flag really flips, so applying the same layout twice is silent the second
// time.
void TParamGrid::setVisible(const QString &name, bool visible)
{
    TGridRow *r = row(name);
    if (!r || r->visible == visible)
        return;
    r->visible = visible;
    Q_EMIT visibilityChanged(name, visible);
}

// Gives false for an unknown name as well as for a hidden row.
bool TParamGrid::isVisible(const QString &name) const
{
    const TGridRow *r = row(name);
    return r && r->visible;
}

// The category and each of its rows are hidden one by one. Visibility is kept per row, and
// visibleBoundRows looks at the row's own flag only, so hiding just the category would leave its
// rows in the list.
void TParamGrid::HideApnRows()
{
    for (const char *n : {"cxVerticalGridPCatRowAPN", "cxMultiEditorRowAPNaddr",
                          "cxMultiEditorRowAPNuser", "cxMultiEditorRowAPNcode"})
        setVisible(QLatin1String(n), false);
}

// Besides the WIFI and WAN/LAN groups this also hides the listening-port row, which stands under
// the Socket category. A new row in either group must be added to this list.
void TParamGrid::HideWifiWanRows()
{
    for (const char *n :
         {"cxVerticalGridPCatRowWIFI", "cxMultiEditorRowusername", "cxMultiEditorRowpassword",
          "cxMultiEditorRowwifiSta", "cxMultiEditorRowwifissid", "cxMultiEditorRowwifipwd",
          "cxMultiEditorRowstassid", "cxMultiEditorRowstapwd", "cxVerticalGridPCatRowWAN",
          "cxMultiEditorRowWanLan", "cxMultiEditorRowWanIPMode", "cxMultiEditorRowWanIP",
          "cxMultiEditorRowWanN", "cxMultiEditorRowWanG", "cxMultiEditorRowLanIP",
          "cxMultiEditorLannetmask", "cxMultiEditorRowDns1", "cxMultiEditorRowtcpMonitor"})
        setVisible(QLatin1String(n), false);
}

void TParamGrid::ShowAnalogRows(int selectType, bool isVoltage1, bool isVoltage2, bool isEletric1,
                                bool isEletric2)
{
    // The analog report groups this step also sets belong to the report page.
    const bool analog = selectType == 13 || selectType == 14;
    // Each row needs both an analog type and its own flag. For type 13 with only isVoltage1 set,
    // V1 is shown and V2, A1 and A2 are hidden; for type 11 all four are hidden whatever the flags
    // say.
    setVisible(QStringLiteral("cxMultiEditorRowCalibrationV1"), analog && isVoltage1);
    setVisible(QStringLiteral("cxMultiEditorRowCalibrationV2"), analog && isVoltage2);
    setVisible(QStringLiteral("cxMultiEditorRowCalibrationA1"), analog && isEletric1);
    setVisible(QStringLiteral("cxMultiEditorRowCalibrationA2"), analog && isEletric2);
    // The other types have no calibration at all, so the category row and the temperature row go
    // too.
    if (!analog) {
        setVisible(QStringLiteral("cxVerticalGridPCatRowCalibration"), false);
        setVisible(QStringLiteral("cxMultiEditorRowtemperatureCalibration"), false);
    }
}

// Odd types 11, 13 and 15 lose the APN rows; even types 12, 14 and 16 lose the WIFI and WAN/LAN
// rows. These steps mostly hide, and show only the voltage and current calibration rows, so they
// count on a grid in its design state. Any type other than 11, 13 and 15, an unknown one included,
// keeps the IMEI row of the identity pair.
void TParamGrid::ApplyModelRows(int selectType, bool isVoltage1, bool isVoltage2, bool isEletric1,
                                bool isEletric2)
{
    switch (selectType) {
    case 11:
    case 13:
    case 15:
        HideApnRows();
        ShowAnalogRows(selectType, isVoltage1, isVoltage2, isEletric1, isEletric2);
        break;
    case 12:
    case 14:
    case 16:
        HideWifiWanRows();
        ShowAnalogRows(selectType, isVoltage1, isVoltage2, isEletric1, isEletric2);
        break;
    default:
        break; // an unknown type keeps the design rows
    }
    // Both identity-packet rows use register 4163; only one may ever be shown.
    if (selectType == 11 || selectType == 13 || selectType == 15)
        setVisible(QStringLiteral("cxMultiEditorRowCloudRegisterIMEI"), false);
    else
        setVisible(QStringLiteral("cxMultiEditorRowCloudRegister"), false);
}

// The list holds borrowed pointers; the grid keeps ownership. It is a snapshot, so a later change
// of visibility or binding is not reflected in it.
QList<TGridRow *> TParamGrid::visibleBoundRows() const
{
    QList<TGridRow *> out;
    for (const auto &r : FRows) {
        if (!r->isCategory && r->visible && r->bind)
            out.append(r.get());
    }
    return out;
}
