// The page "Chart Installation / Misc" of the setup program: the monitor
// type, the chart administrator's start, the colour calibration archive
// install, and the two database pages (the main step "Copy Chart Database to
// Harddisk" and the database page with the drive list, the installed list
// and the four options), with the wait window shown while a chart set is
// copied.  The database work is the chart database manager's.
#pragma once

#include "setup/chart_database_manager.h"

#include <QDialog>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace setup {

// The page's outside effects; tests answer them by script.
struct ChartInstallHooks {
    // An OK box.
    std::function<void(const QString& title, const QString& text)> message;
    // A Yes/No box; true for Yes.
    std::function<bool(const QString& title, const QString& text)> question;
    // The open dialog for a colour calibration archive; empty when cancelled.
    std::function<QString()> openColourFile;
    // Starts a program detached; true when it started.
    std::function<bool(const QString& program, const QStringList& arguments, const QString& folder)> startProgram;
    // Runs a program to its end and gives what it wrote on its standard
    // output; nothing when it did not start or did not end well.
    std::function<std::optional<QString>(const QString& program, const QStringList& arguments, const QString& folder)>
        runProgram;
    // The folder the setup program is installed in, with the chart engine's
    // administrator "chartadmin" beside it; default: the running program's.
    QString installationFolder;
    // Fills the missing ones with the real boxes and dialogs.
    void fillDefaults(QWidget* parent);
};

// The wait window shown while a chart set is copied or updated.
class WaitWindow : public QDialog {
    Q_OBJECT
public:
    explicit WaitWindow(QWidget* parent = nullptr);
    void FormShow();
    QLabel* header() const { return header_; }
    QLabel* text() const { return text_; }
    QProgressBar* bar() const { return bar_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* header_ = nullptr;
    QLabel* text_ = nullptr;
    QProgressBar* bar_ = nullptr;
};

class ChartInstallPage : public QWidget {
    Q_OBJECT
public:
    ChartInstallPage(SetupManager& manager, const platform::ProgramFolder& folder, ChartInstallHooks hooks,
                     QWidget* parent = nullptr);

    // The monitor type shown beside "Monitor:" (read again after a colour install).
    void setMonitorTypeSource(std::function<QString()> source);
    void ShowMonitorType();

    void TabDBMainShow();
    void TabDBDBShow();
    void btnInstallMapsClick();
    void btnReturnClick();
    void btnDBOverrideClick();
    void DriveSelectChange(int index);
    void ListInstalledDBsClick();
    void btnDBExecuteClick();
    void UpdateDatabasePage();
    void btnStartGeoDBAdminClick();
    void btnNewColorFilesClick();

    void ShowWaitWindow(const QString& header, const QString& text);
    void HideWaitWindow();
    void SetWaitProgress(int percent);

    // The window the wait window stands in for while it shows (hidden meanwhile).
    void setMainWindow(QWidget* window) { mainWindow_ = window; }

    // Widgets, for the window and the tests.
    QStackedWidget* pagesDB() const { return pagesDB_; }
    QWidget* tabDBMain() const { return tabDBMain_; }
    QWidget* tabDBDB() const { return tabDBDB_; }
    QComboBox* driveSelect() const { return driveSelect_; }
    QListWidget* installedList() const { return listInstalledDBs_; }
    QRadioButton* option(int i) const { return options_[i]; }  // 0 Install, 1 Update, 2 Remove, 3 Set as Default
    QLabel* optionLabel(int i) const { return optionLabels_[i]; }
    QPushButton* executeButton() const { return btnDBExecute_; }
    QPushButton* overrideButton() const { return btnDBOverride_; }
    QPushButton* copyButton() const { return btnInstallMaps_; }
    QLabel* foundHeader() const { return foundHeader_; }
    QLabel* foundText() const { return foundText_; }
    QLabel* statusText() const { return statusText_; }
    QLabel* monitorText() const { return txMonitor_; }
    WaitWindow* waitWindow() const { return wait_; }
    // The administrator's window with its list of chart databases (null
    // before it was first started).
    QDialog* administratorWindow() const { return admin_; }
    bool choosingMode() const { return choosing_; }
    // The drive list entry of a drive letter, -1 when not listed.
    int driveIndex(char letter) const;

signals:
    // A chart set was installed from a medium.
    void chartSetInstalled(const QString& name);

private:
    void FillInstalledList();
    void ShowAdministratorList(const QStringList& chartSets);
    void ShowResult(int code, int operation);

    SetupManager& manager_;
    platform::ProgramFolder folder_;
    ChartInstallHooks hooks_;
    std::function<QString()> monitorType_;
    QWidget* mainWindow_ = nullptr;
    bool choosing_ = false;

    QLabel* txMonitor_ = nullptr;
    QPushButton* btnStartGeoDBAdmin_ = nullptr;
    QDialog* admin_ = nullptr;
    QPushButton* btnNewColorFiles_ = nullptr;
    QStackedWidget* pagesDB_ = nullptr;
    QWidget* tabDBMain_ = nullptr;
    QWidget* tabDBDB_ = nullptr;
    QPushButton* btnInstallMaps_ = nullptr;
    QLabel* imgMapsInstalled_ = nullptr;
    QLabel* statusText_ = nullptr;
    QLabel* installedMaps_ = nullptr;
    QListWidget* listInstalledDBs_ = nullptr;
    QLabel* label38_ = nullptr;
    QLabel* label37_ = nullptr;
    QComboBox* driveSelect_ = nullptr;
    QLabel* imgCDReadValid_ = nullptr;
    QLabel* imgCDReadError_ = nullptr;
    QLabel* foundHeader_ = nullptr;
    QLabel* foundText_ = nullptr;
    QLabel* alternatives_ = nullptr;
    QWidget* divider_ = nullptr;
    QRadioButton* options_[4] = {};
    QLabel* optionLabels_[4] = {};
    QPushButton* btnDBExecute_ = nullptr;
    QPushButton* btnReturn_ = nullptr;
    QPushButton* btnDBOverride_ = nullptr;
    WaitWindow* wait_ = nullptr;
};

}  // namespace setup
