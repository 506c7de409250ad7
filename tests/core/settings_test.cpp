/*
 * Checks how the settings travel between a packed record in memory, the binary file dta4.res and
 * the text file Skarnelo.ini. A load takes the record file first, or the defaults if it is missing
 * or has the wrong size, and then lays the ini values over it, fitted to their fields.
 * StoreSettings writes both files from a record as given, while SaveSettings first applies its own
 * conditions and merges in run-time values. The tests on files share a fixture with a temporary
 * folder and start from a byte pattern or from a well-formed record that the ini can reproduce.
 * The rest covers the date-time and integer texts, the key table and the counter behind the hourly
 * save.
 */
#include "core/settings.h"
#include "core/settings_datetime.h"
#include "platform/ini_file.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Fields of the packed record may sit at unaligned addresses: compare copies,
// never references to them.
template <typename T>
T Val(T value)
{
    return value;
}

using core::SettingsProgram;
using core::SetupRec;

// ---------------------------------------------------------------------------
// Date-time texts

TEST(SettingsDateTime, WritesOneFixedForm)
{
    // Day 0 is 1899-12-30 and the fraction is the time of day: 45000.75 is day 45000, 2023-03-15,
    // plus three quarters of a day, 18:00.
    EXPECT_EQ(core::FormatSettingsDateTime(0.0), "1899-12-30 00:00:00");
    EXPECT_EQ(core::FormatSettingsDateTime(45000.75), "2023-03-15 18:00:00");
    // For negative values the fraction still counts forward from midnight: -1.25 is one day before
    // day 0, then 0.25 of a day, so 06:00 on the 29th and not 18:00 on the 28th.
    EXPECT_EQ(core::FormatSettingsDateTime(-1.25), "1899-12-29 06:00:00");
    EXPECT_EQ(core::FormatSettingsDateTime(2.0 - 1e-9), "1900-01-01 00:00:00");  // rounds to next day
    // Values with no calendar date give an empty text instead of a made-up one, and the reader
    // rejects an empty text in turn.
    EXPECT_EQ(core::FormatSettingsDateTime(std::nan("")), "");
    EXPECT_EQ(core::FormatSettingsDateTime(INFINITY), "");
    EXPECT_EQ(core::FormatSettingsDateTime(1e300), "");
    EXPECT_EQ(core::FormatSettingsDateTime(3000000.0), "");  // past the year 9999
}

// The values cover day 0, a time with odd seconds (3723 s is 01:02:03), negative days with a
// fraction, and 2958465, which is 9999-12-31, the last day that can be written.
TEST(SettingsDateTime, WhatIsWrittenReadsBack)
{
    for (double v : {0.0, 1.0, 45000.75, 45123.0 + 3723.0 / 86400.0, -1.25, -700.5, 2958465.0}) {
        const std::string text = core::FormatSettingsDateTime(v);
        ASSERT_FALSE(text.empty()) << v;
        const auto back = core::ParseSettingsDateTime(text);
        ASSERT_TRUE(back.has_value()) << text;
        // The text holds whole seconds, so the inputs are whole seconds too. The tolerance of 1e-9
        // day is about 0.09 ms and absorbs just the floating-point error.
        EXPECT_NEAR(*back, v, 1e-9) << text;
    }
}

// Covers the separators, field orders and clock styles accepted besides the written form. With
// slashes the order is decided by the rest of the text: AM/PM puts the month first, without it the
// day comes first unless that gives no valid month. So "3/5/2023 12:00:00 AM" and the date in
// "05/03/2023 17:03:10" both mean 5 March, day 44990.
TEST(SettingsDateTime, ReadsOlderForms)
{
    struct Case {
        const char* text;
        double days;
    };
    // 17:03:10 as a fraction of a day: 61390 s / 86400. An odd time shows up swapped hours,
    // minutes or seconds, which 18:00:00 would partly hide.
    const double t170310 = (17 * 3600 + 3 * 60 + 10) / 86400.0;
    const Case cases[] = {
        {"30.12.1899", 0.0},
        {"15.03.2023 18:00:00", 45000.75},
        {"15.3.2023 18.00.00", 45000.75},
        {"15.03.23 18:00", 45000.75},
        {"1.1.1950", 18264.0},
        {"2023-03-15 17:03:10", 45000 + t170310},
        {"2023-03-15T17:03:10", 45000 + t170310},
        {"2023/03/15", 45000.0},
        {"15-03-2023 17:03:10", 45000 + t170310},
        {"3/15/2023 5:03:10 PM", 45000 + t170310},
        {"3/5/2023 12:00:00 AM", 44990.0},
        {"3/5/2023 12:30:00 pm", 44990.0 + 0.5 + 30 * 60 / 86400.0},
        {"15/03/2023 17:03:10", 45000 + t170310},
        {"03/15/2023 17:03:10", 45000 + t170310},  // the day cannot be first
        {"05/03/2023 17:03:10", 44990 + t170310},  // day first without AM/PM
        {"  15.03.2023   18:00:00  ", 45000.75},
        {"15.03.2023 18:00:00.500", 45000.75 + 0.5 / 86400.0},
        {"29.12.1899 06:00:00", -1.25},
    };
    for (const Case& c : cases) {
        const auto v = core::ParseSettingsDateTime(c.text);
        ASSERT_TRUE(v.has_value()) << c.text;
        EXPECT_NEAR(*v, c.days, 1e-9) << c.text;
    }
}

// A text must convert as a whole or not at all. The list holds a bare day number, dates and times
// out of range (31 February, month 13, hour 24, minute 60), 13 o'clock with PM, an hour without
// minutes, mixed separators, a three-digit day and anything left over after the time. Rejection
// matters to the load, which then keeps the value the field already had.
TEST(SettingsDateTime, RejectsTextsThatDoNotConvert)
{
    for (const char* text : {"", "  ", "yesterday", "45000.75", "31.02.2023", "2023-13-01", "15.03.2023 24:00:00",
                             "15.03.2023 18:60", "15.03.2023 13:00 PM", "15.03.2023 18", "15.03.2023 x", "15.03/2023",
                             "123.03.2023", "15.03.2023 18:00:00 junk", "2023-03-15 18:00:00Z"}) {
        EXPECT_FALSE(core::ParseSettingsDateTime(text).has_value()) << text;
    }
}

// ---------------------------------------------------------------------------
// Load and save

class SettingsFiles : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so every test starts in an empty folder of
    // its own, and QTemporaryDir removes it afterwards.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    platform::ProgramFolder folder() const { return platform::ProgramFolder(dir_.path(), {}); }
    QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
    QString recPath() const { return path("dta4.res"); }
    QString iniPath() const { return path("Skarnelo.ini"); }

    // Replaces the whole file with exactly these bytes, with no line-end translation, so ini texts
    // have to spell out their \r\n. A failed ASSERT leaves this helper but not the calling test,
    // which runs on with the failure recorded.
    void writeFile(const QString& p, const std::string& bytes) const
    {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes.data(), static_cast<qint64>(bytes.size())), static_cast<qint64>(bytes.size()));
    }

    // A file that cannot be opened reads as an empty string, just like an empty file, so callers
    // compare the size or the content and not merely the call's success.
    std::string readFile(const QString& p) const
    {
        QFile f(p);
        if (!f.open(QIODevice::ReadOnly)) return {};
        const QByteArray all = f.readAll();
        return std::string(all.constData(), static_cast<std::size_t>(all.size()));
    }

    // Puts the raw bytes on disk without going through WriteSetupRecFile, so a load test does not
    // depend on the writer being right.
    void writeRecord(const SetupRec& rec) const
    {
        writeFile(recPath(), std::string(reinterpret_cast<const char*>(&rec), sizeof rec));
    }

    void writeIni(const std::string& text) const { writeFile(iniPath(), text); }

    QTemporaryDir dir_;
};

// A record whose every byte differs from its neighbours.
SetupRec PatternRecord()
{
    // The assignment below covers the spare bytes too, so nothing in the record is left
    // uninitialised.
    SetupRec rec;
    auto bytes = core::SetupRecBytes(rec);
    // 151 is odd, so the values repeat only after 256 bytes (11, 162, 57, ...). Data shifted by a
    // few bytes therefore cannot pass for the original.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::byte>((i * 151 + 11) & 0xFF);
    return rec;
}

// The pattern record made into values the ini reproduces exactly: texts with
// their terminating zero, flags 0 or 1, date-times to the second, route
// defaults inside their limits.
SetupRec WellFormedRecord()
{
    SetupRec rec = PatternRecord();
    // Walks the same key table that the load and save use, so a key added there is covered here
    // too. Kinds without a case are the numbers, which keep their pattern bytes.
    for (const core::IniKeyDef& def : core::SettingsIniKeys()) {
        for (int i = 0; i < def.count; ++i) {
            std::byte* p = core::SetupRecBytes(rec).data() + def.offset + i * def.stride;
            switch (def.kind) {
            case core::IniKind::Flag:
            case core::IniKind::ShowFlags:
                // Offset, slot and position all enter the value, so flags written to a
                // neighbouring slot or set usually show as a difference.
                for (int k = 0; k < def.size; ++k) p[k] = static_cast<std::byte>((def.offset + i + k) % 3 == 0 ? 1 : 0);
                break;
            case core::IniKind::Text: {
                // Clears the field first, because pattern bytes behind the terminator would not
                // come back from the ini and would break the byte comparison.
                std::memset(p, 0, def.size);
                // The number makes the texts differ between fields and slots. The last three bytes
                // lie above 0x7F, so the test also notices any conversion of non-ASCII characters
                // on the way through the ini.
                const std::string text = "T" + std::to_string(def.offset + i) + " x\xE6\xF8\xE5";
                // Copies at most size - 1 bytes, so a text too long for a small field is cut and
                // the final zero stays.
                std::memcpy(p, text.data(), std::min<std::size_t>(text.size(), def.size - 1u));
                break;
            }
            case core::IniKind::DateTime: {
                // The offset serves as both day and second. For copy_after at offset 12786 this
                // gives day 52786 and 12786 s, 03:33:06, which the ini can hold without rounding.
                const double v = 40000.0 + def.offset + (def.offset % 86400) / 86400.0;
                std::memcpy(p, &v, sizeof v);
                break;
            }
            default: break;
            }
        }
    }
    // The pattern would give these fields arbitrary values. The route defaults must lie within the
    // limits the main program applies on load, and the MMSI must differ from kNeverConfiguredMmsi
    // or SaveSettings would skip the save.
    rec.mmsi = 257123456;
    rec.wp_spd_std = 123;
    rec.wp_index_std = 45;
    rec.wp_turn_std = 67;
    return rec;
}

// Compares the spare bytes as well as the named fields, so both records need every byte set.
bool SameBytes(const SetupRec& a, const SetupRec& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The first offset where two records differ, for failure messages.
std::size_t FirstDifference(const SetupRec& a, const SetupRec& b)
{
    const auto x = core::SetupRecBytes(a);
    const auto y = core::SetupRecBytes(b);
    for (std::size_t i = 0; i < x.size(); ++i)
        if (x[i] != y[i]) return i;
    // Equal records give the record size, 13918, which is no valid offset.
    return x.size();
}

// Inputs of a program that has finished starting and has no run-time values to merge. Tests add
// the position, time or flags they need.
core::SettingsSaveInputs Started()
{
    core::SettingsSaveInputs in;
    in.startupDone = true;
    return in;
}

// Uses the raw pattern, not a well-formed record, because the record file alone has to keep any
// byte value, spare bytes included.
TEST_F(SettingsFiles, RecordFileRoundTripIsByteExact)
{
    const SetupRec original = PatternRecord();
    QString error;
    ASSERT_TRUE(core::WriteSetupRecFile(recPath(), original, &error)) << error.toStdString();
    const std::string onDisk = readFile(recPath());
    ASSERT_EQ(onDisk.size(), core::kSetupRecSize);
    EXPECT_EQ(0, std::memcmp(onDisk.data(), &original, core::kSetupRecSize));

    // Starts from different content and a size of -1, so a read that reports success without
    // filling them is noticed.
    SetupRec back = core::ClearedSetupRec();
    qint64 size = -1;
    EXPECT_EQ(core::ReadSetupRecFile(recPath(), back, &size), core::RecordFileStatus::Read);
    EXPECT_EQ(size, 13918);
    EXPECT_TRUE(SameBytes(back, original)) << FirstDifference(back, original);
}

// The second pass stores over the files of the first, so the setup program also has to cope with
// an ini laid out by the main program.
TEST_F(SettingsFiles, SaveThenLoadGivesTheSameRecord)
{
    for (SettingsProgram program : {SettingsProgram::Main, SettingsProgram::Setup}) {
        const SetupRec original = WellFormedRecord();
        const auto saved = core::StoreSettings(original, folder(), program);
        ASSERT_TRUE(saved.recordWritten && saved.iniWritten) << saved.error.toStdString();

        // Left uninitialised on purpose of the comparison: each byte has to come from the load.
        SetupRec back;
        const auto loaded = core::LoadSettings(back, folder(), program);
        EXPECT_EQ(loaded.record, core::RecordFileStatus::Read);
        EXPECT_TRUE(loaded.iniRead);
        EXPECT_TRUE(loaded.warning.isEmpty());
        EXPECT_TRUE(SameBytes(back, original)) << FirstDifference(back, original);
    }
}

// Every key of the map carries its field on its own: with the record file
// gone, the ini alone brings back every mirrored field.
TEST_F(SettingsFiles, IniAloneRestoresEveryMirroredField)
{
    const SetupRec original = WellFormedRecord();
    ASSERT_TRUE(core::StoreSettings(original, folder(), SettingsProgram::Main).iniWritten);
    ASSERT_TRUE(QFile::remove(recPath()));

    SetupRec back;
    core::LoadSettings(back, folder(), SettingsProgram::Main);
    // Counts the compared fields, 265 in all. Without the total, a key dropped from the table
    // would just shorten the loop and the test would still pass.
    int fields = 0;
    for (const core::IniKeyDef& def : core::SettingsIniKeys()) {
        for (int i = 0; i < def.count; ++i, ++fields) {
            const std::size_t off = def.offset + i * def.stride;
            EXPECT_EQ(0,
                      std::memcmp(core::SetupRecBytes(back).data() + off, core::SetupRecBytes(original).data() + off,
                                  def.size))
                << core::IniKeyName(def, i);
        }
    }
    // NmeaPort 140, ShipData 22, MenuSetup 50, Dialogs 34, Setup 19.
    EXPECT_EQ(fields, (16 + 12 + 12 + 30 * 3 + 4 + 4 + 2) + 22 + (20 + 1 + 4 + 16 + 9) + (4 + 4 + 17 + 3 + 6) + 19);
}

TEST_F(SettingsFiles, NoFilesGiveTheDefaultsAndNothingIsSaved)
{
    // Starts from the pattern so that any byte the defaults fail to overwrite shows up.
    SetupRec rec = PatternRecord();
    const auto report = core::LoadSettings(rec, folder(), SettingsProgram::Main);
    EXPECT_EQ(report.record, core::RecordFileStatus::Missing);
    EXPECT_FALSE(report.iniRead);
    EXPECT_TRUE(report.warning.isEmpty());
    EXPECT_TRUE(SameBytes(rec, core::DefaultSetupRec())) << FirstDifference(rec, core::DefaultSetupRec());

    // The defaults carry kNeverConfiguredMmsi, and SaveSettings skips such a record even after
    // start-up. An unconfigured installation therefore leaves no files behind.
    const auto saved = core::SaveSettings(rec, folder(), Started());
    EXPECT_TRUE(saved.skipped);
    EXPECT_FALSE(QFileInfo::exists(recPath()));
    EXPECT_FALSE(QFileInfo::exists(iniPath()));

    // The setup program starts a new installation from the same values, with
    // no MMSI shown.
    rec = PatternRecord();
    core::LoadSettings(rec, folder(), SettingsProgram::Setup);
    SetupRec setupDefaults = core::DefaultSetupRec();
    setupDefaults.mmsi = 0;
    EXPECT_TRUE(SameBytes(rec, setupDefaults)) << FirstDifference(rec, setupDefaults);
}

TEST_F(SettingsFiles, NothingIsSavedBeforeStartUpIsDone)
{
    // The record has a real MMSI, so the unfinished start-up is the one thing left that can stop
    // this save.
    SetupRec rec = WellFormedRecord();
    core::SettingsSaveInputs in;
    in.startupDone = false;
    EXPECT_TRUE(core::SaveSettings(rec, folder(), in).skipped);
    EXPECT_FALSE(QFileInfo::exists(recPath()));
    EXPECT_FALSE(QFileInfo::exists(iniPath()));
}

// Each field is in one of two situations: boat_width has no ini key and keeps the record's 12,
// while boat_length has one and changes from 50 to 77.
TEST_F(SettingsFiles, IniWinsAndMissingKeysKeepTheRecord)
{
    SetupRec stored = core::ClearedSetupRec();
    stored.boat_length = 50;
    stored.boat_width = 12;
    stored.mmsi = 257000001;
    std::strcpy(stored.name, "FROM RECORD");
    stored.port_xmit[4] = 6;
    stored.copy_after = 45000.0;
    writeRecord(stored);
    writeIni(
        "[ShipData]\r\nboat_length=77\r\nname=Frøya\r\n[NmeaPort]\r\nport_xmit_5=0x0F\r\n"
        "[Dialogs]\r\ncopy_after=15.03.2023 18:00:00\r\n");

    SetupRec rec;
    core::LoadSettings(rec, folder(), SettingsProgram::Main);
    EXPECT_EQ(Val(rec.boat_length), 77);
    EXPECT_EQ(Val(rec.boat_width), 12);
    EXPECT_EQ(Val(rec.mmsi), 257000001);
    EXPECT_STREQ(rec.name, "Frøya");
    // Key numbers start at 1 and array indexes at 0, so port_xmit_5 is port_xmit[4]. Its text 0x0F
    // is read as hexadecimal, 15.
    EXPECT_EQ(Val(rec.port_xmit[4]), 15);
    EXPECT_DOUBLE_EQ(Val(rec.copy_after), 45000.75);
}

// The cases of the key map that change a value on the way in.
TEST_F(SettingsFiles, IniValuesAreFittedToTheirFields)
{
    // Gives the record values that differ from both zero and the ini, so that "kept", "cleared"
    // and "replaced" can be told apart below.
    SetupRec stored = core::ClearedSetupRec();
    stored.show_2[21] = 1;
    stored.show_3[0] = 1;
    stored.show_4[5] = 1;
    stored.boat_height = 9;
    stored.obj_sel_to = 1234.5;
    stored.alarm_wp = 7;  // a damaged flag byte
    writeRecord(stored);
    writeIni(
        "[NmeaPort]\r\nsensor_port_3=300\r\nsensor_txt_1=ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n"
        "tcp_adr_2=192.168.100.200:1234\r\n"
        "[ShipData]\r\nname=A VERY LONG SHIP NAME INDEED\r\nboat_height=tall\r\nboat_width=-70000\r\n"
        "[MenuSetup]\r\nshow_2=1011\r\nshow_1=1111111111111111111111111\r\nshow_4=x1\r\n"
        "[Dialogs]\r\nobj_sel_to=never\r\nwp_t_eta=-3\r\n"
        "[Setup]\r\nwp_spd_std=900\r\nwp_turn_std=-5\r\nwp_index_std=100\r\nradar_cursor2=7\r\n");

    SetupRec rec;
    core::LoadSettings(rec, folder(), SettingsProgram::Main);
    // A one-byte field keeps the low eight bits: 300 - 256 = 44. Numbers are not clamped here,
    // unlike the route defaults further down.
    EXPECT_EQ(Val(rec.sensor_table.sensor_port[2]), 44);
    // Texts are cut to the field size less one for the terminator: 26 letters become 20 in a
    // 21-byte field, and the address loses its ":1234" after 15 characters.
    EXPECT_STREQ(rec.sensor_table.sensor_txt[0], "ABCDEFGHIJKLMNOPQRST");
    EXPECT_STREQ(rec.tcp_adr[1], "192.168.100.200");
    EXPECT_STREQ(rec.name, "A VERY LONG SHIP NAME");
    EXPECT_EQ(Val(rec.boat_height), 9);  // not a number: the record's value stays
    // Wraps to 16 bits: -70000 + 65536 = -4464, the number the save below writes back.
    EXPECT_EQ(Val(rec.boat_width), static_cast<std::int16_t>(-70000));
    // Each character of the text sets the flag at its position, and a text shorter than the set
    // leaves the rest clear: "1011" sets flags 0, 2 and 3 and clears flag 21, which the record had
    // set.
    const std::uint8_t set2[22] = {1, 0, 1, 1};
    EXPECT_EQ(0, std::memcmp(rec.show_2, set2, 22));
    // Display sets are the exception to the rule that a missing key keeps the record's value: flag
    // 0 was set in the record and is cleared.
    const std::uint8_t none[22] = {};
    EXPECT_EQ(0, std::memcmp(rec.show_3, none, 22));  // no key: all clear
    // A character other than 1 counts as clear but still takes its place, so "x1" sets flag 1.
    const std::uint8_t set4[22] = {0, 1};
    EXPECT_EQ(0, std::memcmp(rec.show_4, set4, 22));
    std::uint8_t all[22];
    // The ini text has 25 ones for 22 flags, and the three extra ones must not reach the bytes
    // behind the set.
    std::memset(all, 1, sizeof all);
    EXPECT_EQ(0, std::memcmp(rec.show_1, all, 22));
    EXPECT_EQ(Val(rec.spare_12600[0]), 0);          // a longer text stops at its set
    EXPECT_DOUBLE_EQ(Val(rec.obj_sel_to), 1234.5);  // does not convert: unchanged
    // Has no key in the ini, yet the 7 from the record becomes 1: flags are normalised whether or
    // not the ini names them.
    EXPECT_EQ(Val(rec.alarm_wp), 1);
    EXPECT_EQ(Val(rec.wp_t_eta), -3);
    // The route defaults are limited, not wrapped: 900 drops to 500 and -5 rises to 0, while 100
    // is within its limits and passes unchanged.
    EXPECT_EQ(Val(rec.wp_spd_std), 500);
    EXPECT_EQ(Val(rec.wp_turn_std), 0);
    EXPECT_EQ(Val(rec.wp_index_std), 100);
    EXPECT_EQ(Val(rec.radar_cursor2), 1);

    // The cleared record carries kNeverConfiguredMmsi, with which this save would be skipped.
    rec.mmsi = 257000002;
    std::memset(rec.name, 'X', sizeof rec.name);  // a full text field with no terminator
    ASSERT_TRUE(core::SaveSettings(rec, folder(), Started()).iniWritten);
    const platform::IniFile ini(iniPath());
    // The writer stops inside the field even without a terminator and leaves out its last byte, so
    // the text is one that the load can hold again.
    EXPECT_EQ(ini.readString("ShipData", "name"), std::string(sizeof rec.name - 1, 'X'));
    EXPECT_EQ(ini.readString("Setup", "radar_cursor2"), "1");
    EXPECT_EQ(ini.readString("MenuSetup", "show_2"), "1011000000000000000000");
    EXPECT_EQ(ini.readString("MenuSetup", "show_3"), std::string(22, '0'));
    EXPECT_EQ(ini.readString("Dialogs", "wp_t_eta"), "-3");
    EXPECT_EQ(ini.readString("ShipData", "boat_width"), "-4464");
}

// radar_cursor2 belongs to the main program. The setup program neither reads its key nor writes
// it, so an ini of its own making does not contain it.
TEST_F(SettingsFiles, SetupProgramLeavesTheSecondCursorAlone)
{
    SetupRec stored = core::ClearedSetupRec();
    stored.wp_spd_std = 900;
    writeRecord(stored);
    writeIni("[Setup]\r\nradar_cursor2=1\r\n");

    SetupRec rec;
    core::LoadSettings(rec, folder(), SettingsProgram::Setup);
    EXPECT_EQ(Val(rec.radar_cursor2), 0);
    EXPECT_EQ(Val(rec.wp_spd_std), 900);  // the setup program does not limit it

    // Drops the radar_cursor2 key from the file, so that its absence after the save proves that
    // the save did not add it. The draught of 3 shows that keys it does own are overwritten, here
    // with the record's 0.
    writeIni("[Setup]\r\ndraught=3\r\n");
    rec.radar_cursor2 = 1;
    rec.mmsi = core::kNeverConfiguredMmsi;  // the setup program saves regardless
    const auto saved = core::StoreSettings(rec, folder(), SettingsProgram::Setup);
    EXPECT_TRUE(saved.recordWritten && saved.iniWritten);
    const platform::IniFile ini(iniPath());
    EXPECT_FALSE(ini.hasKey("Setup", "radar_cursor2"));
    EXPECT_EQ(ini.readString("Setup", "draught"), "0");
}

// A record file of any other size is not read in part. It is renamed out of the way, which keeps
// its content for rescue, and the load goes on from the defaults.
TEST_F(SettingsFiles, RecordOfTheWrongSizeIsReportedKeptAndReplacedByDefaults)
{
    const SetupRec pattern = PatternRecord();
    const std::string shortFile(reinterpret_cast<const char*>(&pattern), 12000);
    writeFile(recPath(), shortFile);
    writeIni("[ShipData]\r\nboat_width=30\r\n");

    SetupRec rec;
    const auto report = core::LoadSettings(rec, folder(), SettingsProgram::Main);
    EXPECT_EQ(report.record, core::RecordFileStatus::WrongSize);
    EXPECT_EQ(report.recordSize, 12000);
    EXPECT_FALSE(report.warning.isEmpty());
    EXPECT_TRUE(report.warning.contains(QStringLiteral("12000")));
    EXPECT_EQ(report.recordKeptAs, path("dta4.res.bad"));
    EXPECT_EQ(readFile(path("dta4.res.bad")), shortFile);
    EXPECT_FALSE(QFileInfo::exists(recPath()));

    // The ini is still laid over the defaults, so boat_width is 30 and not the default 25.
    SetupRec expected = core::DefaultSetupRec();
    expected.boat_width = 30;
    EXPECT_TRUE(SameBytes(rec, expected)) << FirstDifference(rec, expected);

    // A second bad file does not replace the first one kept.
    const std::string longFile(core::kSetupRecSize + 1, 'x');
    writeFile(recPath(), longFile);
    const auto second = core::LoadSettings(rec, folder(), SettingsProgram::Setup);
    EXPECT_EQ(second.record, core::RecordFileStatus::WrongSize);
    // The first free name is taken: .bad is occupied, so the file becomes .bad1.
    EXPECT_EQ(second.recordKeptAs, path("dta4.res.bad1"));
    EXPECT_EQ(readFile(path("dta4.res.bad")), shortFile);
    EXPECT_EQ(readFile(path("dta4.res.bad1")), longFile);

    // An empty file is the wrong size too.
    writeFile(recPath(), std::string());
    EXPECT_EQ(core::LoadSettings(rec, folder(), SettingsProgram::Main).record, core::RecordFileStatus::WrongSize);
}

TEST_F(SettingsFiles, SaveStoresTheRunTimeValuesIntoTheRecord)
{
    SetupRec rec = WellFormedRecord();
    // 719 is the last of the 720 ring slots, the upper edge of the range in which a position is
    // stored.
    rec.ring_index = 719;
    const core::TrackRingEntry before = rec.SecondaryTrackRing[719];
    core::SettingsSaveInputs in = Started();
    in.ownPosition = core::GeoPoint{-123456789, 987654321};
    in.copyAfter = 45000.5;
    // Of the bits in 0x7E just the value 2 may arrive in conning, as the check below shows.
    in.conningFlags = 0x7E;

    const auto report = core::SaveSettings(rec, folder(), in);
    ASSERT_TRUE(report.recordWritten && report.iniWritten) << report.error.toStdString();
    // The position goes into the slot that ring_index already points to. The index does not
    // advance, and the slot's course and time stay as they were.
    EXPECT_EQ(Val(rec.ring_index), 719);
    EXPECT_EQ(Val(rec.SecondaryTrackRing[719].lon), -123456789);
    EXPECT_EQ(Val(rec.SecondaryTrackRing[719].lat), 987654321);
    EXPECT_EQ(Val(rec.SecondaryTrackRing[719].cog), Val(before.cog));
    EXPECT_EQ(Val(rec.SecondaryTrackRing[719].time), Val(before.time));
    EXPECT_DOUBLE_EQ(Val(rec.copy_after), 45000.5);
    EXPECT_EQ(Val(rec.conning), 2);

    // A successful save also updates the caller's record, so file and memory agree byte for byte.
    const std::string onDisk = readFile(recPath());
    ASSERT_EQ(onDisk.size(), core::kSetupRecSize);
    EXPECT_EQ(0, std::memcmp(onDisk.data(), &rec, core::kSetupRecSize));
    EXPECT_EQ(platform::IniFile(iniPath()).readString("Dialogs", "copy_after"), "2023-03-15 12:00:00");

    // A ring index outside the ring stores no position anywhere.
    SetupRec bad = WellFormedRecord();
    bad.ring_index = 720;
    const SetupRec untouched = bad;
    // Without these two inputs the position is the one value left that could change the record, so
    // equal bytes prove that it was dropped.
    in.copyAfter.reset();
    in.conningFlags.reset();
    ASSERT_TRUE(core::SaveSettings(bad, folder(), in).recordWritten);
    EXPECT_TRUE(SameBytes(bad, untouched)) << FirstDifference(bad, untouched);
    bad.ring_index = -1;
    ASSERT_TRUE(core::SaveSettings(bad, folder(), in).recordWritten);
}

TEST_F(SettingsFiles, IniIsWrittenWhenTheRecordFileCannotBe)
{
    // A directory of that name makes opening the file for writing fail on any platform, without
    // relying on access rights.
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("dta4.res")));  // in the way of the record file
    SetupRec rec = WellFormedRecord();
    const SetupRec before = rec;
    core::SettingsSaveInputs in = Started();
    in.conningFlags = 1;
    in.copyAfter = 1.0;

    const auto report = core::SaveSettings(rec, folder(), in);
    // A failed write is not a skipped save: skipped means that nothing was attempted, and here the
    // ini is still written.
    EXPECT_FALSE(report.skipped);
    EXPECT_FALSE(report.recordWritten);
    EXPECT_FALSE(report.error.isEmpty());
    EXPECT_TRUE(report.iniWritten);
    EXPECT_TRUE(SameBytes(rec, before));  // the values of the failed save stay out
    const platform::IniFile ini(iniPath());
    // The ini holds the values from before the merge, so it agrees with the unchanged record in
    // memory.
    EXPECT_EQ(ini.readString("Setup", "conning"), std::to_string(before.conning));
    EXPECT_EQ(ini.readString("ShipData", "mmsi"), "257123456");
}

TEST_F(SettingsFiles, IniIsWrittenInTableOrderKeepingOtherSections)
{
    writeIni("; kept comment\r\n[Sound]\r\nMinValue=12000\r\nMaxValue=40000\r\n");
    ASSERT_TRUE(core::StoreSettings(WellFormedRecord(), folder(), SettingsProgram::Main).iniWritten);

    const platform::IniFile ini(iniPath());
    // Existing sections keep their place, and the program's own are appended behind them in the
    // order of the key table.
    const std::vector<std::string> sections = {"Sound", "NmeaPort", "ShipData", "MenuSetup", "Dialogs", "Setup"};
    EXPECT_EQ(ini.sections(), sections);
    EXPECT_EQ(ini.readString("Sound", "MinValue"), "12000");
    EXPECT_NE(readFile(iniPath()).find("; kept comment"), std::string::npos);

    // Starts at 1 because Sound has no entries in the key table.
    for (std::size_t s = 1; s < sections.size(); ++s) {
        std::vector<std::string> expected;
        for (const core::IniKeyDef& def : core::SettingsIniKeys())
            if (sections[s] == def.section)
                for (int i = 0; i < def.count; ++i) expected.push_back(core::IniKeyName(def, i));
        EXPECT_EQ(ini.keys(sections[s]), expected) << sections[s];
    }
    const auto nmea = ini.keys("NmeaPort");
    ASSERT_GE(nmea.size(), 2u);
    EXPECT_EQ(nmea.front(), "port_active_1");
    EXPECT_EQ(nmea.back(), "port_alarm");
    EXPECT_EQ(ini.keys("Setup").back(), "radar_cursor2");
}

// The setup program interleaves keys that share a slot number, so sensor_port_1, sensor_id_1 and
// sensor_txt_1 come before sensor_port_2. The main program writes each key's whole run first. The
// order affects the file's layout alone, since reading goes by key name.
TEST_F(SettingsFiles, SetupProgramWritesThePortKeysSlotBySlot)
{
    ASSERT_TRUE(core::StoreSettings(WellFormedRecord(), folder(), SettingsProgram::Setup).iniWritten);
    const platform::IniFile ini(iniPath());
    std::vector<std::string> expected;
    for (int n = 1; n <= 30; ++n)
        for (const char* k : {"sensor_port_", "sensor_id_", "sensor_txt_"}) expected.push_back(k + std::to_string(n));
    for (int n = 1; n <= 16; ++n) expected.push_back("port_active_" + std::to_string(n));
    for (int n = 1; n <= 12; ++n)
        for (const char* k : {"port_baud_", "port_xmit_"}) expected.push_back(k + std::to_string(n));
    for (int n = 1; n <= 4; ++n)
        for (const char* k : {"tcp_adr_", "tcp_port_"}) expected.push_back(k + std::to_string(n));
    expected.push_back("conning_ip");
    expected.push_back("port_alarm");
    EXPECT_EQ(ini.keys("NmeaPort"), expected);
    EXPECT_EQ(ini.keys("ShipData").front(), "boat_length");

    // Every definition is written exactly once in both orders.
    for (SettingsProgram program : {SettingsProgram::Main, SettingsProgram::Setup}) {
        std::vector<const core::IniKeyDef*> seen;
        for (const auto& group : core::SettingsIniWriteGroups(program))
            for (const core::IniKeyDef* def : group) {
                // A group is written slot by slot across all its keys, which works only if they
                // have the same number of slots.
                EXPECT_EQ(def->count, group.front()->count) << def->key;
                seen.push_back(def);
            }
        const auto keys = core::SettingsIniKeys();
        // The setup program leaves out the single mainOnly key, radar_cursor2.
        const std::size_t used = program == SettingsProgram::Main ? keys.size() : keys.size() - 1;
        EXPECT_EQ(seen.size(), used);
        // Sorting brings equal pointers together, so adjacent_find detects a definition listed
        // twice. With the matching total this also proves that none is left out.
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
    }
}

// The mirror image of the blocked record file: here a directory takes the ini's name, the record
// is still read and written, and the ini's failure is reported by both load and save.
TEST_F(SettingsFiles, UnreadableIniIsReportedAndNotReplaced)
{
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("Skarnelo.ini")));
    SetupRec stored = WellFormedRecord();
    writeRecord(stored);

    SetupRec rec;
    const auto report = core::LoadSettings(rec, folder(), SettingsProgram::Main);
    EXPECT_EQ(report.record, core::RecordFileStatus::Read);
    EXPECT_FALSE(report.iniRead);
    EXPECT_TRUE(report.warning.contains(QStringLiteral("Skarnelo.ini")));
    SetupRec expected = stored;  // as with a missing ini: only the display sets clear
    for (int set = 0; set < core::kShowSets; ++set) std::memset(core::ShowSetFlags(expected, set), 0, core::kShowFlags);
    EXPECT_TRUE(SameBytes(rec, expected)) << FirstDifference(rec, expected);

    const auto saved = core::SaveSettings(rec, folder(), Started());
    EXPECT_TRUE(saved.recordWritten);
    EXPECT_FALSE(saved.iniWritten);
    EXPECT_FALSE(saved.error.isEmpty());
    EXPECT_TRUE(QFileInfo(iniPath()).isDir());
}

TEST(SettingsIniKeys, IntegerTexts)
{
    EXPECT_EQ(core::ParseIniInteger("42"), 42);
    EXPECT_EQ(core::ParseIniInteger("  -17 "), -17);
    EXPECT_EQ(core::ParseIniInteger("+5"), 5);
    EXPECT_EQ(core::ParseIniInteger("0x1F"), 31);
    EXPECT_EQ(core::ParseIniInteger("$FF"), 255);
    // Hexadecimal texts may fill all 32 bits and are taken as a bit pattern, hence -1, while
    // decimal texts must fit the signed range, so 2147483648 is rejected below.
    EXPECT_EQ(core::ParseIniInteger("0xFFFFFFFF"), -1);
    EXPECT_EQ(core::ParseIniInteger("2147483647"), 2147483647);
    EXPECT_EQ(core::ParseIniInteger("-2147483648"), std::numeric_limits<std::int32_t>::min());
    for (const char* bad : {"", " ", "-", "abc", "12abc", "1.5", "2147483648", "0x100000000", "0x", "$"})
        EXPECT_FALSE(core::ParseIniInteger(bad).has_value()) << bad;
}

TEST(SettingsIniKeys, NamesAndRuns)
{
    const auto keys = core::SettingsIniKeys();
    // IniKeyName takes an index from 0 and appends a number from 1, so index 15 gives
    // port_active_16.
    EXPECT_EQ(core::IniKeyName(keys[0], 0), "port_active_1");
    EXPECT_EQ(core::IniKeyName(keys[0], 15), "port_active_16");
    EXPECT_EQ(keys[0].count, 16);
    EXPECT_EQ(keys.back().key, std::string("radar_cursor2"));
    EXPECT_TRUE(keys.back().mainOnly);
    // The write-order test subtracts exactly one key for the setup program and relies on this
    // count.
    int mainOnly = 0;
    for (const auto& def : keys) mainOnly += def.mainOnly ? 1 : 0;
    EXPECT_EQ(mainOnly, 1);
}

// A save is due once more than 360 ticks have passed, but it waits until the argument is true.
TEST(HourlySave, RunsPastThreeHundredSixtyTicksWhileTheShipIsFollowed)
{
    core::HourlySaveCounter counter;
    for (int i = 0; i < 360; ++i) EXPECT_FALSE(counter.Tick(true)) << i;
    EXPECT_FALSE(counter.Tick(false));  // chart moved away: put off
    EXPECT_FALSE(counter.Tick(false));
    // Ticks keep counting while the save is put off: 360 + 2 = 362. The next tick with true fires
    // at once and resets the count, after which a full 360 quiet ticks follow again.
    EXPECT_EQ(counter.HourTickCount(), 362);
    EXPECT_TRUE(counter.Tick(true));
    EXPECT_EQ(counter.HourTickCount(), 0);
    for (int i = 0; i < 360; ++i) EXPECT_FALSE(counter.Tick(true));
    EXPECT_TRUE(counter.Tick(true));
}

}  // namespace
