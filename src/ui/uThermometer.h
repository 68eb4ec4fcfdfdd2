#pragma once

#include "uScaleGauge.h"

#include <QColor>

// A glass thermometer with bulb, column, scale and a readout.
class TThermometer : public TScaleGauge
{
    Q_OBJECT
    Q_PROPERTY(QColor barColour READ barColour WRITE setBarColour)

public:
    explicit TThermometer(QWidget *parent = nullptr);

    // Colour of the column while not greyed.
    QColor barColour() const { return FBarColour; }
    void setBarColour(const QColor &c);

    // Colours of the parts, as painted.
    QColor scaleColour() const;
    QColor scaleTextColour() const;
    QColor columnColour() const;
    QColor barTextColour() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    // The width depends on the title and the scale labels.
    void scaleTextsChanged() override { updateGeometry(); }

private:
    double labelWidth() const;

    QColor FBarColour = QColor(214, 40, 40);
};
