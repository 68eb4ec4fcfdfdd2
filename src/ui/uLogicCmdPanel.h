#pragma once

#include <QMap>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;
class TFrameLogicCmd;
class TModbusEngine;
class TRichEditCtrl;
struct TAppValues;

// The condition commands: a header bar with the column labels and the query
// button cxButton2, then one TFrameLogicCmd per command (registers 142 +
// 4·n). It is the content of the scroll box cxScrollBox1 in the group
// cxGroupBoxCondition. Writes and reads go through the engine's queue.
class TLogicCmdPanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int cRowCount = 8;
    static constexpr quint16 cFirstAddress = 142;

    explicit TLogicCmdPanel(QWidget *parent = nullptr);
    TLogicCmdPanel(TModbusEngine &engine, TAppValues &values, TRichEditCtrl *mainLog,
                   QWidget *parent = nullptr);
    ~TLogicCmdPanel() override;

    // Installs the answer hook (engine.setLogicDecoder). Range warnings go to
    // mainLog, "请先选择输出动作" to serialLog (mainLog when null).
    void Wire(TModbusEngine &engine, TAppValues &values, TRichEditCtrl *mainLog,
              TRichEditCtrl *serialLog = nullptr);
    void setSerialLog(TRichEditCtrl *serialLog) { FSerialLog = serialLog; }

    // Rows by register address 142, 146, … 170.
    const QMap<quint16, TFrameLogicCmd *> &FLogicDictionary() const { return FRows; }
    TFrameLogicCmd *Row(int n) const { return FRows.value(quint16(cFirstAddress + 4 * n)); }

public Q_SLOTS:
    // Creates the eight rows for values.SelectType (once; a second call
    // rebuilds them).
    void BuildLogicCmdRows();
    // Captions, condition and action lists and row buttons in the current
    // language. Input lists keep the names they were filled with.
    void Retranslate();

    void LogicCmdEnableClick(int tag);
    void ClearLogicCmd(int tag);
    void WriteLogicCmd(int tag);
    void QueryLogicCmds();
    void ShowLogicCmd(quint16 startAddr, quint8 b0, quint8 b1, quint8 b2, quint8 b3, quint16 w1,
                      quint16 w2);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TFrameLogicCmd *RowOf(int tag) const { return Row(tag); }
    void EnableTicked(TFrameLogicCmd *row);
    static QStringList ConditionNames(int selectType);
    static QStringList ActionNames();
    void Warn(TRichEditCtrl *log, const QString &text);

    QPointer<TModbusEngine> FEngine;
    TAppValues *FValues = nullptr;
    TRichEditCtrl *FLogCtrl = nullptr;
    TRichEditCtrl *FSerialLog = nullptr;

    QMap<quint16, TFrameLogicCmd *> FRows;
    QVBoxLayout *FLayout = nullptr;
    QLabel *cxLabelNo = nullptr;
    QLabel *cxLabelCondition = nullptr;
    QLabel *cxLabelInput = nullptr;
    QLabel *cxLabelOutput = nullptr;
    QLabel *cxLabelOutputAction = nullptr;
    QLabel *cxLabelThreshold = nullptr;
    QLabel *cxLabelReserved = nullptr;
    QPushButton *cxButton2 = nullptr;
};
