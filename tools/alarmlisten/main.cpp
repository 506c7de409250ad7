// alarmlisten: listens to a recording of the loudspeaker for the alarm
// sound.  The recording is raw mono 16-bit little-endian samples (as
// `parec --raw --format=s16le --channels=1 --rate=RATE` writes them).  It
// prints, for each 2.4 s cycle of the alarm from the first tone on (or from
// --from seconds), whether both of its tones (1000 Hz and 750 Hz) sound in
// it, and ends with 0 when at least --min-share of every five cycles in a
// row carry both.  With --for, the cycles of that many seconds from the
// first are judged, and a recording that ends before them fails.
//
//   alarmlisten FILE [--rate HZ] [--from S] [--until S] [--for S] [--min-share F]
#include "tools/alarmlisten/tone_watch.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: alarmlisten FILE [--rate HZ] [--from S] [--until S] [--for S] [--min-share F]\n");
        return 2;
    }
    int rate = 22050;
    double from = -1, until = -1, span = -1, minShare = 1.0;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string o = argv[i];
        const double v = std::atof(argv[i + 1]);
        if (o == "--rate")
            rate = int(v);
        else if (o == "--from")
            from = v;
        else if (o == "--until")
            until = v;
        else if (o == "--for")
            span = v;
        else if (o == "--min-share")
            minShare = v;
        else {
            std::fprintf(stderr, "alarmlisten: unknown option %s\n", o.c_str());
            return 2;
        }
    }
    if (rate < 8000 || rate > 192000) {
        std::fprintf(stderr, "alarmlisten: --rate wants 8000..192000\n");
        return 2;
    }
    std::FILE* f = std::fopen(argv[1], "rb");
    if (!f) {
        std::perror(argv[1]);
        return 2;
    }
    std::vector<std::int16_t> samples;
    std::int16_t buf[4096];
    for (std::size_t n; (n = std::fread(buf, sizeof buf[0], 4096, f)) > 0;) samples.insert(samples.end(), buf, buf + n);
    std::fclose(f);
    const std::vector<std::uint8_t> blocks = alarmlisten::toneBlocks(samples.data(), samples.size(), rate);
    const double recorded = double(samples.size()) / rate;
    std::printf("recording: %.1f s\n", recorded);
    const double firstTone = alarmlisten::cycles(blocks, -1, -1).firstToneS;
    if (firstTone < 0) {
        std::printf("no alarm tone heard\n");
        return 1;
    }
    std::printf("first tone at %.2f s\n", firstTone);
    const double start = from >= 0 ? from : firstTone;
    bool whole = true;
    if (span > 0) {
        // Listened to for the whole span, or failed: a recording (or an
        // --until) that ends sooner is no proof of the cycles it lacks.
        const double end = until >= 0 ? std::min(until, recorded) : recorded;
        if (end + 1e-9 < start + span) {
            std::printf("listened %.1f s of the %.1f s wanted from %.2f s\n", std::max(0.0, end - start), span, start);
            whole = false;
        }
        until = start + span;
    }
    const alarmlisten::CycleReport r = alarmlisten::cycles(blocks, start, until);
    std::printf("cycles of 2.4 s: %d, with both tones: %d (%.0f %%)\n", r.cycles, r.heard,
                r.cycles ? 100.0 * r.heard / r.cycles : 0.0);
    std::printf("longest stretch without a tone: %.2f s\n", r.longestGapS);
    std::printf("cycles: %s\n", r.pattern.c_str());
    std::printf("fewest with both tones in five cycles in a row: %d\n", r.fewestInFive);
    return whole && r.cycles > 0 && r.fewestInFive >= minShare * std::min(5, r.cycles) - 1e-9 ? 0 : 1;
}
