/*
 * Drives the calculator form as a user would, by typing into its boxes and calling its button
 * handlers, against a fake host with fixed answers. Showing the form fills From with the host's
 * own position and speed; the tests then edit To and compare the boxes, the pickers and the calls
 * the host recorded. Each test makes sure the application exists first, since widgets cannot be
 * built without one, and declares the host before the form that refers to it.
 */
#include "catalogue/forms/marine_calculator.h"

#include <QApplication>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace catalogue;

namespace {

// Creates the application once per process: Qt allows a single instance, and later tests find the
// first one. argc and argv are static because QApplication keeps references to them for its whole
// life.
void ensureCalculatorApp()
{
    if (QApplication::instance()) return;
    static int argc = 1;
    static char name[] = "catalogue_test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// Answers the form with fixed values and records what it asks for, so a test can count pans and
// button releases.
struct CalculatorHost final : ICalculatorHost {
    LatLon ownPosition() const override { return own; }
    double ownSpeed() const override { return sog; }
    bool panTo(const LatLon& p) override
    {
        panned.push_back(p);
        return true;
    }
    LatLon chartCentre() const override { return centre; }
    void setKeyboardMode(int m) override { keyboardMode = m; }
    void releaseCalculatorButton() override { ++released; }
    int mainWindowHeight() const override { return 1024; }

    LatLon own{58.0, 10.0};
    double sog = 12.0;
    LatLon centre{-33.5, -70.25};
    std::vector<LatLon> panned;
    int keyboardMode = 0;
    int released = 0;
};

void type(QLineEdit& box, const QString& text)
{
    // Selecting first makes the keys replace the old text. Key events, unlike setText, also raise
    // the textEdited signal, as a user's typing does.
    box.selectAll();
    QTest::keyClicks(&box, text);
}

}  // namespace

TEST(MarineCalculatorForm, OneDegreeNorthAndFullPrecision)
{
    ensureCalculatorApp();
    CalculatorHost host;
    MarineCalculator calc(host);
    calc.show();
    EXPECT_EQ(host.keyboardMode, 1);
    EXPECT_EQ(calc.fromLat().text(), QString::fromUtf8(" 58° 00.000' N"));
    EXPECT_EQ(calc.toLat().text(), calc.fromLat().text());  // empty boxes: To on From
    EXPECT_EQ(calc.speed().text(), "12.0");
    EXPECT_EQ(calc.toDate().date(), calc.fromDate().date());
    EXPECT_EQ(calc.toTime().time(), calc.fromTime().time());

    type(calc.toLat(), QString::fromUtf8(" 59° 00.000' N"));
    calc.btnCalcDistClick();
    EXPECT_TRUE(calc.loxDistance().text().startsWith("60.")) << calc.loxDistance().text().toStdString();
    EXPECT_EQ(calc.loxDistance().text().size(), 6);  // "%.3f"
    EXPECT_EQ(calc.loxBearing().text(), "000.0");
    EXPECT_EQ(calc.gcBearing().text(), "000.0");
    EXPECT_EQ(calc.returnBearing().text(), "180.0");
    // save does not create folders, so the path is made first.
    QDir().mkpath(QString::fromUtf8(VOLDRA_BINARY_DIR) + "/dialogs_png");
    calc.grab().save(QString::fromUtf8(VOLDRA_BINARY_DIR) + "/dialogs_png/marine_calculator.png");

    // A bearing that is not due north: the To computed from the shown
    // distance and bearing lands on the typed To, not on a rounded one.
    type(calc.toLat(), QString::fromUtf8(" 59° 07.123' N"));
    type(calc.toLon(), QString::fromUtf8("011° 23.456' E"));
    calc.btnCalcDistClick();
    const LatLon typed = calc.toWgs84();
    calc.btnCalcToClick();
    // A shown bearing has one decimal. Over these roughly 80 miles an error of 0.05 degree would
    // move the point by about 0.07 mile, or 0.001 degree, so meeting 1e-9 needs the unrounded
    // values.
    EXPECT_NEAR(calc.toWgs84().lat, typed.lat, 1e-9);
    EXPECT_NEAR(calc.toWgs84().lon, typed.lon, 1e-9);

    // The arrival follows the departure by distance / speed.
    const double hours = calc.distance() / 12.0;
    // Date and time are joined before subtracting, because a passage can run past midnight.
    const QDateTime from(calc.fromDate().date(), calc.fromTime().time());
    const QDateTime to(calc.toDate().date(), calc.toTime().time());
    EXPECT_NEAR(from.secsTo(to), hours * 3600.0, 60.0);

    // Speed 0: "---", the arrival stays.
    type(calc.speed(), "0");
    // No button is pressed after the edit: typing the speed must itself refresh the passage time.
    EXPECT_EQ(calc.passageTime().text(), "---");
}

TEST(MarineCalculatorForm, SouthAndWestAndTheChartCentre)
{
    ensureCalculatorApp();
    CalculatorHost host;
    MarineCalculator calc(host);
    calc.show();
    type(calc.fromLat(), QString::fromUtf8(" 33° 30.000' S"));
    type(calc.fromLon(), QString::fromUtf8("070° 15.000' W"));
    // false shows the From position, true the To position.
    calc.btnShowClick(false);
    ASSERT_EQ(host.panned.size(), 1u);
    EXPECT_DOUBLE_EQ(host.panned[0].lat, -33.5);
    EXPECT_DOUBLE_EQ(host.panned[0].lon, -70.25);

    // A box that does not read is marked and nothing is computed.
    type(calc.toLat(), "33 30.0 E");
    calc.btnShowClick(true);
    // The count is still 1: E is no hemisphere for a latitude, so the host was not asked to pan
    // again.
    EXPECT_EQ(host.panned.size(), 1u);

    // The unreadable To latitude does not stop this button, which overwrites both To boxes.
    calc.btnCenterClick(true);
    EXPECT_EQ(calc.toLat().text(), QString::fromUtf8(" 33° 30.000' S"));
    EXPECT_EQ(calc.toLon().text(), QString::fromUtf8("070° 15.000' W"));
    calc.hide();
    // Hiding gives the calculator button back once and returns the keyboard mode from 1 to 0.
    EXPECT_EQ(host.released, 1);
    EXPECT_EQ(host.keyboardMode, 0);
}

TEST(MarineCalculatorForm, PickersMoveTheOtherSideOnlyOnTheOfficersEdits)
{
    ensureCalculatorApp();
    CalculatorHost host;
    MarineCalculator calc(host);
    calc.show();
    type(calc.toLat(), QString::fromUtf8(" 59° 00.000' N"));
    calc.btnCalcDistClick();
    const double hours = calc.distance() / 12.0;
    // The To time edited: From moves back by the passage.
    const QDateTime arrival(QDate(2026, 6, 14), QTime(18, 0));
    // About 60.15 miles at 12 knots take 5 hours, so an arrival at 18:00 puts the departure near
    // 12:59. From is read after both pickers are set, since the date alone gives an interim
    // arrival.
    calc.toDate().setDate(arrival.date());
    calc.toTime().setTime(arrival.time());
    const QDateTime departure(calc.fromDate().date(), calc.fromTime().time());
    EXPECT_NEAR(departure.secsTo(arrival), hours * 3600.0, 60.0);
}
