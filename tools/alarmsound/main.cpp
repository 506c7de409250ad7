// alarmsound: writes the alarm sound of the programs, "alarm.wav".
//
// The sound is synthesised here, sample by sample: no recording or outside
// sound goes in.  The sound is dedicated to the public domain (CC0 1.0): it
// may be copied with the programs or without them.  The build writes it beside the
// programs; the demo and the setup program copy it into the program folder.
//
// What it sounds like: within one second, three pairs of short tones
// alternating between 1000 Hz and 750 Hz (125 ms each, 25 ms pause after
// each pair), at about -3 dBFS.  The main program starts the sound every
// 2.4 s while an alarm sounds and the cycle's "on" part lasts 1.0 s, so one
// file is one "on" part.  Short rises and falls of each tone keep it free of
// clicks.  PCM, one channel, 22050 samples per second, 16 bits.
//
//   alarmsound FILE
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 22050;
constexpr double kAmplitude = 0.7 * 32767.0;  // about -3 dBFS
constexpr double kRampSeconds = 0.005;

void appendTone(std::vector<std::int16_t>& out, double hz, double seconds)
{
    const int n = int(std::lround(seconds * kRate));
    const int ramp = int(std::lround(kRampSeconds * kRate));
    for (int i = 0; i < n; ++i) {
        double gain = 1.0;
        if (i < ramp) gain = double(i) / ramp;
        if (n - 1 - i < ramp) gain = double(n - 1 - i) / ramp;
        const double v = kAmplitude * gain * std::sin(2.0 * std::numbers::pi * hz * i / kRate);
        out.push_back(std::int16_t(std::lround(v)));
    }
}

void appendSilence(std::vector<std::int16_t>& out, double seconds)
{
    out.insert(out.end(), std::size_t(std::lround(seconds * kRate)), std::int16_t(0));
}

void put16(std::string& s, std::uint16_t v)
{
    s.push_back(char(v & 0xff));
    s.push_back(char(v >> 8));
}

void put32(std::string& s, std::uint32_t v)
{
    put16(s, std::uint16_t(v & 0xffff));
    put16(s, std::uint16_t(v >> 16));
}

std::string waveFile(const std::vector<std::int16_t>& samples)
{
    const std::uint32_t dataBytes = std::uint32_t(samples.size() * 2);
    std::string s;
    s += "RIFF";
    put32(s, 36 + dataBytes);
    s += "WAVEfmt ";
    put32(s, 16);
    put16(s, 1);  // PCM
    put16(s, 1);  // one channel
    put32(s, kRate);
    put32(s, kRate * 2);  // bytes per second
    put16(s, 2);          // block align
    put16(s, 16);         // bits per sample
    s += "data";
    put32(s, dataBytes);
    for (std::int16_t v : samples) put16(s, std::uint16_t(v));
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: alarmsound FILE\n");
        return 2;
    }
    std::vector<std::int16_t> samples;
    for (int pair = 0; pair < 3; ++pair) {
        appendTone(samples, 1000.0, 0.125);
        appendTone(samples, 750.0, 0.125);
        appendSilence(samples, 0.025);
    }
    // Up to a whole second.
    appendSilence(samples, 1.0 - double(samples.size()) / kRate);
    const std::string bytes = waveFile(samples);
    const std::string tmp = std::string(argv[1]) + ".part";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        std::perror(tmp.c_str());
        return 1;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !ok || std::rename(tmp.c_str(), argv[1]) != 0) {
        std::perror(argv[1]);
        std::remove(tmp.c_str());
        return 1;
    }
    return 0;
}
