/*
 * Checks the text form of a line definition, the termios settings built from it, the real serial
 * port and its in-memory fake. The port tests run on a pseudo terminal pair: the port opens the
 * slave by name while the test reads and writes the master as the far end. Bytes take time to
 * cross, so the tests poll with a deadline before they count or compare. Results follow one
 * convention: a count for bytes moved, 0 when nothing could be moved in time, and -1 for a closed
 * or dead port.
 */
#include "platform/serial_port.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using platform::LineDefinition;
using platform::LineSettings;
using platform::Parity;
using platform::Purge;
using platform::SerialPort;
using platform::StopBits;

// ---------------------------------------------------------------------------
// Line definitions

TEST(LineDefinition, ParsesTheForms)
{
    // The expected value nests port number first, then baud, parity, data bits and stop bits.
    struct Case {
        const char* text;
        LineDefinition expected;
    };
    // Beyond the plain form, these cover lower case, blanks around each field and the short rate
    // "96", which stands for 9600. Text with no COM prefix gives port 0, which cannot be confused
    // with a real port because "COM0" is refused in the next test.
    const Case cases[] = {
        {"COM3:4800,N,8,1", {3, {4800, Parity::None, 8, StopBits::One}}},
        {"COM12:38400,N,8,1", {12, {38400, Parity::None, 8, StopBits::One}}},
        {"com1:19200,e,7,2", {1, {19200, Parity::Even, 7, StopBits::Two}}},
        {" COM2 : 9600 , O , 8 , 1 ", {2, {9600, Parity::Odd, 8, StopBits::One}}},
        {"COM4:96,M,5,1.5", {4, {9600, Parity::Mark, 5, StopBits::OnePointFive}}},
        {"COM5:115200,S,6,1", {5, {115200, Parity::Space, 6, StopBits::One}}},
        {"4800,N,8,1", {0, {4800, Parity::None, 8, StopBits::One}}},
    };
    for (const auto& c : cases) {
        // Starts non-empty so that the last check proves a successful parse clears an old message.
        std::string error = "stale";
        const auto def = platform::parseLineDefinition(c.text, &error);
        // Must be an ASSERT: the next line dereferences the optional, which is undefined when it
        // is empty.
        ASSERT_TRUE(def.has_value()) << c.text << ": " << error;
        EXPECT_EQ(*def, c.expected) << c.text;
        EXPECT_TRUE(error.empty());
    }
}

TEST(LineDefinition, RejectsBadText)
{
    // Each entry breaks the form in its own way: missing, extra or empty fields, a rate that is
    // not in the supported set (4801), data bits just outside 5 to 8, port numbers out of range, a
    // foreign prefix, wrong separators, and a rate too large for a 32-bit int, which must be
    // refused and not wrap into something valid.
    const char* bad[] = {
        "",
        "COM3:",
        "COM3:4800,N,8",
        "COM3:4800,N,8,1,X",
        "COM3:4801,N,8,1",
        "COM3:-4800,N,8,1",
        "COM3:4800,Q,8,1",
        "COM3:4800,NN,8,1",
        "COM3:4800,N,9,1",
        "COM3:4800,N,4,1",
        "COM3:4800,N,8,3",
        "COM3:4800,N,8,",
        "COMX:4800,N,8,1",
        "COM0:4800,N,8,1",
        "COM999:4800,N,8,1",
        "LPT1:4800,N,8,1",
        "COM3:48000000000000000,N,8,1",
        "COM3:4800;N;8;1",
    };
    for (const char* text : bad) {
        std::string error;
        EXPECT_FALSE(platform::parseLineDefinition(text, &error).has_value()) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
    // The error pointer may be left out; a refusal then shows only in the empty optional.
    EXPECT_FALSE(platform::parseLineDefinition("COM3:12345,N,8,1").has_value());
}

// The fields are counts, but flags() turns each non-zero count into a single bit. Three framing
// errors and one rxOverflow give 0x08 | 0x01 = 0x09, so the size of a count never leaks into other
// bits. The second group gives overrun 0x02 | parity 0x04 | breaks 0x10 = 0x16.
TEST(LineDefinition, ErrorFlagsFollowTheWindowsOrder)
{
    platform::LineErrors e;
    EXPECT_EQ(e.flags(), 0u);
    EXPECT_FALSE(e.any());
    e.rxOverflow = 1;
    e.framing = 3;
    EXPECT_EQ(e.flags(), 0x09u);
    e = {};
    e.overrun = 1;
    e.parity = 1;
    e.breaks = 2;
    EXPECT_EQ(e.flags(), 0x16u);
}

// ---------------------------------------------------------------------------
// SerialPort on a pseudo terminal pair: the port opens the slave side, the
// test plays the far end on the master side.

namespace {

// Owns both descriptors of the pair and one port. The fixture keeps its own slave descriptor open
// for the whole test, so the master does not see a hang-up when port_ closes or reopens the slave.
class PtyPair : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[256] = {};
        // openpty also writes the slave's path into name, which is how the port can open the same
        // device a second time by name.
        ASSERT_EQ(::openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        slaveName_ = name;
        // The master end in raw mode too, so bytes cross unchanged.
        termios tio{};
        ASSERT_EQ(::tcgetattr(master_, &tio), 0);
        ::cfmakeraw(&tio);
        ASSERT_EQ(::tcsetattr(master_, TCSANOW, &tio), 0);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }

    void TearDown() override
    {
        // The port lets go of the slave before the pair is torn down. The descriptors are tested
        // against -1 because SetUp may have stopped early or a test may have closed one itself.
        port_.close();
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }

    void farEndSends(const std::string& bytes)
    {
        // The master is non-blocking, so a full queue shows up as a short or failed write here and
        // not as a hang. A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Collects until the expected count has arrived or 2 s have passed, and returns what it has. A
    // timeout therefore appears as a shorter string in the caller's comparison. One read may bring
    // more than was asked for, so surplus bytes also make that comparison fail.
    std::string farEndReceives(std::size_t expected)
    {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + 2s;
        while (got.size() < expected && std::chrono::steady_clock::now() < end) {
            pollfd pfd{master_, POLLIN, 0};
            // The 20 ms slice returns control to the loop so that the deadline is looked at again
            // even when nothing arrives.
            if (::poll(&pfd, 1, 20) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }

    // Polls up to 400 times at 5 ms, about 2 s, and returns the last count seen. That may be below
    // the expected number after a timeout, so callers must check the result.
    int waitForBytes(int expected)
    {
        int n = 0;
        for (int i = 0; i < 400 && (n = port_.bytesWaiting()) < expected; ++i) std::this_thread::sleep_for(5ms);
        return n;
    }

    int master_ = -1;
    int slave_ = -1;
    std::string slaveName_;
    // Declared here so that TearDown can close it even when a test body returns early from a
    // failed ASSERT.
    SerialPort port_;
};

}  // namespace

TEST_F(PtyPair, BytesCrossBothWaysUnchanged)
{
    ASSERT_TRUE(port_.open(slaveName_, {4800, Parity::None, 8, StopBits::One})) << port_.lastError();
    EXPECT_TRUE(port_.isOpen());
    EXPECT_EQ(port_.device(), slaveName_);

    char buf[64];
    EXPECT_EQ(port_.bytesWaiting(), 0);
    EXPECT_EQ(port_.read(buf, sizeof buf), 0);  // nothing there: no wait

    // The bytes are picked to show line processing that was left on: CR would become LF under
    // ICRNL, and a cooked line would hold input back until a newline.
    const std::string in = "$GPHDT,123.4,T*00\r\n\x01\xff\n";
    farEndSends(in);
    EXPECT_EQ(waitForBytes(static_cast<int>(in.size())), static_cast<int>(in.size()));
    // A read smaller than what is waiting must leave the remainder queued: 5 of the 22 bytes go
    // now, and the next read returns the other 17 in order.
    EXPECT_EQ(port_.read(buf, 5), 5);
    EXPECT_EQ(std::string(buf, 5), in.substr(0, 5));
    const int rest = port_.read(buf, sizeof buf);
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(rest)), in.substr(5));

    // Ends in 0x03, the usual interrupt character, which has to pass as plain data.
    const std::string out = "$IIVTG,1,T,,M,2,N,,K*00\r\n\x02\x03";
    EXPECT_EQ(port_.write(out), static_cast<int>(out.size()));
    EXPECT_EQ(farEndReceives(out.size()), out);
}

TEST(SerialLine, BuildsARawLine)
{
    struct Case {
        LineSettings line;
        tcflag_t size;
        tcflag_t parityBits;
        bool twoStops;
        speed_t speed;
    };
    // Mark and space parity are the "sticky" forms: CMSPAR with PARODD gives mark, without it
    // space. termios has a single stop bit flag, so 1.5 stop bits set CSTOPB just as 2 do.
    const Case cases[] = {
        {{4800, Parity::None, 8, StopBits::One}, CS8, 0, false, B4800},
        {{19200, Parity::Even, 7, StopBits::Two}, CS7, PARENB, true, B19200},
        {{9600, Parity::Odd, 6, StopBits::One}, CS6, PARENB | PARODD, false, B9600},
        {{38400, Parity::Mark, 5, StopBits::OnePointFive}, CS5, PARENB | PARODD | CMSPAR, true, B38400},
        {{115200, Parity::Space, 8, StopBits::One}, CS8, PARENB | CMSPAR, false, B115200},
    };
    for (const auto& c : cases) {
        termios tio{};
        tio.c_lflag = ICANON | ECHO | ISIG;  // a cooked line to start from
        tio.c_iflag = IXON | IXOFF | ICRNL;
        // CS8 has both size bits set, so a builder that only ORs in CS7 would still end up with
        // CS8. The old size has to be masked out first, and PARENB has to be cleared for
        // Parity::None.
        tio.c_cflag = CRTSCTS | CS8 | PARENB;
        tio.c_oflag = OPOST | ONLCR;
        ASSERT_TRUE(platform::buildTermios(c.line, tio)) << c.line.baud;
        EXPECT_EQ(tio.c_cflag & CSIZE, c.size);
        EXPECT_EQ(tio.c_cflag & (PARENB | PARODD | CMSPAR), c.parityBits);
        EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.twoStops);
        // Input parity checking has to follow the parity setting; with INPCK off, parity errors on
        // received bytes go unnoticed.
        EXPECT_EQ((tio.c_iflag & INPCK) != 0, c.line.parity != Parity::None);
        EXPECT_EQ(::cfgetospeed(&tio), c.speed);
        EXPECT_EQ(::cfgetispeed(&tio), c.speed);
        EXPECT_TRUE(tio.c_cflag & (CLOCAL | CREAD));
        EXPECT_FALSE(tio.c_cflag & CRTSCTS);
        EXPECT_FALSE(tio.c_iflag & (IXON | IXOFF | ICRNL));
        EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO | ISIG));
        EXPECT_FALSE(tio.c_oflag & OPOST);
        // With VMIN and VTIME both 0, termios makes a read return at once with whatever is there,
        // possibly nothing.
        EXPECT_EQ(tio.c_cc[VMIN], 0);
        EXPECT_EQ(tio.c_cc[VTIME], 0);
    }
    // A refused line must leave the caller's struct as it was, so a half-built setting can never
    // be applied. CS7 serves as the marker that is compared at the end.
    termios untouched{};
    untouched.c_cflag = CS7;
    std::string error;
    EXPECT_FALSE(platform::buildTermios({12345, Parity::None, 8, StopBits::One}, untouched, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(platform::buildTermios({4800, Parity::None, 9, StopBits::One}, untouched));
    EXPECT_EQ(untouched.c_cflag, static_cast<tcflag_t>(CS7));
}

TEST_F(PtyPair, AppliesTheLineSettings)
{
    // A pseudo terminal keeps speed and stop bits (it forces 8 bits and no
    // parity, which the test above covers).
    ASSERT_TRUE(port_.open(slaveName_, {19200, Parity::Even, 7, StopBits::Two}));
    termios tio{};
    ASSERT_EQ(::tcgetattr(port_.fd(), &tio), 0);
    EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B19200));
    EXPECT_TRUE(tio.c_cflag & CSTOPB);
    EXPECT_FALSE(tio.c_cflag & CRTSCTS);
    EXPECT_FALSE(tio.c_iflag & (IXON | IXOFF));
    EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO));

    // Reopening with other settings replaces them.
    ASSERT_TRUE(port_.open(slaveName_, {38400, Parity::None, 8, StopBits::One}));
    // The second open ran on a port that was still open, so open() has to replace its own earlier
    // descriptor; fd() is asked again because it may have changed.
    ASSERT_EQ(::tcgetattr(port_.fd(), &tio), 0);
    EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B38400));
    EXPECT_FALSE(tio.c_cflag & CSTOPB);
}

TEST_F(PtyPair, PurgeDropsWaitingInput)
{
    ASSERT_TRUE(port_.open(slaveName_, {}));
    farEndSends("garbage on the alarm line");
    // Waits for the whole 25-byte text. Bytes still on their way during the purge would arrive
    // after it and upset the zero count below.
    ASSERT_GT(waitForBytes(25), 0);
    EXPECT_TRUE(port_.purge(Purge::Rx));
    EXPECT_EQ(port_.bytesWaiting(), 0);
    EXPECT_TRUE(port_.purge(Purge::Both));
    EXPECT_TRUE(port_.purge(Purge::Tx));

    // A purge discards only what was queued at that moment; later input must come through complete
    // and without remains of the old text.
    farEndSends("next");
    EXPECT_EQ(waitForBytes(4), 4);
    char buf[8];
    EXPECT_EQ(port_.read(buf, sizeof buf), 4);
}

TEST_F(PtyPair, StalledFarEndCannotHoldAWriterLong)
{
    ASSERT_TRUE(port_.open(slaveName_, {}));
    // Nobody reads the master side: the queue fills and the write gives up
    // after its bound, reporting what was taken.
    const std::string block(1 << 20, 'x');
    // The 1 MiB block is far larger than the terminal's queue, so the write can only be partial.
    // The lower limit of 90 ms shows that it really waited for room, with 10 ms of slack on the
    // 100 ms bound; the upper limit is wide to tolerate a busy machine.
    const auto t0 = std::chrono::steady_clock::now();
    const int n = port_.write(block.data(), static_cast<int>(block.size()), 100ms);
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GT(n, 0);
    EXPECT_LT(n, static_cast<int>(block.size()));
    EXPECT_GE(took, 90ms);
    EXPECT_LT(took, 1000ms);

    // With the queue full, a zero bound returns at once.
    const auto t1 = std::chrono::steady_clock::now();
    // A full queue is reported as 0, not -1: the port is still good and the caller may try again.
    EXPECT_EQ(port_.write("abc", 3, 0ms), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t1, 50ms);

    // Purging the output makes room again.
    EXPECT_TRUE(port_.purge(Purge::Tx));
    EXPECT_EQ(port_.write("abc", 3, 100ms), 3);
}

TEST_F(PtyPair, ModemLinesAndCountersDegradeQuietly)
{
    ASSERT_TRUE(port_.open(slaveName_, {}));
    // A pseudo terminal has no DTR and keeps no error counts: the calls
    // report it, nothing breaks, the port stays usable.
    (void)port_.setDtr(false);
    (void)port_.setDtr(true);
    (void)port_.setBreak(true);
    (void)port_.setBreak(false);
    // With no counters to read, the result must be empty and not an error, since callers test
    // any().
    EXPECT_FALSE(port_.takeLineErrors().any());
    EXPECT_EQ(port_.write("ok"), 2);
    EXPECT_EQ(farEndReceives(2), "ok");
}

TEST_F(PtyPair, APortInUseIsNotOpenedTwice)
{
    // The fixture's own slave descriptor does not count as a user: the first open succeeds
    // although slave_ is already open. Only a second SerialPort is turned away, and it gets in as
    // soon as the first closes.
    ASSERT_TRUE(port_.open(slaveName_, {}));
    SerialPort second;
    EXPECT_FALSE(second.open(slaveName_, {}));
    EXPECT_FALSE(second.isOpen());
    EXPECT_FALSE(second.lastError().empty());
    port_.close();
    EXPECT_TRUE(second.open(slaveName_, {})) << second.lastError();
}

TEST_F(PtyPair, VanishedFarEndFailsWithoutWaiting)
{
    ASSERT_TRUE(port_.open(slaveName_, {}));
    ::close(master_);  // the adapter was pulled
    // Keeps TearDown from closing the same descriptor number again, which could by then belong to
    // something else.
    master_ = -1;
    const auto t0 = std::chrono::steady_clock::now();
    // Here the result is -1, unlike the 0 of a stalled line. The write is allowed 500 ms but both
    // calls together must take under 400 ms, so the loss has to be noticed at once and not by
    // running out the bound.
    EXPECT_EQ(port_.write("$GPXXX\r\n", 8, 500ms), -1);
    char buf[16];
    EXPECT_EQ(port_.read(buf, sizeof buf), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 400ms);
}

TEST(SerialPort, RefusesWhatIsNotASerialDevice)
{
    SerialPort port;
    EXPECT_FALSE(port.open("/nonexistent/ttyUSB9", {}));
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(port.lastError().empty());

    // Exists and can be opened, but is not a terminal, so a successful open of the path alone is
    // not enough.
    EXPECT_FALSE(port.open("/dev/null", {}));
    EXPECT_FALSE(port.isOpen());

    char buf[4];
    // What a closed port answers: -1 from read and write, 0 bytes waiting, false from the control
    // calls and an empty error record. None of them needs an isOpen() check first.
    EXPECT_EQ(port.read(buf, 4), -1);
    EXPECT_EQ(port.write("x"), -1);
    EXPECT_EQ(port.bytesWaiting(), 0);
    EXPECT_FALSE(port.purge(Purge::Both));
    EXPECT_FALSE(port.setDtr(true));
    EXPECT_FALSE(port.setBreak(true));
    EXPECT_FALSE(port.takeLineErrors().any());
    port.close();  // closing twice is harmless
    port.close();
}

TEST(SerialPort, RefusesAnUnsupportedLine)
{
    int master = -1, slave = -1;
    char name[256] = {};
    // Uses a real, openable terminal so that only the line settings can be the cause of the
    // refusal: first the rate 12345, then 9 data bits.
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    SerialPort port;
    EXPECT_FALSE(port.open(name, {12345, Parity::None, 8, StopBits::One}));
    EXPECT_FALSE(port.open(name, {4800, Parity::None, 9, StopBits::One}));
    EXPECT_FALSE(port.isOpen());
    ::close(slave);
    ::close(master);
}

TEST(FakeSerialPort, RecordsAndServes)
{
    platform::FakeSerialPort port;
    // The calls under test go through the interface, as a user of the port would make them;
    // feeding input, injecting errors and inspecting the result go through the concrete type.
    platform::ISerialPort& io = port;
    EXPECT_EQ(io.write("x"), -1);
    ASSERT_TRUE(io.open("COM3", {9600, Parity::None, 8, StopBits::One}));
    EXPECT_EQ(port.line().baud, 9600);
    port.feed("abc");
    EXPECT_EQ(io.bytesWaiting(), 3);
    char buf[8];
    EXPECT_EQ(io.read(buf, 2), 2);
    // One of the three fed bytes is still unread at this point, so the purge has something to
    // drop.
    EXPECT_TRUE(io.purge(Purge::Rx));
    EXPECT_EQ(io.bytesWaiting(), 0);
    EXPECT_TRUE(io.setDtr(false));
    EXPECT_FALSE(port.dtr());
    EXPECT_TRUE(io.setBreak(true));
    EXPECT_TRUE(port.breakOn());
    // Imitates a full output queue: with room for 4, the 7 characters are cut to "$ABC" and the
    // short count is returned.
    port.setTxRoom(4);
    EXPECT_EQ(io.write("$ABCDEF"), 4);
    EXPECT_EQ(port.written(), "$ABC");
    // The fourth field is framing, so a count of 2 shows as the single bit 0x08. Taking the errors
    // also clears them, which the second call proves.
    port.addErrors({0, 0, 0, 2, 0});
    EXPECT_EQ(io.takeLineErrors().flags(), 0x08u);
    EXPECT_FALSE(io.takeLineErrors().any());
    io.close();
    port.setFailOpen(true);
    EXPECT_FALSE(io.open("COM3", {}));
}
