// The demo's ship as scripts/demo sails it: its sentences run for as long as
// the demo runs, and its first hour stays on the demo chart's water without
// a jump of position that the alarms would take for a fault.
#include "tools/demochart/harbour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string readAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A shell word list "(a "b c" $x)" with $route replaced.
std::vector<std::string> words(const std::string& text, const std::string& route)
{
    std::vector<std::string> out;
    std::string word;
    bool quoted = false, any = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\n')) {
            if (any) out.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (any) out.push_back(word);
    for (std::string& w : out)
        if (w == "$route") w = route;
    return out;
}

double degrees(const std::string& field, const std::string& hemisphere, int degreeDigits)
{
    const double d = std::atof(field.substr(0, std::size_t(degreeDigits)).c_str());
    const double m = std::atof(field.substr(std::size_t(degreeDigits)).c_str());
    const double v = d + m / 60.0;
    return hemisphere == "S" || hemisphere == "W" ? -v : v;
}

TEST(DemoShip, SailsForAsLongAsTheDemoRunsAndItsFirstHourStaysOnTheWater)
{
    const std::string script = readAll(DEMO_SCRIPT);
    ASSERT_FALSE(script.empty());
    // The text between a line's start KEY and the next END.
    const auto valueOf = [&script](const std::string& key, char end) -> std::string {
        const std::size_t at = script.find("\n" + key);
        if (at == std::string::npos) return {};
        const std::size_t from = at + 1 + key.size();
        const std::size_t to = script.find(end, from);
        return to == std::string::npos ? std::string() : script.substr(from, to - from);
    };
    const std::string route = valueOf("route=\"", '"');
    ASSERT_FALSE(route.empty()) << "the demo names no route";
    // The live ship's options, as the script hands them to the simulator.
    const std::string liveShip = valueOf("live_ship=(", ')');
    ASSERT_FALSE(liveShip.empty()) << "the demo names no live_ship=(...) options for its ship";
    const std::vector<std::string> options = words(liveShip, route);
    std::string seconds;
    for (std::size_t i = 0; i + 1 < options.size(); ++i)
        if (options[i] == "--seconds") seconds = options[i + 1];
    EXPECT_EQ(seconds, "0") << "the live ship's sentences end while the demo runs";
    const std::string live = "\"${live_ship[@]}\" --pty";
    EXPECT_NE(script.find(live), std::string::npos) << "the demo's ship is not sailed with its live_ship options";

    // Its first hour, written to a file by the same simulator.
    const fs::path feed = fs::temp_directory_path() / ("demo-ship-" + std::to_string(::getpid()) + ".nmea");
    std::string command = std::string("'") + NMEASIM_PROGRAM + "'";
    for (const std::string& o : options) command += " '" + o + "'";
    command += " --seconds 3600 -o '" + feed.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(feed);
    std::string line;
    int fixes = 0, onLand = 0, jumps = 0;
    double lastLat = 0, lastLon = 0;
    std::string firstLand, firstJump;
    while (std::getline(in, line)) {
        if (line.rfind("$GPGGA,", 0) != 0) continue;
        std::vector<std::string> f;
        std::stringstream s(line);
        for (std::string part; std::getline(s, part, ',');) f.push_back(part);
        ASSERT_GE(f.size(), 6u) << line;
        const double lat = degrees(f[2], f[3], 2), lon = degrees(f[4], f[5], 3);
        if (demochart::modelLand(lon, lat)) {
            if (!onLand++) firstLand = f[1] + " " + std::to_string(lat) + "," + std::to_string(lon);
        }
        // The first 20 s are the demo's own drift off the route (its
        // off-track show); from then on the ship sails without a jump.
        if (fixes > 20) {
            const double dy = (lat - lastLat) * 1852.0 * 60.0;
            const double dx = (lon - lastLon) * 1852.0 * 60.0 * std::cos(lat * M_PI / 180.0);
            // 8 kn is 4.1 m a second; a turn of the track adds little.
            if (std::hypot(dx, dy) > 15.0 && !jumps++) firstJump = f[1] + ": " + std::to_string(std::hypot(dx, dy));
        }
        lastLat = lat;
        lastLon = lon;
        ++fixes;
    }
    in.close();
    fs::remove(feed);
    EXPECT_EQ(fixes, 3600);
    EXPECT_EQ(onLand, 0) << "the ship is on land, first at " << firstLand;
    EXPECT_EQ(jumps, 0) << "the position jumps, first at " << firstJump << " m";
}

}  // namespace
