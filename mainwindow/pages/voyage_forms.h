// The voyage-record forms of the main window: the replay dialog
// ("ReplayDlg"), the past-track dialog ("TrackDlg") and the report viewer
// ("DlgFileEdit"), registered under their global names, and the log page of
// the tools ("TabLog").  The replay button shows the replay dialog with
// `setReplay(true)`; hiding it leaves replay mode.
#pragma once

#include "bridge/voyage/past_track_choices.h"
#include "bridge/voyage/voyage_reports.h"
#include "routes/backup_restore.h"

#include <QMargins>
#include <QObject>

class QTabWidget;

#include <memory>

namespace bridge {
class MainProgram;
}

namespace dialogs {
class ReportViewer;
}

namespace mainwindow {

class DataPage;
class LogPage;
class MainWindow;
class PastTrackDialog;
class ReplayDialog;

class VoyageForms final : public QObject {
    Q_OBJECT
public:
    VoyageForms(MainWindow& window, bridge::MainProgram& program);
    ~VoyageForms() override;

    // Replay mode on and the replay dialog shown; off hides it.
    void setReplay(bool on);
    ReplayDialog* replayDialog() const { return replay_; }
    // The log page; the tools' page control takes it as its "TabLog" page.
    LogPage* logPage() const { return logPage_; }
    // The data page; the tools' page control takes it as its "TabData" page.
    DataPage* dataPage() const { return dataPage_; }
    // The boxes and questions of the data runs.
    routes::IBackupHost* backupHost() const { return backupHost_.get(); }
    // The tools' page control ("ToolDlg", shown by the Tools button) with the
    // log and data pages; other pages are added with addTab().
    QTabWidget* toolPages() const { return tools_; }
    dialogs::ReportViewer* reportViewer() const { return viewer_; }
    bridge::VoyageReports& reports() { return *reports_; }
    // The route listing of the current route in the viewer ("Print" of the
    // route bar); false when the current route is not loaded.
    bool showRouteListing(const routes::R_typ& route);
    // A report file in the viewer, read-only (`encLog`: the ENC use log).
    void showReport(const QString& path, bool encLog);
    PastTrackDialog* pastTrackDialog() const { return track_; }
    // The chart mouse and the tool bar give the past-track operations their
    // effects here.
    bridge::PastTrackChoices& pastTrackChoices() { return *choices_; }
    void setPastTrackHooks(bridge::PastTrackChoices::Hooks hooks);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The replay dialog at the chart's bottom right, its frame inside the
    // chart and the screen.
    void placeReplay();

    MainWindow& window_;
    bridge::MainProgram& program_;
    std::unique_ptr<bridge::PastTrackChoices> choices_;
    std::unique_ptr<bridge::VoyageReports> reports_;
    LogPage* logPage_ = nullptr;
    DataPage* dataPage_ = nullptr;
    QTabWidget* tools_ = nullptr;
    std::unique_ptr<routes::IBackupHost> backupHost_;
    dialogs::ReportViewer* viewer_ = nullptr;
    ReplayDialog* replay_ = nullptr;
    QMargins replayMargins_;  // the frame's margins it was placed with
    PastTrackDialog* track_ = nullptr;
};

}  // namespace mainwindow
