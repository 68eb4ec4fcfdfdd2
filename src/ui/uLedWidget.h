#pragma once

#include <QColor>
#include <QWidget>

// A round indicator lamp with its caption below. Greyed, it is disabled and
// drawn faded; it still shows the state it is given.
class TLedWidget : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(bool greyed READ isGreyed WRITE setGreyed NOTIFY greyedChanged)
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
    Q_PROPERTY(QColor onColour READ onColour WRITE setOnColour)
    Q_PROPERTY(QColor offColour READ offColour WRITE setOffColour)
    Q_PROPERTY(int statusBit READ statusBit WRITE setStatusBit)

public:
    explicit TLedWidget(QWidget *parent = nullptr);

    bool isActive() const { return FActive; }
    bool isGreyed() const { return FGreyed; }
    QString caption() const { return FCaption; }
    void setCaption(const QString &text);
    QColor onColour() const { return FOnColour; }
    void setOnColour(const QColor &c);
    QColor offColour() const { return FOffColour; }
    void setOffColour(const QColor &c);
    QColor captionColour() const;
    // Bit 0..7 of a status byte that this lamp shows.
    int statusBit() const { return FStatusBit; }
    void setStatusBit(int bit);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public Q_SLOTS:
    void setActive(bool on);
    // Lit when the lamp's status bit is set in value.
    void setStatusFrom(quint8 value);
    void setGreyed(bool greyed);

Q_SIGNALS:
    void activeChanged(bool on);
    void greyedChanged(bool greyed);

protected:
    void paintEvent(QPaintEvent *) override;
    void changeEvent(QEvent *e) override;

private:
    bool FActive = false;
    bool FGreyed = false;
    QString FCaption;
    QColor FOnColour;
    QColor FOffColour;
    QColor FNormalOffColour; // restored when greyed is taken off
    int FStatusBit = 0;
};
