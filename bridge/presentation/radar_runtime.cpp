#include "bridge/presentation/radar_runtime.h"

#include "bridge/presentation/chart_radar_link.h"
#include "bridge/program/main_program.h"
#include "platform/ini_file.h"
#include "platform/optional_library.h"
#include "radar/radar_controls.h"
#include "radar/radar_manager.h"
#include "sensors/nmea_context.h"

#include <QMetaObject>

#include <memory>

namespace bridge {

namespace {

// The box that says the overlay stopped, closed when the radar is back.
constexpr const char* kStopBoxKey = "radar overlay stopped";

radar::RadarSettings loadSettings(const platform::ProgramFolder& folder)
{
    platform::IniFile ini;
    if (const auto path = folder.resolve(".\\Skarnelo.ini")) ini.load(*path);  // absent: the defaults
    return radar::RadarSettings::load(ini);
}

}  // namespace

RadarRuntime::RadarRuntime(MainProgram& program, std::function<void(const QString&)> log)
    : program_(program),
      log_(std::move(log)),
      settings_(loadSettings(program.folder())),
      model_(program.settings(), settings_)
{
    radar::RadarManager3* manager = program_.radarManager();
    model_.setManager(manager);
    model_.setOwnAddress(program_.system().OwnIpText);
    if (!manager) return;
    manager->setCallback([this](int kind, int value, int a, int b, const std::string& text) {
        return OnRadarEvent(kind, value, a, b, text);
    });
    loadLibrary();
    // The stored corrections hold from the start, not only after a slider moved.
    manager->SetCorrection(model_.range(), model_.head() * 0.1);
    applyAntennaOffset();
    manager->SetNetworkSource(settings_.simulator);
    model_.setSimulator(settings_.simulator);
}

void RadarRuntime::tryResume()
{
    if (!resumeWanted_ || resuming_ || program_.toolbar().checked(ToolButton::Radar)) return;
    radar::RadarManager3* r = program_.radarManager();
    if (!r || r->running() || program_.flags().FatalStop) return;
    resuming_ = true;
    program_.toolbar().RadarExecute(true);
    // Local mode answers at once; a stream answers when it connects.
    if (!program_.toolbar().checked(ToolButton::Radar)) resuming_ = false;
}

RadarRuntime::~RadarRuntime() { managerGone(); }

void RadarRuntime::managerGone()
{
    // The manager's callback stays: the manager goes before this object.
    model_.setManager(nullptr);
}

void RadarRuntime::loadLibrary()
{
    radar::RadarManager3* manager = program_.radarManager();
    libraryError_.clear();
    const QString folder = program_.folder().root();
    const QString radarName = QString::fromStdString(settings_.library);
    const QString netName = QString::fromStdString(settings_.netLibrary);
    const auto radarPath = platform::OptionalLibrary::findInFolder(folder, radarName);
    if (!radarPath) {
        libraryError_ = QStringLiteral("The radar library \"%1\" is not in the program folder.").arg(radarName);
        manager->log("<RadarManager3::LoadLibrary> local radar unavailable: " + libraryError_.toStdString());
        return;
    }
    // The network companion may be the same file.
    const auto netPath = netName.isEmpty() ? radarPath : platform::OptionalLibrary::findInFolder(folder, netName);
    std::string error;
    if (!manager->loadRadarLibrary(*radarPath, netPath ? *netPath : *radarPath, &error))
        libraryError_ = QStringLiteral("The radar library \"%1\" cannot be used (%2).")
                            .arg(radarName, QString::fromStdString(error));
}

void RadarRuntime::applyAntennaOffset()
{
    radar::RadarManager3* manager = program_.radarManager();
    if (!manager) return;
    // Radar 1's antenna of the ship data, seen from the position sensor in
    // use (the first one unless it has timed out and the second has not).
    const auto& timeout = program_.nmea().SensorTimeout;
    const bool pos1 = timeout[sensors::CounterPosition1] >= 0 || timeout[sensors::CounterPosition2] < 0;
    const radar::AntennaOffset offset = radar::radarAntennaOffset(program_.settings(), pos1);
    manager->SetAntennaOffset(offset.distanceNm, offset.angleRad);
}

bool RadarRuntime::switchOverlay(bool on)
{
    radar::RadarManager3* r = program_.radarManager();
    if (!r) return false;
    if (!on) {
        // The navigator switched it off: no restart.
        if (!stopping_) resumeWanted_ = resuming_ = false;
        r->SetOverlay(false);
        r->Stop();
        program_.requests().ChartRedrawReq = true;
        return true;
    }
    ChartRadarLink* link = program_.radarLink();
    if (!link) return false;
    if (!resuming_) resumeWanted_ = false;
    // A library put into the program folder after the start is taken now.
    if (!r->networkSource() && !r->localModeAvailable()) loadLibrary();
    if (!r->networkSource() && !r->localModeAvailable()) {
        program_.boxes().show({QString::fromLatin1(kCaption),
                               libraryError_ + QStringLiteral(" The radar overlay cannot start."), BoxIcon::Warning});
        return false;
    }
    const core::SetupRec& rec = program_.settings();
    // The ship data may have changed since the start.
    applyAntennaOffset();
    // No overlay canvas: the chart window draws the static overlay over
    // the picture itself (ChartCanvas), so each published scene goes
    // straight to the radar's draw thread instead of round the main thread
    // first, and the chart never waits for a canvas to draw its next scene.
    r->SetOverlay(false);
    r->Start(link, sourceAddress(), rec.radar_select, sourcePort());
    // The colour switch from the stored choices: the colour file's colours
    // before the highlight.
    program_.settingsHandlers().slRadarHiLiPositionChangeUser(
        radar::radarHighlightPosition(rec.radar_multicol != 0, rec.radar_hicol != 0));
    program_.requests().ChartRedrawReq = true;
    return r->running();
}

void RadarRuntime::canvasCycle()
{
    radar::RadarManager3* r = program_.radarManager();
    if (!r || !r->running()) return;
    // The chart window draws the static overlay over the picture itself:
    // nothing goes onto the canvas.
    if (r->BeginCanvas()) r->EndCanvas();
}

int RadarRuntime::OnRadarEvent(int kind, int, int, int, const std::string& text)
{
    switch (kind) {
    case radar::kRadarConnected:
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Taken up again: the box that said it stopped goes.
                if (resuming_) {
                    resumeWanted_ = resuming_ = false;
                    program_.boxes().close(QString::fromLatin1(kStopBoxKey));
                }
            },
            Qt::QueuedConnection);
        break;
    case radar::kRadarCanvasWanted:
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (radar::RadarManager3* r = program_.radarManager()) r->EndCanvas();
            },
            Qt::QueuedConnection);
        break;
    case radar::kRadarStopped:
        QMetaObject::invokeMethod(
            this, [this, reason = QString::fromStdString(text)] { sourceStopped(reason); }, Qt::QueuedConnection);
        break;
    case radar::kRadarLog:
        QMetaObject::invokeMethod(
            this,
            [this, line = QString::fromStdString(text)] {
                if (log_) log_(line);
            },
            Qt::QueuedConnection);
        break;
    default: break;
    }
    return 0;
}

void RadarRuntime::sourceStopped(const QString& reason)
{
    // A stop the navigator asked for has put the button up already.
    const bool unasked = program_.toolbar().checked(ToolButton::Radar);
    const bool quiet = resuming_;
    // The overlay off first: the last picture leaves the chart now, not
    // when the navigator has read the box.
    stopping_ = true;
    emit program_.radarStopped();
    stopping_ = false;
    resuming_ = false;
    if (!unasked) return;
    resumeWanted_ = true;
    if (!quiet)
        program_.boxes().show({QString::fromLatin1(kCaption),
                               QStringLiteral("The radar overlay stopped: %1")
                                   .arg(reason.isEmpty() ? QStringLiteral("the radar source stopped") : reason),
                               BoxIcon::Warning, false, false, QString::fromLatin1(kStopBoxKey)});
}

void RadarOverlayAtStartup(MainProgram& program)
{
    auto pressed = std::make_shared<bool>(false);
    program.scheduler().addHandler(Tick::S1, "radar overlay at start", [&program, pressed] {
        // After the maximised stage: its standard display (Std) puts the
        // Ovl. button up again.
        if (*pressed || program.stage() != Stage::Maximised || !program.radarLink()) return;
        *pressed = true;
        program.toolbar().RadarExecute(true);
    });
}

}  // namespace bridge
