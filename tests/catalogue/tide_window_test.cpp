/*
 * Tests the tide figures twice: on a fake port with simple heights, where each readout can be
 * worked by hand, and in the real window with a reference station. A day is computed for the
 * port's own calendar date, so its start in UTC depends on the port's zone, and readouts and
 * extremes are turned back into that zone for display. The window test compares the day's extremes
 * with a reference file and is skipped when the station cannot be found. It then drives the date,
 * the scale and the closing of the window.
 */
#include "catalogue/forms/tide_window.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

using namespace catalogue;
using chartengine::E_FAIL;
using chartengine::E_INVALIDARG;
using chartengine::HRESULT;
using chartengine::S_OK;
using chartengine::TideExtreme;

namespace {

void ensureApplication()
{
    if (QApplication::instance()) return;
    // Static storage, because QApplication refers to argc and argv as long as it lives.
    static int argc = 1;
    static char name[] = "catalogue_test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// A port whose height is the minute of the day in its zone / 100.
struct FakePort final : chartengine::ITidesPort {
    double zone = 0;
    std::vector<double> heights;
    std::string portName() const override { return "Fake"; }
    double latitude() const override { return 0; }
    double longitude() const override { return 0; }
    // The date is ignored, so each day has the same samples. A step of 0.5 hour gives 48 of them,
    // and the factor 30 is right for that step alone: sample 29 is 870 minutes, or 8.70.
    HRESULT computeDay(double step, const QDate&) override
    {
        heights.clear();
        for (int i = 0; i < int(24 / step); ++i) heights.push_back(i * 30 / 100.0);
        return S_OK;
    }
    HRESULT dayHeight(int i, double& m) const override
    {
        // Outside the computed day m is left untouched and an error returned, so a readout past
        // the last sample cannot pass unnoticed.
        if (i < 0 || i >= int(heights.size())) return E_INVALIDARG;
        m = heights[std::size_t(i)];
        return S_OK;
    }
    int dayHeightCount() const override { return int(heights.size()); }
    double timeZoneHours() const override { return zone; }
    HRESULT heightAt(std::int64_t, double& m) const override
    {
        // No day sample exceeds 14.10, so a 99 in a readout shows that it came from here and not
        // from the samples.
        m = 99;
        return S_OK;
    }
    HRESULT extremes(std::int64_t from, std::int64_t, std::vector<TideExtreme>& out) const override
    {
        // The times hang on the start that is passed in: 5400 s is 01:30 and 7 x 3600 s is 07:00
        // after the port's midnight.
        out = {{from + 5400, true, 3.0}, {from + 7 * 3600, false, -0.25}};
        return S_OK;
    }
    HRESULT nextHighLow(std::int64_t, TideExtreme&, TideExtreme&) const override { return E_FAIL; }
};

std::int64_t utc(const char* iso)
{
    // The texts end in Z. Without it Qt would read them as local time and the results would depend
    // on the machine's zone.
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toSecsSinceEpoch();
}

// Reports a fixed pointer position and records where the window moves the pointer and how often it
// has the panels arranged.
struct Host final : ITideWindowHost {
    int mainWindowHeight() const override { return 1024; }
    std::string titleText() const override { return "Tidevann"; }
    void arrangePanels() override { ++arranged; }
    QPoint pointerPosition() const override { return {400, 300}; }
    void movePointer(const QPoint& p) override { moves.push_back(p); }
    int arranged = 0;
    std::vector<QPoint> moves;
};

}  // namespace

TEST(TideDay, ReadoutInUtcMinutesOfThePortsZone)
{
    FakePort port;
    port.zone = 5.5;  // a half-hour zone
    // 08:40 UTC is 14:10 in the port's zone: the next half-hour step is 29.
    TideDay day = computeTideDay(port, QDate(2026, 12, 2));
    // Midnight of 2 December at +5:30 is 18:30 UTC on the day before.
    EXPECT_EQ(day.startUtc, utc("2026-12-01T18:30:00Z"));
    TideReadout r = tideReadout(port, day, utc("2026-12-02T08:40:00Z"));
    ASSERT_TRUE(r.shown);
    // The time shown is the present minute, while the height belongs to the next half-hour step.
    EXPECT_EQ(r.time, "14:10");
    EXPECT_EQ(r.height, "8.70 m.");  // step 29 = 870 minutes
    // Another date than today: no readout.
    EXPECT_FALSE(tideReadout(port, day, utc("2026-12-03T08:40:00Z")).shown);
    // 23:50 in the port's zone: the step after the last sample comes from
    // the next day, never from past the day's samples.
    r = tideReadout(port, day, utc("2026-12-02T18:20:00Z"));
    ASSERT_TRUE(r.shown);
    EXPECT_EQ(r.time, "23:50");
    // 23:50 is minute 1430, so the next step is 48, one past the last index 47; the height is then
    // asked of heightAt.
    EXPECT_EQ(r.height, "99.00 m.");
    // Extremes in the port's zone.
    ASSERT_TRUE(day.high && day.low);
    EXPECT_EQ(tideExtremeText(port, *day.high), "01:30 3.00 m.");
    EXPECT_EQ(tideExtremeText(port, *day.low), "07:00 -0.25 m.");
    // Here the metres are 10 less the slider value: 7 gives 3 m and 0 gives 10 m. At 10, where
    // that would be 0 m, the text is Auto.
    EXPECT_EQ(tideScaleText(10), "Auto");
    EXPECT_EQ(tideScaleText(7), "3 m");
    EXPECT_EQ(tideScaleText(0), "10 m");
}

TEST(TideWindowForm, HighAndLowWaterOfAReferenceStationEqualTheEnginesTides)
{
    ensureApplication();
    auto db = chartengine::createTidesDatabase();
    // Opening must succeed even though the folder does not exist.
    ASSERT_EQ(db->open("/nonexistent/TIDES/"), S_OK);
    chartengine::TidesPortPtr seattle;
    for (auto i : db->portsNear(47.602640, -122.339310, 0.5)) {
        double lat = 0, lon = 0;
        std::string name;
        db->portInfo(i, lat, lon, name);
        // Several ports can lie within the search distance, so the full name picks the station.
        if (name == "Seattle, Puget Sound, Washington") db->port(i, seattle);
    }
    if (!seattle) GTEST_SKIP() << "no xtide harmonics on this machine";

    platform::FakeClock clock;
    // The clock is fixed, so the window's idea of today does not depend on the day the test runs.
    clock.setNow(std::chrono::sys_days{std::chrono::year{2026} / 12 / 2} + std::chrono::hours{20});
    Host host;
    TideWindow window(clock, host);
    window.ShowPort(seattle);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.windowTitle().startsWith(" Seattle, Puget Sound, Washington  "));
    EXPECT_EQ(window.date().date(), portDate(*seattle, utc("2026-12-02T20:00:00Z")));
    // Setting the date is enough to recalculate; no button follows.
    window.date().setDate(QDate(2026, 12, 3));

    // The reference extremes of that day in the port's zone.
    const std::int64_t start = window.day().startUtc;
    std::ifstream in(std::string(VOLDRA_SHARED_DATA) + "/tides/seattle.extremes.formula.csv");
    ASSERT_TRUE(in) << "reference data";
    std::string line;
    // Drops the header line.
    std::getline(in, line);
    std::optional<TideExtreme> high, low;
    while (std::getline(in, line)) {
        // The first and last commas split a line into UTC time, kind and height.
        const auto c1 = line.find(','), c2 = line.rfind(',');
        TideExtreme e;
        e.time = utc(line.substr(0, c1).c_str());
        e.high = line.substr(c1 + 1, c2 - c1 - 1) == "high";
        e.height = std::stod(line.substr(c2 + 1));
        // The day is half open: an extreme exactly at the next midnight belongs to the next day.
        if (e.time < start || e.time >= start + 86400) continue;
        // Tides often have two highs and two lows a day; the highest high and the lowest low are
        // kept, and the earlier one on a tie.
        if (e.high && (!high || e.height > high->height)) high = e;
        if (!e.high && (!low || e.height < low->height)) low = e;
    }
    ASSERT_TRUE(high && low);
    ASSERT_TRUE(window.day().high && window.day().low);
    // Times may differ by a minute and heights by 5 mm, half of the last decimal shown.
    EXPECT_NEAR(double(window.day().high->time), double(high->time), 60.0);
    EXPECT_NEAR(window.day().high->height, high->height, 0.005);
    EXPECT_NEAR(double(window.day().low->time), double(low->time), 60.0);
    EXPECT_NEAR(window.day().low->height, low->height, 0.005);
    EXPECT_EQ(window.highWater().text().toStdString(), tideExtremeText(*seattle, *window.day().high));
    EXPECT_EQ(window.day().heights.size(), 48u);
    // Not today: no readout.
    EXPECT_TRUE(window.readoutTime().text().isEmpty());

    window.scale().setValue(7);
    EXPECT_EQ(window.scaleText().text(), "3 m");
    window.scale().setValue(10);
    // Lets pending layout and paint events run before the picture is taken.
    QApplication::processEvents();
    QDir().mkpath(QString::fromUtf8(VOLDRA_BINARY_DIR) + "/dialogs_png");
    window.grab().save(QString::fromUtf8(VOLDRA_BINARY_DIR) + "/dialogs_png/tide_window.png");

    // ">" on 31 December moves to 1 January and recalculates.
    window.date().setDate(QDate(2026, 12, 31));
    window.stepDate(1);
    EXPECT_EQ(window.day().date, QDate(2027, 1, 1));

    window.hide();
    ASSERT_FALSE(host.moves.empty());
    // Hiding puts the pointer back at the position the host reported, and the panels are arranged
    // once.
    EXPECT_EQ(host.moves.back(), QPoint(400, 300));
    EXPECT_EQ(host.arranged, 1);
}
