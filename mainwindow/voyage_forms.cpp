/*
 * Creates the replay, past-track, report and log windows, all hidden at first, and connects them
 * to the program through callbacks. The first three are registered with the main window by name.
 * The log page's actions lead back into `showReport` and `setReplay`. Replay mode itself is kept
 * in the program's voyage records, whose `changed` callback brings the log page's button into
 * line.
 */
#include "mainwindow/voyage_forms.h"

#include "mainwindow/dialogs/past_track_dialog.h"
#include "mainwindow/dialogs/replay_dialog.h"
#include "mainwindow/dialogs/report_viewer.h"
#include "mainwindow/log_page.h"
#include "mainwindow/main_window.h"

#include "bridge/main_program.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPrinter>

namespace mainwindow {

VoyageForms::VoyageForms(MainWindow& window, bridge::MainProgram& program)
    : QObject(&window), window_(window), program_(program)
{
    bridge::PastTrackChoices::Hooks hooks;
    hooks.closed = [this] { program_.requests().ChartRedrawReq = true; };
    choices_ = std::make_unique<bridge::PastTrackChoices>(program_.settings(), std::move(hooks));

    replay_ = new ReplayDialog(program_.voyage(), &program_.language(), &window_);
    replay_->hide();
    window_.forms().replace(QStringLiteral("ReplayDlg"),
                            std::make_unique<WidgetForm>(QStringLiteral("ReplayDlg"), replay_));
    // `choices_` is dereferenced here, so it must be created before this dialog. The database is
    // asked for through a callback when needed, not fetched once now.
    track_ = new PastTrackDialog(
        program_.settings(), *choices_, [this] { return program_.database(); }, &window_);
    track_->hide();
    window_.forms().replace(QStringLiteral("TrackDlg"),
                            std::make_unique<WidgetForm>(QStringLiteral("TrackDlg"), track_));

    reports_ = std::make_unique<bridge::VoyageReports>(program_.folder().root(), program_.settings(),
                                                       [this] { return program_.voyage().nowUtcSeconds(); });
    dialogs::ReportViewerHost host;
    // The callbacks reach `viewer_` through `this` because the viewer is created only after the
    // host is filled in; copying the pointer here would keep a null.
    host.chooseSaveFile = [this](const QString& path) -> std::optional<QString> {
        const QString chosen = QFileDialog::getSaveFileName(viewer_, QString(), path);
        // An empty name means the user cancelled, which the viewer is told as no value.
        if (chosen.isEmpty()) return std::nullopt;
        return chosen;
    };
    host.defaultPrinter = [] { return dialogs::SystemDefaultPrinter(); };
    host.errorBox = [this](const QString& text) { QMessageBox::warning(viewer_, QStringLiteral("Text Edit"), text); };
    host.archiveEncLog = [this] { program_.voyage().encUsage().ArchiveEncUsageLog(program_.voyage().nowUtcSeconds()); };
    viewer_ = new dialogs::ReportViewer(std::move(host), &window_);
    viewer_->hide();
    window_.forms().replace(QStringLiteral("DlgFileEdit"),
                            std::make_unique<WidgetForm>(QStringLiteral("DlgFileEdit"), viewer_));

    LogPage::Actions actions;
    actions.showReport = [this](const QString& path, bool encLog) { showReport(path, encLog); };
    actions.replay = [this](bool on) { setReplay(on); };
    actions.aisDatabase = [this] {
        // Without a form registered under this name the action does nothing.
        if (IForm* f = window_.forms().form(QStringLiteral("AisDbDlg"))) f->setFormVisible(true);
    };
    actions.confirmDelete = [this] {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Delete log files older than one year"),
                        QStringLiteral("Do You REALLY want to do this ?"), QMessageBox::Yes | QMessageBox::No,
                        &window_);
        // Only Yes confirms; closing the box in any other way counts as refusal.
        return box.exec() == QMessageBox::Yes;
    };
    logPage_ = new LogPage(*reports_, std::move(actions), &window_);
    logPage_->hide();

    // The replay button follows replay mode, which the dialog can end.
    bridge::VoyageRecords& voyage = program_.voyage();
    // The callback already set is captured before the assignment replaces it, and is called first.
    // Code that sets `changed` later must chain in the same way, or the button stops following
    // replay mode.
    voyage.changed = [this, dialogChanged = voyage.changed] {
        if (dialogChanged) dialogChanged();
        logPage_->setReplayDown(program_.voyage().replayMode());
    };
}

void VoyageForms::showReport(const QString& path, bool encLog)
{
    viewer_->hide();
    viewer_->showReport(path, false, encLog);
}

bool VoyageForms::showRouteListing(const routes::R_typ& route)
{
    const auto path = reports_->writeRouteListing(route);
    // When no listing was written the viewer is left as it is, even if it still shows an earlier
    // report.
    if (!path) return false;
    viewer_->hide();
    viewer_->showReport(*path, true, false);
    return true;
}

VoyageForms::~VoyageForms() = default;

void VoyageForms::setPastTrackHooks(bridge::PastTrackChoices::Hooks hooks)
{
    // The new hooks replace the whole set, so a missing `closed` gets the constructor's redraw
    // request again; without it, closing would no longer ask for a chart redraw.
    if (!hooks.closed) hooks.closed = [this] { program_.requests().ChartRedrawReq = true; };
    choices_->setHooks(std::move(hooks));
}

void VoyageForms::setReplay(bool on)
{
    program_.voyage().setReplayMode(on);
    if (on) {
        // At the bottom of the chart, left of the main panel.
        const QRect chart = window_.canvas()->geometry();
        // The size must be settled first, since the position is worked out from it. A chart of
        // 1000 x 700 and a dialog of 300 x 80 give (700,620) on the canvas, which is then mapped
        // to the window and on to the screen.
        replay_->adjustSize();
        const QPoint at = window_.canvas()->mapTo(
            &window_, QPoint(chart.width() - replay_->width(), chart.height() - replay_->height()));
        replay_->move(window_.mapToGlobal(at));
        replay_->show();
    } else {
        replay_->hide();
    }
}

}  // namespace mainwindow
