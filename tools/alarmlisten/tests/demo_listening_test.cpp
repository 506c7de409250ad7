// The demo's listening step (scripts/demo --listen-to, what the demo runs on
// the loudspeaker's recording after its headless run) on recordings made
// here: the alarm's two tones each 2.4 s cycle, or a sound that stops.  Only
// the sound of every cycle for the listening's 30 s from the first tone
// passes; a recording that ends sooner, or goes silent, fails.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kRate = 22050;
constexpr double kCycle = 2.4;

// A recording of `seconds`: silence until `firstS`, then the alarm's cycle
// (1000 Hz and 750 Hz in turn for its first second) while `sounds(cycle)`
// holds, silence otherwise.
template <typename Sounds>
std::vector<std::int16_t> recording(double seconds, double firstS, Sounds sounds)
{
    std::vector<std::int16_t> out(std::size_t(seconds * kRate), 0);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / kRate - firstS;
        if (t < 0) continue;
        const int cycle = int(std::floor(t / kCycle));
        const double in = t - cycle * kCycle;
        if (in >= 1.0 || !sounds(cycle)) continue;
        // 125 ms of each tone and 25 ms of pause, in turn.
        const double part = std::fmod(in, 0.275);
        if (part >= 0.25) continue;
        const double hz = part < 0.125 ? 1000.0 : 750.0;
        out[i] = std::int16_t(20000.0 * std::sin(2.0 * std::numbers::pi * hz * t));
    }
    return out;
}

// The demo's listening step on `samples`; its exit status.
int listen(const std::vector<std::int16_t>& samples, const std::string& name)
{
    const fs::path file = fs::temp_directory_path() / ("demo-listening-" + std::to_string(::getpid()) + "-" + name);
    {
        std::ofstream o(file, std::ios::binary);
        o.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * sizeof samples[0]));
    }
    const std::string command = std::string("'") + DEMO_SCRIPT + "' --no-build --bin '" + PROGRAM_FOLDER +
        "' --listen-to '" + file.string() + "' >'" + file.string() + ".log' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream log(file.string() + ".log");
    std::printf("%s:\n%s\n", name.c_str(), std::string(std::istreambuf_iterator<char>(log), {}).c_str());
    fs::remove(file);
    fs::remove(file.string() + ".log");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DemoListening, PassesOnlyTheAlarmInEveryCycleForItsWholeTime)
{
    const auto always = [](int) { return true; };
    struct Case {
        const char* name;
        std::vector<std::int16_t> samples;
        bool heard;
    };
    const Case cases[] = {
        {"every-cycle", recording(36.0, 2.0, always), true},
        // The recording dies 17 s in (the sound server or its recorder gone).
        {"dies-after-17s", recording(17.0, 2.0, always), false},
        // Seven cycles, then silence to the end of a long recording.
        {"seven-cycles-then-silence", recording(40.0, 2.0, [](int c) { return c < 7; }), false},
        // One cycle lost of five is heard; two of five are not.
        {"one-cycle-lost", recording(36.0, 2.0, [](int c) { return c != 6; }), true},
        {"two-cycles-of-five-lost", recording(36.0, 2.0, [](int c) { return c != 6 && c != 8; }), false},
        {"silence", recording(36.0, 2.0, [](int) { return false; }), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(listen(c.samples, c.name), c.heard ? 0 : 1);
    }
}

}  // namespace
