#pragma once

#include "uStatusBitWidget.h"

// A slide switch, vertical (outputs) or horizontal (auto refresh), with an
// optional caption (below a vertical switch, left of a horizontal one) and
// state text.
//
// A press emits pressed() before anything changes. With autoToggle off (the
// default) the switch never flips itself: its owner decides the state, which
// is what an output switch needs, since only the controller's answer settles
// it. With autoToggle on the press also flips the switch and emits switched().
class TToggleSwitch : public TStatusBitWidget
{
    Q_OBJECT
    Q_PROPERTY(bool checked READ isChecked WRITE setChecked NOTIFY checkedChanged)
    Q_PROPERTY(bool autoToggle READ autoToggle WRITE setAutoToggle)
    Q_PROPERTY(Qt::Orientation orientation READ orientation WRITE setOrientation)
    Q_PROPERTY(QString onText READ onText WRITE setOnText)
    Q_PROPERTY(QString offText READ offText WRITE setOffText)
    Q_PROPERTY(QString stateOnText READ stateOnText WRITE setStateOnText)
    Q_PROPERTY(QString stateOffText READ stateOffText WRITE setStateOffText)
    Q_PROPERTY(int tag READ tag WRITE setTag)

public:
    explicit TToggleSwitch(QWidget *parent = nullptr);

    bool isChecked() const { return FChecked; }
    bool autoToggle() const { return FAutoToggle; }
    void setAutoToggle(bool on) { FAutoToggle = on; }
    Qt::Orientation orientation() const { return FOrientation; }
    void setOrientation(Qt::Orientation o);
    // Texts on the switch's track.
    QString onText() const { return FOnText; }
    void setOnText(const QString &text);
    QString offText() const { return FOffText; }
    void setOffText(const QString &text);
    // Texts beside a horizontal switch naming its state; empty: none.
    QString stateOnText() const { return FStateOnText; }
    void setStateOnText(const QString &text);
    QString stateOffText() const { return FStateOffText; }
    void setStateOffText(const QString &text);
    int tag() const { return FTag; }
    void setTag(int tag) { FTag = tag; }

    // Colours of the parts, as painted.
    QColor faceColour() const;
    QColor highlightColour() const;
    QColor bevelColour() const;
    QColor textColour() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public Q_SLOTS:
    void setChecked(bool on);

Q_SIGNALS:
    void checkedChanged(bool on);
    // The user pressed the switch (mouse, or Space when it has the focus),
    // before any change.
    void pressed();
    // The user flipped an autoToggle switch; on is the new state.
    void switched(bool on);

protected:
    void showStatus(bool on) override { setChecked(on); }
    void greyedSwitched(bool greyed) override;
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    void press();
    QSizeF trackSize() const;
    QRectF trackRect() const;

    bool FChecked = false;
    bool FAutoToggle = false;
    Qt::Orientation FOrientation = Qt::Vertical;
    QString FOnText;
    QString FOffText;
    QString FStateOnText;
    QString FStateOffText;
    int FTag = 0;
};
