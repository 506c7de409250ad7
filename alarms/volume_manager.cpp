#include "alarms/volume_manager.h"

#include <QCoreApplication>
#include <QDebug>

#include <cmath>

namespace alarms {

VolumeManager::VolumeManager(std::unique_ptr<IMixer> mixer, Line line, QObject* parent)
    : QObject(parent), mixer_(std::move(mixer)), line_(line)
{
    if (!mixer_) return;
    if (Open() && !InitControl()) Close();
}

VolumeManager::~VolumeManager()
{
    if (open_) Close();
}

void VolumeManager::report(const std::string& text)
{
    const std::string line = (line_ == Line::Master ? ".MasterOutputVolume: " : ".WaveOutputVolume: ") + text;
    reports_.push_back(line);
    qDebug().noquote() << QString::fromStdString(line);
    if (owner_) owner_(2, 0, 0, 0, line);
}

bool VolumeManager::Open()
{
    std::string error;
    if (!mixer_->open(error)) {
        report("FAILURE: Could not open Mixer." + (error.empty() ? std::string() : " (" + error + ")"));
        return false;
    }
    open_ = true;
    if (!QCoreApplication::instance()) return true;  // no event loop: changes are not watched
    for (int fd : mixer_->pollDescriptors()) {
        auto n = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(n.get(), &QSocketNotifier::activated, this, [this] { OnMixerChange(); });
        notifiers_.push_back(std::move(n));
    }
    return true;
}

bool VolumeManager::InitControl()
{
    if (!open_) return false;
    const bool master = line_ == Line::Master;
    report(master ? "Initializing for Source MasterOut Line .." : "Initializing for Source WaveOut Line ..");
    const auto control = mixer_->findControl(master ? "Master" : "PCM");
    if (!control) {
        report(master ? "WARNING: Could not get the Master playback Volume Control while initializing."
                      : "WARNING: Could not get the PCM playback Volume Control while initializing.");
    } else if (!control->enabled) {
        report("WARNING: The Volume Control is disabled.");
    } else if (control->maximum <= control->minimum || control->channels < 1) {
        report("WARNING: The Volume Control has no range.");
    } else {
        control_ = *control;
        controlFound_ = true;
        report("\"" + control->name + "\" Volume control adopted.");
    }
    ready_ = true;
    return true;
}

void VolumeManager::Close()
{
    notifiers_.clear();
    mixer_->close();
    open_ = false;
    ready_ = false;
    controlFound_ = false;
}

std::int32_t VolumeManager::GetVolume()
{
    if (!controlFound_) return -1;
    const auto v = mixer_->volume();
    if (!v) {
        report("FAILURE: Could not get volume.");
        return -1;
    }
    const double span = double(control_.maximum - control_.minimum);
    const double units = double(*v - control_.minimum) * double(kUnits) / span;
    return std::int32_t(std::lround(std::clamp(units, 0.0, double(kUnits))));
}

void VolumeManager::SetVolume(std::uint32_t value)
{
    if (!controlFound_ || value > std::uint32_t(kUnits)) return;
    const double span = double(control_.maximum - control_.minimum);
    const long raw = control_.minimum + long(std::lround(double(value) * span / double(kUnits)));
    std::string error;
    if (!mixer_->setVolume(raw, error)) report("FAILURE: Could not set volume(" + std::to_string(value) + ") " + error);
}

void VolumeManager::OnMixerChange()
{
    if (!open_ || !mixer_->handleEvents() || !controlFound_) return;
    const std::int32_t v = GetVolume();
    if (v >= 0 && owner_) owner_(line_ == Line::Master ? 0 : 1, v, 0, 0, std::string());
}

void centreWaveVolume(VolumeWaveManager& wave)
{
    const std::int32_t lo = wave.MinVolume(), hi = wave.MaxVolume();
    if (lo < 0 || hi < 0) return;
    wave.SetVolume(std::uint32_t((lo + hi) / 2));
}

}  // namespace alarms
