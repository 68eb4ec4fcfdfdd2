#pragma once

#include "uProfileRun.h"

#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QTableWidget;
class TParamGrid;

// The rows of one profile run as a table: the row, the device's value, the
// profile's value and the state (with the reason of a failure). A preview
// asks before anything is written; the other kinds only show.
class TProfileDialog : public QDialog
{
    Q_OBJECT
public:
    enum TKind { pkCompare, pkPreview, pkResult };

    TProfileDialog(TKind kind, int localeId, QWidget *parent = nullptr);

    // Rows are named by their captions in grid; a secret row's values show
    // as "***".
    void setRows(const QString &heading, const QList<TProfileRowResult> &rows,
                 const TParamGrid &grid);

    TKind Kind() const { return FKind; }
    QLabel *Heading() const { return FHeading; }
    QTableWidget *Table() const { return FTable; }
    QDialogButtonBox *Buttons() const { return FButtons; }
    // The control names of the rows listed, in order.
    QStringList RowNames() const;

    static QString StateText(TProfileRowState state, int localeId);

private:
    TKind FKind;
    int FLocale;
    QLabel *FHeading = nullptr;
    QTableWidget *FTable = nullptr;
    QDialogButtonBox *FButtons = nullptr;
};
