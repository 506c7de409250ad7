// The conning link's broadcast on the setup program's "Nmea Data" page: the
// address and port stored beside "conning_ip" are shown, edited and written
// at close where the main program reads them; an address that is no IPv4
// address is not stored.
#include "setup/nmea_page.h"
#include "setup/setup_window.h"
#include "support/setup_test_support.h"

#include "core/settings.h"
#include "platform/ini_file.h"
#include "sensors/conning_link.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace setup;
using namespace setuptest;

namespace {

SetupWindowOptions TestOptions()
{
    SetupWindowOptions options;
    options.portFactory = [](int) { return std::make_unique<platform::FakeSerialPort>(); };
    options.mailboxLibrary = QStringLiteral("/nonexistent/libkelvo.so");
    options.holdWindowPosition = false;
    return options;
}

// Opens the window on the folder, lets `edit` work on it, closes it.
template <class Edit>
void editAndClose(const platform::ProgramFolder& folder, Edit edit)
{
    SetupWindow w(folder, TestOptions());
    w.show();
    w.FormShow();
    edit(w);
    w.close();
}

}  // namespace

TEST(SetupConningBroadcast, TheBroadcastAddressAndPortAreShownEditedAndStoredBesideTheConningLink)
{
    ensureApp();
    QTemporaryDir dir;
    const platform::ProgramFolder folder(dir.path());
    // A fresh folder: the defaults, the fields idle while the link is off.
    editAndClose(folder, [](SetupWindow& w) {
        auto* ip = child<QLineEdit>(&w, "edConningBroadcastIp");
        auto* port = child<QSpinBox>(&w, "seConningBroadcastPort");
        EXPECT_EQ(ip->text(), QStringLiteral("255.255.255.255"));
        EXPECT_EQ(port->value(), 15003);
        EXPECT_FALSE(ip->isEnabled());
        child<QCheckBox>(&w, "ckConningServer")->setChecked(true);
        EXPECT_TRUE(ip->isEnabled() && port->isEnabled());
        ip->clear();
        QTest::keyClicks(ip, "127.255.255.255");
        port->setValue(15100);
    });
    core::SetupRec main{};
    core::LoadSettings(main, folder, core::SettingsProgram::Main);
    EXPECT_EQ(main.conning_ip, 1);
    {
        const auto s = sensors::ConningBroadcastSettings::load(platform::IniFile(dir.filePath("Skarnelo.ini")));
        EXPECT_EQ(s.target(), QHostAddress(QStringLiteral("127.255.255.255")));
        EXPECT_EQ(s.port, 15100);
    }

    // Shown again at the next start; a half-typed address is marked and not
    // stored, the port is.
    editAndClose(folder, [](SetupWindow& w) {
        auto* ip = child<QLineEdit>(&w, "edConningBroadcastIp");
        EXPECT_EQ(ip->text(), QStringLiteral("127.255.255.255"));
        EXPECT_EQ(child<QSpinBox>(&w, "seConningBroadcastPort")->value(), 15100);
        ip->setText(QStringLiteral("192.168.1."));
        EXPECT_EQ(ip->palette().color(QPalette::WindowText), ConflictColour());
        child<QSpinBox>(&w, "seConningBroadcastPort")->setValue(15101);
    });
    const platform::IniFile ini(dir.filePath("Skarnelo.ini"));
    EXPECT_EQ(ini.readString("NmeaPort", "conning_broadcast_ip", ""), "127.255.255.255");
    EXPECT_EQ(ini.readInt("NmeaPort", "conning_broadcast_port", 0), 15101);
    EXPECT_EQ(ini.readInt("NmeaPort", "conning_ip", 0), 1);
}

TEST(SetupConningBroadcast, TheConningSwitchNamesThePortTheMainProgramOpens)
{
    ensureApp();
    struct Case {
        const char* ini;  // the settings file's text; none for a fresh folder
        const char* port;
    };
    for (const Case c : {Case{nullptr, "2000"}, Case{"[StationLink]\r\nconning_port=2150\r\n", "2150"},
                         Case{"[StationLink]\r\nconning_port=70000\r\n", "2000"}}) {
        SCOPED_TRACE(c.port);
        QTemporaryDir dir;
        if (c.ini) {
            QFile f(dir.filePath("Skarnelo.ini"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.ini);
        }
        editAndClose(platform::ProgramFolder(dir.path()), [&](SetupWindow& w) {
            EXPECT_EQ(child<QCheckBox>(&w, "ckConningServer")->text(),
                      QStringLiteral("Activate conning IP server port %1").arg(QString::fromLatin1(c.port)));
        });
    }
}
