// Load and save of the settings record ".\dta4.res" and the main ini file
// "Skarnelo.ini", shared by skarn3 and setup.
//
// Load: the record file first, then every ini key of `SettingsIniKeys()` with
// the record field's current value as its default, so a key present in the
// ini wins and a missing key keeps the record's value. Save: the record file
// whole, then every key in table order. Both files are replaced atomically.
//
// A record file of the wrong size (or one that cannot be read) is not used:
// it is renamed to "dta4.res.bad" (or "dta4.res.bad1", ... when that exists)
// so that nothing is lost, the program runs on its defaults plus the ini, and
// the load report carries a warning text for the user.
#pragma once

#include "core/geodesy.h"
#include "core/setup_rec.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class IniFile;
class ProgramFolder;
}  // namespace platform

namespace core {

// Which program loads or saves. The setup program presets nothing before the
// record file, does not limit the route defaults, does not know the key
// "radar_cursor2" and saves whenever asked.
enum class SettingsProgram { Main, Setup };

inline constexpr char kSetupRecFileName[] = ".\\dta4.res";
inline constexpr char kSettingsIniFileName[] = "Skarnelo.ini";

// --- the ini key map --------------------------------------------------------

enum class IniKind : std::uint8_t {
    Int8,       // decimal integer, stored truncated to 8 bits
    Byte,       // decimal integer, stored truncated to 8 bits
    Int16,      // decimal integer, stored truncated to 16 bits
    Int32,      // decimal integer
    Flag,       // "1" or "0"; any non-zero integer reads as set
    Text,       // the text itself, cut to the field less its terminating zero
    DateTime,   // see core/settings_datetime.h
    ShowFlags,  // 22 characters, "1" for a set flag, "0" for a clear one
};

// One key, or one run of numbered keys, of "Skarnelo.ini" and its field.
struct IniKeyDef {
    const char* section;
    const char* key;       // a run's key carries "%d" for the number 1..count
    std::uint16_t offset;  // of the field (of its first element) in SetupRec
    IniKind kind;
    std::uint8_t count;   // 1 for a single key
    std::uint8_t stride;  // bytes from one element of a run to the next
    std::uint8_t size;    // bytes of one element
    bool mainOnly;        // not read or written by the setup program
};

// The key map in table order: sections NmeaPort, ShipData, MenuSetup,
// Dialogs, Setup, and within each section the order of the record.
std::span<const IniKeyDef> SettingsIniKeys();

// The key name of element `index` (0-based) of a definition.
std::string IniKeyName(const IniKeyDef& def, int index);

// The integer of an ini value: optional blanks and sign, then decimal digits,
// or hexadecimal digits after "0x" or "$" (up to 32 bits, taken as signed).
// Nothing for anything else, including a decimal value beyond 32 bits.
std::optional<std::int32_t> ParseIniInteger(std::string_view text);

// Reads every key of the map from `ini` into `rec`, each with the field as
// its default. "show_1".."show_4" are read with an empty default: a missing
// key clears its 22 flags. Flags end as 0 or 1.
void ReadSettingsIni(const platform::IniFile& ini, SetupRec& rec, SettingsProgram program);

// The order in which a program writes the keys: groups of definitions whose
// runs are written element by element together (key 1 of each, then key 2 of
// each, ...). The main program writes in table order, one definition a group;
// the setup program writes [NmeaPort] slot by slot (the sensor keys of one
// slot together, then "port_active_%d", the two keys of one COM port
// together, the two keys of one network input together, "conning_ip",
// "port_alarm") and the other sections in table order.
std::vector<std::vector<const IniKeyDef*>> SettingsIniWriteGroups(SettingsProgram program);

// Writes every key of the map from `rec` into `ini` in the program's order.
// Keys that exist are changed in place; other sections and keys are kept.
void WriteSettingsIni(platform::IniFile& ini, const SetupRec& rec, SettingsProgram program);

// "wp_spd_std" into 0..500, "wp_index_std" and "wp_turn_std" into 0..100.
void LimitRouteDefaults(SetupRec& rec);

// --- the record file ----------------------------------------------------------

enum class RecordFileStatus { Read, Missing, WrongSize, Unreadable };

// Reads a record file of exactly kSetupRecSize bytes into `rec`; any other
// status leaves `rec` unchanged. `sizeFound` receives the file's size when it
// exists.
RecordFileStatus ReadSetupRecFile(const QString& path, SetupRec& rec, qint64* sizeFound = nullptr);

// Replaces the record file atomically with the record's bytes.
bool WriteSetupRecFile(const QString& path, const SetupRec& rec, QString* error = nullptr);

// --- load and save ------------------------------------------------------------

struct SettingsLoadReport {
    RecordFileStatus record = RecordFileStatus::Missing;
    qint64 recordSize = -1;  // size of the record file found, -1 without one
    QString recordKeptAs;    // where an unusable record file was set aside
    bool iniRead = false;    // "Skarnelo.ini" was there and was read
    // Text for the user when something needs telling; empty otherwise.
    QString warning;
};

// Loads the record and the ini from the program folder into `rec`.
// Main program: zeros with the never-configured MMSI; without a usable record
// file also "boat_length" 100, "boat_width" 25, "boat_transducer" 0; after
// the ini the route defaults are limited. Setup program: zeros, the record,
// the ini. "Color\Monitor.cfg" is not read here.
SettingsLoadReport LoadSettings(SetupRec& rec, const platform::ProgramFolder& folder, SettingsProgram program);

// What the main program's save stores into the record just before writing it.
struct SettingsSaveInputs {
    bool startupDone = false;                  // the main window finished start-up
    std::optional<GeoPoint> ownPosition;       // into the ring entry at the ring index
    std::optional<double> copyAfter;           // the data-copy date picker -> "copy_after"
    std::optional<std::int32_t> conningFlags;  // the conning panel's flags; "conning" = flags & 3
};

struct SettingsSaveReport {
    bool skipped = false;  // nothing written: start-up not done or MMSI never configured
    bool recordWritten = false;
    bool iniWritten = false;
    QString error;  // reason of a failed write, empty when none
};

// The main program's `SaveSettings`: nothing unless start-up is done and the
// MMSI is not the never-configured preset. Otherwise the inputs go into the
// record and the record file is written; when it cannot be written the inputs
// are left out of the record and the ini is written all the same.
SettingsSaveReport SaveSettings(SetupRec& rec, const platform::ProgramFolder& folder, const SettingsSaveInputs& inputs);

// Writes the record file and the ini as they are (the setup program's close).
SettingsSaveReport StoreSettings(const SetupRec& rec, const platform::ProgramFolder& folder, SettingsProgram program);

// --- the hourly save ------------------------------------------------------------

// The main window's 10 s tick counts towards the hourly save; the save runs
// at the first tick past 360 while the own ship is followed, so it is put off
// while the chart is moved away from the ship.
class HourlySaveCounter {
public:
    // One 10 s tick; true when the settings are to be saved now.
    bool Tick(bool shipFollowed);
    int HourTickCount() const { return count_; }

private:
    int count_ = 0;
};

}  // namespace core
