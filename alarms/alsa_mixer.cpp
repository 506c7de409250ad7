// The simple mixer of ALSA's "default" card behind IMixer.
#include "alarms/volume_manager.h"

#ifdef VOLDRA_HAVE_ALSA
#include <alsa/asoundlib.h>
#include <poll.h>
#endif

namespace alarms {

#ifdef VOLDRA_HAVE_ALSA
namespace {

// ALSA's own messages on stderr are replaced by the manager's reports.
void quietErrors(const char*, int, const char*, int, const char*, ...) {}

// Wraps one ALSA mixer handle and the one element that findControl adopted. open must succeed
// before findControl can find anything, and volume and setVolume work on the adopted element.
// handleEvents runs ALSA's event handling, which calls elementChanged back in the same call to
// record a value change, and it also judges whether the mixer is lost. Once lost, the object
// handles no more events until close or a new open resets it.
class AlsaMixer final : public IMixer {
public:
    ~AlsaMixer() override { close(); }

    bool open(std::string& error) override
    {
        // Reopening starts from a clean state, so an earlier handle is not leaked and an old lost_
        // does not carry over.
        close();
        snd_lib_error_set_handler(&quietErrors);
        int rc = snd_mixer_open(&handle_, 0);
        if (rc < 0) return fail(rc, error);
        // ALSA needs this order: attach the card, register the simple element class, then load the
        // elements. The first failing step skips the others, and fail closes the half-opened
        // handle.
        if ((rc = snd_mixer_attach(handle_, "default")) < 0 ||
            (rc = snd_mixer_selem_register(handle_, nullptr, nullptr)) < 0 || (rc = snd_mixer_load(handle_)) < 0)
            return fail(rc, error);
        return true;
    }

    void close() override
    {
        if (handle_) snd_mixer_close(handle_);
        handle_ = nullptr;
        // The element belongs to the handle just closed, so the pointer must not outlive it.
        elem_ = nullptr;
        lost_ = false;
        idleReadable_ = 0;
    }

    std::optional<Control> findControl(const std::string& element) override
    {
        if (!handle_) return std::nullopt;
        snd_mixer_selem_id_t* sid = nullptr;
        // The id lives on this function's stack and needs no free.
        snd_mixer_selem_id_alloca(&sid);
        snd_mixer_selem_id_set_index(sid, 0);
        snd_mixer_selem_id_set_name(sid, element.c_str());
        snd_mixer_elem_t* e = snd_mixer_find_selem(handle_, sid);
        // An element without a playback volume counts as not found, and the element adopted
        // before, if there was one, stays in place.
        if (!e || !snd_mixer_selem_has_playback_volume(e)) return std::nullopt;
        Control c;
        c.name = snd_mixer_selem_get_name(e);
        snd_mixer_selem_get_playback_volume_range(e, &c.minimum, &c.maximum);
        // Channel ids are tested one by one because a control may have just some of them; a mono
        // control ends with a count of 1.
        for (int ch = 0; ch <= SND_MIXER_SCHN_LAST; ++ch)
            if (snd_mixer_selem_has_playback_channel(e, snd_mixer_selem_channel_id_t(ch))) ++c.channels;
        c.enabled = snd_mixer_selem_is_active(e) != 0;
        elem_ = e;
        // The element carries this object's address, so that the static callback can find its way
        // back to it.
        snd_mixer_elem_set_callback_private(e, this);
        snd_mixer_elem_set_callback(e, &AlsaMixer::elementChanged);
        return c;
    }

    std::optional<long> volume() override
    {
        if (!elem_) return std::nullopt;
        long v = 0;
        // Reads the first channel the control really has and returns at once, so channels set to
        // different levels are reported by that first one.
        for (int ch = 0; ch <= SND_MIXER_SCHN_LAST; ++ch) {
            const auto id = snd_mixer_selem_channel_id_t(ch);
            if (!snd_mixer_selem_has_playback_channel(elem_, id)) continue;
            if (snd_mixer_selem_get_playback_volume(elem_, id, &v) < 0) return std::nullopt;
            return v;
        }
        return std::nullopt;
    }

    bool setVolume(long value, std::string& error) override
    {
        if (!elem_) return false;
        const int rc = snd_mixer_selem_set_playback_volume_all(elem_, value);
        return rc >= 0 || fail(rc, error);
    }

    std::vector<int> pollDescriptors() override
    {
        std::vector<int> fds;
        if (!handle_) return fds;
        const int n = snd_mixer_poll_descriptors_count(handle_);
        if (n <= 0) return fds;
        std::vector<pollfd> p(static_cast<std::size_t>(n));
        // The number of entries filled in bounds the loop below; a negative error code leaves the
        // list empty.
        const int got = snd_mixer_poll_descriptors(handle_, p.data(), unsigned(n));
        for (int i = 0; i < got; ++i) fds.push_back(p[std::size_t(i)].fd);
        return fds;
    }

    // A mixer on a sound server that went away fails to handle its events
    // (ALSA's PulseAudio mixer) while its descriptor stays readable; so does
    // one whose descriptor reports an error or keeps being readable with
    // nothing to handle: it is lost.
    bool handleEvents() override
    {
        if (!handle_ || lost_) return false;
        // Cleared before the handling, because elementChanged sets it from inside the next call.
        changed_ = false;
        const int handled = snd_mixer_handle_events(handle_);
        if (handled < 0) {
            lost_ = true;
            return false;
        }
        // The descriptors are looked at after the pending events were handled, so one that is
        // still readable means either new events or a dead server. The counter tells them apart:
        // the first and second empty handling in a row are tolerated, the third sets lost_. A
        // handling that finds something, or a quiet descriptor, starts the count again.
        const Readiness after = readiness();
        if (after == Readiness::Broken)
            lost_ = true;
        else if (after == Readiness::Readable && handled == 0 && !changed_)
            lost_ = ++idleReadable_ >= kMaxIdleReadable;
        else
            idleReadable_ = 0;
        return changed_;
    }

    bool lost() const override { return lost_; }

private:
    // Handlings in a row that found nothing while a descriptor stayed
    // readable: a mixer with events coming fast may meet one or two.
    static constexpr int kMaxIdleReadable = 3;

    enum class Readiness { Quiet, Readable, Broken };
    // The state of the descriptors now, without waiting.
    Readiness readiness()
    {
        const int n = snd_mixer_poll_descriptors_count(handle_);
        if (n <= 0) return Readiness::Quiet;
        std::vector<pollfd> p(static_cast<std::size_t>(n));
        const int got = snd_mixer_poll_descriptors(handle_, p.data(), unsigned(n));
        // A timeout of 0 makes poll return at once. Both nothing ready and a failing poll count as
        // Quiet, so neither speaks for a lost mixer.
        if (got <= 0 || ::poll(p.data(), nfds_t(got), 0) <= 0) return Readiness::Quiet;
        Readiness r = Readiness::Quiet;
        for (int i = 0; i < got; ++i) {
            const short e = p[std::size_t(i)].revents;
            // An error on one descriptor outweighs readable ones, so the scan ends here.
            if (e & (POLLERR | POLLHUP | POLLNVAL)) return Readiness::Broken;
            if (e & POLLIN) r = Readiness::Readable;
        }
        return r;
    }

    static int elementChanged(snd_mixer_elem_t* e, unsigned int mask)
    {
        auto* self = static_cast<AlsaMixer*>(snd_mixer_elem_get_callback_private(e));
        // Events without the value bit leave changed_ alone, so they are not reported as a volume
        // change.
        if (self && (mask & SND_CTL_EVENT_MASK_VALUE)) self->changed_ = true;
        return 0;
    }
    // Turns an ALSA error code into text and closes the mixer. It returns false so that callers
    // can pass the result straight on.
    bool fail(int rc, std::string& error)
    {
        error = snd_strerror(rc);
        close();
        return false;
    }

    snd_mixer_t* handle_ = nullptr;
    snd_mixer_elem_t* elem_ = nullptr;
    bool changed_ = false;
    bool lost_ = false;
    int idleReadable_ = 0;
};

}  // namespace

std::unique_ptr<IMixer> createAlsaMixer() { return std::make_unique<AlsaMixer>(); }

#else

namespace {
// Stands in where the build has no ALSA. Since open fails, a VolumeManager holding it never gets
// as far as looking for a control, and the other methods give empty answers.
class NoMixer final : public IMixer {
public:
    bool open(std::string& error) override
    {
        error = "no sound library";
        return false;
    }
    void close() override {}
    std::optional<Control> findControl(const std::string&) override { return std::nullopt; }
    std::optional<long> volume() override { return std::nullopt; }
    bool setVolume(long, std::string&) override { return false; }
    std::vector<int> pollDescriptors() override { return {}; }
    bool handleEvents() override { return false; }
};
}  // namespace

std::unique_ptr<IMixer> createAlsaMixer() { return std::make_unique<NoMixer>(); }

#endif

}  // namespace alarms
