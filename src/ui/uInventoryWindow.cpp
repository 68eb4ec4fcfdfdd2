/*
 * Starts and stops a scan, shows its rows in a sortable table and writes them to a CSV file. A
 * button turns the job template into a job, and Run hands it to FScan; from then on the scan's
 * signals drive the window, refilling the table, setting the status line and switching the
 * buttons. Flags and notes stay English in the scan's list and are translated only on the way into
 * the cells, so the export reads the list and not the table. The list index kept on each row's
 * first cell ties the two together in whatever order the table is sorted. The status line is kept
 * as a function, so a change of language can make it again.
 */
#include "uInventoryWindow.h"

#include "uCommCtrl.h"
#include "uFileSave.h"
#include "uInventoryText.h"
#include "uSaveFileDialog.h"

#include <QApplication>
#include <QBrush>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Rows with a flag: two controllers where there should be one.
const QColor cFlaggedBack(255, 205, 205);

// The row's place in the scan's list, kept on its first cell through sorting.
constexpr int cRowIndexRole = Qt::UserRole + 1;

// One port under two names (a link, /dev/pts/3 and pts/3) is one port.
QString SamePort(const QString &port)
{
    QString path = port;
    // A bare name is taken as a device under /dev: "ttyUSB0" becomes "/dev/ttyUSB0", while a full
    // path stays as it is.
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QStringLiteral("/dev/"));
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist. The plain path is used then;
    // otherwise two different missing ports would both become empty and count as the same one.
    return canonical.isEmpty() ? path : canonical;
}

// Makes a button without a caption: Retranslate sets the texts, so a new button needs a line there
// too. The parent owns it.
QPushButton *Button(QWidget *parent, const char *name)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    return b;
}

// Fixed texts of rows (flags and notes) and their captions.
const TWbText *const cRowTexts[] = {
    &invtext::FlagDupIp,          &invtext::FlagDupMac,    &invtext::FlagClash,
    &invtext::NoteNoAddress,      &invtext::NoteNotIPv4,   &invtext::NoteRefused,
    &invtext::NoteConnectTimeout, &invtext::NoteClosed,    &invtext::NoteNoAnswer,
    &invtext::NoteNoSoftware,     &invtext::NoteNoHardware, &invtext::NoteNotProbed};

} // namespace

// Builds the widgets, connects the scan, then sets the default callbacks. The last three calls
// need all of that: RefreshPorts asks FPortSource, and Retranslate refills the table through
// FModel and FTable.
TInventoryWindow::TInventoryWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("FrmInventory"));
    resize(1100, 520);

    auto *v = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    FSearch = Button(this, "cxButtonInvSearch");
    FScanButton = Button(this, "cxButtonInvScan");
    FStop = Button(this, "cxButtonInvStop");
    FExport = Button(this, "cxButtonInvExport");
    bar->addWidget(FSearch);
    bar->addWidget(FScanButton);
    bar->addWidget(FStop);
    bar->addStretch(1);
    bar->addWidget(FExport);
    v->addLayout(bar);

    auto *middle = new QHBoxLayout;
    auto *portsBox = new QVBoxLayout;
    FPortsLabel = new QLabel(this);
    FPortsLabel->setObjectName(QStringLiteral("cxLabelInvPorts"));
    FPorts = new QListWidget(this);
    FPorts->setObjectName(QStringLiteral("cxListInvPorts"));
    FPorts->setMaximumWidth(220);
    FRefresh = Button(this, "cxButtonInvPorts");
    portsBox->addWidget(FPortsLabel);
    portsBox->addWidget(FPorts, 1);
    portsBox->addWidget(FRefresh);
    middle->addLayout(portsBox);

    FModel = new QStandardItemModel(0, icCount, this);
    FTable = new QTableView(this);
    FTable->setObjectName(QStringLiteral("cxInventoryTable"));
    FTable->setModel(FModel);
    FTable->setSortingEnabled(true);
    FTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    FTable->verticalHeader()->setVisible(false);
    FTable->horizontalHeader()->setStretchLastSection(true);
    // No column is marked as sorted at first, so rows keep the scan's order until a header is
    // clicked; ShowRows reads the -1 back as "do not sort".
    FTable->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    middle->addWidget(FTable, 1);
    v->addLayout(middle, 1);

    FStatus = new QLabel(this);
    FStatus->setObjectName(QStringLiteral("cxLabelInvStatus"));
    // Status texts carry port names, file paths and the like, which must not be read as markup.
    FStatus->setTextFormat(Qt::PlainText);
    FStatus->setWordWrap(true);
    FProgress = new QProgressBar(this);
    FProgress->setObjectName(QStringLiteral("cxProgressInv"));
    // Showing it must not lay the window out again: a scan under way
    // cannot wait for the event loop.
    QSizePolicy keep = FProgress->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    FProgress->setSizePolicy(keep);
    FProgress->setVisible(false);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(FStatus, 1);
    bottom->addWidget(FProgress);
    v->addLayout(bottom);

    connect(FSearch, &QPushButton::clicked, this, [this] { SearchNetwork(); });
    connect(FScanButton, &QPushButton::clicked, this, [this] { ScanSerial(); });
    connect(FStop, &QPushButton::clicked, this, &TInventoryWindow::StopScan);
    connect(FExport, &QPushButton::clicked, this, &TInventoryWindow::ExportClicked);
    connect(FRefresh, &QPushButton::clicked, this, &TInventoryWindow::RefreshPorts);
    connect(&FScan, &TInventoryScan::rowsChanged, this, &TInventoryWindow::ShowRows);
    connect(&FScan, &TInventoryScan::stepStarted, this, &TInventoryWindow::onStep);
    connect(&FScan, &TInventoryScan::portFailed, this,
            [this](const QString &port) { FFailedPorts << port; });
    // The last step may arrive while the scan still counts as running; this refresh after the end
    // sets the buttons right in either case.
    connect(&FScan, &TInventoryScan::finished, this, &TInventoryWindow::UpdateButtons);
    connect(&FScan, &TInventoryScan::progress, this, [this](int done, int total) {
        FProgress->setRange(0, total);
        FProgress->setValue(done);
    });

    // Defaults that let the window work by itself: the system's ports, no port in use, an empty
    // job, real dialogs. The setters replace them one by one.
    FPortSource = [] { return GetSerialPorts(); };
    FBusyPort = [] { return QString(); };
    FJobTemplate = [] { return TInventoryJob(); };
    FChooseFile = [this](const QString &caption, const QString &filter) {
        return ChooseSaveFileName(this, caption, filter);
    };
    FShowError = [this](const QString &text) { QMessageBox::warning(this, QString(), text); };
    RefreshPorts();
    Retranslate(0);
    UpdateButtons();
}

TInventoryWindow::~TInventoryWindow() = default;

void TInventoryWindow::setPortSource(std::function<QStringList()> source)
{
    // The list is rebuilt at once from the new source; ports of the same name keep their ticks.
    FPortSource = std::move(source);
    RefreshPorts();
}

void TInventoryWindow::Retranslate(int localeId)
{
    FLocale = localeId;
    setWindowTitle(invtext::Title.in(localeId));
    FPortsLabel->setText(invtext::Ports.in(localeId));
    FRefresh->setText(invtext::RefreshPorts.in(localeId));
    FSearch->setText(invtext::Search.in(localeId));
    FScanButton->setText(invtext::Scan.in(localeId));
    FStop->setText(invtext::Stop.in(localeId));
    FExport->setText(invtext::Export.in(localeId));
    // Must follow the order of TColumn: the index in this array is the column number.
    const TWbText *heads[icCount] = {
        &invtext::ColAddress, &invtext::ColIp,       &invtext::ColMac,      &invtext::ColName,
        &invtext::ColType,    &invtext::ColSoftware, &invtext::ColHardware, &invtext::ColSource,
        &invtext::ColFlags,   &invtext::ColNote};
    for (int c = 0; c < icCount; ++c)
        FModel->setHorizontalHeaderItem(c, new QStandardItem(heads[c]->in(localeId)));
    // Source, flags and notes are translated inside the cells, so new headers alone would leave
    // the rows in the former language.
    ShowRows();
    // Empty until the first SetStatus, as when the constructor calls this; calling an empty
    // std::function would throw.
    if (FStatusText)
        FStatus->setText(FStatusText());
}

void TInventoryWindow::RefreshPorts()
{
    // Read before the clear, since the ticks live only in the list items. They are carried over by
    // name: a port that has gone loses its tick, a new one starts unticked.
    const QStringList checked = CheckedPorts();
    FPorts->clear();
    for (const QString &port : FPortSource ? FPortSource() : QStringList()) {
        auto *item = new QListWidgetItem(port, FPorts);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(checked.contains(port) ? Qt::Checked : Qt::Unchecked);
    }
}

void TInventoryWindow::CheckPorts(const QStringList &ports)
{
    for (int i = 0; i < FPorts->count(); ++i) {
        QListWidgetItem *item = FPorts->item(i);
        item->setCheckState(ports.contains(item->text()) ? Qt::Checked : Qt::Unchecked);
    }
}

QStringList TInventoryWindow::CheckedPorts() const
{
    QStringList out;
    for (int i = 0; i < FPorts->count(); ++i)
        if (FPorts->item(i)->checkState() == Qt::Checked)
            out << FPorts->item(i)->text();
    return out;
}

bool TInventoryWindow::SearchNetwork()
{
    TInventoryJob job = FJobTemplate();
    // The template may bring serial ports along; a network search must not scan them as well.
    job.serials.clear();
    job.search = true;
    return Run(job);
}

bool TInventoryWindow::ScanSerial()
{
    const QStringList ports = CheckedPorts();
    if (ports.isEmpty()) {
        SetStatus([this] { return invtext::NoPort.in(FLocale); });
        return false;
    }
    // Two masters on one line would garble each other's requests.
    const QString busy = FBusyPort();
    // One ticked port that the main window holds open refuses the whole scan, the other ticked
    // ports included. An empty busy name matches nothing.
    bool busyTicked = false;
    for (const QString &port : ports)
        busyTicked = busyTicked || (!busy.isEmpty() && SamePort(port) == SamePort(busy));
    if (busyTicked) {
        // The name is captured by value because the function runs again on a change of language,
        // long after this call has returned.
        SetStatus([this, busy] { return invtext::PortBusy.in(FLocale).arg(busy); });
        return false;
    }
    TInventoryJob job = FJobTemplate();
    job.serials = ports;
    job.search = false;
    return Run(job);
}

// Common start of both kinds of scan; false while one is running, whose status and failed ports
// then stay untouched.
bool TInventoryWindow::Run(const TInventoryJob &job)
{
    if (FScan.IsRunning())
        return false;
    // Reset before Start, so that the summary made at stDone cannot report failed ports or a stop
    // from the scan before.
    FFailedPorts.clear();
    FStopped = false;
    // The first step's line follows from the event loop.
    SetStatus([] { return QString(); });
    const bool started = FScan.Start(job);
    UpdateButtons();
    return started;
}

void TInventoryWindow::StopScan()
{
    if (!FScan.IsRunning())
        return;
    // Set before Stop, so that a stDone step raised from inside Stop already finds it and the
    // summary says "Stopped".
    FStopped = true;
    FScan.Stop();
}

void TInventoryWindow::closeEvent(QCloseEvent *event)
{
    StopScan();
    QWidget::closeEvent(event);
}

void TInventoryWindow::onStep(TInventoryScan::TStep step, const QString &detail)
{
    switch (step) {
    case TInventoryScan::stSerial:
        SetStatus([this, detail] { return invtext::Scanning.in(FLocale).arg(detail); });
        break;
    case TInventoryScan::stSearch:
        SetStatus([this] { return invtext::Searching.in(FLocale); });
        break;
    case TInventoryScan::stVersions:
        SetStatus([this] { return invtext::ReadingVersions.in(FLocale); });
        break;
    case TInventoryScan::stDone: {
        // Count, stop mark and failed ports are copied into the function. Made again in another
        // language, the line still describes this scan, even if the members have changed since.
        // With 12 rows and ttyUSB1 failed it reads "12 controllers; Cannot scan ttyUSB1".
        const int count = int(FScan.Rows().size());
        const bool stopped = FStopped;
        const QStringList failed = FFailedPorts;
        SetStatus([this, count, stopped, failed] {
            QStringList parts{(stopped ? invtext::Stopped : invtext::Found).in(FLocale).arg(count)};
            for (const QString &port : failed)
                parts << invtext::PortFailed.in(FLocale).arg(port);
            return parts.join(QStringLiteral("; "));
        });
        break;
    }
    }
    UpdateButtons();
}

// The function is stored and called again by Retranslate. It must therefore read FLocale when
// called and capture its other values by copy, never by reference to a caller's locals.
void TInventoryWindow::SetStatus(std::function<QString()> text)
{
    FStatusText = std::move(text);
    FStatus->setText(FStatusText());
}

void TInventoryWindow::UpdateButtons()
{
    // Export is not switched here: it stays usable during a scan and writes the rows found so far.
    const bool running = FScan.IsRunning();
    FSearch->setEnabled(!running);
    FScanButton->setEnabled(!running);
    FRefresh->setEnabled(!running);
    FStop->setEnabled(running);
    FProgress->setVisible(running);
}

// Translates one flag or note in three tries: an exact match in cRowTexts, then the connection
// error as a prefix, and otherwise the text comes back unchanged. "no TCP connection, error 113"
// gives "TCP连接失败, 错误 113" in Chinese.
QString TInventoryWindow::ShownText(const QString &english) const
{
    for (const TWbText *t : cRowTexts)
        if (english == QLatin1String(t->en))
            return t->in(FLocale);
    const QLatin1String error(invtext::NoteNoConnection.en);
    if (english.startsWith(error))
        return invtext::NoteNoConnection.in(FLocale) + english.mid(error.size());
    return english;
}

// Rebuilds the table from the scan's list on every change of rows or language. Column order, the
// row index on the first cell and the sorting are all restored here, so nothing else may add rows
// to the model.
void TInventoryWindow::ShowRows()
{
    const QList<TInventoryRow> &rows = FScan.Rows();
    const int sortColumn = FTable->horizontalHeader()->sortIndicatorSection();
    const Qt::SortOrder order = FTable->horizontalHeader()->sortIndicatorOrder();
    // Removes the rows only; clear() would take the column headers away with them.
    FModel->removeRows(0, FModel->rowCount());
    for (int i = 0; i < rows.size(); ++i) {
        const TInventoryRow &r = rows.at(i);
        QList<QStandardItem *> cells;
        auto text = [&](const QString &t) {
            // Device text is shown as it is: the items are plain text.
            auto *item = new QStandardItem(t);
            cells << item;
            return item;
        };
        // Zero leaves the cell empty. The number is stored as an int and not as text, so 9 sorts
        // before 10, where the texts "9" and "10" would sort the other way.
        auto number = [&](int n) {
            auto *item = new QStandardItem;
            if (n)
                item->setData(n, Qt::DisplayRole); // sorts as a number
            cells << item;
            return item;
        };
        // The index travels with the item when the model sorts, which is how ShownRows finds the
        // list entry again.
        number(r.address)->setData(i, cRowIndexRole);
        text(r.ip);
        text(r.mac);
        text(r.name);
        number(r.type);
        text(r.software);
        text(r.hardware);
        // Anything but "network" is taken as "serial " and a port name; the first 7 characters are
        // cut off, so "serial ttyUSB0" leaves "ttyUSB0".
        text(r.source == QLatin1String("network")
                 ? invtext::Network.in(FLocale)
                 : invtext::Serial.in(FLocale).arg(r.source.mid(int(qstrlen("serial ")))));
        QStringList flags;
        for (const QString &f : r.flags)
            flags << ShownText(f);
        text(flags.join(QStringLiteral("; ")));
        text(ShownText(r.note));
        if (!r.flags.isEmpty())
            for (QStandardItem *c : cells)
                c->setBackground(cFlaggedBack);
        FModel->appendRow(cells);
    }
    // Appended rows are not sorted in by themselves, so the order the user chose is applied again
    // after the refill.
    if (sortColumn >= 0)
        FModel->sort(sortColumn, order);
    FTable->resizeColumnsToContents();
}

// Walks the table from top to bottom and fetches the list entry for each row by its kept index.
QList<TInventoryRow> TInventoryWindow::ShownRows() const
{
    QList<TInventoryRow> out;
    const QList<TInventoryRow> &rows = FScan.Rows();
    for (int r = 0; r < FModel->rowCount(); ++r) {
        const int i = FModel->item(r, icAddress)->data(cRowIndexRole).toInt();
        // Guards against an index from a table filled before the list became shorter; such a row
        // is left out.
        if (i >= 0 && i < rows.size())
            out << rows.at(i);
    }
    return out;
}

bool TInventoryWindow::ExportCsv(const QString &path)
{
    QString error;
    // The rows come from the scan's list, so the file keeps the English flags and notes but
    // follows the table's sorting. On failure the error is shown and the status line stays as it
    // was.
    if (!SaveWholeFile(path, InventoryCsv(ShownRows()), &error)) {
        FShowError(wbtext::ExportFailed.in(FLocale).arg(error));
        return false;
    }
    const int count = FModel->rowCount();
    SetStatus([this, count, path] {
        return invtext::Exported.in(FLocale).arg(QString::number(count), path);
    });
    return true;
}

void TInventoryWindow::ExportClicked()
{
    const QString path = FChooseFile(invtext::Export.in(FLocale), wbtext::CsvFiles.in(FLocale));
    // An empty name means the dialog was cancelled: nothing is written and no error is shown.
    if (!path.isEmpty())
        ExportCsv(path);
}

QString TInventoryWindow::StatusText() const
{
    return FStatus->text();
}
