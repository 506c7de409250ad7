/*
 * Puts the autopilot into the main window in two places: a mode box with the Track and Heading
 * buttons in the main panel, and a skinned panel over the chart. Button clicks go straight to the
 * program's autopilot runtime, and its modeChanged signal comes back to showMode, which paints the
 * box from the runtime's current state. The chart panel works on a model built from the runtime's
 * pilot and a sender that passes sentences to the equipment outputs. The runtime holds a plain
 * pointer to that model, so the destructor detaches it before the model goes.
 */
#include "mainwindow/bars/autopilot_controls.h"

#include "bridge/panels/value_freshness.h"
#include "bridge/program/main_program.h"
#include "mainwindow/main_window.h"
#include "mainwindow/panels/autopilot_model.h"
#include "mainwindow/panels/autopilot_panel.h"

#include <QDir>
#include <QEvent>

#include <algorithm>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace mainwindow {

namespace {

// The sentences of the panel go out through the program's equipment outputs.
class ProgramAutopilotSender final : public panels::IAutopilotSender {
public:
    explicit ProgramAutopilotSender(bridge::MainProgram& program) : program_(program) {}
    void SendAutopilotSentence(int kind, char mode, float value) override
    {
        program_.equipment().SendAutopilotSentence(kind, mode, value);
    }

private:
    bridge::MainProgram& program_;
};

}  // namespace

AutopilotControls::AutopilotControls(MainWindow& window, bridge::MainProgram& program)
    : QObject(&window), window_(window), program_(program)
{
    bridge::AutopilotRuntime& rt = program_.autopilot();

    // The mode panel and its buttons, in the main panel.
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("ApPanel"));
    auto* row = new QGridLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    mode_ = new QLabel(box);
    mode_->setObjectName(QStringLiteral("pnApMode"));
    mode_->setAlignment(Qt::AlignCenter);
    mode_->setFrameShape(QFrame::Panel);
    mode_->setAutoFillBackground(true);
    track_ = new QPushButton(QStringLiteral("Track"), box);
    track_->setObjectName(QStringLiteral("btnApTrack"));
    heading_ = new QPushButton(QStringLiteral("Heading"), box);
    heading_->setObjectName(QStringLiteral("btnApHdg"));
    row->addWidget(mode_, 0, 0, 1, 2);
    row->addWidget(track_, 1, 0);
    row->addWidget(heading_, 1, 1);
    // The box goes in ahead of the layout's last two items: with five items it lands at index 3.
    // With fewer than two the index is negative, and Qt then appends it at the end.
    if (QVBoxLayout* panel = window_.mainPanelLayout()) panel->insertWidget(panel->count() - 2, box);
    connect(track_, &QPushButton::clicked, &rt, [&rt] { rt.btnApTrackClick(); });
    connect(heading_, &QPushButton::clicked, &rt, [&rt] { rt.btnApHdgClick(); });
    connect(&rt, &bridge::AutopilotRuntime::modeChanged, this, &AutopilotControls::showMode);
    window_.installEventFilter(this);
    showMode();

    // The autopilot panel over the chart.
    sender_ = std::make_unique<ProgramAutopilotSender>(program_);
    model_ = std::make_unique<panels::AutopilotModel>(rt.pilot(), *sender_);
    const QString pack = QDir(program_.folder().root()).filePath(QStringLiteral("osv2.dat"));
    panel_ = new panels::AutopilotPanel(*model_, pack, &window_);
    panel_->setObjectName(QStringLiteral("APForm"));
    window_.adoptPanel(panel_);
    // The runtime gets a raw model pointer and a callback that captures the same pointer; model_
    // keeps the ownership, so both must be withdrawn before model_ is destroyed.
    rt.setPanel(model_.get(), [model = model_.get()] { model->periodicResend(); });
    bridge::SensorWindowModel& sensors = program_.sensorWindow();
    connect(&sensors, &bridge::SensorWindowModel::autopilotHeading, panel_, &panels::AutopilotPanel::showHeading);
    // The autopilot's heading shows lost in the tick in which it runs out,
    // as every lost value does.
    bridge::ValueFreshness& freshness = program_.freshness();
    // Shared by two triggers: a freshness change, and the panel being shown, so that a heading
    // that ran out while the panel was hidden shows as lost when it appears.
    const auto headingLost = [this, &freshness] {
        if (freshness.lost(bridge::ShipValue::AutopilotHeading)) panel_->showHeadingLost();
    };
    connect(&freshness, &bridge::ValueFreshness::changed, panel_, headingLost);
    connect(panel_, &panels::SkinnedPanel::shown, this, [this, &sensors, headingLost] {
        sensors.setAutopilotPanelVisible(true);
        headingLost();
        // At the bottom of the chart area, against the main panel.
        const QWidget* chart = window_.canvas();
        const QPoint bottomRight = chart->mapTo(&window_, QPoint(chart->width(), chart->height()));
        QPoint at(bottomRight.x() - panel_->width(), bottomRight.y() - panel_->height());
        // move() takes parent coordinates for a child widget but screen coordinates for a window
        // of its own, so the corner is converted only in the second case.
        if (panel_->isWindow()) at = window_.mapToGlobal(at);
        panel_->move(at);
    });
    connect(panel_, &panels::SkinnedPanel::hidden, this, [&sensors] { sensors.setAutopilotPanelVisible(false); });
    connect(panel_, &panels::SkinnedPanel::moved, &program_, [p = &program_] { emit p->overlayChanged(); });
    connect(&program_, &bridge::MainProgram::chartPictureChanged, this, [this] {
        const int scheme = program_.colours().scheme();
        // Chart pictures change far more often than the scheme, so the model and the skin are
        // touched only when the scheme differs.
        if (scheme != model_->colorScheme()) {
            model_->setColorScheme(scheme);
            if (panel_->isVisible()) panel_->UpdatePalette();
        }
    });
    window_.forms().replace(QStringLiteral("APForm"), std::make_unique<WidgetForm>(QStringLiteral("APForm"), panel_));
    // Hidden until the autopilot reports that it takes its course from here.
    panel_->hide();
    connect(&program_, &bridge::MainProgram::maximiseRequested, this, &AutopilotControls::applyTrackControlLimits);
}

void AutopilotControls::applyTrackControlLimits()
{
    const int v = program_.settings().track_control[core::kTcRateOfTurnScale];
    // A scale of zero or less leaves the pilot's value and the slider as they were.
    if (v <= 0) return;
    program_.autopilot().pilot().PilotValue2 = float(v);
    const panels::RateSliderScale scale = panels::RateSliderScaleFor(v);
    panel_->iSlider1->setRange(0, scale.maximum);
    panel_->iSlider1->setTicks(scale.majorTicks, scale.minorTicks);
}

AutopilotControls::~AutopilotControls()
{
    // Must come first: the runtime's pointer and resend callback would otherwise outlive the
    // model, which is destroyed after this body.
    program_.autopilot().setPanel(nullptr, {});
    // Deleting the panel also takes it off its parent's child list, so the window does not delete
    // it a second time.
    delete panel_;
}

bool AutopilotControls::eventFilter(QObject* watched, QEvent* event)
{
    // The event is only observed and goes on to the base class, so the window still handles its
    // own palette change.
    if (watched == &window_ && event->type() == QEvent::PaletteChange) showMode();
    return QObject::eventFilter(watched, event);
}

void AutopilotControls::showMode()
{
    const bridge::AutopilotModePanel& m = program_.autopilot().modePanel();
    mode_->setText(m.text);
    QPalette pal = window_.palette();
    if (m.trackColour) pal.setColor(QPalette::Window, QColor(0, 176, 0));
    // Checked after the track colour so that offline wins when both flags are set: the button
    // colour then replaces the green.
    if (m.offline) {
        pal.setColor(QPalette::Window, window_.palette().color(QPalette::Button));
        pal.setColor(QPalette::WindowText, window_.palette().color(QPalette::WindowText));
    }
    mode_->setPalette(pal);
    track_->setEnabled(m.trackEnabled);
    heading_->setEnabled(m.headingEnabled);
}

}  // namespace mainwindow
