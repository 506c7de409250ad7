// Senders for the equipment beside the chart display: steering sentences to
// the autopilot port, control frames to the bridge monitor, and the two
// alarm relays on the break and DTR lines of the alarm port.  Every write
// goes through the port table under the port's lock.
#pragma once

#include <cstdint>
#include <string>

namespace core {
struct SetupRec;
}

namespace sensors {

class ComPortTable;

// Monitor frame types of `SendMonitorCommand`.
enum MonitorFrameType : int {
    MonitorBuzzerOn = 0,
    MonitorBuzzerOff = 1,
    MonitorBacklightDay = 2,
    MonitorBacklightDusk = 3,
    MonitorBacklightNight = 4,
    MonitorBrightness = 12,
    MonitorContrast = 13,
    MonitorColourTemp = 14,
    MonitorRedLevel = 15,
    MonitorGreenLevel = 16,
    MonitorBlueLevel = 17,
    MonitorPictureControl = 18,
    MonitorKeepAlive = 19,
};

// Autopilot sentence kinds of `SendAutopilotSentence`.
enum AutopilotKind : int {
    PilotModeRequest = 1,  // "$PANZCRQ"
    PilotSetCourse = 2,    // "$IIHSC"
    PilotRateSetting = 3,  // "$IIHTR"
    PilotTurnRate = 4,     // "$PANZPSR"
    PilotCrossTrack = 5,   // "$ECHTD"
};

// The bytes of one monitor control frame with the monitor values of the
// settings; empty for a type outside the table.
std::string MonitorFrame(int type, const core::SetupRec& settings);

// One autopilot sentence with its checksum suffix; empty for another kind.
std::string AutopilotSentence(int kind, char mode, float value);

class EquipmentOutputs {
public:
    EquipmentOutputs(ComPortTable& ports, core::SetupRec& settings) : ports_(ports), settings_(settings) {}

    // Port index of the autopilot (sensor slot 28) and monitor (slot 29)
    // ports when set (1..12) and opened; -1 otherwise.
    int AutopilotPortIndex() const;
    int MonitorPortIndex() const;

    void SendAutopilotSentence(int kind, char mode, float value);
    void SendMonitorCommand(int type);
    // Break line of a port index; nothing for 255 or a port without handle.
    void SetPortBreak(std::uint8_t port, bool on);
    // DTR of the alarm port; nothing while no alarm port is set or open.
    void SetAlarmPortDtr(bool on);

private:
    int openSlotPort(int slot) const;

    ComPortTable& ports_;
    core::SetupRec& settings_;
};

// Fills the hooks of the alarm reaction's output binding (the alarm port's
// relays, the monitor buzzer and, while the mailbox library is loaded, the
// keyboard's texts) with these senders.  Both objects must outlive the binding.
template <class AlarmOutputBinding, class Mailbox>
void BindAlarmOutputs(AlarmOutputBinding& binding, EquipmentOutputs& equipment, const Mailbox* mailbox)
{
    binding.setPortBreak = [&equipment](std::uint8_t port, bool on) { equipment.SetPortBreak(port, on); };
    binding.setAlarmPortDtr = [&equipment](bool on) { equipment.SetAlarmPortDtr(on); };
    binding.sendMonitorCommand = [&equipment](int type) { equipment.SendMonitorCommand(type); };
    // The program binds its mailbox at start-up, after this binding is made:
    // whether the mailbox library is loaded is asked at each text.
    if (mailbox)
        binding.kbdPutString = [mailbox](const std::string& text) {
            if (mailbox->loaded()) mailbox->PutString(text);
        };
    else
        binding.kbdPutString = nullptr;
}

}  // namespace sensors
