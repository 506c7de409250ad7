// The radar overlay's settings in the setup program: [Radar] of the ini is
// shown on the "Chart Installation / Misc" page, edited there and written at
// close beside the other sections, and the main program's radar settings
// read what was written.
#include "setup/radar_box.h"
#include "setup/setup_window.h"
#include "support/setup_test_support.h"

#include "platform/ini_file.h"
#include "radar/radar_settings.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace setup;
using namespace setuptest;

TEST(SetupRadarBox, TheRadarSectionIsEditedAndWrittenBesideTheOthers)
{
    ensureApp();
    QTemporaryDir dir;
    const platform::ProgramFolder folder(dir.path());
    {
        QFile ini(dir.path() + "/Skarnelo.ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Radar]\r\nradar_port=4600\r\nradar_plan=10.0.0.%d\r\n[Program]\r\nPowerOffCommand=halt\r\n");
    }
    {
        SetupWindowOptions options;
        options.portFactory = [](int) { return std::make_unique<platform::FakeSerialPort>(); };
        options.mailboxLibrary = QStringLiteral("/nonexistent/libkelvo.so");
        options.holdWindowPosition = false;
        SetupWindow w(folder, options);
        w.show();
        w.FormShow();
        RadarSettingsBox* box = w.radarBox();
        ASSERT_TRUE(box);
        EXPECT_TRUE(w.chartPage()->isAncestorOf(box));
        // What the file holds, the defaults for the rest.
        EXPECT_EQ(box->portBox()->value(), 4600);
        EXPECT_EQ(box->libraryEdit()->text(), QStringLiteral("RADAR.DLL"));
        EXPECT_FALSE(box->simulatorBox()->isChecked());
        box->libraryEdit()->setText(QStringLiteral("libradarsim.so"));
        box->portBox()->setValue(4700);
        box->simulatorAddressEdit()->setText(QStringLiteral("127.0.0.1"));
        box->simulatorBox()->setChecked(true);
        EXPECT_TRUE(w.FormClose().radarStored);
    }
    platform::IniFile ini(dir.path() + "/Skarnelo.ini");
    const radar::RadarSettings s = radar::RadarSettings::load(ini);
    EXPECT_EQ(s.library, "libradarsim.so");
    EXPECT_EQ(s.port, 4700);
    EXPECT_EQ(s.simulatorAddress, "127.0.0.1");
    EXPECT_TRUE(s.simulator);
    // Keys the box does not show, and the other sections, stay.
    EXPECT_EQ(s.addressPlan, "10.0.0.%d");
    EXPECT_EQ(ini.readString("Program", "PowerOffCommand", ""), "halt");
    EXPECT_TRUE(ini.hasSection("NmeaPort"));
}
