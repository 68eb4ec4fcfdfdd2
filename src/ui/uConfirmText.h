#pragma once

#include "uWorkbenchText.h"

// Questions asked before something that cannot be taken back.
namespace confirmtext {
inline constexpr TWbText FactoryReset{
    "Restore the factory settings of the controller? Every parameter set on it is lost.",
    "确定恢复出厂设置吗? 设备上设置的所有参数都将丢失。"};
inline constexpr TWbText StopUpgrade{
    "A firmware upgrade is under way. Stop it? The controller then waits in its boot loader "
    "for another upgrade.",
    "固件升级正在进行。确定停止吗? 停止后设备将停留在引导程序中等待再次升级。"};
} // namespace confirmtext

class QWidget;

// Locale id of the language the catalogue speaks now (0: English).
int CatalogueLocale();

// Asks text with OK and Cancel, Cancel the default (Enter and Escape
// cancel); true for OK. The text is shown as plain text.
bool AskToConfirm(QWidget *parent, const QString &caption, const QString &text);
