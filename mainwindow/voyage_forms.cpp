#include "mainwindow/voyage_forms.h"

#include "mainwindow/dialogs/past_track_dialog.h"
#include "mainwindow/dialogs/replay_dialog.h"
#include "mainwindow/main_window.h"

#include "bridge/main_program.h"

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
    track_ = new PastTrackDialog(
        program_.settings(), *choices_, [this] { return program_.database(); }, &window_);
    track_->hide();
    window_.forms().replace(QStringLiteral("TrackDlg"),
                            std::make_unique<WidgetForm>(QStringLiteral("TrackDlg"), track_));
}

VoyageForms::~VoyageForms() = default;

void VoyageForms::setPastTrackHooks(bridge::PastTrackChoices::Hooks hooks)
{
    if (!hooks.closed) hooks.closed = [this] { program_.requests().ChartRedrawReq = true; };
    choices_->setHooks(std::move(hooks));
}

void VoyageForms::setReplay(bool on)
{
    program_.voyage().setReplayMode(on);
    if (on) {
        // At the bottom of the chart, left of the main panel.
        const QRect chart = window_.canvas()->geometry();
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
