#pragma once

#include <QColor>
#include <QWidget>

// A glass thermometer with bulb, column, scale and a readout. It is given a
// register value (setDigital) or a value in its own units (setValue); the
// value is clamped to the scale. Greyed, it is drawn faded but keeps showing
// values.
class TThermometer : public QWidget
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
    Q_PROPERTY(QColor barColour READ barColour WRITE setBarColour)

public:
    explicit TThermometer(QWidget *parent = nullptr);

    double value() const { return FValue; }
    double minimum() const { return FMin; }
    double maximum() const { return FMax; }
    void setRange(double min, double max);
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
    // Colour of the column while not greyed.
    QColor barColour() const { return FBarColour; }
    void setBarColour(const QColor &c);
    QString valueText() const;
    QString displayText() const;

    // Colours of the parts, as painted.
    QColor titleColour() const;
    QColor scaleColour() const;
    QColor scaleTextColour() const;
    QColor columnColour() const;
    QColor barTextColour() const;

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
    double labelWidth() const;

    double FValue = 0;
    double FMin = 0;
    double FMax = 100;
    double FDigitalMin = 0;
    double FDigitalMax = 100;
    int FMajorSteps = 5;
    int FMinorSteps = 5;
    bool FGreyed = false;
    QString FTitle;
    QString FUnit;
    QString FValueFormat = QStringLiteral("##0.00");
    QString FScaleFormat = QStringLiteral("##0");
    QColor FBarColour = QColor(214, 40, 40);
};
