// The radar manager without a running source: colour state, the reports to
// the main thread and the canvas cycle.
#include "platform/clock.h"
#include "radar/radar_events.h"
#include "radar/radar_manager.h"
#include "radar/test_view.h"
#include "tests/common/processor_affinity.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

namespace radar {
namespace {

class RadarManagerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "radar_manager_test";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr) app_ = new QCoreApplication(argc, argv);
    }
    // Attaches the view: a local start without a radar library reports the
    // stop and leaves the view attached until the owner stops the manager.
    void attach(RadarManager3& m)
    {
        view_.setManager(&m);
        m.setCallback([this](int kind, int, int, int, const std::string& text) {
            if (kind == kRadarLog) logs_.push_back(text);
            return 0;
        });
        m.SetNetworkSource(false);
        m.Start(&view_, "", 1, "4567");
    }
    static QCoreApplication* app_;
    platform::FakeClock clock_;
    RadarTestView view_{QSize(200, 200), core::geoPointFromDegrees(54, 10), 50000};
    std::vector<std::string> logs_;
};
QCoreApplication* RadarManagerTest::app_ = nullptr;

TEST_F(RadarManagerTest, ColoursFollowTheSchemeHighlightTransparencyAndColourFile)
{
    RadarManager3 m(QString(VOLDRA_SOURCE_DIR) + "/radar", clock_);
    const QRgb white = qRgb(255, 255, 255);
    m.SetTransparency(0.5F);  // no view: ignored
    EXPECT_EQ(m.transparency(), 1.0F);
    attach(m);
    EXPECT_EQ(m.colours().blend(white, 250), qRgb(0, 235, 0));  // day
    view_.setColourScheme(1);
    EXPECT_EQ(m.colours().blend(white, 250), qRgb(0, 190, 0));  // dusk
    m.SetHighlight(true);
    EXPECT_EQ(m.colours().blend(white, 250), qRgb(230, 230, 0));
    m.SetHighlight(false);
    m.SetTransparency(1.5F);
    EXPECT_EQ(m.transparency(), 1.0F);
    m.SetTransparency(0.5F);
    EXPECT_EQ(m.colours().blend(white, 250), qRgb(127, 222, 127));
    m.SetTransparency(1.0F);
    m.SetMultiColour(true);  // the delivered default.rcl, dusk section
    EXPECT_EQ(m.colours().visibilityThreshold(), 15);
    EXPECT_EQ(m.colours().blend(white, 255), qRgb(191, 0, 0));
    view_.setColourScheme(2);
    EXPECT_EQ(m.colours().blend(white, 255), qRgb(114, 0, 0));
    m.Stop();
}

TEST_F(RadarManagerTest, AMissingColourFileKeepsTheTablesAndIsLogged)
{
    QTemporaryDir empty;
    RadarManager3 m(empty.path(), clock_);
    attach(m);
    m.SetMultiColour(true);
    EXPECT_EQ(m.colours().blend(qRgb(255, 255, 255), 250), qRgb(0, 235, 0));
    EXPECT_NE(std::find(logs_.begin(), logs_.end(),
                        "RadarManager3::LoadColorFile (Error: The specified file is not a valid radar color file)"),
              logs_.end());
    m.Stop();
}

TEST_F(RadarManagerTest, ReportsReachTheMainThreadAsQueuedSignals)
{
    RadarEvents events;
    QSignalSpy stopped(&events, &RadarEvents::sourceStopped);
    QSignalSpy canvas(&events, &RadarEvents::canvasWanted);
    QSignalSpy log(&events, &RadarEvents::logLine);
    const RadarCallback cb = events.callback();
    std::thread worker([&] {
        cb(kRadarStopped, 0, 0, 0, {});
        cb(kRadarCanvasWanted, 0, 0, 0, {});
        cb(kRadarLog, 0, 0, 0, "InitRadarFunc (ret=0)");
    });
    worker.join();
    EXPECT_EQ(stopped.count(), 0);  // nothing runs on the calling thread
    QCoreApplication::processEvents();
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_EQ(canvas.count(), 1);
    ASSERT_EQ(log.count(), 1);
    EXPECT_EQ(log.at(0).at(0).toString(), "InitRadarFunc (ret=0)");
}

TEST_F(RadarManagerTest, RedrawsWaitWhileTheCanvasIsOut)
{
    RadarManager3 m(QString(VOLDRA_SOURCE_DIR) + "/radar", clock_);
    attach(m);
    m.SetOverlay(true);
    view_.drawScene();  // publishes: the canvas is wanted
    EXPECT_TRUE(m.canvasBusy());
    EXPECT_FALSE(m.pictureReady());
    const int before = view_.redrawRequests();
    view_.requestRedraw();  // deferred
    EXPECT_EQ(view_.redrawRequests(), before);
    QImage* canvas = m.BeginCanvas();
    ASSERT_NE(canvas, nullptr);
    canvas->setPixel(3, 3, qRgb(255, 0, 0));
    m.EndCanvas();  // the deferred redraw now
    EXPECT_EQ(view_.redrawRequests(), before + 1);
    EXPECT_TRUE(m.pictureReady());
    QImage scene(200, 200, QImage::Format_RGB32);
    scene.fill(0);
    EXPECT_TRUE(m.BlitTo(scene));
    EXPECT_EQ(scene.pixel(3, 3) & 0xFFFFFFU, 0xFF0000U);
    QImage other(100, 100, QImage::Format_RGB32);
    EXPECT_FALSE(m.BlitTo(other));  // a size that no longer fits
    m.Stop();
}

}  // namespace
}  // namespace radar

namespace radar {
namespace {

using voldra_test::Affinity;
using voldra_test::allowedProcessors;

// Scenes published faster than a screen shows them (a pan) are drawn over
// together: the draw thread runs a pass at most every 15 ms, however many
// scenes came meanwhile, and it still runs.  Where the program may use one
// processor only (its draw thread started on one), the chart's drawing and
// the passes take turns on it: a pass at most every 30 ms.
TEST_F(RadarManagerTest, PassesAreSpacedWhileScenesComeFaster)
{
    const std::vector<int> allowed = allowedProcessors();
    ASSERT_FALSE(allowed.empty());
    struct Case {
        const char* name;
        std::vector<int> processors;  // empty: as the test runs
        int spacingMs;
    };
    const Case cases[] = {
        {"as the machine allows", {}, 15},
        {"one processor", {allowed.back()}, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Affinity> pinned;
        if (!c.processors.empty()) {
            pinned.emplace(c.processors);
            ASSERT_TRUE(pinned->ok());
        }
        RadarManager3 m(QString(VOLDRA_SOURCE_DIR) + "/radar", clock_);
        attach(m);  // (the draw thread starts here, on the processors of this thread)
        const int initial = view_.radarReports();
        view_.drawScene();
        ASSERT_TRUE([&] {
            for (int i = 0; i < 2000 && view_.radarReports() == initial; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return view_.radarReports() > initial;
        }()) << "no pass after a scene";
        const int before = view_.radarReports();
        const auto start = std::chrono::steady_clock::now();
        int scenes = 0;
        // At least 600 ms and enough scenes to tell (a sanitizer build under
        // load publishes them slower).
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(600) || scenes <= 200) {
            view_.drawScene();
            ++scenes;
        }
        const int passes = view_.radarReports() - before;
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        m.Stop();
        ASSERT_GT(scenes, 60) << "too few scenes to tell";
        EXPECT_GE(passes, 2);
        // (One pass may have begun before the count.)
        EXPECT_LE(passes, elapsed / c.spacingMs + 1) << scenes << " scenes in " << elapsed << " ms";
    }
}

}  // namespace
}  // namespace radar
