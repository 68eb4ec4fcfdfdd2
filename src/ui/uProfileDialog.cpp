/*
 * Shows the row results of a profile run in a read-only table of four columns: caption, device
 * values, profile values and state. The constructor chooses the title and the buttons by kind, and
 * only a preview gets a button that accepts the dialog. After that setRows fills the table,
 * keeping each row's name behind its caption, and RowNames reads those names back.
 */
#include "uProfileDialog.h"

#include "uParamGrid.h"
#include "uProfile.h"
#include "uProfileText.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Item data role for the row's name, which the caption in the same cell usually hides.
constexpr int cNameRole = Qt::UserRole + 1;

// Joins the captions that are not blank, so "Input", " " and "Type" give "Input / Type". A row the
// grid does not know, or one with only blank captions, appears under its name, so it can still be
// identified.
QString RowCaption(const TParamGrid &grid, const QString &name)
{
    const TGridRow *row = grid.row(name);
    if (!row)
        return name;
    QStringList parts;
    for (const QString &c : row->captions) {
        if (!c.trimmed().isEmpty())
            parts << c.trimmed();
    }
    return parts.isEmpty() ? name : parts.join(QStringLiteral(" / "));
}

QTableWidgetItem *Cell(const QString &text)
{
    // Table items never interpret markup: device and file text shows as is.
    auto *item = new QTableWidgetItem(text);
    // Leaving out the editable flag keeps the cell read-only on its own, while its text can still
    // be selected.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

} // namespace

TProfileDialog::TProfileDialog(TKind kind, int localeId, QWidget *parent)
    : QDialog(parent), FKind(kind), FLocale(localeId)
{
    setObjectName(QStringLiteral("FrmProfile"));
    setWindowTitle(kind == pkCompare   ? proftext::CompareTitle.in(localeId)
                   : kind == pkPreview ? proftext::PreviewTitle.in(localeId)
                                       : proftext::ResultTitle.in(localeId));
    auto *v = new QVBoxLayout(this);
    FHeading = new QLabel(this);
    FHeading->setObjectName(QStringLiteral("LabelProfileHeading"));
    FHeading->setTextFormat(Qt::PlainText);
    FHeading->setWordWrap(true);
    v->addWidget(FHeading);

    FTable = new QTableWidget(0, 4, this);
    FTable->setObjectName(QStringLiteral("TableProfileRows"));
    FTable->setHorizontalHeaderLabels(
        {proftext::ColRow.in(localeId), proftext::ColDevice.in(localeId),
         proftext::ColProfile.in(localeId), proftext::ColState.in(localeId)});
    FTable->verticalHeader()->setVisible(false);
    FTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    FTable->horizontalHeader()->setStretchLastSection(true);
    v->addWidget(FTable, 1);

    FButtons = new QDialogButtonBox(this);
    FButtons->setObjectName(QStringLiteral("ButtonsProfile"));
    if (kind == pkPreview) {
        QPushButton *write =
            FButtons->addButton(proftext::Write.in(localeId), QDialogButtonBox::AcceptRole);
        write->setObjectName(QStringLiteral("ButtonProfileWrite"));
        QPushButton *cancel =
            FButtons->addButton(proftext::Cancel.in(localeId), QDialogButtonBox::RejectRole);
        cancel->setObjectName(QStringLiteral("ButtonProfileCancel"));
        // Writing is never the default: Enter must not write by accident.
        write->setAutoDefault(false);
        cancel->setDefault(true);
    } else {
        // Close has the reject role, so a comparison or a result ends as rejected, just like a
        // cancelled preview.
        QPushButton *close =
            FButtons->addButton(proftext::Close.in(localeId), QDialogButtonBox::RejectRole);
        close->setObjectName(QStringLiteral("ButtonProfileClose"));
    }
    connect(FButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(FButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    v->addWidget(FButtons);
    resize(760, 420);
}

// There is no default case, so a compiler that checks switches over enums can point out a state
// added without a text. A value outside the enum gives an empty text.
QString TProfileDialog::StateText(TProfileRowState state, int localeId)
{
    switch (state) {
    case rsSaved:
        return proftext::StateSaved.in(localeId);
    case rsUnchanged:
        return proftext::StateUnchanged.in(localeId);
    case rsDiffers:
        return proftext::StateDiffers.in(localeId);
    case rsWouldWrite:
        return proftext::StateWouldWrite.in(localeId);
    case rsApplied:
        return proftext::StateApplied.in(localeId);
    case rsFailed:
        return proftext::StateFailed.in(localeId);
    }
    return QString();
}

// Can be called again: the row count is adjusted first, and setItem then replaces the old cells.
// The table owns the items and deletes those it drops.
void TProfileDialog::setRows(const QString &heading, const QList<TProfileRowResult> &rows,
                             const TParamGrid &grid)
{
    FHeading->setText(heading);
    FTable->setRowCount(int(rows.size()));
    const QString sep = QStringLiteral(", ");
    for (int i = 0; i < rows.size(); ++i) {
        const TProfileRowResult &r = rows.at(i);
        const QString caption = RowCaption(grid, r.name);
        QTableWidgetItem *name = Cell(caption);
        // RowNames depends on this value, since the caption may be translated or shared by several
        // rows.
        name->setData(cNameRole, r.name);
        name->setToolTip(caption);
        FTable->setItem(i, 0, name);
        FTable->setItem(i, 1, Cell(ShownValues(r.name, r.device).join(sep)));
        FTable->setItem(i, 2, Cell(ShownValues(r.name, r.profile).join(sep)));
        QString state = StateText(r.state, FLocale);
        // The reason follows the state in the same cell, after a colon, so a failed row explains
        // itself without a column of its own.
        if (!r.reason.isEmpty())
            state += QStringLiteral(": ") + r.reason;
        FTable->setItem(i, 3, Cell(state));
    }
    FTable->resizeColumnsToContents();
    // A long row caption must not push the values and the state out of
    // sight; the whole caption is in the tool tip.
    const int widest = std::max(160, width() * 2 / 5);
    // At the initial width of 760 the limit is 760 * 2 / 5 = 304. A dialog 300 wide would give
    // 120, so the floor of 160 applies there. A column already narrower than the limit keeps its
    // fitted width.
    if (FTable->columnWidth(0) > widest)
        FTable->setColumnWidth(0, widest);
}

// Returns the names in table order, which is the order given to setRows. It relies on setRows
// having put an item in column 0 of each row, because item() gives null for an empty cell.
QStringList TProfileDialog::RowNames() const
{
    QStringList out;
    for (int i = 0; i < FTable->rowCount(); ++i)
        out << FTable->item(i, 0)->data(cNameRole).toString();
    return out;
}
