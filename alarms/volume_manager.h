// The output volumes of the alarm sound: `VolumeManager` sets the master
// output ("Master" of the sound card's simple mixer) for the main window's
// alarm volume slider, `VolumeWaveManager` the wave output ("PCM"), which
// the start-up puts in the middle of its range.  Both watch the mixer for
// changes of their control made elsewhere and report them through the
// owner callback (code 0 master, 1 wave).
//
// Volumes are in the units the settings use, 0..65535, mapped linearly onto
// the control's own range.  Without a sound card, a mixer or a usable
// control the object is inert: GetVolume gives -1, SetVolume does nothing.
// Main thread only; the volume last set may be read from any thread
// (`setting`) and set on the master output again from any thread with a
// mixer of the caller's own (`setMasterVolume`): the alarm sound's player
// does so for each stream it opens, since a sound server that restarted
// has forgotten it.
//
// The mixer follows its sound server (`followServer`): when the mixer is
// lost (the server went away: its descriptors report an error, handling its
// events fails, or a descriptor stays readable with nothing to read), its
// descriptors are no longer watched and it is closed; a new mixer is then
// opened on a thread of its own (a server that does not answer holds an
// opening for half a minute), tried again after 1 s, 2 s, 4 s ... at most
// `kRetryMaxMs` apart, and given the volume last set once it is open.
#pragma once

#include "alarms/alarm_manager.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace alarms {

// One playback volume control of a mixer.
class IMixer {
public:
    virtual ~IMixer() = default;
    struct Control {
        std::string name;
        long minimum = 0;
        long maximum = 0;
        int channels = 0;
        bool enabled = true;
    };
    // Opens the mixer of the default sound card; false with a reason.
    virtual bool open(std::string& error) = 0;
    virtual void close() = 0;
    // The playback volume control of a simple-mixer element.
    virtual std::optional<Control> findControl(const std::string& element) = 0;
    virtual std::optional<long> volume() = 0;                    // channel 0
    virtual bool setVolume(long value, std::string& error) = 0;  // every channel
    // Descriptors that become readable when the mixer has events.
    virtual std::vector<int> pollDescriptors() = 0;
    // Handles pending events; true when the found control's value changed.
    virtual bool handleEvents() = 0;
    // Whether the mixer was lost since it opened (its sound server went
    // away): it takes no more events and must be closed.
    virtual bool lost() const { return false; }
};

// The ALSA simple mixer of the "default" card; without ALSA every open fails.
std::unique_ptr<IMixer> createAlsaMixer();

class VolumeManager : public QObject {
    Q_OBJECT
public:
    static constexpr long kUnits = 65535;
    static constexpr int kRetryFirstMs = 1000;
    static constexpr int kRetryMaxMs = 30000;

    enum class Line { Master, Wave };
    VolumeManager(std::unique_ptr<IMixer> mixer, Line line = Line::Master, QObject* parent = nullptr);
    ~VolumeManager() override;

    void setOwnerCallback(MapViewOwnerCallback cb) { owner_ = std::move(cb); }
    // A lost mixer (or one that could not be opened) is replaced by a new
    // one from `make`, tried `firstRetryMs` after the loss and then at twice
    // the last wait (at most `kRetryMaxMs`) until one opens; a `make` giving
    // no mixer ends the tries.  Needs the application's event loop.
    void followServer(std::function<std::unique_ptr<IMixer>()> make, int firstRetryMs = kRetryFirstMs);

    // Channel 0 in 0..65535; -1 without a control or when reading fails.
    std::int32_t GetVolume();
    // Every channel; a value outside 0..65535 is ignored, not clamped.
    void SetVolume(std::uint32_t value);
    // The value last given to SetVolume (-1 before the first), even when
    // there was no control to set it on.
    std::shared_ptr<const std::atomic<std::int32_t>> setting() const { return setting_; }
    // The bounds in settings units; -1 without a control.
    std::int32_t MinVolume() const { return controlFound_ ? 0 : -1; }
    std::int32_t MaxVolume() const { return controlFound_ ? std::int32_t(kUnits) : -1; }
    // A change of the mixer: reports the new volume when it is this control's.
    void OnMixerChange();

    bool isOpen() const { return open_; }
    bool controlFound() const { return controlFound_; }
    const std::vector<std::string>& reports() const { return reports_; }
    // How many mixers were opened again after one was lost; the wait before
    // the next try (0 while none is due).
    int reopened() const { return reopened_; }
    int retryDelayMs() const { return retry_.isActive() ? retryDelayMs_ : 0; }

private:
    struct Reopening;
    bool Open();
    bool Watch();
    bool InitControl();
    void Close();
    void report(const std::string& text);
    // The mixer is dropped and a new one tried later.
    void Lose();
    void scheduleRetry();
    void tryReopen();
    void adopt(std::unique_ptr<IMixer> mixer);

    std::unique_ptr<IMixer> mixer_;
    Line line_;
    MapViewOwnerCallback owner_;
    bool open_ = false;
    bool ready_ = false;
    bool controlFound_ = false;
    IMixer::Control control_;
    std::vector<std::unique_ptr<QSocketNotifier>> notifiers_;
    std::vector<std::string> reports_;
    std::shared_ptr<std::atomic<std::int32_t>> setting_ = std::make_shared<std::atomic<std::int32_t>>(-1);
    std::function<std::unique_ptr<IMixer>()> make_;
    QTimer retry_;
    int retryFirstMs_ = kRetryFirstMs;
    int retryDelayMs_ = kRetryFirstMs;
    bool trying_ = false;  // an opening runs on its thread
    int reopened_ = 0;
    std::shared_ptr<Reopening> reopening_;
};

// The wave output, set once at start-up to the middle of its range.
class VolumeWaveManager final : public VolumeManager {
public:
    explicit VolumeWaveManager(std::unique_ptr<IMixer> mixer, QObject* parent = nullptr)
        : VolumeManager(std::move(mixer), Line::Wave, parent)
    {}
};

// The start-up's setting: (minimum + maximum) / 2 when the control exists.
void centreWaveVolume(VolumeWaveManager& wave);

// The master output set to `value` (0..65535) through `mixer`, opened and
// closed here, on any thread; false without a usable control or when the
// mixer refuses.
bool setMasterVolume(IMixer& mixer, std::uint32_t value);

}  // namespace alarms
