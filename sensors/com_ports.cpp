/*
 * Opens the serial ports chosen in the settings, serialises writes to them and runs an output pass
 * on a background thread. OpenComPort gives each open port a handle and a recursive lock at the
 * same index; WriteToPort looks up both and writes under the lock. StartComOut starts the thread,
 * and SignalComOut wakes it for a pass. The thread has to be stopped before the ports are closed,
 * because closing destroys the locks as well.
 */
#include "sensors/com_ports.h"

#include <cstdio>
#include <cstring>
#include <thread>

#include "core/setup_rec.h"

namespace sensors {

namespace {

std::unique_ptr<platform::ISerialPort> makeTermiosPort(int) { return std::make_unique<platform::SerialPort>(); }

std::string defaultDevice(int comNumber) { return platform::PortMap::defaultDevice(comNumber); }

// Leaves out the leading '$' or '!', which an NMEA checksum does not cover.
std::uint8_t xorAfterFirst(const char* text, std::size_t length)
{
    std::uint8_t sum = 0;
    for (std::size_t i = 1; i < length; ++i) sum ^= std::uint8_t(text[i]);
    return sum;
}

constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

// Null marks an invalid code, which OpenComPort uses to fall back to code 1. The codes do not
// follow the speeds: 3 is faster than 4.
const char* BaudText(int code)
{
    switch (code) {
    case 1: return "4800";
    case 2: return "9600";
    case 3: return "38400";
    case 4: return "19200";
    default: return nullptr;
    }
}

// The buffer needs six bytes beyond the text: five for the suffix and one for the end mark. "$A"
// becomes "$A*41" with CR LF, and the returned length is 7.
int AppendNmeaChecksum(char* text)
{
    const std::size_t n = std::strlen(text);
    const std::uint8_t sum = n > 0 ? xorAfterFirst(text, n) : 0;
    text[n] = '*';
    text[n + 1] = kHex[sum >> 4];
    text[n + 2] = kHex[sum & 15];
    text[n + 3] = '\r';
    text[n + 4] = '\n';
    text[n + 5] = '\0';
    return int(n + 5);
}

void AppendNmeaChecksum(std::string& text)
{
    const std::uint8_t sum = text.empty() ? 0 : xorAfterFirst(text.data(), text.size());
    const char suffix[] = {'*', kHex[sum >> 4], kHex[sum & 15], '\r', '\n'};
    text.append(suffix, sizeof suffix);
}

ComPortTable::ComPortTable(core::SetupRec& settings)
    : settings_(settings), factory_(makeTermiosPort), resolver_(defaultDevice)
{}

ComPortTable::~ComPortTable()
{
    // The thread goes first, since a running pass could still be using the ports and locks that
    // CloseComPorts destroys.
    StopComOut();
    CloseComPorts();
}

void ComPortTable::usePortMap(platform::PortMap map)
{
    // The map moves into the resolver, which then owns it. Only later OpenComPort calls use it;
    // ports already open keep their device.
    resolver_ = [map = std::move(map)](int comNumber) { return map.devicePath(comNumber); };
}

bool ComPortTable::OpenComPort(int index)
{
    if (index < 0 || index >= kPorts) return false;
    const int com = index + 1;
    int code = settings_.port_baud[index];
    if (!BaudText(code)) code = 1;
    char definition[40];
    // Index 2 with baud code 2 gives "COM3:9600,N,8,1".
    std::snprintf(definition, sizeof definition, "COM%d:%s,N,8,1", com, BaudText(code));
    const auto line = platform::parseLineDefinition(definition);
    if (!line) return false;

    auto port = factory_ ? factory_(com) : nullptr;
    if (!port || !port->open(resolver_ ? resolver_(com) : defaultDevice(com), line->settings)) {
        // A failed open also drops a port that was held at this index before.
        handles_[std::size_t(index)].reset();
        return false;
    }
    // An invalid code runs the port at 4800 and is stored as such.
    settings_.port_baud[index] = std::uint8_t(code);
    LineDefinitions[std::size_t(index)] = *line;
    if (index == settings_.port_alarm) port->setDtr(false);  // alarm relay starts released
    handles_[std::size_t(index)] = std::move(port);
    // A reopened port gets a new lock in place of the old one, so no other thread may hold or wait
    // for the old one at this moment.
    locks_[std::size_t(index)] = std::make_unique<std::recursive_mutex>();
    return true;
}

int ComPortTable::OpenStartupPorts(const std::function<void(int)>& onOpening, const std::function<void(int)>& onFailure)
{
    const int keyboardPort = settings_.sensor_table.sensor_port[27];  // 1..12 = COM n
    int opened = 0;
    for (int i = 0; i < kPorts; ++i) {
        PortOpenFlags[std::size_t(i)] = 0;
        // A port is wanted for input, or for output when one of the low four transmit bits is set;
        // higher bits alone do not open it.
        const bool wanted = settings_.port_active[i] != 0 || (settings_.port_xmit[i] & 0xf) != 0;
        // The keyboard's port number counts from 1, so 3 skips index 2. A skipped port keeps its
        // flag at 0 and triggers neither callback.
        if (!wanted || keyboardPort == i + 1) continue;
        if (onOpening) onOpening(i + 1);
        const bool ok = OpenComPort(i);
        PortOpenFlags[std::size_t(i)] = ok ? 1 : 0;
        if (ok)
            ++opened;
        else if (onFailure)
            onFailure(i + 1);
    }
    return opened;
}

void ComPortTable::CloseComPorts()
{
    AisPortIndex = -1;
    for (int i = 0; i < kPorts; ++i) {
        PortOpenFlags[std::size_t(i)] = 0;
        auto& h = handles_[std::size_t(i)];
        if (h) {
            // The guard ends with this block, before the lock itself is reset below; a mutex must
            // not be destroyed while it is held.
            std::unique_lock<std::recursive_mutex> guard;
            if (locks_[std::size_t(i)]) guard = std::unique_lock(*locks_[std::size_t(i)]);
            h->purge(platform::Purge::Both);
            h->close();
            h.reset();
        }
        locks_[std::size_t(i)].reset();
    }
    comOutLock_.reset();
}

platform::ISerialPort* ComPortTable::ComPortHandle(int index) const
{
    if (index < 0 || index >= kPorts) return nullptr;
    // The table keeps ownership: the pointer is good only until the port is reopened or closed.
    return handles_[std::size_t(index)].get();
}

std::recursive_mutex* ComPortTable::ComPortLock(int index) const
{
    if (index < 0 || index >= kPorts) return nullptr;
    return locks_[std::size_t(index)].get();
}

int ComPortTable::WriteToPort(int index, const char* data, int length, std::chrono::milliseconds maxWait)
{
    platform::ISerialPort* port = ComPortHandle(index);
    if (!port) return -1;
    std::recursive_mutex* lock = ComPortLock(index);
    // The lock is recursive, so a caller that already holds ComPortLock for several writes in a
    // row does not block itself here.
    if (lock) lock->lock();
    const int n = port->write(data, length, maxWait);
    if (lock) lock->unlock();
    return n;
}

bool ComPortTable::StartComOut(std::function<void()> pass)
{
    // Created even if the thread then fails to start, and kept over StopComOut; CloseComPorts
    // releases it.
    if (!comOutLock_) comOutLock_ = std::make_unique<std::recursive_mutex>();
    // With a thread already present, the new pass is discarded and the old one goes on.
    if (comOut_) return false;
    auto thread = std::make_unique<ComOutThread>(std::move(pass));
    if (!thread->Start()) return false;
    comOut_ = std::move(thread);
    return true;
}

void ComPortTable::SignalComOut()
{
    if (comOut_) comOut_->Signal();
}

void ComPortTable::StopComOut()
{
    // Harmless without a thread, so it may be called repeatedly.
    if (comOut_) comOut_->Stop();
    comOut_.reset();
}

ComOutThread::ComOutThread(std::function<void()> pass) : pass_(std::move(pass)) {}

// Execute works on this object, so the worker must have ended before the members go.
ComOutThread::~ComOutThread() { Stop(); }

bool ComOutThread::Start()
{
    platform::WorkerOptions options;
    options.name = "ComOutThread";
    options.priority = platform::WorkerPriority::Lowest;
    return worker_.start([this](platform::WorkerThread& self) { Execute(self); }, options);
}

void ComOutThread::Stop()
{
    if (worker_.isRunning()) worker_.stop();
}

void ComOutThread::Execute(platform::WorkerThread& self)
{
    while (!self.stopRequested()) {
        self.waitForWake();
        // A stop request may have come during the wait; without this second test one more pass
        // would run.
        if (self.stopRequested()) break;
        try {
            if (pass_) pass_();
        } catch (const std::exception& e) {
            // A failed pass is dropped; the next wake-up runs a new one.
            failedPasses.note("output pass", &e);
        }
        // Counts failed passes too.
        ++passes_;
        // Limits the thread to about 100 passes a second, however often it is signalled.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace sensors
