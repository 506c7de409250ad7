// The setup program's settings: what it stores the main program reads,
// damaged record files set aside, the marker-drive copies, the defaults
// files, the keyboard port request and the caption's addresses.
#include "setup/setup_session.h"

#include "core/settings.h"
#include "platform/ini_file.h"
#include "setup/port_settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace setup;

namespace {

// Truncates on opening, so a second call on the same path replaces the old content. The file is
// closed, and its bytes flushed, when f goes out of scope, before the session under test reads it.
// It returns void because a fatal gtest assertion needs that, and such a failure leaves the
// helper, not the test that called it.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that cannot be opened gives an empty array, the same as an empty file, so the tests below
// check absence with QFile::exists instead.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

}  // namespace

TEST(SetupSession, StoresWhatTheMainProgramReads)
{
    QTemporaryDir dir;
    const platform::ProgramFolder folder(dir.path());
    SetupSession session(folder);
    session.Load();
    // A new installation: the main program's defaults, no MMSI.
    EXPECT_EQ(+session.rec().boat_length, 100);
    // The unary plus hands EXPECT_EQ a promoted copy of the field instead of a reference into the
    // record.
    EXPECT_EQ(+session.rec().mmsi, 0);
    session.rec().sensor_table.sensor_port[0] = 2;
    session.rec().sensor_table.sensor_id[0] = 1;
    session.rec().boat_length = 182;
    session.rec().mmsi = 244123456;
    session.rec().track_control[0] = 17;
    // The transfer address comes in as an argument, not through the record, and is expected in
    // transfer_ip once the files are read back.
    const CloseReport report = session.StoreAtClose(QStringLiteral("10.0.0.7"));
    EXPECT_TRUE(report.saved.recordWritten);
    EXPECT_TRUE(report.saved.iniWritten);
    EXPECT_TRUE(report.markerDrive.isEmpty());

    // Starts from zeros and is filled by the main program's own loader, so the values checked
    // below can come from the stored files or the loader's defaults but not from the session.
    core::SetupRec main{};
    const core::SettingsLoadReport load = core::LoadSettings(main, folder, core::SettingsProgram::Main);
    EXPECT_EQ(load.record, core::RecordFileStatus::Read);
    EXPECT_EQ(main.sensor_table.sensor_port[0], 2);
    EXPECT_EQ(main.sensor_table.sensor_id[0], 1);
    EXPECT_EQ(+main.boat_length, 182);
    EXPECT_EQ(+main.mmsi, 244123456);
    EXPECT_EQ(main.track_control[0], 17);
    EXPECT_STREQ(main.transfer_ip, "10.0.0.7");
    platform::IniFile ini(dir.filePath("Skarnelo.ini"));
    // Record arrays count from 0 and the ini keys from 1: sensor_port[0] = 2 is written as
    // sensor_port_1=2.
    EXPECT_EQ(ini.readString("NmeaPort", "sensor_port_1"), "2");
    EXPECT_EQ(ini.readString("ShipData", "boat_length"), "182");

    // A transfer address that is no IPv4 address is not taken.
    SetupSession again(folder);
    again.Load();
    again.StoreAtClose(QStringLiteral("second-station"));
    core::SetupRec check{};
    core::LoadSettings(check, folder, core::SettingsProgram::Main);
    // The refused text neither replaces nor blanks the address stored by the first session.
    EXPECT_STREQ(check.transfer_ip, "10.0.0.7");
}

TEST(SetupSession, IniWinsAndAWrongSizedRecordIsSetAside)
{
    QTemporaryDir dir;
    const platform::ProgramFolder folder(dir.path());
    // Filled with a value that is not zero, so a field taken from this file would differ from its
    // default and show up in the checks below.
    WriteFile(dir.filePath("dta4.res"), QByteArray(500, '\x07'));
    WriteFile(dir.filePath("Skarnelo.ini"),
              "[NmeaPort]\nsensor_txt_1=A description longer than twenty\n[ShipData]\nboat_width=31\n");
    SetupSession session(folder);
    const core::SettingsLoadReport& report = session.Load();
    EXPECT_EQ(report.record, core::RecordFileStatus::WrongSize);
    EXPECT_FALSE(report.recordKeptAs.isEmpty());
    EXPECT_EQ(ReadFile(report.recordKeptAs), QByteArray(500, '\x07'));
    EXPECT_EQ(+session.rec().boat_width, 31);
    EXPECT_EQ(+session.rec().boat_length, 100);  // the default, never read from the damaged file
    EXPECT_STREQ(session.rec().sensor_table.sensor_txt[0], "A description longer");
    // "A description longer" is exactly 20 characters (1 + 1 + 11 + 1 + 6), so the cut falls just
    // before " than twenty".
    EXPECT_EQ(FieldText(session.rec().sensor_table.sensor_txt[0], core::kSensorTextSize).size(), 20u);
}

TEST(SetupSession, CopiesGoToTheFirstMarkerDriveOnly)
{
    QTemporaryDir dir;
    for (const char* d : {"c", "e", "g"}) ASSERT_TRUE(QDir(dir.path()).mkpath(d));
    WriteFile(dir.filePath("e/vuved.svc"), "");
    WriteFile(dir.filePath("g/vuved.svc"), "");
    // Maps drive letters to folders named relative to the program folder. C has no marker file, E
    // and G both have one, so E is the first that qualifies.
    WriteFile(dir.filePath("drives.ini"), "[Drives]\nC=c\nE=e\nG=g\n");
    const platform::ProgramFolder folder(dir.path());
    SetupSession session(folder);
    session.Load();
    session.rec().boat_length = 99;
    const CloseReport report = session.StoreAtClose({});
    EXPECT_TRUE(report.copiesMade);
    // Both sides go through absolutePath, so a different spelling of the same folder does not
    // count as a difference.
    EXPECT_EQ(QDir(report.markerDrive).absolutePath(), QDir(dir.filePath("e")).absolutePath());
    // Compared with the files in the program folder after the close, so the copies have to be
    // those of the settings just stored, length 99 included.
    EXPECT_EQ(ReadFile(dir.filePath("e/dta4.res")), ReadFile(dir.filePath("dta4.res")));
    EXPECT_EQ(ReadFile(dir.filePath("e/Skarnelo.ini")), ReadFile(dir.filePath("Skarnelo.ini")));
    EXPECT_FALSE(QFile::exists(dir.filePath("g/dta4.res")));
    EXPECT_FALSE(QFile::exists(dir.filePath("c/dta4.res")));

    QTemporaryDir none;
    SetupSession plain{platform::ProgramFolder(none.path())};
    EXPECT_TRUE(plain.StoreAtClose({}).markerDrive.isEmpty());
}

TEST(SetupSession, DefaultsFiles)
{
    QTemporaryDir dir;
    const platform::ProgramFolder folder(dir.path());
    SetupSession session(folder);
    session.Load();
    EXPECT_FALSE(session.RestoreDefaults());  // no file: nothing changes
    session.rec().boat_length = 120;
    EXPECT_TRUE(session.SaveDefaults());
    // The defaults file holds one whole record; RestoreDefaults relies on that size to tell a
    // usable file from a short one.
    EXPECT_EQ(ReadFile(dir.filePath("dta4.setup")).size(), qsizetype(core::kSetupRecSize));
    EXPECT_FALSE(QFile::exists(dir.filePath("data/dta4.res")));  // no folder "data"
    ASSERT_TRUE(QDir(dir.path()).mkpath("data"));
    EXPECT_TRUE(session.SaveDefaults());
    EXPECT_EQ(ReadFile(dir.filePath("data/dta4.res")), ReadFile(dir.filePath("dta4.setup")));

    // A value that is in no file, so the 120 seen after restoring must come from the defaults
    // file.
    session.rec().boat_length = 5;
    EXPECT_TRUE(session.RestoreDefaults());
    EXPECT_EQ(+session.rec().boat_length, 120);

    // A short defaults file is never read into the start of the record.
    WriteFile(dir.filePath("dta4.setup"), QByteArray(100, '\x01'));
    session.rec().boat_length = 5;
    EXPECT_FALSE(session.RestoreDefaults());
    EXPECT_EQ(+session.rec().boat_length, 5);
}

TEST(SetupSession, MonitorType)
{
    QTemporaryDir dir;
    SetupSession session{platform::ProgramFolder(dir.path())};
    EXPECT_EQ(session.MonitorType().toStdString(), "no info");
    ASSERT_TRUE(QDir(dir.path()).mkpath("Color"));
    // The inch mark at the end belongs to the value; the reader must not strip it as a closing
    // quote.
    WriteFile(dir.filePath("Color/Monitor.cfg"), "[Monitor]\nType=Hatteland 19\"\n");
    EXPECT_EQ(session.MonitorType().toStdString(), "Hatteland 19\"");
}

TEST(SetupSession, KeyboardPortRequest)
{
    int stat = 0;
    int requested = 0;
    KeyboardMailboxCalls calls;
    // Both lambdas capture by reference, so setting stat to 1 below changes what the next request
    // sees without building the calls again.
    calls.getStat = [&] { return stat; };
    calls.putSPort = [&](int port) { requested = port; };
    EXPECT_FALSE(RequestKeyboardPort(calls, 5));  // no relay
    stat = 1;
    EXPECT_FALSE(RequestKeyboardPort(calls, 0));  // no keyboard port
    EXPECT_EQ(requested, 0);
    EXPECT_TRUE(RequestKeyboardPort(calls, 5));
    EXPECT_EQ(requested, 5);
    EXPECT_FALSE(RequestKeyboardPort(KeyboardMailboxCalls{}, 5));  // no library
}

TEST(SetupSession, CaptionAddressesStopAtTheStationNetwork)
{
    const QString caption = QString::fromLatin1(kCaption);
    EXPECT_EQ(CaptionWithAddresses(caption, {"10.0.0.2", "172.31.3.7", "192.168.1.1"}), caption + "10.0.0.2172.31.3.7");
    EXPECT_EQ(CaptionWithAddresses(caption, {"172.31.30.4", "10.0.0.2"}), caption + "172.31.30.410.0.0.2");
    EXPECT_EQ(CaptionWithAddresses(caption, {}), caption);
}
