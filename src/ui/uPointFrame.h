#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QGridLayout;

// What the frames of the cloud window have in common: the caption labels,
// the point's name, id and slave, and the identity used when a value is
// published. Texts from the cloud are shown as plain text only.
class TPointFrame : public QFrame
{
    Q_OBJECT
public:
    enum TKind { fkLabel = 0, fkEdit = 1, fkRadio = 10, fkSwitch = 11 };

    TPointFrame(int Kind, const QString &PointName, const QString &SlaveName, const QString &DevId,
                const QString &SlaveIndex, int PointId, QWidget *Parent = nullptr);

    int Kind() const { return FKind; }
    // A value from a last-data answer (FromPush false) or a push.
    virtual void ShowValue(const QString &Value, bool FromPush) = 0;
    void Retranslate();

    QString FDevId;
    QString FSlaveIndex;
    QString FPointId;

protected:
    static QLabel *PlainLabel(const QString &Text, QWidget *Parent, const char *Name);
    void enterEvent(QEnterEvent *e) override;
    // The row below the captions where the value control goes.
    QGridLayout *Grid() const { return FGrid; }

    QLabel *cxLabPointNameC = nullptr;
    QLabel *cxLabPointIDC = nullptr;
    QLabel *cxLabSlaveNameC = nullptr;
    QLabel *cxLabCurrentvalue = nullptr;
    QLabel *cxLabPointName = nullptr;
    QLabel *cxLabPointID = nullptr;
    QLabel *cxLabSlaveName = nullptr;

private:
    int FKind;
    QGridLayout *FGrid = nullptr;
};
