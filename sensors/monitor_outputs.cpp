/*
 * Builds control frames for the bridge monitor and checksummed sentences for the autopilot, and
 * switches the break and DTR lines of serial ports. The senders look up the equipment's port
 * first, then build, then write, and give up silently when the port is not open or the type is
 * unknown. The line switches take the port's lock themselves.
 */
#include "sensors/monitor_outputs.h"

#include <cstdio>
#include <mutex>

#include "core/setup_rec.h"
#include "sensors/com_ports.h"
#include "sensors/sensor_settings.h"

namespace sensors {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace

// A frame is two lead bytes, a three-letter group, a count, command, value, up to three data bytes
// and a check byte. `MonitorBuzzerOn` gives 07 FF, "BZZ", 01 02 FF 00.
std::string MonitorFrame(int type, const core::SetupRec& s)
{
    const char* group = nullptr;
    unsigned command = 0;
    unsigned value = 0;
    char data[3] = {};
    int dataLength = 0;
    // Appends two lower-case hex digits as text, the high one first; bits above the low eight are
    // lost.
    const auto hex = [&](unsigned v) {
        data[dataLength++] = kHexDigits[(v >> 4) & 15];
        data[dataLength++] = kHexDigits[v & 15];
    };
    switch (type) {
    case MonitorBuzzerOn:
        group = "BZZ";
        command = 0x02;
        value = 0xFF;
        break;
    case MonitorBuzzerOff:
        group = "BZZ";
        command = 0x02;
        value = 0x00;
        break;
    case MonitorBacklightDay:
        group = "BRT";
        command = 0x10;
        value = s.BackDay;
        break;
    case MonitorBacklightDusk:
        group = "BRT";
        command = 0x10;
        value = s.BackDusk;
        break;
    case MonitorBacklightNight:
        group = "BRT";
        command = 0x10;
        value = s.BackNight;
        break;
    case MonitorBrightness:
        group = "MCC";
        command = 0x23;
        value = 0x81;
        hex(s.Brightness);
        break;
    case MonitorContrast:
        group = "MCC";
        command = 0x22;
        value = 0x82;
        // Together with the two digits this fills `data` to its last byte.
        data[dataLength++] = 'A';
        hex(s.Contrast);
        break;
    case MonitorColourTemp:
        group = "MCC";
        command = 0x24;
        value = 0xB3;
        data[dataLength++] = char('0' + s.Coltemp);
        break;
    case MonitorRedLevel:
        group = "MCC";
        command = 0x23;
        value = 0xB4;
        hex(s.RedLevel);
        break;
    case MonitorGreenLevel:
        group = "MCC";
        command = 0x23;
        value = 0xB5;
        hex(s.GreenLevel);
        break;
    case MonitorBlueLevel:
        group = "MCC";
        command = 0x23;
        value = 0xB6;
        hex(s.BlueLevel);
        break;
    case MonitorPictureControl:
        group = "MCC";
        command = 0x25;
        value = 0xD7;
        break;
    case MonitorKeepAlive: {
        const char frame[] = {0x07, char(0xFF), 'M', 'A', 'N', 0x00, 0x1D};
        // The length is passed because the frame holds a zero byte, where a plain C string would
        // end.
        return std::string(frame, sizeof frame);
    }
    default: return {};
    }
    // Eight fixed bytes, three of data and the check byte fill this exactly; a fourth data byte
    // would need a larger buffer.
    char frame[12];
    int n = 0;
    frame[n++] = 0x07;
    frame[n++] = char(0xFF);
    for (int i = 0; i < 3; ++i) frame[n++] = group[i];
    frame[n++] = char(dataLength + 1);  // data bytes and the check byte
    frame[n++] = char(command);
    frame[n++] = char(value);
    // The check covers value and data, not the command. Contrast 0x50 sums 0x82, 'A', '5' and '0'
    // to 296, so the check byte is 255 - 40 = 215.
    unsigned sum = value;
    for (int i = 0; i < dataLength; ++i) {
        frame[n++] = data[i];
        sum += static_cast<unsigned char>(data[i]);
    }
    frame[n++] = char(255u - (sum % 256u));
    return std::string(frame, std::size_t(n));
}

std::string AutopilotSentence(int kind, char mode, float value)
{
    char text[80];
    switch (kind) {
    case PilotModeRequest: std::snprintf(text, sizeof text, "$PANZCRQ,%c,,,", mode); break;
    // Padded with zeros to five characters: 7.5 becomes 007.5.
    case PilotSetCourse: std::snprintf(text, sizeof text, "$IIHSC,%05.1f,T", double(value)); break;
    case PilotRateSetting: std::snprintf(text, sizeof text, "$IIHTR,%.1f", double(value)); break;
    case PilotTurnRate: std::snprintf(text, sizeof text, "$PANZPSR,0.0,V,%.1f,A", double(value)); break;
    case PilotCrossTrack: std::snprintf(text, sizeof text, "$ECHTD,,,,,,,,,,,%.2f", double(value)); break;
    default: return {};
    }
    std::string sentence = text;
    AppendNmeaChecksum(sentence);
    return sentence;
}

int EquipmentOutputs::openSlotPort(int slot) const
{
    const int p = settings_.sensor_table.sensor_port[slot];
    // The setting counts ports from 1 and the table from 0, so 3 gives index 2 and 0 gives no
    // port.
    if (p < 1 || p > ComPortTable::kPorts) return -1;
    const int index = p - 1;
    if (!ports_.PortOpenFlags[std::size_t(index)] || !ports_.ComPortHandle(index)) return -1;
    return index;
}

int EquipmentOutputs::AutopilotPortIndex() const { return openSlotPort(SlotAutopilot); }
int EquipmentOutputs::MonitorPortIndex() const { return openSlotPort(SlotMonitor); }

void EquipmentOutputs::SendAutopilotSentence(int kind, char mode, float value)
{
    const int index = AutopilotPortIndex();
    if (index < 0) return;
    const std::string sentence = AutopilotSentence(kind, mode, value);
    if (sentence.empty()) return;
    ports_.WriteToPort(index, sentence.data(), int(sentence.size()));
}

void EquipmentOutputs::SendMonitorCommand(int type)
{
    const int index = MonitorPortIndex();
    if (index < 0) return;
    // The settings are read at each send, so a new brightness or contrast goes out only with the
    // next command of that type.
    const std::string frame = MonitorFrame(type, settings_);
    if (frame.empty()) return;
    ports_.WriteToPort(index, frame.data(), int(frame.size()));
}

void EquipmentOutputs::SetPortBreak(std::uint8_t port, bool on)
{
    if (port == 255) return;
    platform::ISerialPort* handle = ports_.ComPortHandle(port);
    if (!handle) return;
    std::unique_lock<std::recursive_mutex> guard;
    // The mutex is recursive, so a caller that already holds it on this thread can come in here.
    if (auto* lock = ports_.ComPortLock(port)) guard = std::unique_lock(*lock);
    handle->setBreak(on);
}

void EquipmentOutputs::SetAlarmPortDtr(bool on)
{
    // This is an index counted from 0, unlike the port numbers of the sensor slots.
    const std::uint8_t port = settings_.port_alarm;
    if (port == 255) return;
    platform::ISerialPort* handle = ports_.ComPortHandle(port);
    if (!handle) return;
    std::unique_lock<std::recursive_mutex> guard;
    if (auto* lock = ports_.ComPortLock(port)) guard = std::unique_lock(*lock);
    handle->setDtr(on);
}

}  // namespace sensors
