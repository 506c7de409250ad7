/*
 * Edits and checks the port assignments in the settings record, which is the whole state here
 * apart from the constant row table. The sensor rows and the keyboard, track and monitor ports
 * share the sensor_port array, while the alarm port has a field of its own that counts from 0. The
 * setters change one assignment at a time, ComputePortColours() marks clashes between them, and
 * CommitPorts() derives the activation flags, speeds and output masks from the result.
 */
#include "setup/port_settings.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace setup {

namespace {

std::uint8_t& SlotPort(core::SetupRec& rec, int slot) { return rec.sensor_table.sensor_port[slot]; }
std::uint8_t SlotPort(const core::SetupRec& rec, int slot) { return rec.sensor_table.sensor_port[slot]; }

bool RowUsesCom(const core::SetupRec& rec, int com)
{
    for (int row = 0; row < kSensorRows; ++row)
        if (SlotPort(rec, row) == com) return true;
    return false;
}

}  // namespace

// The position in the table is the slot index in the record, so reordering rows would change what
// stored records mean. The stored sentence code is item index plus offset: VHW as heading is 2 +
// 20 = 22.
const std::array<SensorRowDef, kSensorRows>& SensorRows()
{
    static const std::array<SensorRowDef, kSensorRows> rows{{
        {"rbPos1", "Position 1", "cbPos1", nullptr, {"GNS", "GGA", "GLL", "RMC"}, 4, 0, "edTxt1"},
        {"rbPos2", "Position 2", "cbPos2", nullptr, {"GNS", "GGA", "GLL", "RMC", "VDO"}, 5, 0, "edTxt2"},
        {"rbCog1", "COG/SOG 1", "cbCog1", nullptr, {"VTG", "RMC", "OSD", "VDO"}, 4, 10, "edTxt3"},
        {"rbCog2", "COG/SOG 2", "cbCog2", nullptr, {"VTG", "RMC", "OSD", "VDO"}, 4, 10, "edTxt4"},
        {"rbHdt1", "Heading 1", "cbHdt1", nullptr, {"HDT", "OSD", "VHW", "VDO"}, 4, 20, "edTxt5"},
        {"rbHdt2", "Heading 2", "cbHdt2", nullptr, {"HDT", "OSD", "VHW", "VDO"}, 4, 20, "edTxt6"},
        {"rbStw", "Water speed", "cbStw", nullptr, {"VHW", "OSD", "VBW"}, 3, 40, "edTxt7"},
        {"rbTtm1", "Radar arpa 1", nullptr, "TTM", {}, 0, -1, "edTxt8"},
        {"rbTtm2", "Radar arpa 2", nullptr, "TTM", {}, 0, -1, "edTxt9"},
        {"rbRsd1", "Radar cursor 1", nullptr, "RSD", {}, 0, -1, "edTxt10"},
        {"rbRsd2", "Radar cursor 2", nullptr, "RSD", {}, 0, -1, "edTxt11"},
        {"rbAis", "AIS", nullptr, "AIxxx", {}, 0, -1, "edTxt12"},
        {"rbDpt", "Depth", "cbDpt", nullptr, {"DPT", "DBT"}, 2, 30, "edTxt13"},
        {"rbWnd", "Rel. wind", nullptr, "MWV", {}, 0, -1, "edTxt14"},
        {"rbRte", "Route", nullptr, "WPL+RTE", {}, 0, -1, "edTxt15"},
    }};
    return rows;
}

// Network codes count from 13, so 14 gives IP 2. The leading space makes a one-digit COM text as
// long as a two-digit one.
QString PortCodeText(int code)
{
    if (code >= 1 && code <= 9) return QStringLiteral(" COM %1").arg(code);
    if (code >= 10 && code <= 12) return QStringLiteral("COM %1").arg(code);
    if (code >= kFirstNetworkCode && code <= kMaxPortCode) return QStringLiteral(" IP %1").arg(code - 12);
    return QStringLiteral("- -");
}

int MonitorPort(const core::SetupRec& rec) { return SlotPort(rec, kMonitorSlot); }
int KeyboardPort(const core::SetupRec& rec) { return SlotPort(rec, kKeyboardSlot); }
int TrackPort(const core::SetupRec& rec) { return SlotPort(rec, kTrackSlot); }

int AlarmCom(const core::SetupRec& rec)
{
    // The field counts from 0: 2 means COM 3, and kNoAlarmPort lies beyond the last port and gives
    // 0.
    const int index = rec.port_alarm;
    return index < core::kSerialPorts ? index + 1 : 0;
}

int SetRowPort(core::SetupRec& rec, int row, int requested)
{
    if (row < 0 || row >= kSensorRows) return 0;
    const int previous = SlotPort(rec, row);
    int code = std::clamp(requested, 0, kMaxPortCode);
    const int alarm = AlarmCom(rec);
    if (alarm != 0 && code == alarm) {
        // With the alarm on COM 5, a step up from 4 lands on 6 and a step down from 6 lands on 4.
        // With the alarm on COM 12, a step up reaches 13, the first network input.
        const int step = code >= previous ? 1 : -1;
        code = std::clamp(code + step, 0, kMaxPortCode);
        if (code == alarm) code = previous;
    }
    SlotPort(rec, row) = static_cast<std::uint8_t>(code);
    return code;
}

int SetAlarmPort(core::SetupRec& rec, int requested, int previous)
{
    int com = std::clamp(requested, 0, core::kSerialPorts);
    const int step = com >= previous ? 1 : -1;
    // With rows on COM 3 and 4, a request for 3 coming from 2 ends at 5. Downwards the search can
    // end at 0, no alarm; upwards past COM 12 it returns to previous.
    while (com != 0 && RowUsesCom(rec, com)) {
        com += step;
        if (com < 0 || com > core::kSerialPorts) {
            com = previous;
            break;
        }
    }
    // The previous port may itself be taken by a row, and then no alarm port is set.
    if (com != 0 && RowUsesCom(rec, com)) com = 0;
    rec.port_alarm = com == 0 ? kNoAlarmPort : static_cast<std::uint8_t>(com - 1);
    return com;
}

void SetMonitorPort(core::SetupRec& rec, int com)
{
    SlotPort(rec, kMonitorSlot) = static_cast<std::uint8_t>(std::clamp(com, 0, core::kSerialPorts));
}

void SetKeyboardPort(core::SetupRec& rec, int com)
{
    SlotPort(rec, kKeyboardSlot) = static_cast<std::uint8_t>(std::clamp(com, 0, 25));
}

void SetTrackPort(core::SetupRec& rec, int com)
{
    SlotPort(rec, kTrackSlot) = static_cast<std::uint8_t>(std::clamp(com, 0, core::kSerialPorts));
}

bool IsIpv4Address(const std::string& text)
{
    int octets = 0;
    std::size_t pos = 0;
    while (true) {
        std::size_t end = pos;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        // An empty octet fails here, which also refuses an empty text and a trailing dot. At most
        // three digits keep the value within 999, so the conversion cannot overflow.
        if (end == pos || end - pos > 3) return false;
        int value = 0;
        std::from_chars(text.data() + pos, text.data() + end, value);
        if (value > 255) return false;
        ++octets;
        if (end == text.size()) return octets == 4;
        if (text[end] != '.' || octets == 4) return false;
        pos = end + 1;
    }
}

NetworkStoreResult StoreNetworkInput(core::SetupRec& rec, int selectedRow, const std::string& addressText,
                                     const std::string& portText)
{
    NetworkStoreResult result;
    int port = 0;
    {
        const char* first = portText.data();
        const char* last = first + portText.size();
        while (first < last && *first == ' ') ++first;
        // Reading stops at the first character that is no digit, so 4001x gives 4001. Empty,
        // negative or overflowing text gives 0, which counts as no port.
        const auto [end, ec] = std::from_chars(first, last, port);
        if (ec != std::errc() || port < 0) port = 0;
        (void)end;
    }
    std::string address = addressText.substr(0, core::kAddressTextSize - 1);
    std::replace(address.begin(), address.end(), ',', '.');
    const int code = selectedRow >= 0 && selectedRow < kSensorRows ? SlotPort(rec, selectedRow) : 0;
    for (int k = 1; k <= core::kNetworkInputs; ++k) {
        const std::int32_t storedPort = rec.tcp_port[k - 1];
        // Input k has port code 12 + k, so the selected row's own input is not taken as its
        // duplicate. If input 1 already holds the typed pair, a row on code 14 stores the address
        // in input 2 with port 0. The check comes before the row and address tests, so port and
        // duplicate are also set when nothing is stored.
        if (port != 0 && storedPort == port && FieldText(rec.tcp_adr[k - 1], core::kAddressTextSize) == address &&
            code != 12 + k) {
            port = 0;
            result.duplicate = true;
        }
    }
    result.port = port;
    result.address = address;
    if (code < kFirstNetworkCode || code > kMaxPortCode) {
        result.outcome = NetworkStore::NotNetworkRow;
        return result;
    }
    if (!IsIpv4Address(address)) {
        result.outcome = NetworkStore::BadAddress;
        return result;
    }
    SetFieldText(rec.tcp_adr[code - kFirstNetworkCode], core::kAddressTextSize, address);
    rec.tcp_port[code - kFirstNetworkCode] = port;
    result.outcome = NetworkStore::Stored;
    return result;
}

PortColours ComputePortColours(const core::SetupRec& rec)
{
    PortColours c;
    const int alarm = AlarmCom(rec);
    const int monitor = MonitorPort(rec);
    const int keyboard = KeyboardPort(rec);
    const int track = TrackPort(rec);
    for (int row = 0; row < kSensorRows; ++row) {
        const int code = SlotPort(rec, row);
        if (code == 0) continue;
        if (alarm != 0 && code == alarm) c.rowRed[row] = c.alarmRed = true;
        if (monitor != 0 && code == monitor) c.rowRed[row] = c.monitorRed = true;
        // Keyboard values run up to 25, while row codes from 13 are network inputs; without the
        // limit a keyboard value of 14 would mark a row on IP 2.
        if (keyboard != 0 && keyboard < 13 && code == keyboard) c.rowRed[row] = c.keyboardRed = true;
    }
    auto pair = [](int a, int b, bool& ra, bool& rb) {
        if (a != 0 && a == b) ra = rb = true;
    };
    pair(track, monitor, c.trackRed, c.monitorRed);
    pair(monitor, keyboard, c.monitorRed, c.keyboardRed);
    pair(alarm, monitor, c.alarmRed, c.monitorRed);
    pair(alarm, keyboard, c.alarmRed, c.keyboardRed);
    pair(keyboard, track, c.keyboardRed, c.trackRed);
    for (int j = 1; j <= core::kSerialPorts; ++j)
        c.outputsEnabled[j - 1] = j != alarm && j != monitor && j != keyboard && j != track;
    return c;
}

PortControls PortControlsFromRecord(const core::SetupRec& rec)
{
    PortControls c;
    const auto& rows = SensorRows();
    for (int row = 0; row < kSensorRows; ++row) {
        const SensorRowDef& def = rows[row];
        c.choiceIndex[row] = -1;
        if (def.itemCount > 0) {
            // A Depth code of 31 gives index 1, DBT. A code outside the row's list becomes -1, and
            // CommitPorts() then leaves the stored code alone.
            const int index = int(rec.sensor_table.sensor_id[row]) - def.codeOffset;
            c.choiceIndex[row] = index >= 0 && index < def.itemCount ? index : -1;
        }
        c.descriptions[row] = FieldText(rec.sensor_table.sensor_txt[row], core::kSensorTextSize);
    }
    for (int n = 0; n < core::kSerialPorts; ++n) c.outputMask[n] = rec.port_xmit[n] & 0xF;
    c.conningServer = rec.conning_ip != 0;
    return c;
}

void CommitPorts(core::SetupRec& rec, const PortControls& controls)
{
    const auto& rows = SensorRows();
    const int alarm = AlarmCom(rec);
    const int monitor = MonitorPort(rec);
    const int keyboard = KeyboardPort(rec);
    const int track = TrackPort(rec);

    for (int row = 0; row < kSensorRows; ++row) {
        const SensorRowDef& def = rows[row];
        if (def.itemCount > 0 && controls.choiceIndex[row] >= 0 && controls.choiceIndex[row] < def.itemCount)
            rec.sensor_table.sensor_id[row] = static_cast<std::uint8_t>(controls.choiceIndex[row] + def.codeOffset);
    }
    for (int n = 1; n <= core::kSerialPorts; ++n) {
        std::int32_t mask = controls.outputMask[n - 1] & 0xF;
        if (n == alarm || n == track || n == monitor) mask = 0;
        rec.port_xmit[n - 1] = mask;
    }
    for (int row = 0; row < kSensorRows; ++row)
        SetFieldText(rec.sensor_table.sensor_txt[row], core::kSensorTextSize, controls.descriptions[row]);
    rec.conning_ip = controls.conningServer ? 1 : 0;

    // A sensor on the alarm port would acknowledge every alarm of the main
    // program with each sentence: such a row loses its port.
    for (int row = 0; row < kSensorRows; ++row)
        if (alarm != 0 && SlotPort(rec, row) == alarm) SlotPort(rec, row) = 0;

    // The flags are rebuilt from zero, so a port that nothing uses any more goes inactive. The
    // index is the port code minus 1: COM ports at 0 to 11, network inputs at 12 to 15.
    std::memset(rec.port_active, 0, sizeof rec.port_active);
    for (int row = 0; row < kSensorRows; ++row) {
        const int code = SlotPort(rec, row);
        if (code > 0 && code <= kMaxPortCode) rec.port_active[code - 1] = 1;
    }
    if (alarm != 0) {
        rec.port_active[alarm - 1] = 1;
        rec.port_xmit[alarm - 1] = 0;
    }
    for (int n = 0; n < core::kSerialPorts; ++n)
        if (rec.port_xmit[n] & 0xF) rec.port_active[n] = 1;
    // Port 0 switches a network input off even if a row uses it, as after a duplicate in
    // StoreNetworkInput().
    for (int k = 0; k < core::kNetworkInputs; ++k)
        if (rec.tcp_port[k] == 0) rec.port_active[core::kSerialPorts + k] = 0;
    // The special ports become active without any row on them. If they share a COM, the later
    // block decides the speed: track over monitor, keyboard over both.
    if (monitor > 0 && monitor <= core::kSerialPorts) {
        rec.port_baud[monitor - 1] = core::kBaud9600;
        rec.port_active[monitor - 1] = 1;
        rec.port_xmit[monitor - 1] = 0;
    }
    if (track > 0 && track <= core::kSerialPorts) {
        rec.port_baud[track - 1] = core::kBaud4800;
        rec.port_active[track - 1] = 1;
    }
    if (keyboard >= 1 && keyboard <= core::kSerialPorts) {
        rec.port_baud[keyboard - 1] = core::kBaud19200;
        rec.port_active[keyboard - 1] = 1;
        rec.port_xmit[keyboard - 1] = 0;
    }
}

std::string FieldText(const char* field, std::size_t size)
{
    // Stops one short of size, so a field without a terminator is not read past its end, and size
    // 0 gives an empty text.
    std::size_t n = 0;
    while (n + 1 < size && field[n] != '\0') ++n;
    return std::string(field, n);
}

void SetFieldText(char* field, std::size_t size, const std::string& text)
{
    if (size == 0) return;
    const std::size_t n = std::min(text.size(), size - 1);
    // Clearing the whole field removes the rest of a longer old text and leaves the terminating
    // zero, since n is at most size - 1.
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), n);
}

}  // namespace setup
