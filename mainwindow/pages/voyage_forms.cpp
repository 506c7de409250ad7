/*
 * Builds the windows for voyage records and data copying (replay, past track, reports, log and
 * data pages) and registers the dialogs by name with the main window's forms. The constructor does
 * nearly all the wiring: pages and dialogs get callbacks that lead back to the program, the file
 * dialogs or the shared report viewer. Its order matters, since the pages take references and
 * pointers to objects made before them. The backup host puts the questions of a data run to the
 * user and lines up the replace questions, so that one dialog serves several askers. The rest
 * shows reports and keeps the replay dialog in the chart's lower right corner.
 */
#include "mainwindow/pages/voyage_forms.h"

#include "bridge/editing/chart_editing.h"

#include "mainwindow/dialogs/past_track_dialog.h"
#include "mainwindow/dialogs/replay_dialog.h"
#include "mainwindow/dialogs/report_viewer.h"
#include "mainwindow/pages/data_page.h"
#include "mainwindow/dialogs/replace_dialog.h"
#include "mainwindow/pages/log_page.h"
#include "mainwindow/main_window.h"
#include "mainwindow/outside_widgets.h"

#include "bridge/program/main_program.h"
#include "bridge/program/station_runtime.h"
#include "bridge/presentation/toolbar_actions.h"
#include "platform/screen_fit.h"

#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QPrinter>
#include <QScreen>
#include <QTabWidget>

#include <deque>
#include <memory>
#include <optional>

namespace mainwindow {

namespace {

// The boxes and questions of a backup, restore, move or transfer run.
class WindowBackupHost final : public routes::IBackupHost {
public:
    // Both references are kept, so the program and the dialog have to live as long as the host can
    // be asked something.
    WindowBackupHost(bridge::MainProgram& program, dialogs::ReplaceDialog& replace)
        : program_(program), replace_(replace)
    {}
    // Anything but a plain Yes counts as a refusal, so a box closed in another way does not
    // overwrite the archive.
    bool confirmOverwrite(const QString& path, const std::string& text) override
    {
        // A question of the program: the pointer goes onto its buttons first.
        return program_.boxes().show({path, QString::fromStdString(text), bridge::BoxIcon::Warning, true}) ==
            bridge::BoxAnswer::Yes;
    }
    // The navigator's own restore waits for its answer; a question that
    // stands already is answered first, then this one is shown.
    routes::ReplaceAnswer askReplace(const routes::ReplaceQuestion& question) override
    {
        // The shared slot receives the answer and is also the question's sign of life. The
        // callback holds it too, so the question does not expire while it waits in the queue.
        auto answer = std::make_shared<std::optional<routes::ReplaceAnswer>>();
        QEventLoop wait;
        // The loop lives on this stack frame, while the callback may run after it has gone; the
        // QPointer is null by then and quit is skipped.
        QPointer<QEventLoop> waiting(&wait);
        enqueue(question, answer, [answer, waiting](routes::ReplaceAnswer a) {
            *answer = a;
            if (waiting) waiting->quit();
        });
        // An answer that came during enqueue has already called quit, which does nothing to a loop
        // not yet running; starting it now would wait for an answer that has been given.
        if (!answer->has_value()) wait.exec(QEventLoop::DialogExec);
        // None stands for a loop that ended without an answer.
        return answer->value_or(routes::ReplaceAnswer::None);
    }
    // Never waits: the question stands until answered, behind those asked
    // before it, and its answer goes to this asker alone.
    bool askReplaceLater(const routes::ReplaceQuestion& question, std::weak_ptr<void> alive,
                         std::function<void(routes::ReplaceAnswer)> answered) override
    {
        enqueue(question, std::move(alive), std::move(answered));
        return true;
    }
    void showBox(routes::BoxKind kind, const std::string& text, const std::string& caption) override
    {
        const QString t = QString::fromStdString(text), c = QString::fromStdString(caption);
        // The warning of a replicated monitored route is read with the
        // pointer below the screen centre.
        if (c == QLatin1String("Warning Primary Route!") || c == QLatin1String("Warning Secondary Route!"))
            program_.pointerMoves().belowScreenCentre();
        // Kinds other than Error and Warning get the information icon.
        const bridge::BoxIcon icon = kind == routes::BoxKind::Error ? bridge::BoxIcon::Error
            : kind == routes::BoxKind::Warning                      ? bridge::BoxIcon::Warning
                                                                    : bridge::BoxIcon::Information;
        program_.boxes().show({c, t, icon});
    }
    std::string auxText(int number) override
    {
        return program_.language().globalText("AuxText", std::to_string(number)).toStdString();
    }
    // The station link: acknowledgements, the transfer countdown, the upload.
    void sendToStation(const std::string& line) override { program_.station().backupHost().sendToStation(line); }
    void setReplicationCountdown(int seconds) override { program_.station().setTransferCountdown(seconds); }
    int routeSlotOf(std::int32_t id) override
    {
        return routes::SlotInUse(program_.routes().route1(), program_.routes().route2(), id);
    }
    void startDataUpload(const QString& path) override { program_.station().StartDataUpload(path); }

private:
    // A waiting question. Once alive has expired its asker is gone, and the question is dropped or
    // its answer thrown away.
    struct Question {
        routes::ReplaceQuestion question;
        std::weak_ptr<void> alive;
        std::function<void(routes::ReplaceAnswer)> answered;
    };
    // Adds the question at the end and shows it at once if none is standing; otherwise the answer
    // to the standing one brings up the next.
    void enqueue(const routes::ReplaceQuestion& question, std::weak_ptr<void> alive,
                 std::function<void(routes::ReplaceAnswer)> answered)
    {
        questions_.push_back({question, std::move(alive), std::move(answered)});
        if (!standing_) showNext();
    }
    // One form, one question at a time: the first whose asker is still there.
    void showNext()
    {
        while (!questions_.empty() && questions_.front().alive.expired()) questions_.pop_front();
        if (questions_.empty()) return;
        // Set before the dialog is asked, so that a question arriving meanwhile queues up instead
        // of taking over the form.
        standing_ = true;
        // Read anew for each question, so a zone changed in the settings since the last one is
        // used.
        replace_.setTimeZone(bridge::ProgramZoneMinutes(program_.settings()));
        replace_.askLater(questions_.front().question,
                          [this, host = std::weak_ptr<int>(self_)](routes::ReplaceAnswer a) {
                              // This test comes before any member is touched: once self_ has gone,
                              // the captured pointer to the host is no longer valid.
                              if (host.expired()) return;
                              // The question leaves the queue and standing_ is cleared before the
                              // asker hears the answer, because the asker may put a new question
                              // from inside the callback. That one can then be shown straight
                              // away.
                              Question asked = std::move(questions_.front());
                              questions_.pop_front();
                              standing_ = false;
                              if (!asked.alive.expired() && asked.answered) asked.answered(a);
                              // If the callback has already brought up another question, standing_
                              // is true again and a second must not be shown over it.
                              if (!standing_) showNext();
                          });
    }

    bridge::MainProgram& program_;
    dialogs::ReplaceDialog& replace_;
    // The front entry is the one standing; it stays here until it is answered.
    std::deque<Question> questions_;
    bool standing_ = false;
    // The form may outlive this host: its answer then goes nowhere.
    std::shared_ptr<int> self_ = std::make_shared<int>(0);
};

}  // namespace

VoyageForms::VoyageForms(MainWindow& window, bridge::MainProgram& program)
    : QObject(&window), window_(window), program_(program)
{
    bridge::PastTrackChoices::Hooks hooks;
    // Closing the past-track choices asks for a redraw of the chart.
    hooks.closed = [this] { program_.requests().ChartRedrawReq = true; };
    choices_ = std::make_unique<bridge::PastTrackChoices>(program_.settings(), std::move(hooks));

    replay_ = new ReplayDialog(program_.voyage(), &program_.language(), &window_);
    replay_->hide();
    // eventFilter needs the dialog's move and resize events to place it again.
    replay_->installEventFilter(this);
    // A replay brings back the first radar's targets: its button shows with the dialog.
    callOnShow(replay_, [this] { program_.toolbar().setButtonVisible(bridge::ToolButton::Arpa1, true); });
    window_.forms().replace(QStringLiteral("ReplayDlg"),
                            std::make_unique<WidgetForm>(QStringLiteral("ReplayDlg"), replay_));
    track_ = new PastTrackDialog(
        program_.settings(), *choices_, [this] { return program_.database(); }, &window_);
    track_->hide();
    window_.forms().replace(QStringLiteral("TrackDlg"),
                            std::make_unique<WidgetForm>(QStringLiteral("TrackDlg"), track_));

    // The clock is handed over as a function, so each report asks the voyage records for the time
    // when it needs it.
    reports_ = std::make_unique<bridge::VoyageReports>(program_.folder().root(), program_.settings(),
                                                       [this] { return program_.voyage().nowUtcSeconds(); });
    dialogs::ReportViewerHost host;
    host.chooseSaveFile = [this](const QString& path) -> std::optional<QString> {
        const QString chosen = chooseSaveFile(viewer_, QString(), path);
        // An empty name from the file dialog means it was cancelled; the viewer is told so by
        // nullopt.
        if (chosen.isEmpty()) return std::nullopt;
        return chosen;
    };
    host.defaultPrinter = [] { return dialogs::SystemDefaultPrinter(); };
    host.errorBox = [this](const QString& text) {
        program_.boxes().show({QStringLiteral("Text Edit"), text, bridge::BoxIcon::Warning});
    };
    host.archiveEncLog = [this] {
        // A missing archive is not treated as an error: it goes to the log as a line and no box
        // appears.
        if (!program_.voyage().encUsage().ArchiveEncUsageLog(program_.voyage().nowUtcSeconds()))
            emit program_.logLine(
                QStringLiteral("<EncUsage> no archive of the ENC usage log made (none in the ring, "
                               "one of this hour already kept, or the log folder not writable)"));
    };
    viewer_ = new dialogs::ReportViewer(std::move(host), &window_);
    viewer_->hide();
    window_.forms().replace(QStringLiteral("DlgFileEdit"),
                            std::make_unique<WidgetForm>(QStringLiteral("DlgFileEdit"), viewer_));

    LogPage::Actions actions;
    actions.showReport = [this](const QString& path, bool encLog) { showReport(path, encLog); };
    actions.replay = [this](bool on) { setReplay(on); };
    actions.aisDatabase = [this](bool down) {
        if (IForm* f = window_.forms().existing(QStringLiteral("AisDbDlg"))) f->setFormVisible(down);
    };
    actions.confirmDelete = [this] {
        return program_.boxes().show({QStringLiteral("Delete log files older than one year"),
                                      QStringLiteral("Do You REALLY want to do this ?"), bridge::BoxIcon::Stop,
                                      true}) == bridge::BoxAnswer::Yes;
    };
    logPage_ = new LogPage(*reports_, std::move(actions), &window_);

    // The "Replace ?" question of a restore.
    auto* replace = new dialogs::ReplaceDialog(0, &window_);
    replace->setObjectName(QStringLiteral("DlgCopy"));
    // A question: it holds the navigator's input, but the alarm box's.
    holdInputWhileShown(replace);
    replace->hide();
    window_.forms().replace(QStringLiteral("DlgCopy"),
                            std::make_unique<WidgetForm>(QStringLiteral("DlgCopy"), replace));
    // Made before the data page, which gets a plain pointer to it, as does the station. The host
    // stays owned here, and the destructor takes the station's pointer back.
    backupHost_ = std::make_unique<WindowBackupHost>(program_, *replace);
    DataPage::Host data;
    data.boxes = backupHost_.get();
    // A transfer received from the second station asks through the window.
    program_.station().setWindowBackupHost(backupHost_.get());
    // The file dialogs stand over the Tools form the page is on.  The run
    // asks before it writes over an archive that exists (its own question,
    // Yes/No): the dialog does not ask the same first.
    data.saveFile = [this](const QString& folder, const QString& filter) -> std::optional<QString> {
        // The filter comes as a name and a pattern divided by a bar, and the first pair is used:
        // "Archive|*.abc" becomes "Archive (*.abc)".
        const QString f = chooseSaveFile(dataPage_, QString(), folder,
                                         filter.section('|', 0, 0) + " (" + filter.section('|', 1, 1) + ")", false);
        if (f.isEmpty()) return std::nullopt;
        return f;
    };
    data.openFile = [this](const QString& folder, const QString& filter) -> std::optional<QString> {
        QStringList parts = filter.split('|');
        QStringList filters;
        // Here every pair is used: "A|*.a|B|*.b" becomes "A (*.a);;B (*.b)". The bound i + 1
        // leaves out a last name without a pattern.
        for (int i = 0; i + 1 < parts.size(); i += 2) filters << parts[i] + " (" + parts[i + 1] + ")";
        const QString f = chooseOpenFile(dataPage_, QString(), folder, filters.join(QStringLiteral(";;")));
        if (f.isEmpty()) return std::nullopt;
        return f;
    };
    // Put together at each call, so the page sees the route and the buttons as they are at that
    // moment.
    data.context = [this] {
        bridge::DataCopyContext c;
        c.started = program_.stage() >= bridge::Stage::ControlsReady;
        const routes::R_typ& current = program_.routes().current();
        // A route with Id 0 or a temporary one does not count as stored.
        c.currentRouteStored = current.Id != 0 && !current.isTemporary();
        c.trackDown = program_.toolbar().checked(bridge::ToolButton::Track);
        c.symbolDown = program_.toolbar().checked(bridge::ToolButton::Symbol);
        return c;
    };
    data.pickedArea = [this] { return program_.editing().pickedArea(); };
    data.requestArea = [this] { program_.editing().requestArea(); };
    data.showInfoFile = [this](const QString& path) {
        viewer_->hide();
        viewer_->showReport(path, true, false);
    };
    dataPage_ = new DataPage(program_, std::move(data), &window_);

    // The toolbar keeps this function, which reaches the page through this object; the destructor
    // clears it.
    program_.toolbar().host().updateDataCopyChoices = [this] { dataPage_->UpdateDataCopyChoices(); };

    tools_ = new QTabWidget(&window_);
    tools_->setWindowFlags(Qt::Tool);
    tools_->setObjectName(QStringLiteral("ToolDlg"));
    tools_->setWindowTitle(QStringLiteral("Tools"));
    // The pages were made with the main window as parent; addTab moves them into the tab widget,
    // which owns them from here on.
    tools_->addTab(logPage_, QStringLiteral("Log"));
    tools_->addTab(dataPage_, QStringLiteral("Data"));
    tools_->hide();
    window_.forms().replace(QStringLiteral("ToolDlg"), std::make_unique<WidgetForm>(QStringLiteral("ToolDlg"), tools_));

    // The replay button follows replay mode, which the dialog can end.
    bridge::VoyageRecords& voyage = program_.voyage();
    // The function already set is kept and called first, then the log page's button is brought
    // into line. This has to come after the replay dialog is made, or a function the dialog sets
    // would replace this one instead of being called by it.
    voyage.changed = [this, dialogChanged = voyage.changed] {
        if (dialogChanged) dialogChanged();
        logPage_->setReplayDown(program_.voyage().replayMode());
    };
}

// One viewer serves reports, route listings and information files, so whatever it showed before is
// hidden first.
void VoyageForms::showReport(const QString& path, bool encLog)
{
    viewer_->hide();
    viewer_->showReport(path, false, encLog);
}

// Writes the listing to a file and shows that file. False means no file was written, and the
// viewer is then left as it is.
bool VoyageForms::showRouteListing(const routes::R_typ& route)
{
    const auto path = reports_->writeRouteListing(route);
    if (!path) return false;
    viewer_->hide();
    viewer_->showReport(*path, true, false);
    return true;
}

// The station and the toolbar would otherwise keep a pointer to the backup host and a function
// using the data page after both are gone.
VoyageForms::~VoyageForms()
{
    program_.station().setWindowBackupHost(nullptr);
    program_.toolbar().host().updateDataCopyChoices = nullptr;
}

void VoyageForms::setPastTrackHooks(bridge::PastTrackChoices::Hooks hooks)
{
    // The new hooks replace the old ones as a whole, so a set without closed gets the redraw back;
    // otherwise closing the choices would no longer redraw the chart.
    if (!hooks.closed) hooks.closed = [this] { program_.requests().ChartRedrawReq = true; };
    choices_->setHooks(std::move(hooks));
}

// Switches replay mode and shows or hides the dialog with it. The dialog is placed after show,
// because its frame margins are needed and the window manager gives it the frame only then.
void VoyageForms::setReplay(bool on)
{
    program_.voyage().setReplayMode(on);
    if (on) {
        replay_->adjustSize();
        replay_->show();
        placeReplay();
    } else {
        replay_->hide();
    }
}

void VoyageForms::placeReplay()
{
    // At the bottom right of the chart, left of the main panel: the whole
    // frame inside the chart and on the screen, the window narrowed where
    // the chart is narrower than it.
    QWidget* canvas = window_.canvas();
    // In screen coordinates, as the dialog is a window of its own while the canvas is part of the
    // main window.
    QRect area(canvas->mapToGlobal(QPoint(0, 0)), canvas->size());
    if (const QScreen* screen = window_.screen()) area = area.intersected(screen->availableGeometry());
    // No part of the chart is on the screen, so the dialog stays where it is.
    if (area.isEmpty()) return;
    // Remembered so that eventFilter can tell when the frame has changed since this placing.
    replayMargins_ = formFrameMargins(*replay_);
    // The size includes the frame: a hint of 400 by 100 with margins of 1 left, right and below
    // and 30 above gives 402 by 131.
    QRect frame(QPoint(), replay_->sizeHint().grownBy(replayMargins_));
    frame.moveBottomRight(area.bottomRight());
    frame = platform::fitInside(frame, area);
    setFormFrame(*replay_, frame);
}

// Placing the dialog causes move and resize events itself. Comparing the margins ends that circle:
// once they match the remembered ones nothing more happens, and a dialog the user drags elsewhere
// is not pulled back.
bool VoyageForms::eventFilter(QObject* watched, QEvent* event)
{
    // Framed by the window manager after it showed: placed again by its frame.
    if (watched == replay_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
        replay_->isVisible() && formFrameMargins(*replay_) != replayMargins_)
        placeReplay();
    return QObject::eventFilter(watched, event);
}

}  // namespace mainwindow
