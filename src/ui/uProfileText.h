/*
 * Holds the wording of the profile save, compare and apply actions as compile-time pairs, English
 * first and Chinese second. The texts run in the order a user meets them: menu captions, table
 * columns and row states, dialog titles and buttons, the summary lines, then the refusals and
 * outcomes. Numbered markers such as %1 are left in the texts for the caller to fill, so both
 * languages of a pair must carry the same set of numbers.
 */
#pragma once

#include "uWorkbenchText.h"

// Captions and messages of the profile actions, in both shipped languages.
namespace proftext {
// Inline constants in a header give the whole program one object per text, however many sources
// include it.
inline constexpr TWbText Save{"Save profile…", "保存配置文件…"};
inline constexpr TWbText Compare{"Compare with profile…", "与配置文件比较…"};
inline constexpr TWbText Apply{"Apply profile…", "应用配置文件…"};
inline constexpr TWbText Files{"Profiles (*.json)", "配置文件 (*.json)"};
inline constexpr TWbText WithSecrets{"Include passwords (WiFi, login, APN)",
                                     "包含密码 (WiFi、登录、APN)"};

inline constexpr TWbText ColRow{"Row", "参数"};
inline constexpr TWbText ColDevice{"Device value", "设备值"};
inline constexpr TWbText ColProfile{"Profile value", "配置文件值"};
inline constexpr TWbText ColState{"State", "状态"};

// State words stand in a table cell, hence the lower case and the missing full stop in English.
inline constexpr TWbText StateSaved{"read", "已读取"};
inline constexpr TWbText StateUnchanged{"unchanged", "相同"};
inline constexpr TWbText StateDiffers{"differs", "不同"};
inline constexpr TWbText StateWouldWrite{"will be written", "将写入"};
inline constexpr TWbText StateApplied{"applied", "已写入"};
inline constexpr TWbText StateFailed{"failed", "失败"};

inline constexpr TWbText CompareTitle{"Compare with profile", "与配置文件比较"};
inline constexpr TWbText PreviewTitle{"Apply profile: preview", "应用配置文件: 预览"};
inline constexpr TWbText ResultTitle{"Apply profile: result", "应用配置文件: 结果"};
inline constexpr TWbText Write{"Write", "写入"};
inline constexpr TWbText Close{"Close", "关闭"};
inline constexpr TWbText Cancel{"Cancel", "取消"};

inline constexpr TWbText CompareHead{"%1, %2: %3 row(s) differ, %4 unchanged, %5 failed.",
                                     "%1, %2: %3 行不同, %4 行相同, %5 行失败。"};
// Quotes the caption of the Write button in both languages; if that caption changes, this sentence
// must change with it.
inline constexpr TWbText PreviewHead{
    "%1, %2: %3 row(s) will be written, %4 unchanged, %5 failed. Nothing is written until "
    "you choose Write.",
    "%1, %2: 将写入 %3 行, %4 行相同, %5 行失败。选择“写入”之前不会写入任何内容。"};
inline constexpr TWbText ResultHead{"%1, %2: %3 row(s) applied, %4 unchanged, %5 failed.",
                                    "%1, %2: 已写入 %3 行, %4 行相同, %5 行失败。"};

inline constexpr TWbText PortClosed{"The serial port is closed: open it first.",
                                    "串口未打开, 请先打开串口。"};
inline constexpr TWbText NotConnected{"No controller is connected: search and choose one first.",
                                      "设备未连接, 请先搜索并选择设备。"};
inline constexpr TWbText NoDevice{"Choose the controller's address first.", "请先选择设备地址。"};
inline constexpr TWbText LineBusy{
    "The line is busy (address scan or firmware upgrade): try again when it has ended.",
    "线路正忙 (地址搜索或固件升级), 请结束后再试。"};
inline constexpr TWbText RefreshOn{"Auto refresh is on: switch it off first.",
                                   "自动刷新已开启, 请先关闭。"};
inline constexpr TWbText NoAnswer{"%1 does not answer: nothing was saved or written.",
                                  "%1 无应答: 没有保存或写入任何内容。"};
// The numbers let word order differ: English puts the row count %1 before %2, Chinese puts %2
// first. With 12 rows the English text begins "Saved 12 row(s) of".
inline constexpr TWbText Saved{"Saved %1 row(s) of %2 to %3.", "已将 %2 的 %1 行保存到 %3。"};
// Keeps the meaning of %1 to %3 from Saved and adds %4 for what could not be read.
inline constexpr TWbText SavedPartly{"Saved %1 row(s) of %2 to %3. Not read, so not saved: %4",
                                     "已将 %2 的 %1 行保存到 %3。以下参数未读到, 未保存: %4"};
inline constexpr TWbText SaveFailed{"Cannot save the profile: %1", "无法保存配置文件: %1"};
inline constexpr TWbText LoadFailed{"Cannot use %1: %2", "无法使用 %1: %2"};
// The reason, %2, starts on a line of its own, so it may be long or have several lines.
inline constexpr TWbText Refused{"%1 is refused, nothing was sent:\n%2",
                                 "%1 被拒绝, 没有发送任何内容:\n%2"};
inline constexpr TWbText NothingDiffers{"%1 already holds every value of %2.",
                                        "%1 的所有参数与 %2 相同。"};
inline constexpr TWbText NothingToWrite{"%1 already holds every value of %2: nothing to write.",
                                        "%1 的所有参数与 %2 相同, 无需写入。"};
inline constexpr TWbText Address{"address %1", "地址 %1"};
} // namespace proftext
