/*
 * Holds the captions as pairs of string literals and picks one by locale at the moment of use.
 * Nothing is remembered, so after a language change the caller has to ask again and set the text
 * anew. The constants are inline constexpr, so all sources that include them share one definition.
 */
#pragma once

#include <QString>

// A caption of the trend, data-log and log tools in both languages the
// program ships: Chinese for locale 2052, English otherwise.
struct TWbText
{
    // Both point to literals that live as long as the program; in() decodes them as UTF-8.
    const char *en;
    const char *zh;

    QString in(int localeId) const { return QString::fromUtf8(localeId == 2052 ? zh : en); }
};

namespace wbtext {
inline constexpr TWbText Trend{"Trend", "趋势图"};
inline constexpr TWbText TrendTitle{"Trend of the analog inputs", "模拟量趋势图"};
inline constexpr TWbText Pause{"Pause", "暂停"};
inline constexpr TWbText Resume{"Resume", "继续"};
inline constexpr TWbText ZoomIn{"Zoom in", "放大"};
inline constexpr TWbText ZoomOut{"Zoom out", "缩小"};
inline constexpr TWbText ShowAll{"Show all", "全部"};
inline constexpr TWbText ExportCsv{"Export CSV", "导出CSV"};
inline constexpr TWbText ExportPng{"Export PNG", "导出PNG"};
// QString::arg puts the channel number in place of %1, so "2" gives "Voltage 2".
inline constexpr TWbText SeriesVoltage{"Voltage %1", "电压%1"};
inline constexpr TWbText SeriesCurrent{"Current %1", "电流%1"};
inline constexpr TWbText SeriesTemperature{"Temperature %1", "温度%1"};
inline constexpr TWbText NoAnalog{"This controller has no analog inputs", "该型号没有模拟量输入"};
inline constexpr TWbText ExportFailed{"Export failed: %1", "导出失败: %1"};
inline constexpr TWbText Record{"Record to file", "记录到文件"};
inline constexpr TWbText RecordStarted{"Recording to %1", "开始记录到 %1"};
// Placeholders are filled by number, not by position: a translation may reorder them but has to
// keep both.
inline constexpr TWbText RecordStopped{"Recording stopped: %1 (%2 lines)",
                                       "记录已停止: %1 (%2 行)"};
inline constexpr TWbText RecordOpenFailed{"Cannot record to %1: %2", "无法记录到 %1: %2"};
inline constexpr TWbText RecordWriteFailed{"Recording stopped, cannot write %1: %2",
                                           "记录已停止，无法写入 %1: %2"};
inline constexpr TWbText RecordGone{"Recording stopped, %1 was deleted",
                                    "记录已停止，文件 %1 已被删除"};
inline constexpr TWbText SaveLog{"Save log", "保存日志"};
inline constexpr TWbText SaveLogFailed{"Cannot save the log to %1", "无法保存日志到 %1"};
inline constexpr TWbText Find{"Find", "查找"};
inline constexpr TWbText FindNext{"Next", "下一个"};
inline constexpr TWbText FindPrevious{"Previous", "上一个"};
inline constexpr TWbText NotFound{"Not found", "未找到"};
// A file dialog filters by the pattern in brackets, so it stays the same in both languages.
inline constexpr TWbText CsvFiles{"CSV files (*.csv)", "CSV文件 (*.csv)"};
inline constexpr TWbText PngFiles{"PNG images (*.png)", "PNG图片 (*.png)"};
inline constexpr TWbText TextFiles{"Text files (*.txt)", "文本文件 (*.txt)"};
} // namespace wbtext
