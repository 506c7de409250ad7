// The "Chart Library" window: the datasets of one chart database by
// producing agency, their coverage by usage band on the main chart, a
// dataset's information and import log, centring the chart on a dataset,
// importing S-57 exchange sets into an S-57 chart set, removing a dataset,
// and the import, verifier and compiler logs.  It owns the back end
// (ChartCatalog) and the importer (S57Importer), and binds them to its
// controls.  Two small modal dialogs belong to it: the per-file error
// report of an import and the name of a new S-57 database.
#pragma once

#include "catalogue/chart_library.h"
#include "catalogue/s57_importer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeView>
#include <QTreeWidget>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace catalogue {

// What the window needs of the main window.
class IChartLibraryHost {
public:
    virtual ~IChartLibraryHost() = default;
    virtual int mainWindowHeight() const = 0;
    virtual int chartPanelWidth() const = 0;
    // Raises the own-ship-follow button, so the chart stays where it is put.
    virtual void releaseOwnShipFollow() = 0;
};

// "Error Report": Continue (1), Skip (2, default), Stop (3).
class ChartLibraryErrorReport final : public QDialog {
    Q_OBJECT
public:
    explicit ChartLibraryErrorReport(QWidget* parent = nullptr);
    QPushButton* continueButton;
    QPushButton* skipButton;
    QPushButton* stopButton;
    QPlainTextEdit* memo;
};

// "New Database name": "(S57" edit ")"; Ok only for a valid name.
class ChartLibraryNewName final : public QDialog {
    Q_OBJECT
public:
    explicit ChartLibraryNewName(QWidget* parent = nullptr);
    QLineEdit* edit;
    QPushButton* okButton;

protected:
    void showEvent(QShowEvent* event) override;
};

class ChartLibraryWindow final : public QWidget, public IChartLibraryWindow, public IS57ImporterHost {
    Q_OBJECT
public:
    ChartLibraryWindow(ChartLibraryContext context, IChartLibraryHost& host, QWidget* parent = nullptr);
    ~ChartLibraryWindow() override;

    // Runs a modal dialog; tests answer it instead.
    std::function<int(QDialog&)> execDialog = [](QDialog& d) { return d.exec(); };

    ChartCatalog* backEnd() { return catalog_.get(); }
    S57Importer* importer() { return importer_.get(); }
    int currentPage() const { return page_; }
    void ShowPage(int page);

    // Controls (for the main window's language switch and for tests).
    QComboBox* ComboCCDatabase;
    QTreeWidget* VirtualTreeDatasets;
    QLabel* LblCCInit;
    QProgressBar* ProgressCCInit;
    QLineEdit* EditCCFind;
    QPushButton* BtnCCImportS57;
    QPushButton* BtnCCRemoveDataset;
    QStackedWidget* PagesCCRight;
    QPlainTextEdit* MemoCCDatasetInfo;
    std::array<QCheckBox*, 8> BandChecks{};
    QPushButton* BtnCCBMarkAll;
    QPushButton* BtnCCBClearAll;
    QTreeView* DirAx1;
    QLabel* LabelCCS57ToDatabase;
    QPushButton* BtnCCS57Execute;
    QPushButton* BtnCCS57NewDatabase;
    QPushButton* BtnCCS57Close;
    QLabel* LblCCS57Progress;
    QCheckBox* CheckCCS57ErrorReport;
    QPlainTextEdit* MemoCCS57Progress;
    ChartLibraryErrorReport* FormCCErrorReport;
    ChartLibraryNewName* FormCCNewDBName;

    // Handlers.
    void SetImportFolder(const QString& folder);  // the folder tree's choice
    void BtnCCImportS57Click();
    void BtnCCS57ExecuteClick();
    void BtnCCRemoveDatasetClick();
    void CheckCCBClick();
    void MarkAll(bool tick);
    void ShowImportLog();
    void ShowVerifierLog();
    void ShowCompilerLog();
    // The dataset id stored with a tree node (none for an agency node).
    static std::optional<chartengine::ObjectId> nodeDataset(const QTreeWidgetItem* item);

    // IChartLibraryWindow
    void beginFill() override;
    std::string databaseText() const override;
    bool s57PageActive() const override { return page_ == 1; }
    void setFillProgress(int position, int maximum) override;
    void completeFill(const FillResult& result, bool importAllowed) override;
    std::uint32_t tickedBands() const override;
    void untickBands() override;
    void showInformation(const std::vector<std::string>& lines) override;
    void setRemovalAllowed(bool allowed) override;

    // IS57ImporterHost
    void addProgressLine(const std::string& line) override;
    void clearProgress() override;
    void setProgressLabel(const std::string& text) override;
    void setStartButton(const std::string& caption, bool enabled) override;
    void setNewDatabaseEnabled(bool on) override;
    void setCloseEnabled(bool on) override;
    void setTargetLabel(const std::string& text) override;
    bool errorReportDisabled() const override;
    int showErrorReport(const std::string& text, bool continueEnabled, bool skipEnabled) override;
    void showMessage(const std::string& text) override;
    bool askYesNo(const std::string& text) override;
    std::optional<std::string> askNewDatabaseName() override;
    bool listsDatabase(const std::string& name) const override;
    void importFinished(bool ok) override;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void EnableDatasetControls(bool on);
    void treeSelectionChanged();
    void showLog(const std::string& file, const char* placeholder, const char* title);
    void placeDialog(QDialog& dialog) const;

    ChartLibraryContext context_;
    IChartLibraryHost& host_;
    std::unique_ptr<S57Importer> importer_;
    std::unique_ptr<ChartCatalog> catalog_;
    QFileSystemModel* folders_;
    QWidget* left_;
    QString importFolder_;
    bool bulkChange_ = false;
    bool justShown_ = false;
    bool noS57Database_ = true;
    int page_ = -1;
    std::vector<QTreeWidgetItem*> nodes_;
};

}  // namespace catalogue
