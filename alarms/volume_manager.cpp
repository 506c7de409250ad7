/*
 * Keeps one output volume of the sound card in step with the settings and replaces the mixer when
 * its sound server goes away. The constructor opens the mixer, watches its descriptors and adopts
 * a control; from then on OnMixerChange either reports a new volume or finds the mixer lost. A
 * loss leads through Lose, a timer and tryReopen to a background thread, whose result is queued
 * back to the manager and taken over by adopt. The last requested volume is remembered apart from
 * the mixer, so it can be set again on the new one.
 */
#include "alarms/volume_manager.h"

#include <QCoreApplication>
#include <QDebug>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>

namespace alarms {

namespace {

// A usable playback volume control.
bool usable(const IMixer::Control& c) { return c.enabled && c.maximum > c.minimum && c.channels >= 1; }

// `value` in settings units on the control's own range.
long rawVolume(const IMixer::Control& c, std::uint32_t value)
{
    const double span = double(c.maximum - c.minimum);
    // The control's coarser steps round the value: on a range of 0 to 100, 32000 becomes 48.83 and
    // is set as 49, which GetVolume reads back as 32112.
    return c.minimum + long(std::lround(double(value) * span / double(VolumeManager::kUnits)));
}

}  // namespace

// What an opening on its own thread shares with the manager: the manager
// while it lives.
struct VolumeManager::Reopening {
    std::mutex m;
    // Read and cleared under m; null once the manager is being destroyed.
    VolumeManager* owner = nullptr;
};

// The first opening happens before an owner callback or a mixer factory can be set. Its messages
// therefore reach reports_ and the debug output but not the owner, and a failed opening is retried
// only once followServer is called.
VolumeManager::VolumeManager(std::unique_ptr<IMixer> mixer, Line line, QObject* parent)
    : QObject(parent), mixer_(std::move(mixer)), line_(line), reopening_(std::make_shared<Reopening>())
{
    reopening_->owner = this;
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, [this] { tryReopen(); });
    if (!mixer_) return;
    if (Open() && !InitControl()) Close();
}

VolumeManager::~VolumeManager()
{
    {
        // Waits for an opening thread that is just posting its result. A thread that comes later
        // finds no owner and drops its mixer.
        std::lock_guard lock(reopening_->m);
        reopening_->owner = nullptr;
    }
    if (open_) Close();
}

void VolumeManager::followServer(std::function<std::unique_ptr<IMixer>()> make, int firstRetryMs)
{
    make_ = std::move(make);
    retryFirstMs_ = std::max(1, firstRetryMs);
    retryDelayMs_ = retryFirstMs_;
    // Covers a first opening that failed in the constructor; with an open mixer the factory is
    // just kept for a later loss.
    if (mixer_ && !open_) scheduleRetry();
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
    Watch();
    return true;
}

bool VolumeManager::Watch()
{
    if (!QCoreApplication::instance()) return false;  // no event loop: changes are not watched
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
    } else if (!usable(*control)) {
        report("WARNING: The Volume Control has no range.");
    } else {
        control_ = *control;
        controlFound_ = true;
        report("\"" + control->name + "\" Volume control adopted.");
    }
    // A missing or unusable control still counts as initialized: the mixer stays open, while
    // GetVolume gives -1 and SetVolume only remembers its value.
    ready_ = true;
    return true;
}

void VolumeManager::Close()
{
    // The notifiers go first, since closing the mixer ends the descriptors they watch.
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
    // A reading outside the range noted at adoption is held within 0 to 65535, so it cannot be
    // mistaken for the -1 of a failure.
    return std::int32_t(std::lround(std::clamp(units, 0.0, double(kUnits))));
}

void VolumeManager::SetVolume(std::uint32_t value)
{
    if (value > std::uint32_t(kUnits)) return;
    // Stored before the control is checked, so a volume asked for while the mixer is gone is set
    // by adopt later.
    setting_->store(std::int32_t(value));
    if (!controlFound_) return;
    const long raw = rawVolume(control_, value);
    std::string error;
    if (!mixer_->setVolume(raw, error)) report("FAILURE: Could not set volume(" + std::to_string(value) + ") " + error);
}

void VolumeManager::OnMixerChange()
{
    if (!open_) return;
    const bool changed = mixer_->handleEvents();
    // Checked before the change flag, because a lost mixer has to be dropped whatever its last
    // handling returned.
    if (mixer_->lost()) {
        Lose();
        return;
    }
    if (!changed || !controlFound_) return;
    // The volume is read afresh, as handleEvents only tells that something changed. A failed
    // reading gives -1 and is not passed on.
    const std::int32_t v = GetVolume();
    if (v >= 0 && owner_) owner_(line_ == Line::Master ? 0 : 1, v, 0, 0, std::string());
}

void VolumeManager::Lose()
{
    report("WARNING: The Mixer was lost with its sound server; it is opened again when it can be.");
    // Its descriptors are watched no more (the one that told may be the
    // notifier running now: it goes once it returned).
    for (auto& n : notifiers_) {
        n->setEnabled(false);
        n.release()->deleteLater();
    }
    notifiers_.clear();
    mixer_->close();
    open_ = false;
    ready_ = false;
    controlFound_ = false;
    // Each loss starts again with the short wait, whatever the earlier tries had reached.
    retryDelayMs_ = retryFirstMs_;
    scheduleRetry();
}

void VolumeManager::scheduleRetry()
{
    // Keeps to one try at a time, whether it is a running timer or a running thread. Without an
    // event loop the timer could not fire.
    if (!make_ || trying_ || retry_.isActive() || !QCoreApplication::instance()) return;
    retry_.start(retryDelayMs_);
}

void VolumeManager::tryReopen()
{
    if (open_ || !make_ || trying_) return;
    trying_ = true;
    // Opened on a thread of its own; the result comes back to the main
    // thread, to the manager if it still lives.
    std::thread([make = make_, token = reopening_] {
        // Held by a shared pointer because the queued function must be copyable while a unique_ptr
        // is not. If that function never runs, the mixer is destroyed along with it.
        auto held = std::make_shared<std::unique_ptr<IMixer>>(make());
        std::string error;
        const bool opened = *held && (*held)->open(error);
        // Taken only after the slow opening, so the destructor is not held up by it. It stays held
        // while the result is posted, so the owner cannot vanish between the check and the call.
        std::lock_guard lock(token->m);
        VolumeManager* owner = token->owner;
        if (!owner) return;
        QMetaObject::invokeMethod(
            owner,
            [owner, held, opened] {
                // This part runs on the manager's own thread, so trying_ and the other members
                // need no lock.
                owner->trying_ = false;
                if (!*held) return;  // no mixer to follow
                if (opened) {
                    owner->adopt(std::move(*held));
                    return;
                }
                // With the default first wait the tries come after 1, 2, 4, 8 and 16 s, then every
                // 30 s, as 32 s is cut to the maximum.
                owner->retryDelayMs_ = std::min(owner->retryDelayMs_ * 2, kRetryMaxMs);
                owner->scheduleRetry();
            },
            Qt::QueuedConnection);
    }).detach();
}

// Takes over a mixer that the thread has already opened, so Open is not called again. The control
// must be adopted before the remembered volume is set, or SetVolume would only store it.
void VolumeManager::adopt(std::unique_ptr<IMixer> mixer)
{
    if (open_) return;
    mixer_ = std::move(mixer);
    open_ = true;
    ++reopened_;
    retryDelayMs_ = retryFirstMs_;
    report("Mixer opened again.");
    Watch();
    InitControl();
    // The new server knows nothing of the volume set before.
    const std::int32_t value = setting_->load();
    // -1 means no volume was ever asked for, and the new mixer then keeps its own.
    if (value >= 0) SetVolume(std::uint32_t(value));
}

// The bounds are 0 and 65535 with a control, which gives 32767. Without one both are -1 and
// nothing is set.
void centreWaveVolume(VolumeWaveManager& wave)
{
    const std::int32_t lo = wave.MinVolume(), hi = wave.MaxVolume();
    if (lo < 0 || hi < 0) return;
    wave.SetVolume(std::uint32_t((lo + hi) / 2));
}

bool setMasterVolume(IMixer& mixer, std::uint32_t value)
{
    if (value > std::uint32_t(VolumeManager::kUnits)) return false;
    std::string error;
    if (!mixer.open(error)) return false;
    const auto control = mixer.findControl("Master");
    // The tests run from left to right, so the control is read only when it was found. The result
    // is kept so that the mixer is closed on success and failure alike.
    const bool set = control && usable(*control) && mixer.setVolume(rawVolume(*control, value), error);
    mixer.close();
    return set;
}

}  // namespace alarms
