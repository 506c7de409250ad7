/*
 * Loads and saves one settings record that lives in two places, a fixed-size binary file and an
 * ini file. The table kIniKeys ties each ini key to a byte offset, kind and count in SetupRec, and
 * the generic read and write loops walk it. LoadSettings takes the record file or, failing that,
 * the defaults, and then lays the ini values over it. SaveSettings and StoreSettings both go
 * through WriteBoth, which writes the record before the ini. SettingsProgram selects which keys
 * are used and in what order they are written.
 */
#include "core/settings.h"

#include "core/settings_datetime.h"
#include "platform/atomic_file.h"
#include "platform/ini_file.h"
#include "platform/paths.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

namespace core {

namespace {

// --- key map ---------------------------------------------------------------

template <typename T>
constexpr bool KindFits(IniKind kind)
{
    // The kind decides how many bytes ReadOne and WriteOne move for an element, so a field of
    // another width would be read or overwritten together with its neighbours.
    switch (kind) {
    case IniKind::Int8: return std::is_same_v<T, std::int8_t>;
    case IniKind::Byte:
    case IniKind::Flag: return std::is_same_v<T, std::uint8_t>;
    case IniKind::Int16: return std::is_same_v<T, std::int16_t>;
    case IniKind::Int32: return std::is_same_v<T, std::int32_t>;
    case IniKind::DateTime: return std::is_same_v<T, double>;
    // Two characters is the least that holds a text, one besides the terminating zero.
    case IniKind::Text:
        return std::is_array_v<T> && std::is_same_v<std::remove_extent_t<T>, char> && std::extent_v<T> >= 2;
    case IniKind::ShowFlags:
        return std::is_array_v<T> && std::is_same_v<std::remove_extent_t<T>, std::uint8_t> &&
            std::extent_v<T> == kShowFlags;
    }
    return false;
}

// A definition whose kind does not fit its field stops the compilation: the
// table is a constant expression and the throw cannot be evaluated in one.
template <typename Element>
constexpr IniKeyDef MakeDef(const char* section, const char* key, std::size_t offset, IniKind kind, std::size_t count,
                            bool mainOnly)
{
    if (!KindFits<Element>(kind)) throw "ini kind does not fit the field";
    // Count and size are kept in one byte each, hence the limit of 255. The last test ensures that
    // FieldAt stays inside the record for each index below count.
    if (count < 1 || count > 255 || sizeof(Element) > 255 || offset + count * sizeof(Element) > kSetupRecSize)
        throw "field out of range";
    return IniKeyDef{section,
                     key,
                     static_cast<std::uint16_t>(offset),
                     kind,
                     static_cast<std::uint8_t>(count),
                     static_cast<std::uint8_t>(sizeof(Element)),
                     static_cast<std::uint8_t>(sizeof(Element)),
                     mainOnly};
}

// The declared type of a field, also of a nested one such as sensor_table.sensor_port, so that KEY
// and KEYS take size and count from SetupRec itself. KEY also uses the field's name as the ini
// key: renaming the field renames the key, and values stored under the old name are no longer
// found.
#define VOLDRA_FIELD_T(field) std::remove_cvref_t<decltype(std::declval<SetupRec&>().field)>
// A single key named like its field.
#define KEY(section, field, kind) \
    MakeDef<VOLDRA_FIELD_T(field)>(section, #field, offsetof(SetupRec, field), IniKind::kind, 1, false)
// A run of numbered keys, one per element of an array field.
#define KEYS(section, key, field, kind) \
    MakeDef<std::remove_extent_t<VOLDRA_FIELD_T(field)>>(section, key, offsetof(SetupRec, field), IniKind::kind, \
                                                         std::extent_v<VOLDRA_FIELD_T(field)>, false)

// SettingsIniWriteGroups compares sections with this name to find the rows the setup program
// writes in its own order.
constexpr char kNmea[] = "NmeaPort";
constexpr char kShip[] = "ShipData";
constexpr char kMenu[] = "MenuSetup";
constexpr char kDialogs[] = "Dialogs";
constexpr char kSetup[] = "Setup";

// The order of the rows is the order in which the main program writes its keys. A new [NmeaPort]
// row must also be entered in kSetupNmeaOrder, or the setup program will read it but not write it.
constexpr IniKeyDef kIniKeys[] = {
    KEYS(kNmea, "port_active_%d", port_active, Flag),
    KEYS(kNmea, "port_baud_%d", port_baud, Byte),
    KEYS(kNmea, "port_xmit_%d", port_xmit, Int32),
    KEYS(kNmea, "sensor_port_%d", sensor_table.sensor_port, Byte),
    KEYS(kNmea, "sensor_id_%d", sensor_table.sensor_id, Byte),
    KEYS(kNmea, "sensor_txt_%d", sensor_table.sensor_txt, Text),
    KEYS(kNmea, "tcp_adr_%d", tcp_adr, Text),
    KEYS(kNmea, "tcp_port_%d", tcp_port, Int32),
    KEY(kNmea, conning_ip, Flag),
    KEY(kNmea, port_alarm, Byte),

    KEY(kShip, boat_length, Int16),
    KEY(kShip, boat_width, Int16),
    KEY(kShip, boat_transducer, Int16),
    KEY(kShip, boat_height, Int16),
    KEY(kShip, conn_bow, Int16),
    KEY(kShip, conn_stbd, Int16),
    KEY(kShip, conn_height, Int16),
    KEY(kShip, gps_bow1, Int16),
    KEY(kShip, gps_stbd1, Int16),
    KEY(kShip, gps_bow2, Int16),
    KEY(kShip, gps_stbd2, Int16),
    KEY(kShip, dpt_bow, Int16),
    KEY(kShip, radar_bow1, Int16),
    KEY(kShip, radar_stbd1, Int16),
    KEY(kShip, radar_bow2, Int16),
    KEY(kShip, radar_stbd2, Int16),
    KEY(kShip, screen_size, Int16),
    KEY(kShip, alarm_type, Int16),
    KEY(kShip, name, Text),
    KEY(kShip, mmsi, Int32),
    KEY(kShip, language, Int32),
    KEY(kShip, ais_persons, Int32),

    KEYS(kMenu, "chartset_%d", chartset, Flag),
    KEY(kMenu, hints, Flag),
    KEY(kMenu, show_1, ShowFlags),
    KEY(kMenu, show_2, ShowFlags),
    KEY(kMenu, show_3, ShowFlags),
    KEY(kMenu, show_4, ShowFlags),
    KEY(kMenu, boat_off, Int32),
    KEY(kMenu, boat_sens, Int32),
    KEY(kMenu, boat_vector, Int16),
    KEY(kMenu, shipsign, Flag),
    KEY(kMenu, ais_range, Int16),
    KEY(kMenu, ais_track, Int16),
    KEY(kMenu, ais_track_del, Int16),
    KEY(kMenu, ais_active, Flag),
    KEY(kMenu, wp_wol, Int16),
    KEY(kMenu, shallow_cont, Int16),
    KEY(kMenu, deep_cont, Int16),
    KEY(kMenu, safe_fwd, Int16),
    KEY(kMenu, safe_sector, Int16),
    KEY(kMenu, cpa_time, Int16),
    KEY(kMenu, time_zone, Int16),
    KEY(kMenu, cpa_dist, Int16),
    KEY(kMenu, alarm_lane, Flag),
    KEY(kMenu, radar_multicol, Flag),
    KEY(kMenu, alarm_gps, Flag),
    KEY(kMenu, alarm_wp, Flag),
    KEY(kMenu, ag_world, Flag),
    KEY(kMenu, alarm_resare, Flag),
    KEY(kMenu, alarm_caution, Flag),
    KEY(kMenu, ais_show_cpa, Flag),
    KEY(kMenu, alarm_posdanger, Flag),

    KEY(kDialogs, copy_after, DateTime),
    KEY(kDialogs, obj_sel_from, DateTime),
    KEY(kDialogs, obj_sel_to, DateTime),
    KEY(kDialogs, obj_sel_after, DateTime),
    KEY(kDialogs, obj_sel_fixed, Flag),
    KEY(kDialogs, symb_show, Flag),
    KEY(kDialogs, line_show, Flag),
    KEY(kDialogs, symb_btn, Byte),
    KEYS(kDialogs, "symb_imsge_%d", symb_imsge, Byte),
    KEY(kDialogs, trk_sel_from, DateTime),
    KEY(kDialogs, trk_sel_to, DateTime),
    KEY(kDialogs, trk_sel_after, DateTime),
    KEY(kDialogs, ship_pos2_show, Flag),
    KEY(kDialogs, ship_pos_swap, Flag),
    KEY(kDialogs, wp_t_eta, Int8),
    KEY(kDialogs, wp_eta_curr, Flag),
    KEY(kDialogs, true_radar, Flag),
    KEY(kDialogs, pres_mode, Byte),

    KEY(kSetup, draught, Int16),
    KEY(kSetup, draught_min, Int16),
    KEY(kSetup, draught_max, Int16),
    KEY(kSetup, alarm_volume, Int32),
    KEY(kSetup, conning_radar, Flag),
    KEY(kSetup, alarm_ag, Flag),
    KEY(kSetup, info_lane, Flag),
    KEY(kSetup, backward, Flag),
    KEY(kSetup, HDTalarm, Flag),
    KEY(kSetup, radar_hicol, Flag),
    KEY(kSetup, radar_head, Int32),
    KEY(kSetup, radar_range, Int32),
    KEY(kSetup, radar_transp, Int32),
    KEY(kSetup, radar_select, Byte),
    KEY(kSetup, wp_spd_std, Int16),
    KEY(kSetup, wp_index_std, Int16),
    KEY(kSetup, wp_turn_std, Int16),
    KEY(kSetup, conning, Int32),
    // Written and read as an integer by the main program only.
    MakeDef<std::uint8_t>(kSetup, "radar_cursor2", offsetof(SetupRec, radar_cursor2), IniKind::Flag, 1, true),
};

#undef KEYS
#undef KEY
#undef VOLDRA_FIELD_T

// The setup program writes [NmeaPort] slot by slot: the three keys of one
// sensor slot together, then the inputs, the two keys of one COM port
// together and the two keys of one network input together.
constexpr const char* kSetupNmeaOrder[][3] = {
    {"sensor_port_%d", "sensor_id_%d", "sensor_txt_%d"},
    {"port_active_%d", nullptr, nullptr},
    {"port_baud_%d", "port_xmit_%d", nullptr},
    {"tcp_adr_%d", "tcp_port_%d", nullptr},
    {"conning_ip", nullptr, nullptr},
    {"port_alarm", nullptr, nullptr},
};

// --- field access ------------------------------------------------------------

std::byte* FieldAt(SetupRec& rec, const IniKeyDef& def, int index)
{
    // There is no range check, so index must stay below def.count. For the four-byte elements of
    // port_xmit, index 2 lies 8 bytes after the field's start.
    return SetupRecBytes(rec).data() + def.offset + static_cast<std::size_t>(index) * def.stride;
}

const std::byte* FieldAt(const SetupRec& rec, const IniKeyDef& def, int index)
{
    return SetupRecBytes(rec).data() + def.offset + static_cast<std::size_t>(index) * def.stride;
}

// Copies the bytes instead of dereferencing a cast pointer, because fields of the record may be
// unaligned.
template <typename T>
T Load(const std::byte* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
void Store(std::byte* p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

// Signed kinds keep their sign and Byte does not: the byte 0xFF gives -1 as Int8 and 255 as Byte.
// Kinds that are not integers give 0.
std::int32_t IntegerOf(const IniKeyDef& def, const std::byte* p)
{
    switch (def.kind) {
    case IniKind::Int8: return Load<std::int8_t>(p);
    case IniKind::Byte:
    case IniKind::Flag: return Load<std::uint8_t>(p);
    case IniKind::Int16: return Load<std::int16_t>(p);
    case IniKind::Int32: return Load<std::int32_t>(p);
    default: return 0;
    }
}

// Stores the value truncated to the field's width.
void StoreInteger(const IniKeyDef& def, std::byte* p, std::int32_t value)
{
    switch (def.kind) {
    case IniKind::Int8: Store(p, static_cast<std::int8_t>(value)); break;
    case IniKind::Byte: Store(p, static_cast<std::uint8_t>(value)); break;
    // Tested against zero rather than truncated: 256 gives 1 here, while a Byte field would keep 0
    // of it.
    case IniKind::Flag: Store(p, static_cast<std::uint8_t>(value != 0 ? 1 : 0)); break;
    case IniKind::Int16: Store(p, static_cast<std::int16_t>(value)); break;
    case IniKind::Int32: Store(p, value); break;
    default: break;
    }
}

// The text of a text field: up to its terminating zero, at most size - 1
// characters even when a damaged record lacks the zero.
std::string_view TextOf(const IniKeyDef& def, const std::byte* p)
{
    const char* s = reinterpret_cast<const char*>(p);
    const std::size_t limit = def.size - 1u;
    return std::string_view(s, static_cast<std::size_t>(std::find(s, s + limit, '\0') - s));
}

void StoreText(const IniKeyDef& def, std::byte* p, std::string_view text)
{
    // Longer text is cut so that a zero still fits. Clearing the whole field first supplies that
    // zero and removes the rest of a longer earlier text.
    const std::size_t n = std::min<std::size_t>(text.size(), def.size - 1u);
    std::memset(p, 0, def.size);
    std::memcpy(p, text.data(), n);
}

bool IsUsed(const IniKeyDef& def, SettingsProgram program) { return program == SettingsProgram::Main || !def.mainOnly; }

void ReadOne(const platform::IniFile& ini, const IniKeyDef& def, const std::string& key, std::byte* p)
{
    switch (def.kind) {
    case IniKind::Int8:
    case IniKind::Byte:
    case IniKind::Flag:
    case IniKind::Int16:
    case IniKind::Int32: {
        // Starts from the value already in the record, so an absent key or text that is not a
        // number keeps it. It is stored again in either case, which turns a Flag byte of 7 from
        // the record file into 1.
        std::int32_t value = IntegerOf(def, p);
        if (ini.hasKey(def.section, key)) {
            if (const auto parsed = ParseIniInteger(ini.readString(def.section, key))) value = *parsed;
        }
        StoreInteger(def, p, value);
        break;
    }
    case IniKind::Text: {
        const std::string current(TextOf(def, p));
        StoreText(def, p, ini.readString(def.section, key, current));
        break;
    }
    case IniKind::DateTime: {
        // Text that does not parse leaves the field's present date in place.
        if (const auto value = ParseSettingsDateTime(ini.readString(def.section, key))) Store(p, *value);
        break;
    }
    case IniKind::ShowFlags: {
        const std::string text = ini.readString(def.section, key);
        // Flag k comes from character k, and positions beyond the end of the text count as 0:
        // "101" sets flags 0 and 2 and clears the others.
        for (std::size_t k = 0; k < def.size; ++k)
            Store(p + k, static_cast<std::uint8_t>(k < text.size() && text[k] == '1' ? 1 : 0));
        break;
    }
    }
}

void WriteOne(platform::IniFile& ini, const IniKeyDef& def, const std::string& key, const std::byte* p)
{
    switch (def.kind) {
    case IniKind::Flag: ini.writeInt(def.section, key, Load<std::uint8_t>(p) != 0 ? 1 : 0); break;
    case IniKind::Int8:
    case IniKind::Byte:
    case IniKind::Int16:
    case IniKind::Int32: ini.writeInt(def.section, key, IntegerOf(def, p)); break;
    case IniKind::Text: ini.writeString(def.section, key, TextOf(def, p)); break;
    case IniKind::DateTime: ini.writeString(def.section, key, FormatSettingsDateTime(Load<double>(p))); break;
    case IniKind::ShowFlags: {
        std::string text(def.size, '0');
        for (std::size_t k = 0; k < def.size; ++k) text[k] = Load<std::uint8_t>(p + k) != 0 ? '1' : '0';
        ini.writeString(def.section, key, text);
        break;
    }
    }
}

// --- files -------------------------------------------------------------------

QString ResolvedOrEmpty(const platform::ProgramFolder& folder, const char* windowsPath)
{
    // An empty string stands for a path that could not be resolved; callers test for it before
    // they touch a file.
    return folder.resolve(windowsPath).value_or(QString());
}

// Renames an unusable record file out of the way; the new name, or empty when
// it could not be moved.
QString SetAside(const QString& path)
{
    // Tries the endings .bad, .bad1 and so on up to .bad99 and takes the first free name, so files
    // set aside earlier are kept. A failed rename ends the search at once.
    for (int n = 0; n < 100; ++n) {
        const QString target = path + QStringLiteral(".bad") + (n == 0 ? QString() : QString::number(n));
        if (QFileInfo::exists(target)) continue;
        if (QFile::rename(path, target)) return target;
        return {};
    }
    return {};
}

// Takes two records because the ini must match what the record file holds: recordToWrite goes to
// both files, but if the record file cannot be written the ini gets iniSource instead. A failure
// of one file does not stop the attempt on the other, and report.error keeps the first message.
SettingsSaveReport WriteBoth(const SetupRec& recordToWrite, const SetupRec& iniSource,
                             const platform::ProgramFolder& folder, SettingsProgram program, bool* recordWrittenOut)
{
    SettingsSaveReport report;
    const QString recPath = ResolvedOrEmpty(folder, kSetupRecFileName);
    QString error;
    report.recordWritten = !recPath.isEmpty() && WriteSetupRecFile(recPath, recordToWrite, &error);
    if (!report.recordWritten)
        report.error = recPath.isEmpty() ? QStringLiteral("record file path not available") : error;
    if (recordWrittenOut) *recordWrittenOut = report.recordWritten;

    const QString iniPath = ResolvedOrEmpty(folder, kSettingsIniFileName);
    if (iniPath.isEmpty()) {
        if (report.error.isEmpty()) report.error = QStringLiteral("ini file path not available");
        return report;
    }
    platform::IniFile ini(iniPath);
    WriteSettingsIni(ini, report.recordWritten ? recordToWrite : iniSource, program);
    QString iniError;
    report.iniWritten = ini.save(&iniError);
    if (!report.iniWritten && report.error.isEmpty()) report.error = iniError;
    return report;
}

}  // namespace

std::span<const IniKeyDef> SettingsIniKeys() { return kIniKeys; }

std::string IniKeyName(const IniKeyDef& def, int index)
{
    // Single keys are returned as they are; the others are format strings. Numbering starts at 1,
    // so index 0 of "tcp_port_%d" is tcp_port_1.
    if (def.count <= 1) return def.key;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, def.key, index + 1);
    return buffer;
}

std::optional<std::int32_t> ParseIniInteger(std::string_view text)
{
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    // The sign comes before a hexadecimal prefix, so "-$10" is -16.
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // The length tests demand something after the prefix. A bare "0x" or "$" is therefore read as
    // decimal and refused at the x or the $ in the loop below.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.size() > 1 && text[0] == '$') {
        base = 16;
        text.remove_prefix(1);
    }
    // Catches empty and blank text as well as a lone sign.
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
        // Checked after each digit, so value is at most 0xFFFFFFFF before the next multiplication
        // and a long run of digits cannot overflow 64 bits.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    if (base == 16) {
        // Hexadecimal gives the 32-bit pattern.
        const auto bits = static_cast<std::uint32_t>(value);
        const auto signedValue = static_cast<std::int32_t>(bits);
        // "$FFFFFFFF" gives -1. The negation is done unsigned, where 0x80000000 wraps to itself
        // instead of overflowing.
        return negative ? static_cast<std::int32_t>(0u - bits) : signedValue;
    }
    const std::int64_t signedValue = negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
    // Decimal text must fit the signed range: -2147483648 is accepted and 2147483648 refused,
    // though the same pattern written as 0x80000000 passes above.
    if (signedValue < std::numeric_limits<std::int32_t>::min() ||
        signedValue > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(signedValue);
}

void ReadSettingsIni(const platform::IniFile& ini, SetupRec& rec, SettingsProgram program)
{
    for (const IniKeyDef& def : kIniKeys) {
        if (!IsUsed(def, program)) continue;
        for (int i = 0; i < def.count; ++i) ReadOne(ini, def, IniKeyName(def, i), FieldAt(rec, def, i));
    }
}

// Returns the rows in writing order, grouped so that WriteSettingsIni can interleave the rows of a
// group by index. For the main program each row is its own group. For the setup program the first
// [NmeaPort] row brings in all the groups of kSetupNmeaOrder, and later rows of that section are
// skipped. The pointers refer to the static table and stay valid.
std::vector<std::vector<const IniKeyDef*>> SettingsIniWriteGroups(SettingsProgram program)
{
    std::vector<std::vector<const IniKeyDef*>> groups;
    // Searches by key alone, without the section, and returns the first match; a name that is not
    // in the table is left out of its group.
    auto find = [](std::string_view key) -> const IniKeyDef* {
        for (const IniKeyDef& def : kIniKeys)
            if (key == def.key) return &def;
        return nullptr;
    };
    bool nmeaDone = false;
    for (const IniKeyDef& def : kIniKeys) {
        if (!IsUsed(def, program)) continue;
        if (program == SettingsProgram::Setup && std::string_view(def.section) == kNmea) {
            if (nmeaDone) continue;
            nmeaDone = true;
            for (const auto& keys : kSetupNmeaOrder) {
                std::vector<const IniKeyDef*> group;
                for (const char* key : keys)
                    if (key != nullptr)
                        if (const IniKeyDef* found = find(key)) group.push_back(found);
                groups.push_back(std::move(group));
            }
            continue;
        }
        groups.push_back({&def});
    }
    return groups;
}

void WriteSettingsIni(platform::IniFile& ini, const SetupRec& rec, SettingsProgram program)
{
    for (const auto& group : SettingsIniWriteGroups(program)) {
        // front() on an empty group would be undefined.
        if (group.empty()) continue;
        // The count of the first row serves for the whole group, so grouped rows must have equally
        // long arrays; FieldAt would otherwise run past the shorter one. A sensor group comes out
        // as sensor_port_1, sensor_id_1, sensor_txt_1, sensor_port_2 and so on.
        for (int i = 0; i < group.front()->count; ++i)
            for (const IniKeyDef* def : group) WriteOne(ini, *def, IniKeyName(*def, i), FieldAt(rec, *def, i));
    }
}

// Forces the three values into 0 to 500, 0 to 100 and 0 to 100: a wp_spd_std of 620 becomes 500
// and -5 becomes 0. LoadSettings calls it after the ini is read, since either file can bring in a
// value outside the range.
void LimitRouteDefaults(SetupRec& rec)
{
    // Copies, not references: the fields may be unaligned.
    auto limit = [](std::int16_t value, std::int16_t high) -> std::int16_t {
        return value < 0 ? std::int16_t{0} : (value > high ? high : value);
    };
    rec.wp_spd_std = limit(rec.wp_spd_std, 500);
    rec.wp_index_std = limit(rec.wp_index_std, 100);
    rec.wp_turn_std = limit(rec.wp_turn_std, 100);
}

// Changes rec only when the result is Read; the other results leave it as it was. sizeFound is not
// set for a missing file.
RecordFileStatus ReadSetupRecFile(const QString& path, SetupRec& rec, qint64* sizeFound)
{
    const QFileInfo info(path);
    if (!info.exists()) return RecordFileStatus::Missing;
    if (sizeFound) *sizeFound = info.size();
    if (!info.isFile()) return RecordFileStatus::Unreadable;
    if (info.size() != static_cast<qint64>(kSetupRecSize)) return RecordFileStatus::WrongSize;
    const auto bytes = platform::readWholeFile(path, kSetupRecSize);
    if (!bytes) return RecordFileStatus::Unreadable;
    // The file can change between the size query and the read, so the bytes actually obtained are
    // measured again.
    if (bytes->size() != kSetupRecSize) {
        if (sizeFound) *sizeFound = static_cast<qint64>(bytes->size());
        return RecordFileStatus::WrongSize;
    }
    // The file is the memory image of SetupRec, so moving or resizing a field changes the meaning
    // of files already written.
    std::memcpy(SetupRecBytes(rec).data(), bytes->data(), kSetupRecSize);
    return RecordFileStatus::Read;
}

bool WriteSetupRecFile(const QString& path, const SetupRec& rec, QString* error)
{
    const auto bytes = SetupRecBytes(rec);
    return platform::writeFileAtomically(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error);
}

SettingsLoadReport LoadSettings(SetupRec& rec, const platform::ProgramFolder& folder, SettingsProgram program)
{
    SettingsLoadReport report;
    const bool main = program == SettingsProgram::Main;
    if (main)
        rec = ClearedSetupRec();
    else
        std::memset(&rec, 0, sizeof rec);

    const QString recPath = ResolvedOrEmpty(folder, kSetupRecFileName);
    // A path that cannot be resolved counts as a missing file, which brings the defaults without a
    // warning.
    report.record = recPath.isEmpty() ? RecordFileStatus::Missing : ReadSetupRecFile(recPath, rec, &report.recordSize);
    // An unusable file is moved away before the next save would replace it. A missing one has
    // nothing to keep.
    if (report.record == RecordFileStatus::WrongSize || report.record == RecordFileStatus::Unreadable) {
        report.recordKeptAs = SetAside(recPath);
        const QString what = report.record == RecordFileStatus::WrongSize
            ? QStringLiteral("Settings file %1 has %2 bytes instead of %3.")
                  .arg(recPath)
                  .arg(report.recordSize)
                  .arg(kSetupRecSize)
            : QStringLiteral("Settings file %1 cannot be read.").arg(recPath);
        const QString kept = report.recordKeptAs.isEmpty()
            ? QStringLiteral(" It could not be set aside and will be replaced at the next save.")
            : QStringLiteral(" It was kept as %1.").arg(report.recordKeptAs);
        report.warning = what + kept + QStringLiteral(" Default settings are used.");
    }
    // Both programs start a new installation from the same values; the
    // setup program shows no MMSI where none was set.
    if (report.record != RecordFileStatus::Read) {
        // Comes before the ini is read, so that ini values still apply when the record file is
        // lost.
        rec = DefaultSetupRec();
        if (!main) rec.mmsi = 0;
    }

    const QString iniPath = ResolvedOrEmpty(folder, kSettingsIniFileName);
    platform::IniFile ini;
    if (!iniPath.isEmpty()) {
        report.iniRead = ini.load(iniPath);
        // A missing ini file is accepted silently; one that exists but fails to load adds a line
        // to the warning.
        if (!report.iniRead && QFileInfo::exists(iniPath)) {
            if (!report.warning.isEmpty()) report.warning += QLatin1Char('\n');
            report.warning += QStringLiteral("Settings file %1 cannot be read; its values are not used.").arg(iniPath);
        }
    }
    // Runs last of the two sources, so where both hold a valid integer the ini value wins.
    ReadSettingsIni(ini, rec, program);

    if (main) LimitRouteDefaults(rec);
    return report;
}

SettingsSaveReport SaveSettings(SetupRec& rec, const platform::ProgramFolder& folder, const SettingsSaveInputs& inputs)
{
    // Nothing is written before startup has finished or while the MMSI still has its
    // never-configured value; the caller sees this as skipped, not as an error.
    if (!inputs.startupDone || rec.mmsi == kNeverConfiguredMmsi) {
        SettingsSaveReport report;
        report.skipped = true;
        return report;
    }
    // Changes go into a copy, so rec keeps its old values if the record file cannot be written.
    SetupRec updated = rec;
    // The index is part of the record and may come from a file, so it is checked before use. The
    // position replaces the entry at the current index; the index does not advance.
    if (inputs.ownPosition && updated.ring_index >= 0 && updated.ring_index < kTrackRingSize) {
        updated.SecondaryTrackRing[updated.ring_index].lon = inputs.ownPosition->lon;
        updated.SecondaryTrackRing[updated.ring_index].lat = inputs.ownPosition->lat;
    }
    if (inputs.copyAfter) updated.copy_after = *inputs.copyAfter;
    // Keeps the two lowest bits: 5 becomes 1 and 7 becomes 3.
    if (inputs.conningFlags) updated.conning = *inputs.conningFlags & 3;

    bool recordWritten = false;
    SettingsSaveReport report = WriteBoth(updated, rec, folder, SettingsProgram::Main, &recordWritten);
    // Depends on the record file alone; a failed ini write does not hold the new values back.
    if (recordWritten) rec = updated;
    return report;
}

// Writes the record as given, without the startup and MMSI conditions of SaveSettings. Both
// sources are the same, so the ini receives these values even when the record file fails.
SettingsSaveReport StoreSettings(const SetupRec& rec, const platform::ProgramFolder& folder, SettingsProgram program)
{
    return WriteBoth(rec, rec, folder, program, nullptr);
}

bool HourlySaveCounter::Tick(bool shipFollowed)
{
    ++count_;
    // After a reset the 361st call is the first that can return true. While the ship is not
    // followed the count keeps rising, so a save that has fallen due happens on the first call
    // with shipFollowed set.
    if (count_ > 360 && shipFollowed) {
        count_ = 0;
        return true;
    }
    return false;
}

}  // namespace core
