#pragma once

#include "uInventory.h"
#include "uInventoryScan.h"

#include <QWidget>

#include <functional>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStandardItemModel;
class QTableView;

// The fleet inventory as a window: a sortable table of every controller a
// network search or a serial scan found (duplicates highlighted), the choice
// of serial ports, and the export to CSV. The scan itself is TInventoryScan's.
class TInventoryWindow : public QWidget
{
    Q_OBJECT
public:
    using TChooseFile = std::function<QString(const QString &caption, const QString &filter)>;

    enum TColumn {
        icAddress,
        icIp,
        icMac,
        icName,
        icType,
        icSoftware,
        icHardware,
        icSource,
        icFlags,
        icNote,
        icCount
    };

    explicit TInventoryWindow(QWidget *parent = nullptr);
    ~TInventoryWindow() override;

    TInventoryScan &Scan() { return FScan; }
    // The ports offered (the system's ports unless replaced).
    void setPortSource(std::function<QStringList()> source);
    // The port the main window has open (empty: none); it is not scanned here.
    void setBusyPort(std::function<QString()> busy) { FBusyPort = std::move(busy); }
    // Line settings, type, TCP port and search of the main window.
    void setJobTemplate(std::function<TInventoryJob()> job) { FJobTemplate = std::move(job); }
    void setChooseFile(TChooseFile choose) { FChooseFile = std::move(choose); }
    void setShowError(std::function<void(const QString &)> show) { FShowError = std::move(show); }

    void Retranslate(int localeId);
    void RefreshPorts();
    // Ticks the named ports (the others are unticked).
    void CheckPorts(const QStringList &ports);
    QStringList CheckedPorts() const;

    // The buttons' work; false when nothing was started (the status says why).
    bool SearchNetwork();
    bool ScanSerial();
    void StopScan();
    // The rows in the order the table shows them.
    QList<TInventoryRow> ShownRows() const;
    bool ExportCsv(const QString &path);
    void ExportClicked();

    QStandardItemModel *Model() const { return FModel; }
    QString StatusText() const;

protected:
    // Closing the window ends a scan under way: its ports are free again.
    void closeEvent(QCloseEvent *event) override;

private:
    bool Run(const TInventoryJob &job);
    void ShowRows();
    void UpdateButtons();
    void onStep(TInventoryScan::TStep step, const QString &detail);
    void SetStatus(std::function<QString()> text);
    QString ShownText(const QString &english) const;

    TInventoryScan FScan;
    int FLocale = 0;
    std::function<QStringList()> FPortSource;
    std::function<QString()> FBusyPort;
    std::function<TInventoryJob()> FJobTemplate;
    TChooseFile FChooseFile;
    std::function<void(const QString &)> FShowError;
    QStringList FFailedPorts;
    bool FStopped = false;
    // The status line, made again on a change of language.
    std::function<QString()> FStatusText;

    QLabel *FPortsLabel = nullptr;
    QListWidget *FPorts = nullptr;
    QPushButton *FRefresh = nullptr;
    QPushButton *FSearch = nullptr;
    QPushButton *FScanButton = nullptr;
    QPushButton *FStop = nullptr;
    QPushButton *FExport = nullptr;
    QTableView *FTable = nullptr;
    QStandardItemModel *FModel = nullptr;
    QLabel *FStatus = nullptr;
    QProgressBar *FProgress = nullptr;
};
