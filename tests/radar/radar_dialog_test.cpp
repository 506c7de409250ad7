// The radar overlay correction dialog and the radar settings.
#include "platform/ini_file.h"
#include "radar/forms/radar_dialog.h"
#include "radar/radar_settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

namespace radar {
namespace {

// Drives the correction dialog through its real widgets and checks what arrives in the setup
// record and the radar settings. A change in a control passes through the model into rec_ or
// settings_, and populate carries the stored values the other way without writing any back. The
// model works on the fixture's own rec_ and settings_, so the tests read results there directly.
// The plain tests after the fixture need no window: they cover ini loading and saving, the address
// plan and the slider arithmetic.
class RadarDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // QApplication keeps references to argc and argv, so both must outlive this function;
        // hence the statics. Widgets cannot be created before the application object exists, and a
        // process may hold only one.
        static int argc = 1;
        static char name[] = "radar_dialog_test";
        static char* argv[] = {name, nullptr};
        if (QApplication::instance() == nullptr) app_ = new QApplication(argc, argv);
    }
    void SetUp() override
    {
        rec_ = core::ClearedSetupRec();
        rec_.radar_head = 25;
        rec_.radar_range = -40;
        rec_.radar_select = 3;
        setRadarAddress(rec_, "10.0.0.9");
        model_.setOwnAddress("192.168.1.20");
    }
    static QApplication* app_;
    core::SetupRec rec_{};
    RadarSettings settings_;
    // Declared after rec_ and settings_ because members are built in this order and the model
    // needs both.
    RadarDialogModel model_{rec_, settings_};
};
QApplication* RadarDialogTest::app_ = nullptr;

TEST_F(RadarDialogTest, PopulatingTheControlsChangesNoSetting)
{
    RadarDialog dialog(model_);
    dialog.populate();
    EXPECT_EQ(dialog.headSlider()->value(), 25);
    // The heading is stored in tenths of a degree, so 25 reads as 2.5; the escaped bytes are the
    // degree sign in UTF-8.
    EXPECT_EQ(dialog.headLabel()->text(), QString::fromUtf8(" 2.5 \xC2\xB0"));
    EXPECT_EQ(dialog.rangeSlider()->value(), -40);
    EXPECT_EQ(dialog.selector()->value(), 3);
    EXPECT_EQ(dialog.addressEdit()->text(), "10.0.0.9");
    EXPECT_EQ(radarAddress(rec_), "10.0.0.9");  // not replaced by radar 3's planned address
    EXPECT_EQ(rec_.radar_head, 25);
}

TEST_F(RadarDialogTest, CorrectionsAndRadarChoiceAreStored)
{
    RadarDialog dialog(model_);
    dialog.populate();
    dialog.headSlider()->setValue(-100);
    EXPECT_EQ(dialog.headLabel()->text(), QString::fromUtf8(" -10.0 \xC2\xB0"));
    EXPECT_EQ(rec_.radar_head, -100);
    dialog.rangeSlider()->setValue(200);
    EXPECT_EQ(dialog.rangeLabel()->text(), " 200 m.");
    EXPECT_EQ(rec_.radar_range, 200);
    // The spin box already shows 3, and setting an equal value emits no signal. Going to 4 and
    // back makes the choice of radar 3 a real change, which puts its planned address into the
    // record.
    dialog.selector()->setValue(4);
    dialog.selector()->setValue(3);
    EXPECT_EQ(rec_.radar_select, 3);
    EXPECT_EQ(radarAddress(rec_), "172.31.3.8");
    EXPECT_EQ(dialog.addressEdit()->text(), "172.31.3.8");
    // setText emits textChanged but not textEdited, so storing must not depend on typed input
    // alone.
    dialog.addressEdit()->setText("10.1.2.3");
    EXPECT_EQ(radarAddress(rec_), "10.1.2.3");
}

TEST_F(RadarDialogTest, TheSimulatorNeverOverwritesTheRadarAddress)
{
    RadarDialog dialog(model_);
    dialog.populate();
    dialog.simulatorBox()->click();
    EXPECT_TRUE(model_.simulator());
    EXPECT_EQ(dialog.addressEdit()->text(), "192.168.1.20");  // the station's own address
    EXPECT_EQ(radarAddress(rec_), "10.0.0.9");
    // While the simulator is on, the one address field edits the simulator's address; switching it
    // off below brings back the radar's address from the record.
    dialog.addressEdit()->setText("127.0.0.1");
    EXPECT_EQ(settings_.simulatorAddress, "127.0.0.1");
    EXPECT_EQ(radarAddress(rec_), "10.0.0.9");
    dialog.simulatorBox()->click();
    EXPECT_EQ(dialog.addressEdit()->text(), "10.0.0.9");
}

TEST_F(RadarDialogTest, ShowingFollowsServiceModeAndTheOverlay)
{
    RadarDialog dialog(model_);
    dialog.populate();
    dialog.showFor(QRect(0, 0, 1280, 1024), false, false);
    EXPECT_FALSE(dialog.simulatorBox()->isVisible());
    EXPECT_FALSE(dialog.addressEdit()->isVisible());
    EXPECT_FALSE(dialog.selector()->isEnabled());
    // isVisible also needs a visible parent, so this proves that the dialog is up and that the two
    // widgets above are hidden on their own account.
    EXPECT_TRUE(dialog.timeLabel()->isVisible());
    // The dialog sits on the bottom edge: its top plus its height is the first row below the area,
    // 0 + 1024.
    EXPECT_EQ(dialog.y() + dialog.height(), 1024);
    dialog.hide();
    dialog.showFor(QRect(0, 0, 1280, 1024), true, true);
    EXPECT_TRUE(dialog.simulatorBox()->isVisible());
    EXPECT_FALSE(dialog.simulatorBox()->isEnabled());  // the overlay runs
    EXPECT_TRUE(dialog.selector()->isEnabled());
    dialog.showStats(12, 3);
    EXPECT_EQ(dialog.timeLabel()->text(), "12 ms.");
    EXPECT_EQ(dialog.skipLabel()->text(), "skip: 3");
    // A picture for looking at by eye; no check depends on it.
    dialog.grab().save(QString(VOLDRA_BINARY_DIR) + "/radar_dialog.png");
}

TEST(RadarSettings, DefaultsAndTheAddressPlan)
{
    platform::IniFile ini;
    RadarSettings s = RadarSettings::load(ini);
    EXPECT_EQ(s.port, 4567);
    // The planned last number is the radar number plus an offset of 5: 1 gives 6, 8 gives 13.
    EXPECT_EQ(s.planAddress(1), "172.31.3.6");
    EXPECT_EQ(s.planAddress(8), "172.31.3.13");
    EXPECT_EQ(s.simulatorOr("10.0.0.1"), "10.0.0.1");
    core::SetupRec rec = core::ClearedSetupRec();
    EXPECT_EQ(radarAddress(rec), "127.0.0.1");
    setRadarAddress(rec, "1234567890123456789");
    // The address is cut to 15 characters, the length of the longest dotted IPv4 address.
    EXPECT_EQ(radarAddress(rec), "123456789012345");

    ini.loadFromBytes("[Radar]\r\nradar_plan=10.%s.%n.%d\r\nradar_plan_offset=300\r\nradar_port=99999\r\n");
    s = RadarSettings::load(ini);
    // The offset 300 is refused and the default 5 used, so radar 2 gives 7. The other percent
    // signs stay as text, which shows that the plan is not used as a format string. Port 99999
    // exceeds 65535 and also falls back.
    EXPECT_EQ(s.planAddress(2), "10.%s.%n.7");  // only the number goes in
    EXPECT_EQ(s.port, 4567);
    s.port = 2001;
    s.simulatorAddress = "127.0.0.1";
    s.save(ini);
    const RadarSettings back = RadarSettings::load(ini);
    EXPECT_EQ(back.port, 2001);
    EXPECT_EQ(back.simulatorAddress, "127.0.0.1");
}

// The radar libraries of local mode are file names in the program folder: a
// name with a folder in it reads as the default; the simulator switch and
// the names go round through the ini.
TEST(RadarSettings, TheLibrariesAreFileNamesOfTheProgramFolder)
{
    platform::IniFile ini;
    RadarSettings s = RadarSettings::load(ini);
    EXPECT_EQ(s.library, "RADAR.DLL");
    EXPECT_EQ(s.netLibrary, "HALVANE.DLL");
    EXPECT_FALSE(s.simulator);
    struct Case {
        const char* text;
        const char* library;
    } cases[] = {
        {"libradarsim.so", "libradarsim.so"},
        {"/usr/lib/libradar.so", "RADAR.DLL"},
        {"..\\RADAR.DLL", "RADAR.DLL"},
        {"sub/RADAR.DLL", "RADAR.DLL"},
    };
    // Both slash and backslash count as folder separators, whatever the platform.
    for (const Case& c : cases) {
        ini.loadFromBytes(std::string("[Radar]\r\nradar_library=") + c.text + "\r\nradar_sim=1\r\n");
        s = RadarSettings::load(ini);
        EXPECT_EQ(s.library, c.library) << c.text;
        EXPECT_TRUE(s.simulator);
    }
    s.library = "libradarsim.so";
    s.netLibrary = "libradarsim.so";
    // The last case left the switch on, so reading it back as off proves that save writes the off
    // state too.
    s.simulator = false;
    s.save(ini);
    const RadarSettings back = RadarSettings::load(ini);
    EXPECT_EQ(back.library, "libradarsim.so");
    EXPECT_EQ(back.netLibrary, "libradarsim.so");
    EXPECT_FALSE(back.simulator);
}

}  // namespace
}  // namespace radar

#include "radar/radar_controls.h"

namespace radar {
namespace {

TEST(RadarControls, HighlightSwitchAndTransparencySlider)
{
    EXPECT_TRUE(radarHighlightSwitch(0, true).multiColour);
    EXPECT_FALSE(radarHighlightSwitch(0, false).multiColour);
    EXPECT_TRUE(radarHighlightSwitch(2, true).highlight);
    EXPECT_FALSE(radarHighlightSwitch(1, true).highlight);
    EXPECT_EQ(radarHighlightPosition(true, true), 0);
    EXPECT_EQ(radarHighlightPosition(false, true), 2);
    EXPECT_EQ(radarHighlightPosition(false, false), 1);
    EXPECT_FLOAT_EQ(radarTransparency(6, true), 1.0F);
    // With true as second argument the slider starts at 0.4: (0 + 4) / 10, up to (6 + 4) / 10.
    // With false it is position / 10, capped at 1.0, so 14 still gives 1.0.
    EXPECT_FLOAT_EQ(radarTransparency(0, true), 0.4F);
    EXPECT_FLOAT_EQ(radarTransparency(6, false), 0.6F);
    EXPECT_FLOAT_EQ(radarTransparency(14, false), 1.0F);
    // The way back from step to slider: 7 - 4 = 3. Steps run from 4 to 10, and one outside them is
    // taken as 10, giving 6.
    EXPECT_EQ(radarTransparencySlider(7), 3);
    EXPECT_EQ(radarTransparencySlider(3), 6);  // out of range: step 10
    EXPECT_EQ(radarTransparencySlider(11), 6);
}

}  // namespace
}  // namespace radar
