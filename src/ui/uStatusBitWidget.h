#pragma once

#include <QColor>
#include <QWidget>

// A two-state widget that shows one bit of a status byte in an on or an off
// colour, with a caption. Greyed, it is disabled (no longer reacts to mouse
// or keys) and drawn faded; it still shows the state it is given. Subclasses
// hold the state and draw it.
class TStatusBitWidget : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool greyed READ isGreyed WRITE setGreyed NOTIFY greyedChanged)
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
    Q_PROPERTY(QColor onColour READ onColour WRITE setOnColour)
    Q_PROPERTY(QColor offColour READ offColour WRITE setOffColour)
    Q_PROPERTY(int statusBit READ statusBit WRITE setStatusBit)

public:
    bool isGreyed() const { return FGreyed; }
    QString caption() const { return FCaption; }
    void setCaption(const QString &text);
    QColor onColour() const { return FOnColour; }
    void setOnColour(const QColor &c);
    QColor offColour() const { return FOffColour; }
    void setOffColour(const QColor &c);
    QColor captionColour() const;
    // Bit 0..7 of a status byte that this widget shows.
    int statusBit() const { return FStatusBit; }
    void setStatusBit(int bit);

public Q_SLOTS:
    // On when the status bit is set in value.
    void setStatusFrom(quint8 value);
    void setGreyed(bool greyed);

Q_SIGNALS:
    void greyedChanged(bool greyed);

protected:
    explicit TStatusBitWidget(QWidget *parent);

    // Takes the state read from a status byte.
    virtual void showStatus(bool on) = 0;
    // Greyed was switched; called before the repaint.
    virtual void greyedSwitched(bool /*greyed*/) {}

    void changeEvent(QEvent *e) override;

private:
    bool FGreyed = false;
    QString FCaption;
    QColor FOnColour;
    QColor FOffColour;
    QColor FNormalOffColour; // restored when greyed is taken off
    int FStatusBit = 0;
};
