/*
 * Turns a line definition text into settings, turns settings into a termios record, and runs a
 * Linux serial device with it; a second port class keeps everything in memory for tests. Parser
 * and device code share one baud table, so a rate the parser accepts is one buildTermios can set.
 * SerialPort::open checks the settings, claims the device, applies the raw mode and notes the
 * driver's error counters; the other calls then work on that descriptor until close. Calls on a
 * closed port do no input or output and return -1, 0, false or empty counts. takeLineErrors
 * depends on the counter base that open stored and moves it forward.
 */
#include "platform/serial_port.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

// ---------------------------------------------------------------------------
// Line definitions

namespace {

struct BaudEntry {
    int baud;
    speed_t speed;
};

// The termios constants need not equal the rate in numbers, so the pairing is spelled out. A rate
// added here is accepted by both the parser and buildTermios.
constexpr BaudEntry kBaudRates[] = {
    {110, B110},   {300, B300},     {600, B600},     {1200, B1200},   {2400, B2400},     {4800, B4800},
    {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
};

// The two-digit short forms of the mode command ("96" for 9600).
constexpr std::pair<int, int> kShortBaud[] = {
    {11, 110}, {30, 300}, {60, 600}, {12, 1200}, {24, 2400}, {48, 4800}, {96, 9600}, {19, 19200},
};

// Exact matches only: 9600 gives B9600, 9601 gives nothing; no nearest rate is chosen.
std::optional<speed_t> speedFor(int baud)
{
    for (const auto& e : kBaudRates)
        if (e.baud == baud) return e.speed;
    return std::nullopt;
}

// The result is a view into the caller's text, so it lives no longer than that text. The casts
// matter because isspace is undefined for negative char values.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// A decimal number of at most `maxDigits` digits, nothing else.
std::optional<int> parseNumber(std::string_view s, std::size_t maxDigits)
{
    // The digit limit also guards the sum below against overflow: callers pass at most 6, so the
    // largest value is 999999.
    if (s.empty() || s.size() > maxDigits) return std::nullopt;
    int value = 0;
    for (char c : s) {
        // Signs, blanks and dots are refused here, so "+3" and " 3" are not numbers. Leading zeros
        // pass: "03" gives 3.
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool iequals(std::string_view a, std::string_view b)
{
    // Sizes are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Lets the parser store the reason and return the empty result in one statement; a null error
// pointer drops the reason.
std::optional<LineDefinition> fail(std::string* error, std::string why)
{
    if (error) *error = std::move(why);
    return std::nullopt;
}

}  // namespace

bool isStandardBaudRate(int baud) { return speedFor(baud).has_value(); }

std::optional<LineDefinition> parseLineDefinition(std::string_view text, std::string* error)
{
    // Filled field by field; any failure returns an empty result, so a half-filled definition
    // never reaches the caller.
    LineDefinition def;
    std::string_view rest = trim(text);

    if (const auto colon = rest.find(':'); colon != std::string_view::npos) {
        const std::string_view head = trim(rest.substr(0, colon));
        // At least four characters means "COM" plus one digit. For "COM3:4800,N,8,1" the head is
        // "COM3" and the rest "4800,N,8,1".
        if (head.size() < 4 || !iequals(head.substr(0, 3), "COM"))
            return fail(error, "line definition must start with COMn:");
        const auto port = parseNumber(head.substr(3), 3);
        // Refusing 0 keeps that value free to mean "no COMn: head".
        if (!port || *port < 1 || *port > 256) return fail(error, "bad COM port number");
        def.port = *port;
        rest = rest.substr(colon + 1);
    }

    std::vector<std::string_view> fields;
    while (true) {
        const auto comma = rest.find(',');
        // Without a further comma the count is npos and substr takes all that remains, so the last
        // field is stored before the loop ends. Empty fields are kept: "4800,N,8," gives four
        // fields and fails later on the stop bits.
        fields.push_back(trim(rest.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
    }
    if (fields.size() != 4) return fail(error, "expected baud,parity,data bits,stop bits");

    auto baud = parseNumber(fields[0], 6);
    if (baud) {
        // Short forms are all below 100 and full rates all at least 110, so a replaced value
        // cannot match a later entry: 96 becomes 9600 and stays so.
        for (const auto& [shortForm, full] : kShortBaud)
            if (*baud == shortForm) baud = full;
    }
    if (!baud || !isStandardBaudRate(*baud)) return fail(error, "unsupported baud rate");
    def.settings.baud = *baud;

    if (fields[1].size() != 1) return fail(error, "bad parity");
    switch (std::toupper(static_cast<unsigned char>(fields[1][0]))) {
    case 'N': def.settings.parity = Parity::None; break;
    case 'O': def.settings.parity = Parity::Odd; break;
    case 'E': def.settings.parity = Parity::Even; break;
    case 'M': def.settings.parity = Parity::Mark; break;
    case 'S': def.settings.parity = Parity::Space; break;
    default: return fail(error, "bad parity");
    }

    const auto data = parseNumber(fields[2], 1);
    if (!data || *data < 5 || *data > 8) return fail(error, "data bits must be 5 to 8");
    def.settings.dataBits = *data;

    if (fields[3] == "1")
        def.settings.stopBits = StopBits::One;
    else if (fields[3] == "1.5")
        def.settings.stopBits = StopBits::OnePointFive;
    else if (fields[3] == "2")
        def.settings.stopBits = StopBits::Two;
    else
        return fail(error, "stop bits must be 1, 1.5 or 2");

    // Clears a message left by an earlier call, so the text is empty after success.
    if (error) error->clear();
    return def;
}

unsigned LineErrors::flags() const
{
    // Each bit tells only that its count is above zero: 2 overruns and 1 framing error give 0x02 |
    // 0x08 = 0x0A.
    return (rxOverflow > 0 ? 0x01u : 0u) | (overrun > 0 ? 0x02u : 0u) | (parity > 0 ? 0x04u : 0u) |
        (framing > 0 ? 0x08u : 0u) | (breaks > 0 ? 0x10u : 0u);
}

// ---------------------------------------------------------------------------
// SerialPort

bool buildTermios(const LineSettings& line, termios& out, std::string* error)
{
    const auto speed = speedFor(line.baud);
    if (!speed) {
        if (error) *error = "unsupported baud rate";
        return false;
    }
    if (line.dataBits < 5 || line.dataBits > 8) {
        if (error) *error = "data bits must be 5 to 8";
        return false;
    }
    // Work goes on in a copy, so a failure at any step leaves the caller's record as it was.
    termios tio = out;
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    // Cleared before the switches below, which only add bits; sizes or parity left from the
    // device's former settings would otherwise mix with the new ones.
    tio.c_cflag &= ~(CRTSCTS | CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    switch (line.dataBits) {
    case 5: tio.c_cflag |= CS5; break;
    case 6: tio.c_cflag |= CS6; break;
    case 7: tio.c_cflag |= CS7; break;
    default: tio.c_cflag |= CS8; break;
    }
    switch (line.parity) {
    case Parity::None: break;
    case Parity::Odd: tio.c_cflag |= PARENB | PARODD; break;
    case Parity::Even: tio.c_cflag |= PARENB; break;
    // CMSPAR makes the parity bit constant, and PARODD then selects mark (1) instead of space (0).
    case Parity::Mark: tio.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case Parity::Space: tio.c_cflag |= PARENB | CMSPAR; break;
    }
    if (line.parity != Parity::None) tio.c_iflag |= INPCK;
    // termios has no 1.5 stop bits; the UART gives 1.5 for 5 data bits when
    // two are asked for, as on the other system.
    if (line.stopBits != StopBits::One) tio.c_cflag |= CSTOPB;
    // With both at zero a read returns at once with whatever is queued, possibly 0 bytes;
    // SerialPort::read handles that case.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, *speed) != 0 || ::cfsetospeed(&tio, *speed) != 0) {
        if (error) *error = "cannot set baud rate";
        return false;
    }
    out = tio;
    return true;
}

SerialPort::~SerialPort() { close(); }

bool SerialPort::open(const std::string& device, const LineSettings& line)
{
    close();
    lastError_.clear();
    const auto fail = [this](const std::string& what) {
        // The errno text is taken before close(), whose system calls may change errno. close()
        // leaves lastError_ alone, so the reason survives.
        lastError_ = what + ": " + std::strerror(errno);
        close();
        return false;
    };

    std::string why;
    // A trial run on an empty record: unsupported settings are refused before the device is opened
    // or locked.
    termios probe{};
    if (!buildTermios(line, probe, &why)) {
        lastError_ = why;
        return false;
    }

    // O_NONBLOCK keeps open from waiting for a carrier and makes a full output queue show as
    // EAGAIN, which write relies on for its time limit. O_NOCTTY keeps the device from becoming
    // the controlling terminal, and O_CLOEXEC keeps the descriptor, and the lock tied to it, out
    // of programs started by exec.
    fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return fail("cannot open " + device);
    device_ = device;
    if (!::isatty(fd_)) {
        errno = ENOTTY;
        return fail(device + " is not a serial device");
    }
    // Not shared: our programs take an advisory lock on the device, so a
    // second one (also one run by root) cannot open a port in use; the
    // terminal's exclusive mode keeps other programs of ordinary users out.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return fail(device + " is in use");
        return fail("cannot lock " + device);
    }
    // A refusal does not fail the open; the flag only tells close() whether there is a mode to
    // undo.
    exclusive_ = ::ioctl(fd_, TIOCEXCL) == 0;

    termios tio{};
    if (::tcgetattr(fd_, &tio) != 0) return fail("cannot read line settings");
    if (!buildTermios(line, tio, &why)) {
        lastError_ = why;
        close();
        return false;
    }
    if (::tcsetattr(fd_, TCSANOW, &tio) != 0) return fail("cannot apply line settings");

    // The driver's counts may include errors from before this open, so the present values become
    // the base. Where the driver has no counters, takeLineErrors reports zeros.
    countersKnown_ = readCounters(counterBase_);
    return true;
}

void SerialPort::close()
{
    if (fd_ >= 0) {
        // The exclusive mode belongs to the terminal, not to this descriptor, so it is lifted
        // while the descriptor is still open.
        if (exclusive_) (void)::ioctl(fd_, TIOCNXCL);
        ::close(fd_);
    }
    exclusive_ = false;
    fd_ = -1;
    device_.clear();
    countersKnown_ = false;
    counterBase_ = {};
}

int SerialPort::bytesWaiting()
{
    if (fd_ < 0) return 0;
    int n = 0;
    if (::ioctl(fd_, FIONREAD, &n) != 0 || n < 0) return 0;
    return n;
}

int SerialPort::read(char* buffer, int maxBytes)
{
    if (fd_ < 0) return -1;
    if (maxBytes <= 0) return 0;
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, static_cast<std::size_t>(maxBytes));
        if (n > 0) return static_cast<int>(n);
        if (n == 0) {
            // Raw reads give 0 both for "nothing yet" and for a line that
            // hung up (adapter pulled); only the latter is an error.
            pollfd pfd{fd_, POLLIN, 0};
            // poll with timeout 0 only looks and does not wait; hang-up and error states are
            // reported even though just POLLIN was asked for.
            if (::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL))) return -1;
            return 0;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

int SerialPort::write(const char* data, int length, std::chrono::milliseconds maxWait)
{
    if (fd_ < 0) return -1;
    if (length <= 0) return 0;
    using Clock = std::chrono::steady_clock;
    // One deadline covers the whole call, however many partial writes it takes. A negative maxWait
    // counts as 0: the bytes that fit at once are taken and nothing is waited for.
    const auto deadline = Clock::now() + std::max(maxWait, std::chrono::milliseconds(0));
    int done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd_, data + done, static_cast<std::size_t>(length - done));
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Once some bytes are out, their number is returned instead of -1, so the caller knows
        // where to continue.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return done > 0 ? done : -1;
        // The output queue is full: wait for room, but not past the bound.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Rounded down to whole milliseconds, so less than 1 ms left ends the wait.
        if (left.count() <= 0) break;
        pollfd pfd{fd_, POLLOUT, 0};
        const int r = ::poll(&pfd, 1, static_cast<int>(left.count()));
        if (r < 0 && errno != EINTR) return done > 0 ? done : -1;
        if (r > 0 && (pfd.revents & (POLLERR | POLLNVAL))) return done > 0 ? done : -1;
    }
    return done;
}

bool SerialPort::purge(Purge what)
{
    if (fd_ < 0) return false;
    const int queue = what == Purge::Rx ? TCIFLUSH : what == Purge::Tx ? TCOFLUSH : TCIOFLUSH;
    return ::tcflush(fd_, queue) == 0;
}

bool SerialPort::setDtr(bool on)
{
    if (fd_ < 0) return false;
    int bits = TIOCM_DTR;
    // TIOCMBIS and TIOCMBIC change only the bits in the mask, so RTS keeps its state.
    return ::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
}

bool SerialPort::setBreak(bool on)
{
    if (fd_ < 0) return false;
    return ::ioctl(fd_, on ? TIOCSBRK : TIOCCBRK) == 0;
}

bool SerialPort::readCounters(LineErrors& out) const
{
    serial_icounter_struct counts{};
    // out is written only after the ioctl succeeded.
    if (fd_ < 0 || ::ioctl(fd_, TIOCGICOUNT, &counts) != 0) return false;
    out.rxOverflow = counts.buf_overrun;
    out.overrun = counts.overrun;
    out.parity = counts.parity;
    out.framing = counts.frame;
    out.breaks = counts.brk;
    return true;
}

LineErrors SerialPort::takeLineErrors()
{
    LineErrors now;
    // When the counters cannot be read the base stays put, so errors counted meanwhile can still
    // appear in a later call.
    if (!countersKnown_ || !readCounters(now)) return {};
    // Counters only grow; a driver that restarted them gives a fresh base.
    const auto delta = [](int current, int base) { return current >= base ? current - base : current; };
    LineErrors d;
    d.rxOverflow = delta(now.rxOverflow, counterBase_.rxOverflow);
    d.overrun = delta(now.overrun, counterBase_.overrun);
    d.parity = delta(now.parity, counterBase_.parity);
    d.framing = delta(now.framing, counterBase_.framing);
    d.breaks = delta(now.breaks, counterBase_.breaks);
    counterBase_ = now;
    return d;
}

// ---------------------------------------------------------------------------
// FakeSerialPort

bool FakeSerialPort::open(const std::string& device, const LineSettings& line)
{
    // Received bytes, written bytes, pending errors and the room limit outlast close and open, so
    // a test can set them up beforehand.
    close();
    if (failOpen_) return false;
    open_ = true;
    device_ = device;
    line_ = line;
    dtr_ = true;  // an opened port raises DTR
    ++openCount_;
    return true;
}

void FakeSerialPort::close()
{
    // device_ and line_ keep their last values for a test to inspect.
    open_ = false;
    dtr_ = false;
    break_ = false;
}

int FakeSerialPort::bytesWaiting() { return open_ ? static_cast<int>(rx_.size()) : 0; }

int FakeSerialPort::read(char* buffer, int maxBytes)
{
    if (!open_) return -1;
    const int n = std::min<int>(maxBytes, static_cast<int>(rx_.size()));
    for (int i = 0; i < n; ++i) {
        buffer[i] = rx_.front();
        rx_.pop_front();
    }
    return std::max(n, 0);
}

int FakeSerialPort::write(const char* data, int length, std::chrono::milliseconds)
{
    if (!open_) return -1;
    if (length <= 0) return 0;
    int n = length;
    // Room is used up and does not refill by itself: with 5 left, writing 3 takes all 3, writing 4
    // then takes 2, and later writes return 0 until setTxRoom is called.
    if (txRoom_ >= 0) {
        n = std::min(n, txRoom_);
        txRoom_ -= n;
    }
    tx_.append(data, static_cast<std::size_t>(n));
    return n;
}

bool FakeSerialPort::purge(Purge what)
{
    if (!open_) return false;
    if (what != Purge::Tx) {
        rx_.clear();
        ++purgeRx_;
    }
    // Output is only counted as purged; tx_ stays, so written() still shows it. Purge::Both raises
    // both counters.
    if (what != Purge::Rx) ++purgeTx_;
    return true;
}

bool FakeSerialPort::setDtr(bool on)
{
    if (!open_) return false;
    dtr_ = on;
    return true;
}

bool FakeSerialPort::setBreak(bool on)
{
    if (!open_) return false;
    break_ = on;
    return true;
}

void FakeSerialPort::addErrors(const LineErrors& e)
{
    errors_.rxOverflow += e.rxOverflow;
    errors_.overrun += e.overrun;
    errors_.parity += e.parity;
    errors_.framing += e.framing;
    errors_.breaks += e.breaks;
}

LineErrors FakeSerialPort::takeLineErrors()
{
    // Errors added while closed are kept and handed out by the first call after an open.
    if (!open_) return {};
    const LineErrors e = errors_;
    errors_ = {};
    return e;
}

}  // namespace platform
