#pragma once

#include "uScaleGauge.h"

#include <QColor>

// A panel meter whose needle sweeps 120 degrees.
class TMeter120 : public TScaleGauge
{
    Q_OBJECT

public:
    explicit TMeter120(QWidget *parent = nullptr);

    // Colours of the parts, as painted.
    QColor scaleColour() const;
    QColor scaleTextColour() const;
    QColor pointerPenColour() const;
    QColor pointerBrushColour() const;
    QColor centreColour() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
};
