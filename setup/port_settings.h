// The sensor and port settings of the "Nmea Data" page as plain functions on
// the settings record: port code texts, the 15 sensor rows, the special
// ports, the conflict colours, the network inputs and the commit that
// derives activation flags, forced speeds and cleared outputs at close.
#pragma once

#include "core/setup_rec.h"

#include <QString>

#include <array>
#include <cstdint>
#include <string>

namespace setup {

inline constexpr int kSensorRows = 15;
inline constexpr int kKeyboardSlot = 27;
inline constexpr int kTrackSlot = 28;
inline constexpr int kMonitorSlot = 29;
inline constexpr std::uint8_t kNoAlarmPort = 255;
inline constexpr int kMaxPortCode = 16;  // 13..16: network inputs 1..4
inline constexpr int kFirstNetworkCode = 13;

// Output sentence bits of "port_xmit_%d".
enum OutputBit : std::int32_t { kOutApb = 1, kOutRmb = 2, kOutRmc = 4, kOutRte = 8 };

// One sensor row of the page: row n is sensor slot n - 1.
struct SensorRowDef {
    const char* radio;      // object name of the radio button
    const char* caption;    // "Position 1"
    const char* box;        // object name of the sentence box, null for a fixed label
    const char* label;      // the fixed sentence label, null with a box
    const char* items[5];   // sentence box items
    int itemCount;          // 0 with a fixed label
    int codeOffset;         // choice code = item index + offset; -1 with a fixed label
    const char* textField;  // description field "edTxt1".."edTxt15"
};

const std::array<SensorRowDef, kSensorRows>& SensorRows();

// The port field text of a port code: "- -", " COM 3", "COM 12", " IP 2".
QString PortCodeText(int code);

// --- the special ports ------------------------------------------------------

int MonitorPort(const core::SetupRec& rec);   // COM number, 0 none
int KeyboardPort(const core::SetupRec& rec);  // 0..25
int TrackPort(const core::SetupRec& rec);     // COM number, 0 none
// The alarm COM number 1..12, 0 when there is no alarm port (255 or any
// value that names no COM port).
int AlarmCom(const core::SetupRec& rec);

// --- editing ------------------------------------------------------------------

// Sets the port code of sensor row `row` (0..14) from a step of the port
// selector, clamped to 0..16. A sensor is never put on the alarm COM: the
// main program takes any byte there as an alarm acknowledgement, so the
// step goes past that port in its direction. Returns the code stored.
int SetRowPort(core::SetupRec& rec, int row, int requested);

// Sets the alarm port from its spin box value (COM number, 0 none). A COM
// that a sensor row uses is refused: the step goes on past it in its
// direction (from `previous`), and stays at `previous` when no free port is
// left that way. Returns the spin box value now in effect.
int SetAlarmPort(core::SetupRec& rec, int requested, int previous);

void SetMonitorPort(core::SetupRec& rec, int com);   // 0..12
void SetKeyboardPort(core::SetupRec& rec, int com);  // 0..25
void SetTrackPort(core::SetupRec& rec, int com);     // 0..12

// True for a dotted IPv4 address of four decimal octets 0..255.
bool IsIpv4Address(const std::string& text);

enum class NetworkStore {
    Stored,         // the address and port went into the network input
    NotNetworkRow,  // the selected row's port is no network input: nothing stored
    BadAddress,     // the address is no IPv4 address: nothing stored
};

struct NetworkStoreResult {
    NetworkStore outcome = NetworkStore::NotNetworkRow;
    int port = 0;            // the port number as it now stands (0 after a duplicate)
    bool duplicate = false;  // another input had this address and port
    std::string address;     // the address with commas turned into dots, at most 15 characters
};

// Stores the address and port typed for the selected row's network input.
// The same address and port already used by another input set the port to
// 0; commas in the address become dots.
NetworkStoreResult StoreNetworkInput(core::SetupRec& rec, int selectedRow, const std::string& addressText,
                                     const std::string& portText);

// --- conflicts ------------------------------------------------------------------

struct PortColours {
    std::array<bool, kSensorRows> rowRed{};
    bool monitorRed = false;
    bool alarmRed = false;
    bool keyboardRed = false;
    bool trackRed = false;
    std::array<bool, core::kSerialPorts> outputsEnabled{};  // COM1..COM12
};

// Rows on a special port, special ports on each other, and the COM columns
// whose outputs cannot be used.
PortColours ComputePortColours(const core::SetupRec& rec);

// --- the commit -------------------------------------------------------------

// What the page's controls hold at close (rows without a sentence box have
// choice index -1).
struct PortControls {
    std::array<int, kSensorRows> choiceIndex{};
    std::array<std::int32_t, core::kSerialPorts> outputMask{};
    std::array<std::string, kSensorRows> descriptions;
    bool conningServer = false;
};

PortControls PortControlsFromRecord(const core::SetupRec& rec);

// Stores the controls and derives activation flags, forced speeds and
// cleared output masks of the special ports. A sensor row left on the alarm
// COM (from an older record) loses its port.
void CommitPorts(core::SetupRec& rec, const PortControls& controls);

// Text helpers for the fixed-size text fields of the record.
std::string FieldText(const char* field, std::size_t size);
void SetFieldText(char* field, std::size_t size, const std::string& text);

}  // namespace setup
