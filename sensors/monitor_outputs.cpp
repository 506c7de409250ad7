#include "sensors/monitor_outputs.h"

#include <cstdio>
#include <mutex>

#include "core/setup_rec.h"
#include "sensors/com_ports.h"
#include "sensors/sensor_settings.h"

namespace sensors {

namespace {

void appendHex(std::string &out, unsigned value)
{
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", value & 0xFFu);
    out += hex;
}

}  // namespace

std::string MonitorFrame(int type, const core::SetupRec &s)
{
    const char *group = nullptr;
    unsigned command = 0;
    unsigned value = 0;
    std::string data;
    switch (type) {
    case MonitorBuzzerOn: group = "BZZ"; command = 0x02; value = 0xFF; break;
    case MonitorBuzzerOff: group = "BZZ"; command = 0x02; value = 0x00; break;
    case MonitorBacklightDay: group = "BRT"; command = 0x10; value = s.BackDay; break;
    case MonitorBacklightDusk: group = "BRT"; command = 0x10; value = s.BackDusk; break;
    case MonitorBacklightNight: group = "BRT"; command = 0x10; value = s.BackNight; break;
    case MonitorBrightness: group = "MCC"; command = 0x23; value = 0x81; appendHex(data, s.Brightness); break;
    case MonitorContrast:
        group = "MCC"; command = 0x22; value = 0x82;
        data = "A";
        appendHex(data, s.Contrast);
        break;
    case MonitorColourTemp: group = "MCC"; command = 0x24; value = 0xB3; data = char('0' + s.Coltemp); break;
    case MonitorRedLevel: group = "MCC"; command = 0x23; value = 0xB4; appendHex(data, s.RedLevel); break;
    case MonitorGreenLevel: group = "MCC"; command = 0x23; value = 0xB5; appendHex(data, s.GreenLevel); break;
    case MonitorBlueLevel: group = "MCC"; command = 0x23; value = 0xB6; appendHex(data, s.BlueLevel); break;
    case MonitorPictureControl: group = "MCC"; command = 0x25; value = 0xD7; break;
    case MonitorKeepAlive: {
        std::string frame = "\x07\xFF" "MAN";
        frame += '\0';
        frame += char(0x1D);
        return frame;
    }
    default: return {};
    }
    std::string frame = "\x07\xFF";
    frame += group;
    frame += char(data.size() + 1);  // data bytes and the check byte
    frame += char(command);
    frame += char(value);
    frame += data;
    unsigned sum = value;
    for (unsigned char c : data) sum += c;
    frame += char(255u - (sum % 256u));
    return frame;
}

std::string AutopilotSentence(int kind, char mode, float value)
{
    char text[80];
    switch (kind) {
    case PilotModeRequest: std::snprintf(text, sizeof text, "$PANZCRQ,%c,,,", mode); break;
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
    const std::string frame = MonitorFrame(type, settings_);
    if (frame.empty()) return;
    ports_.WriteToPort(index, frame.data(), int(frame.size()));
}

void EquipmentOutputs::SetPortBreak(std::uint8_t port, bool on)
{
    if (port == 255) return;
    platform::ISerialPort *handle = ports_.ComPortHandle(port);
    if (!handle) return;
    std::unique_lock<std::recursive_mutex> guard;
    if (auto *lock = ports_.ComPortLock(port)) guard = std::unique_lock(*lock);
    handle->setBreak(on);
}

void EquipmentOutputs::SetAlarmPortDtr(bool on)
{
    const std::uint8_t port = settings_.port_alarm;
    if (port == 255) return;
    platform::ISerialPort *handle = ports_.ComPortHandle(port);
    if (!handle) return;
    std::unique_lock<std::recursive_mutex> guard;
    if (auto *lock = ports_.ComPortLock(port)) guard = std::unique_lock(*lock);
    handle->setDtr(on);
}

}  // namespace sensors
