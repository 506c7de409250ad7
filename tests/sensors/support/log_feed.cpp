/*
 * Turns recorded logs into sentences and feeds bytes to the serial poller through a pseudo
 * terminal. Text is read whole, split into lines and, for check files, grouped into a sentence
 * with its reports. PtyLine writes to the master side and polls after each piece until it is
 * taken, so the sizes of the writes shape what the poller reads.
 */
#include "log_feed.h"

#include <QByteArray>
#include <QJsonDocument>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace sensors::test {

std::string ReadDataFile(const std::string& path)
{
    if (path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0) {
        // Inflate to a temporary file first, then read that.
        char tmpl[] = "/tmp/sensors-chk-XXXXXX";
        // An empty string is the result when no temporary file can be made. An archive that cannot
        // be opened also ends as empty text, since nothing is written to the file.
        const int fd = mkstemp(tmpl);
        if (fd < 0) return {};
        gzFile gz = gzopen(path.c_str(), "rb");
        if (gz) {
            char buf[65536];
            int n;
            while ((n = gzread(gz, buf, sizeof buf)) > 0)
                if (write(fd, buf, std::size_t(n)) != n) break;
            gzclose(gz);
        }
        close(fd);
        std::ifstream in(tmpl, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        std::remove(tmpl);
        return ss.str();
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

namespace {
// Keeps empty lines and a last line without a line end: "a\r\n\nb" gives "a", "" and "b". A final
// newline adds no empty line.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        while (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
        pos = end + 1;
    }
    return out;
}
}  // namespace

std::vector<std::string> LogLines(const std::string& text)
{
    std::vector<std::string> out;
    for (auto& line : splitLines(text))
        if (!line.empty() && line[0] != '#') out.push_back(line);
    return out;
}

std::vector<CheckedSentence> ReadCheckFile(const std::string& text)
{
    std::vector<CheckedSentence> out;
    for (auto& line : splitLines(text)) {
        if (line.empty()) continue;
        if (line[0] == '{') {
            // A report belongs to the sentence before it, so reports ahead of the first sentence
            // are skipped.
            if (out.empty()) continue;
            const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(line));
            if (doc.isObject()) out.back().reports.push_back(doc.object());
            continue;
        }
        out.push_back({line, {}});
    }
    return out;
}

PtyLine::PtyLine(SensorRig& rig) : rig_(rig), table_(rig.rec)
{
    // On failure ok() stays false and the rig's port table is left unset, so callers must check
    // ok() before sending.
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
    // Raw master side: what is written arrives unchanged.
    termios tio{};
    if (tcgetattr(slave_, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(slave_, TCSANOW, &tio);
    }
    const std::string device = ttyname(slave_);
    table_.setDeviceResolver([device](int) { return device; });
    rig_.ctx.ports = &table_;
    ok_ = table_.OpenComPort(0);
    table_.PortOpenFlags[0] = ok_ ? 1 : 0;
}

PtyLine::~PtyLine()
{
    // The context must let go of the table first, because the table is a member and dies with this
    // object.
    rig_.ctx.ports = nullptr;
    table_.CloseComPorts();
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
}

void PtyLine::drain(std::size_t expected)
{
    // The poller reports what it read in ChunkLength; poll until it has
    // taken every byte written (bytes may reach the slave side in pieces).
    platform::ISerialPort* port = table_.ComPortHandle(0);
    std::size_t taken = 0;
    int idle = 0;
    // Gives up after 2000 waits in a row of about 1 ms, so lost bytes cannot hang a test. Progress
    // resets the count.
    while (taken < expected && idle < 2000) {
        if (port->bytesWaiting() > 0) {
            PollInputs(rig_.ctx);
            taken += rig_.ctx.ChunkLength;
            idle = 0;
            continue;
        }
        pollfd p{slave_, POLLIN, 0};
        ::poll(&p, 1, 1);
        ++idle;
    }
}

void PtyLine::send(const std::string& bytes, std::size_t chunk)
{
    // Ten bytes with chunk 4 go out as 4, 4 and 2; a chunk of 0 means one piece.
    if (chunk == 0) chunk = bytes.size();
    for (std::size_t pos = 0; pos < bytes.size(); pos += chunk) {
        const std::size_t n = std::min(chunk, bytes.size() - pos);
        std::size_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(master_, bytes.data() + pos + done, n - done);
            if (w <= 0) break;
            done += std::size_t(w);
        }
        // Waits only for the bytes the terminal accepted, which may be fewer than the piece after
        // a failed write.
        drain(done);
    }
}

void PtyLine::sendRandom(const std::string& bytes, std::mt19937& rng, std::size_t maxChunk)
{
    // Sizes start at 1 so that each round advances; maxChunk must be at least 1. The caller's
    // generator makes the cuts repeatable from a seed.
    std::uniform_int_distribution<std::size_t> size(1, maxChunk);
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t n = std::min(size(rng), bytes.size() - pos);
        send(bytes.substr(pos, n), 0);
        pos += n;
    }
}

}  // namespace sensors::test
