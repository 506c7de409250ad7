#include "alarms/volume_manager.h"

#include <QCoreApplication>

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include <unistd.h>

using namespace alarms;

namespace {

// A mixer whose state the test sets; a pipe stands for its poll descriptor.
struct FakeMixer final : IMixer {
    bool canOpen = true;
    std::optional<Control> control = Control{"Master", 0, 87, 2, true};
    long value = 40;
    bool changed = false;
    std::vector<long> written;
    int pipe[2] = {-1, -1};

    FakeMixer() { EXPECT_EQ(::pipe(pipe), 0); }
    ~FakeMixer() override
    {
        ::close(pipe[0]);
        ::close(pipe[1]);
    }
    bool open(std::string& error) override
    {
        if (!canOpen) error = "no card";
        return canOpen;
    }
    void close() override {}
    std::optional<Control> findControl(const std::string& element) override
    {
        looked = element;
        return control;
    }
    std::optional<long> volume() override { return value; }
    bool setVolume(long v, std::string&) override
    {
        written.push_back(v);
        value = v;
        return true;
    }
    std::vector<int> pollDescriptors() override { return {pipe[0]}; }
    bool handleEvents() override
    {
        ++handled;
        // A lost mixer drains nothing, as ALSA's on a server that went away.
        if (gone) return false;
        char b;
        [[maybe_unused]] const auto n = ::read(pipe[0], &b, 1);
        const bool c = changed;
        changed = false;
        return c;
    }
    bool lost() const override { return gone; }
    std::string looked;
    bool gone = false;
    int handled = 0;
};

// The mixers a manager opens again, each with its own state.
struct MixerMaker {
    bool canOpen = false;
    int made = 0;
    std::vector<FakeMixer*> opened;  // alive while the manager keeps the last one
    std::unique_ptr<IMixer> make()
    {
        ++made;
        auto m = std::make_unique<FakeMixer>();
        m->canOpen = canOpen;
        if (canOpen) opened.push_back(m.get());
        return m;
    }
};

void ensureApp()
{
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "volume_test";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

}  // namespace

TEST(VolumeManager, WithoutAMixerItIsInert)
{
    auto mixer = std::make_unique<FakeMixer>();
    mixer->canOpen = false;
    VolumeManager v(std::move(mixer));
    EXPECT_FALSE(v.isOpen());
    EXPECT_EQ(v.GetVolume(), -1);
    v.SetVolume(30000);
    EXPECT_EQ(v.MinVolume(), -1);
    ASSERT_FALSE(v.reports().empty());
    EXPECT_EQ(v.reports()[0].rfind(".MasterOutputVolume: FAILURE: Could not open Mixer.", 0), 0u);

    auto noControl = std::make_unique<FakeMixer>();
    noControl->control.reset();
    VolumeManager w(std::move(noControl));
    EXPECT_TRUE(w.isOpen());
    EXPECT_FALSE(w.controlFound());
    EXPECT_EQ(w.GetVolume(), -1);

    // The real mixer of this machine: works or stays inert, never fails.
    VolumeManager real(createAlsaMixer());
    if (!real.controlFound()) { EXPECT_EQ(real.GetVolume(), -1); }
}

TEST(VolumeManager, ValuesMapOntoTheControlAndOutsideValuesAreIgnored)
{
    auto mixer = std::make_unique<FakeMixer>();
    FakeMixer* m = mixer.get();
    VolumeManager v(std::move(mixer));
    EXPECT_EQ(m->looked, "Master");
    ASSERT_TRUE(v.controlFound());
    v.SetVolume(65535);
    v.SetVolume(0);
    v.SetVolume(65536);  // outside: ignored
    EXPECT_EQ(m->written, std::vector<long>({87, 0}));
    m->value = 87;
    EXPECT_EQ(v.GetVolume(), 65535);

    auto waveMixer = std::make_unique<FakeMixer>();
    FakeMixer* wm = waveMixer.get();
    VolumeWaveManager wave(std::move(waveMixer));
    EXPECT_EQ(wm->looked, "PCM");
    centreWaveVolume(wave);
    ASSERT_EQ(wm->written.size(), 1u);
    EXPECT_EQ(wm->written[0], 43);  // 32767 of 65535 on 0..87
    EXPECT_EQ(wave.reports().front(), ".WaveOutputVolume: Initializing for Source WaveOut Line ..");
}

TEST(VolumeManager, AChangeOfItsControlReachesTheOwner)
{
    ensureApp();
    auto mixer = std::make_unique<FakeMixer>();
    FakeMixer* m = mixer.get();
    VolumeManager v(std::move(mixer));
    std::vector<std::pair<int, int>> calls;
    v.setOwnerCallback([&](int code, int a, int, int, const std::string&) {
        calls.emplace_back(code, a);
        return 0;
    });
    // An event of another control: nothing.
    m->changed = false;
    ASSERT_EQ(::write(m->pipe[1], "x", 1), 1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(calls.empty());
    // Its own control: the new volume with code 0.
    m->changed = true;
    m->value = 87;
    ASSERT_EQ(::write(m->pipe[1], "x", 1), 1);
    QCoreApplication::processEvents();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::make_pair(0, 65535));
}

// The sound server goes away: the mixer's descriptor stays readable and
// nothing drains it.  It is watched no more (no busy loop), closed, and a
// new mixer tried on a timer with a growing wait until one opens; the new
// one gets the volume last set, and its changes reach the owner again.
TEST(VolumeManager, ALostMixerIsDroppedAndOpenedAgainWithTheVolumeLastSet)
{
    ensureApp();
    auto mixer = std::make_unique<FakeMixer>();
    FakeMixer* m = mixer.get();
    VolumeManager v(std::move(mixer));
    std::mutex made;  // the maker runs on the manager's opening thread
    auto maker = std::make_shared<MixerMaker>();
    constexpr int kFirst = 100;  // ms
    v.followServer(
        [&made, maker] {
            std::lock_guard lock(made);
            return maker->make();
        },
        kFirst);
    std::vector<int> told;
    v.setOwnerCallback([&](int code, int a, int, int, const std::string&) {
        if (code == 0) told.push_back(a);
        return 0;
    });
    v.SetVolume(30000);
    const auto runFor = [](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
    const auto runUntil = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 500 && !done(); ++i) runFor(10);
        return done();
    };
    const auto madeSoFar = [&] {
        std::lock_guard lock(made);
        return maker->made;
    };

    m->gone = true;
    ASSERT_EQ(::write(m->pipe[1], "x", 1), 1);
    runFor(50);
    EXPECT_FALSE(v.isOpen());
    EXPECT_EQ(v.GetVolume(), -1);
    EXPECT_LE(m->handled, 2) << "the readable descriptor is still watched";
    EXPECT_EQ(v.retryDelayMs(), kFirst);
    v.SetVolume(40000);  // while it is gone: kept for the next mixer

    // No server yet: tried after the first wait, then after twice that.
    EXPECT_TRUE(runUntil([&] { return madeSoFar() == 1 && v.retryDelayMs() == 2 * kFirst; }))
        << madeSoFar() << " tries, the next in " << v.retryDelayMs() << " ms";
    {
        std::lock_guard lock(made);
        maker->canOpen = true;
    }
    ASSERT_TRUE(runUntil([&] { return v.isOpen(); }));
    EXPECT_EQ(v.reopened(), 1);
    FakeMixer* next = nullptr;
    {
        std::lock_guard lock(made);
        EXPECT_EQ(maker->made, 2);
        ASSERT_EQ(maker->opened.size(), 1u);
        next = maker->opened.back();
    }
    ASSERT_TRUE(v.controlFound());
    EXPECT_EQ(next->written, std::vector<long>({53}));  // 40000 of 65535 on 0..87
    EXPECT_EQ(v.retryDelayMs(), 0);

    next->changed = true;
    next->value = 87;
    ASSERT_EQ(::write(next->pipe[1], "x", 1), 1);
    EXPECT_TRUE(runUntil([&] { return !told.empty(); }));
    EXPECT_EQ(told, std::vector<int>({65535}));
}
