#pragma once

#include <QColor>
#include <QWidget>

// A panel meter whose needle sweeps 120 degrees. It is given a register value
// (setDigital) or a value in its own units (setValue); the value is clamped
// to the scale. Greyed, it is drawn faded but keeps showing values.
class TMeter120 : public QWidget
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
    explicit TMeter120(QWidget *parent = nullptr);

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

    // Colours of the parts, as painted.
    QColor titleColour() const;
    QColor scaleColour() const;
    QColor scaleTextColour() const;
    QColor pointerPenColour() const;
    QColor pointerBrushColour() const;
    QColor centreColour() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public Q_SLOTS:
    void setValue(double v);
    void setDigital(int raw);
    void setGreyed(bool greyed);

Q_SIGNALS:
    void valueChanged(double value);
    void greyedChanged(bool greyed);

protected:
    void paintEvent(QPaintEvent *) override;
    void changeEvent(QEvent *e) override;

private:
    double FValue = 0;
    double FMin = 0;
    double FMax = 100;
    double FDigitalMin = 0;
    double FDigitalMax = 100;
    int FMajorSteps = 5;
    int FMinorSteps = 4;
    bool FGreyed = false;
    QString FTitle;
    QString FUnit;
    QString FValueFormat = QStringLiteral("##0.000");
    QString FScaleFormat = QStringLiteral("##0");
};
