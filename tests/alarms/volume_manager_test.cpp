#include "alarms/volume_manager.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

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
        char b;
        [[maybe_unused]] const auto n = ::read(pipe[0], &b, 1);
        const bool c = changed;
        changed = false;
        return c;
    }
    std::string looked;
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
