#pragma once

#include <QColor>
#include <QPalette>

// Colours the I/O page's gauges are given by name; everything else comes
// from the palette.
namespace GaugeColours {
inline QColor Lime()
{
    return QColor(0, 255, 0);
}
inline QColor Gray()
{
    return QColor(128, 128, 128);
}
inline QColor MedGray()
{
    return QColor(160, 160, 164);
}
inline QColor LightGrey()
{
    return QColor(235, 236, 239);
}
inline QColor Black()
{
    return QColor(0, 0, 0);
}
inline QColor White()
{
    return QColor(255, 255, 255);
}
// The desktop's scroll-bar colour; the palette's nearest role is Midlight.
inline QColor ScrollBar(const QPalette &p)
{
    return p.color(QPalette::Active, QPalette::Midlight);
}
} // namespace GaugeColours
