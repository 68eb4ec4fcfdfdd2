/*
 * Matches a message against a fixed table of Chinese phrases and puts the catalogue's words in
 * their place. The table keeps pointers to the resource strings, so their text is fetched at each
 * call and not when the table is built.
 */
#include "uLogWording.h"

#include "uAddedResStrings.h"

namespace {

struct TLogPhrase
{
    const TResString *key;
    const char *original; // as the engine words it
    bool lead;            // leading words, a value follows
};

const TLogPhrase Phrases[] = {
    {&resLogTimeout, "数据超时 ", true},
    {&resLogDataError, "数据异常", false},
    {&resLogBadInput, "输入的字符不合理！", false},
    {&resLogBadFormat, "数据格式错误，请重新输入！", false},
    {&resLogAddressRange, "输入的数字超出了范围（1-253）！", false},
    {&resLogNotConnected, "设备未连接，请先搜索设备", false},
    {&resLogPortClosed, "串口未打开", false},
    {&resLogChooseDeviceFirst, "请先选择设备ID", false},
    {&resLogChooseDevice, "请选择设备ID", false},
    {&resLogCrcHint1, "请在输入框内填写您要计算CRC16码的字串,", false},
    {&resLogCrcHint2, "然后,选择是否加校验发送,即可发送modbus", false},
    {&resLogCrcHint3, "命令，并得到返回值", false},
    {&resLogChooseAction, "请先选择输出动作", false},
    {&resLogTemperatureRange, "温度范围为-100~200，请重新输入", false},
    {&resLogVoltageRange, "电压范围为0~10V，请重新输入", false},
    {&resLogCurrentRange, "电流范围为0~20mA，请重新输入", false},
    {&resLogError, "错误:", true},
    {&resLogConnected, "已连接:", true},
};

} // namespace

QString WordLogLine(const QString &text)
{
    // Frames and most lines start with a digit or a bracket: no phrase.
    if (text.isEmpty() || text.front().unicode() < 0x80)
        return text;
    for (const TLogPhrase &p : Phrases) {
        const QString original = QString::fromUtf8(p.original);
        // The first match wins. A whole phrase must equal the line, so mid() adds nothing; a
        // leading phrase keeps what follows it: "错误:12" gives the catalogue words for "错误:" and
        // then "12".
        if (p.lead ? text.startsWith(original) : text == original)
            return GetResStr(*p.key) + text.mid(original.size());
    }
    return text;
}
