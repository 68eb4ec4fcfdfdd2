#pragma once

#include <QColor>
#include <QWidget>

class QPainter;

// The value and scale of a gauge with a readout: it is given a register value
// (setDigital) or a value in its own units (setValue); the value is clamped to
// the scale. Greyed, it is drawn faded but keeps showing values. Subclasses
// draw the face.
class TScaleGauge : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(double minimum READ minimum)
    Q_PROPERTY(double maximum READ maximum)
    Q_PROPERTY(bool greyed READ isGreyed WRITE setGreyed NOTIFY greyedChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle)
    Q_PROPERTY(QString unit READ unit WRITE setUnit)
    Q_PROPERTY(QString valueFormat READ valueFormat WRITE setValueFormat)
    Q_PROPERTY(QString scaleFormat READ scaleFormat WRITE setScaleFormat)
    Q_PROPERTY(QString valueText READ valueText)

public:
    double value() const { return FValue; }
    double minimum() const { return FMin; }
    double maximum() const { return FMax; }
    // Shown range; the value is clamped into it.
    void setRange(double min, double max);
    // Register range mapped linearly onto the shown range.
    void setDigitalRange(double min, double max);
    double digitalMinimum() const { return FDigitalMin; }
    double digitalMaximum() const { return FDigitalMax; }
    void setSteps(int major, int minor);
    int majorSteps() const { return FMajorSteps; }
    int minorSteps() const { return FMinorSteps; }

    bool isGreyed() const { return FGreyed; }
    QString title() const { return FTitle; }
    void setTitle(const QString &text);
    QString unit() const { return FUnit; }
    void setUnit(const QString &text);
    QString valueFormat() const { return FValueFormat; }
    void setValueFormat(const QString &picture);
    QString scaleFormat() const { return FScaleFormat; }
    void setScaleFormat(const QString &picture);
    // The value in its format, e.g. "4.000"; with the unit: "4.000 mA".
    QString valueText() const;
    QString displayText() const;

    QColor titleColour() const;
    // The font the title is drawn in when it has width pixels: the widget's
    // font, made smaller (down to MinTitleScale of it) while the title does
    // not fit.
    QFont titleFont(double width) const;
    static constexpr double MinTitleScale = 0.7;

public Q_SLOTS:
    void setValue(double v);
    void setDigital(int raw);
    void setGreyed(bool greyed);

Q_SIGNALS:
    void valueChanged(double value);
    void greyedChanged(bool greyed);

protected:
    TScaleGauge(int minorSteps, const QString &valueFormat, QWidget *parent);

    // The range, title or scale format changed; called before the repaint.
    // For a gauge whose size hint depends on them.
    virtual void scaleTextsChanged() {}

    void changeEvent(QEvent *e) override;

    // Raised bezel around a slightly shaded face.
    void paintCase(QPainter &p, const QRectF &bezel, const QRectF &face) const;
    // The title centred in rect, in titleFont(); elided only if it does not
    // fit even at the smallest size.
    void paintTitle(QPainter &p, const QRectF &rect) const;
    // Recessed window with the value and unit in bold.
    void paintReadout(QPainter &p, const QRectF &rect, const QColor &textColour) const;
    // The font of the scale labels, a little smaller than the widget's.
    QFont scaleLabelFont() const;

private:
    double FValue = 0;
    double FMin = 0;
    double FMax = 100;
    double FDigitalMin = 0;
    double FDigitalMax = 100;
    int FMajorSteps = 5;
    int FMinorSteps;
    bool FGreyed = false;
    QString FTitle;
    QString FUnit;
    QString FValueFormat;
    QString FScaleFormat = QStringLiteral("##0");
};
