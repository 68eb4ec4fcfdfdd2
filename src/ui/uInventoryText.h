/*
 * Holds the window's texts as English and Chinese pairs; a caller picks one with in(localeId) and
 * fills the %1 and %2 places with arg. For flags and notes the English half is also a key: the
 * inventory window compares a row's text with it to find the translation, so a text that no longer
 * matches the one in the row is shown untranslated.
 */
#pragma once

#include "uWorkbenchText.h"

// Captions of the inventory window and its toolbar entry, both languages.
namespace invtext {
inline constexpr TWbText Inventory{"Inventory", "设备清单"};
inline constexpr TWbText Title{"Fleet inventory", "设备清单"};
inline constexpr TWbText Ports{"Serial ports:", "串口:"};
inline constexpr TWbText RefreshPorts{"Refresh", "刷新"};
inline constexpr TWbText Search{"Search network", "搜索网络"};
inline constexpr TWbText Scan{"Scan serial ports", "扫描串口"};
inline constexpr TWbText Stop{"Stop", "停止"};
inline constexpr TWbText Export{"Export CSV", "导出CSV"};

// Retranslate puts these in column order by its own list, so their order here is free.
inline constexpr TWbText ColAddress{"Address", "地址"};
inline constexpr TWbText ColIp{"IP", "IP"};
inline constexpr TWbText ColMac{"MAC", "MAC"};
inline constexpr TWbText ColName{"Name", "名称"};
inline constexpr TWbText ColType{"Type", "类型"};
inline constexpr TWbText ColSoftware{"Software", "软件版本"};
inline constexpr TWbText ColHardware{"Hardware", "硬件版本"};
inline constexpr TWbText ColSource{"Found on", "来源"};
inline constexpr TWbText ColFlags{"Flags", "标记"};
inline constexpr TWbText ColNote{"Note", "备注"};

// ShowRows recognises a network row by the literal "network" in its source, not by this caption.
inline constexpr TWbText Network{"network", "网络"};
// %1 takes the port name cut from the row's source: "serial ttyUSB0" shows as "串口 ttyUSB0" in
// Chinese.
inline constexpr TWbText Serial{"serial %1", "串口 %1"};

inline constexpr TWbText Scanning{"Scanning %1 ...", "正在扫描 %1 ..."};
inline constexpr TWbText Searching{"Searching the network ...", "正在搜索网络 ..."};
inline constexpr TWbText ReadingVersions{"Reading the versions ...", "正在读取版本 ..."};
inline constexpr TWbText Found{"%1 controllers", "共 %1 台设备"};
inline constexpr TWbText Stopped{"Stopped: %1 controllers", "已停止: 共 %1 台设备"};
// Joined to the closing count with "; ", once for each port that failed.
inline constexpr TWbText PortFailed{"Cannot scan %1", "无法扫描 %1"};
inline constexpr TWbText PortBusy{"%1 is open in the main window: close it there to scan it here",
                                  "%1 已在主窗口打开: 请先在主窗口关闭它再扫描"};
inline constexpr TWbText NoPort{"Tick at least one serial port", "请至少勾选一个串口"};
inline constexpr TWbText Exported{"%1 rows written to %2", "已写入 %1 行到 %2"};

// Flags and notes of the rows (the exported file keeps them in English).
inline constexpr TWbText FlagDupIp{"duplicate IP", "IP重复"};
inline constexpr TWbText FlagDupMac{"duplicate MAC", "MAC重复"};
inline constexpr TWbText FlagClash{"address clash: corrupted answers", "地址冲突: 应答损坏"};
inline constexpr TWbText NoteNoAddress{"no Modbus address in the search reply",
                                       "搜索应答中没有Modbus地址"};
inline constexpr TWbText NoteNotIPv4{"no IPv4 address", "不是IPv4地址"};
inline constexpr TWbText NoteRefused{"TCP connection refused", "TCP连接被拒绝"};
inline constexpr TWbText NoteConnectTimeout{"no TCP connection in time", "TCP连接超时"};
// The trailing space belongs to the text: the error detail follows it directly, and ShownText
// matches this note as a prefix, not as a whole.
inline constexpr TWbText NoteNoConnection{"no TCP connection, error ", "TCP连接失败, 错误 "};
inline constexpr TWbText NoteClosed{"connection closed before the answer", "应答前连接已关闭"};
inline constexpr TWbText NoteNoAnswer{"no answer to the version reads", "读取版本无应答"};
inline constexpr TWbText NoteNoSoftware{"no answer for the software version", "软件版本无应答"};
inline constexpr TWbText NoteNoHardware{"no answer for the hardware version", "硬件版本无应答"};
inline constexpr TWbText NoteNotProbed{"not probed: the version reads ran out of time",
                                       "未读取: 版本读取时间已用完"};
} // namespace invtext
