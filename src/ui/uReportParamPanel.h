#pragma once

#include "uReportControls.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>

class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QRadioButton;
class QVBoxLayout;
class TModbusEngine;
class TRichEditCtrl;
struct TAppValues;

// The active-report settings (registers 235..256): one small group box per
// setting, stacked top to bottom, each with a label and its radio buttons or
// edit field. It is the content of the scroll box cxScrollBox2 in the group
// cxGroupBoxReportParam. Every press, release or confirmed entry writes its
// register at once through the engine's queue.
class TReportParamPanel : public QWidget
{
    Q_OBJECT
public:
    explicit TReportParamPanel(QWidget *parent = nullptr);
    TReportParamPanel(TModbusEngine &engine, TAppValues &values, TRichEditCtrl *mainLog,
                      QWidget *parent = nullptr);
    ~TReportParamPanel() override;

    // Installs the answer hook (engine.setReportDecoder). mainLog is kept
    // for the panel's own lines; the engine logs what it sends.
    void Wire(TModbusEngine &engine, TAppValues &values, TRichEditCtrl *mainLog);

    // Per-type and per-sensor visibility of the groups: voltage groups by
    // isVoltage1, current groups by isEletric1, then for types 11, 12, 15,
    // 16 the temperature and current groups hidden (and for 15, 16 the DI
    // group). Codes outside 11..16 show every group. May be applied again.
    void ApplyModelLayout(int selectType, bool isVoltage1, bool isVoltage2, bool isEletric1,
                          bool isEletric2);

    QRadioButton *Radio(const QString &name) const { return FRadios.value(name); }
    QLineEdit *Edit(const QString &name) const { return FEdits.value(name); }
    QGroupBox *Group(const QString &name) const { return FGroups.value(name); }

public Q_SLOTS:
    void Retranslate();

    void WriteReportReg(quint16 address, qint64 value);
    void WriteReportRange(quint16 address, qint64 trigger, qint64 highest, qint64 lowest);
    void WriteTempRange();
    void WriteAI1Range();
    void WriteAI2Range();

    void EnableTempReport(bool change);
    void EnableAI1Report(bool change, bool current);
    void EnableAI2Report(bool change, bool current);

    // Shows an answer, then brings the enabling in line.
    void ShowReportParams(quint16 address, const QByteArray &data);
    // Gives the keyboard focus to the scroll box holding the panel.
    void ReportParamsClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    struct TMouseWrite
    {
        bool OnRelease = false;
        std::function<void()> Write;
    };

    QRadioButton *R(reportctl::TRadio r) const { return FRadio[r]; }
    QLineEdit *E(reportctl::TField f) const { return FEdit[f]; }
    bool Current() const;  // IsEletric1: the current variant is in use
    bool Voltage1() const; // IsVoltage1

    void Build();
    // Wraps each group's controls to the width the panel has.
    void Reflow();
    void ConnectClicks();
    void SetupWrites();
    void SetupFields();

    static bool KeyRefused(const QKeyEvent *e);
    void FieldKeyReleased(QLineEdit *edit, const QKeyEvent *e);
    void FieldCommitted(QLineEdit *edit);
    void SetFieldText(QLineEdit *edit, const QString &text);
    // The field's text as its setting's register value; a conversion error
    // is reported.
    bool FieldValue(reportctl::TField field, bool emptyIsZero, qint64 &value);
    void ChangeValueWrite(reportctl::TField field);
    reportctl::TField FieldOf(const QLineEdit *edit) const;
    void ConversionError(const QString &message);

    void TempTypeRadiosEnable();
    void AnalogTypeRadiosEnable();
    void AlignEnabling();
    void AnalogOnPressed();

    QPointer<TModbusEngine> FEngine;
    TAppValues *FValues = nullptr;
    TRichEditCtrl *FLogCtrl = nullptr;

    QVBoxLayout *FLayout = nullptr;
    QHash<QString, QGroupBox *> FGroups;
    QList<QGroupBox *> FGroupBoxes; // in the table's order
    QList<QLabel *> FGroupLabels;
    std::array<QRadioButton *, reportctl::RadioCount> FRadio{};
    std::array<QLineEdit *, reportctl::FieldCount> FEdit{};
    QHash<QString, QRadioButton *> FRadios;
    QHash<QString, QLineEdit *> FEdits;
    QHash<QObject *, TMouseWrite> FMouseWrites;
    QHash<QLineEdit *, QString> FCommitted; // text last written or shown
    QList<QLineEdit *> FFiltered;           // fields with the key filter
    QList<QLineEdit *> FCommitFields;       // fields that write when left changed
};
