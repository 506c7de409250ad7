/*
 * Opens the serial ports, reads them on a timer tick and hands their bytes to the decoder, whose
 * sink is the panel. Tick() drives it all: it opens the ports while opened_ is false, polls the
 * open ones, drains the network text, then runs the countdowns. CloseComPorts() clears opened_, so
 * the next tick reopens with the settings then in the record. The record and the panel are held by
 * reference and must outlive the monitor.
 */
#include "setup/port_monitor.h"

#include "setup/port_settings.h"

#include <algorithm>

namespace setup {

PortMonitor::PortMonitor(const core::SetupRec& rec, platform::PortMap portMap, ReceivedPanel& panel,
                         PortFactory factory)
    : rec_(rec), portMap_(std::move(portMap)), panel_(panel), factory_(std::move(factory)), decoder_(rec)
{
    if (!factory_) factory_ = [](int) { return std::make_unique<platform::SerialPort>(); };
    lamps_.fill(Lamp::Grey);
    decoder_.setSink(&panel_);
}

PortMonitor::~PortMonitor() { CloseComPorts(); }

void PortMonitor::CloseComPorts()
{
    for (auto& port : ports_) {
        if (!port) continue;
        port->purge(platform::Purge::Both);
        port->close();
        port.reset();
    }
    opened_ = false;
}

bool PortMonitor::OpenComPort(int index)
{
    // Emptying the slot first means that a failure below leaves it null, which the polling takes
    // as closed.
    ports_[std::size_t(index)].reset();
    auto port = factory_(index + 1);
    if (!port) return false;
    platform::LineSettings line;
    switch (rec_.port_baud[index]) {
    case core::kBaud9600: line.baud = 9600; break;
    case core::kBaud38400: line.baud = 38400; break;
    default: line.baud = 4800; break;
    }
    if (!port->open(portMap_.devicePath(index + 1), line)) return false;
    // The alarm relays stay off while the setup program runs.
    if (index == AlarmCom(rec_) - 1) port->setDtr(false);
    ports_[std::size_t(index)] = std::move(port);
    return true;
}

bool PortMonitor::PollComPort(int index)
{
    platform::ISerialPort* port = ports_[std::size_t(index)].get();
    if (!port) return false;
    commErrors_ = port->takeLineErrors().flags();
    const int waiting = port->bytesWaiting();
    // Without an alarm port AlarmCom() is 0 and no index equals -1. Bytes on the alarm port count
    // as activity and are thrown away undecoded.
    if (index == AlarmCom(rec_) - 1) {
        if (commErrors_ == 0 && waiting <= 0) return false;
        decoder_.counters()[MonitorDecoder::kAlarmCounter] = MonitorDecoder::kLit;
        port->purge(platform::Purge::Rx);
        return true;
    }
    char* buffer = decoder_.receiveBuffer(index);
    const int n = port->read(buffer, MonitorDecoder::kMaxRead);
    if (n < 0) {
        // The device went away: the port stays grey until the next reopening.
        port->close();
        // Tick() tries this port again only after CloseComPorts() has cleared opened_.
        ports_[std::size_t(index)].reset();
        lamps_[std::size_t(index)] = Lamp::Grey;
        return false;
    }
    if (n == 0) return false;
    // An open log takes the raw bytes of the selected source in place of decoding; other ports are
    // still read, and false keeps the lamp from turning green.
    if (panel_.log().isOpen()) {
        if (index == decoder_.selectedSource()) panel_.log().WriteRaw(std::string_view(buffer, std::size_t(n)));
        return false;
    }
    return decoder_.ProcessComData(index, n, commErrors_);
}

// Feeds one chunk per call and returns true while text is left: 2 * kMaxRead + 5 characters take
// three calls, the last with 5.
bool PortMonitor::FlushMonitorText()
{
    const int source = decoder_.selectedSource();
    if (source < MonitorDecoder::kFirstNetworkSource || networkText_.empty()) return false;
    if (panel_.log().isOpen()) {
        panel_.log().WriteRaw(networkText_);
        return false;
    }
    if (networkFed_ >= networkText_.size()) return false;
    const std::size_t n = std::min<std::size_t>(networkText_.size() - networkFed_, MonitorDecoder::kMaxRead);
    decoder_.Process(source, std::string_view(networkText_).substr(networkFed_, n));
    networkFed_ += n;
    return networkFed_ < networkText_.size();
}

bool PortMonitor::SendMonitorCommand(const char* command, int length)
{
    const int monitor = MonitorPort(rec_);
    if (monitor < 1 || monitor > core::kSerialPorts) return false;
    platform::ISerialPort* port = ports_[std::size_t(monitor - 1)].get();
    if (!port) return false;
    port->write(command, length, std::chrono::milliseconds(20));
    return true;
}

PortMonitor::TickResult PortMonitor::Tick()
{
    TickResult result;
    if (!opened_) {
        // Set before the attempts, so a port that fails to open is not retried on each tick.
        opened_ = true;
        result.opened = true;
        const int keyboard = KeyboardPort(rec_);
        for (int i = 0; i < core::kSerialPorts; ++i) {
            active_[std::size_t(i)] = false;
            const bool open = i != keyboard - 1 && OpenComPort(i);
            lamps_[std::size_t(i)] = open ? Lamp::Face : Lamp::Grey;
        }
        result.firstOpening = !everOpened_;
        everOpened_ = true;
    }
    for (int i = 0; i < core::kSerialPorts; ++i) {
        if (!active_[std::size_t(i)]) continue;
        active_[std::size_t(i)] = false;
        if (ports_[std::size_t(i)]) lamps_[std::size_t(i)] = Lamp::Face;
    }
    for (int i = 0; i < core::kSerialPorts; ++i) {
        if (!ports_[std::size_t(i)]) continue;
        if (PollComPort(i)) {
            active_[std::size_t(i)] = true;
            lamps_[std::size_t(i)] = Lamp::Green;
        }
    }
    while (FlushMonitorText()) {}
    // Cleared even if nothing was fed, so text that came while a serial source was selected does
    // not pile up.
    networkText_.clear();
    networkFed_ = 0;
    for (int& counter : decoder_.counters())
        if (counter >= 0) --counter;
    // Counting from 10, the tenth tick sends the first frame. Its length must come from sizeof, as
    // a string length would stop at the zero byte inside.
    if (--heartbeatCountdown_ < 1) {
        heartbeatCountdown_ = kHeartbeatTicks;
        SendMonitorCommand(kHeartbeat, sizeof kHeartbeat);
    }
    // A countdown of 3 asks for the redraw on the third tick; 0 means none is pending.
    if (refreshCountdown_ > 0 && --refreshCountdown_ == 0) result.refreshPage = true;
    return result;
}

}  // namespace setup
