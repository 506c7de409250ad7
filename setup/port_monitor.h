// The serial port monitor of the setup program: opens COM1..COM12 except the
// bridge keyboard's port, polls them every 100 ms tick, has their sentences
// decoded so that the sensor rows light up, watches the alarm port, feeds
// the network test's text to the decoder and sends the monitor its
// heartbeat frame once a second. Plain class: the window runs Tick() from
// its timer and shows the lamps and counters.
#pragma once

#include "core/setup_rec.h"
#include "platform/port_map.h"
#include "platform/serial_port.h"
#include "setup/monitor_decoder.h"
#include "setup/received_panel.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

namespace setup {

class PortMonitor {
public:
    // Makes the port object for COM n (tests hand in fakes).
    using PortFactory = std::function<std::unique_ptr<platform::ISerialPort>(int com)>;

    enum class Lamp { Grey, Face, Green };

    static constexpr char kHeartbeat[7] = {'\x07', '\xFF', 'M', 'A', 'N', '\x00', '\x1D'};
    static constexpr int kHeartbeatTicks = 10;

    PortMonitor(const core::SetupRec& rec, platform::PortMap portMap, ReceivedPanel& panel, PortFactory factory = {});
    ~PortMonitor();

    struct TickResult {
        bool firstOpening = false;  // the ports were opened for the first time this run
        bool opened = false;        // the ports were (re)opened on this tick
        bool refreshPage = false;   // the refresh countdown ran out: redraw the sensor page
    };
    TickResult Tick();

    // Purges and closes the 12 ports; the next tick opens them again.
    void CloseComPorts();
    bool OpenComPort(int index);
    bool PollComPort(int index);
    bool FlushMonitorText();
    // The heartbeat frame to the monitor port when it is configured and open.
    bool SendMonitorCommand(const char* command, int length);

    MonitorDecoder& decoder() { return decoder_; }
    const MonitorDecoder& decoder() const { return decoder_; }
    Lamp lamp(int index) const { return lamps_[std::size_t(index)]; }
    bool portOpen(int index) const { return ports_[std::size_t(index)] != nullptr; }
    bool portsOpened() const { return opened_; }
    platform::ISerialPort* port(int index) { return ports_[std::size_t(index)].get(); }

    // Text received by the network test, fed to the decoder on the next tick.
    void AppendNetworkText(std::string_view text) { networkText_.append(text); }
    void setRefreshCountdown(int ticks) { refreshCountdown_ = ticks; }

private:
    const core::SetupRec& rec_;
    platform::PortMap portMap_;
    ReceivedPanel& panel_;
    PortFactory factory_;
    MonitorDecoder decoder_;
    std::array<std::unique_ptr<platform::ISerialPort>, core::kSerialPorts> ports_;
    std::array<Lamp, core::kSerialPorts> lamps_{};
    std::array<bool, core::kSerialPorts> active_{};
    bool opened_ = false;
    bool everOpened_ = false;
    unsigned commErrors_ = 0;
    std::string networkText_;
    std::size_t networkFed_ = 0;
    int heartbeatCountdown_ = kHeartbeatTicks;
    int refreshCountdown_ = 0;
};

}  // namespace setup
