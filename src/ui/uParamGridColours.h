#pragma once

#include <QColor>
#include <QPalette>

// Shades of the parameter grid, all derived from the widget's palette so a
// dark or high-contrast theme stays readable.
namespace ParamGridColours {

inline QColor Mix(const QColor &a, const QColor &b, qreal t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

inline QColor GridLine(const QPalette &pal)
{
    return Mix(pal.color(QPalette::Window), pal.color(QPalette::Dark), 0.35);
}

// The caption column's border: darker than the grid lines, so it can be
// found and dragged.
inline QColor ColumnBorder(const QPalette &pal)
{
    return Mix(pal.color(QPalette::Window), pal.color(QPalette::Dark), 0.8);
}

inline QColor CaptionBackground(const QPalette &pal)
{
    return Mix(pal.color(QPalette::Base), pal.color(QPalette::Window), 0.55);
}

inline QColor CategoryBackground(const QPalette &pal)
{
    return Mix(pal.color(QPalette::Window), pal.color(QPalette::Mid), 0.3);
}

} // namespace ParamGridColours
