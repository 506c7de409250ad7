// chartrender: draws a chart scene of a chart set into a PNG file.
//
//   chartrender --root DIR --set SET --centre LAT,LON --scale N [--rotation DEG]
//               [--scheme day|dusk|night] [--size WxH] [--category base|standard|other]
//               [--safety M] [--presentation S52|C-Map] [--repeat N] -o FILE.png
//
// Runs headless (QT_QPA_PLATFORM=offscreen); prints the drawing time.  With
// --repeat N the scene is drawn N more times, as a running display redraws
// it (warm), and the least and the median of those times are printed too;
// the picture written is the last one drawn.
#include "chartengine/chart_library.h"
#include "chartengine/portrayal/scene_drawer.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

using namespace chartengine;

namespace {

int usage()
{
    std::cerr << "usage: chartrender --root DIR --set SET --centre LAT,LON --scale N [--rotation DEG]\n"
                 "                   [--scheme day|dusk|night] [--size WxH] [--category base|standard|other]\n"
                 "                   [--safety M] [--presentation S52|C-Map] [--repeat N] -o FILE.png\n";
    return 2;
}

}  // namespace

// Reads the options into a view, drawing parameters and output settings, opens the set, draws once
// with timing, redraws if asked, and saves the image. A wrong command line returns 2, a set that
// cannot be opened or a picture that cannot be written returns 1.
int main(int argc, char** argv)
{
    // Has to come before the QGuiApplication, which chooses its platform plugin when constructed.
    // A platform already set in the environment is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::string root = ".", set, output, presentation = "S52";
    SceneView view;
    bool haveCentre = false;
    int width = 1920, height = 1080;
    int repeat = 0;
    DisplayParameters params;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and moves the loop past it. At the end of the line it gives an
        // empty string, which the numeric checks turn into usage(): "--scale" as the last word
        // parses as 0 and is refused.
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (a == "--root")
            root = value();
        else if (a == "--set")
            set = value();
        else if (a == "-o")
            output = value();
        else if (a == "--centre" || a == "--center") {
            const std::string v = value();
            if (std::sscanf(v.c_str(), "%lf,%lf", &view.centreLat, &view.centreLon) != 2) return usage();
            haveCentre = true;
        } else if (a == "--scale") {
            const long s = std::strtol(value().c_str(), nullptr, 10);
            if (s <= 0) return usage();
            view.scale = static_cast<std::uint32_t>(s);
        } else if (a == "--rotation") {
            view.rotation = std::strtod(value().c_str(), nullptr);
        } else if (a == "--scheme") {
            const std::string v = value();
            if (v == "day")
                view.colourTable = kDayBright;
            else if (v == "dusk")
                view.colourTable = kDusk;
            else if (v == "night")
                view.colourTable = kNight;
            else
                return usage();
        } else if (a == "--size") {
            // Both numbers must be read and lie within 4 to 10000. At four bytes a pixel, the
            // largest picture takes 400 MB.
            if (std::sscanf(value().c_str(), "%dx%d", &width, &height) != 2 || width < 4 || height < 4 ||
                width > 10000 || height > 10000)
                return usage();
        } else if (a == "--category") {
            const std::string v = value();
            // Any word other than "base" and "standard" selects 2.
            params.set(param::kDisplayCategory, v == "base" ? 0 : v == "standard" ? 1 : 2);
        } else if (a == "--presentation") {
            presentation = value();
            const auto& known = SymbolizationCatalogue::presentations();
            if (std::find(known.begin(), known.end(), presentation) == known.end()) return usage();
        } else if (a == "--repeat") {
            const long n = std::strtol(value().c_str(), nullptr, 10);
            if (n < 0 || n > 100000) return usage();
            repeat = static_cast<int>(n);
        } else if (a == "--safety") {
            const double m = std::strtod(value().c_str(), nullptr);
            params.set(param::kSafetyContour, m);
            params.set(param::kSafetyDepth, m);
            // The deep contour is raised to the safety value if it lies below it, and never
            // lowered: with a deep contour of 30, a safety value of 40 makes it 40, and one of 10
            // leaves it at 30.
            params.set(param::kDeepContour, std::max(m, params.deepContour()));
        } else {
            return usage();
        }
    }
    // Scale is not demanded here; without the option the view keeps the value it was constructed
    // with.
    if (set.empty() || output.empty() || !haveCentre) return usage();

    GeoDatabasePtr db;
    const HRESULT hr = openChartSet(ChartLibrary::forProgramFolder(root), set, db);
    if (Failed(hr)) {
        std::cerr << "chartrender: cannot open chart set " << set << " (0x" << std::hex << std::uint32_t(hr) << ")\n";
        return 1;
    }
    SceneDrawer drawer({db}, presentation);
    QImage image(width, height, QImage::Format_RGB32);
    // A failed drawing adds a note to the timing line but does not end the program: the image is
    // still saved, and the status depends on the saving.
    const HRESULT dr = drawer.draw(view, image, params);
    const auto& t = drawer.lastTiming();
    std::printf("drawn in %.1f ms (queries %.1f, rules %.1f, sort %.1f, paint %.1f; %zu objects, %zu items)%s\n",
                t.total, t.query, t.play.rules, t.play.sort, t.play.paint, t.play.objects, t.play.items,
                Failed(dr) ? " - no chart data in view" : "");
    if (repeat > 0) {
        std::vector<double> warm;
        // The same drawer and image are used again, so whatever the drawer keeps from the first
        // drawing counts in these times. The first drawing itself is not among them.
        for (int i = 0; i < repeat; ++i) {
            drawer.draw(view, image, params);
            warm.push_back(drawer.lastTiming().total);
        }
        std::sort(warm.begin(), warm.end());
        // `repeat` is above zero here, so the list is not empty. For an even count the median is
        // the upper of the middle two: of four times, the third.
        std::printf("redrawn %d times: least %.2f ms, median %.2f ms\n", repeat, warm.front(), warm[warm.size() / 2]);
    }
    if (!image.save(QString::fromStdString(output), "PNG")) {
        std::cerr << "chartrender: cannot write " << output << "\n";
        return 1;
    }
    return 0;
}
