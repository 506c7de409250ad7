// Recorded NMEA logs: reading them, the expected reports that follow each
// sentence in their check files, and feeding bytes through a pseudo
// terminal into the serial poller.
#pragma once

#include <QJsonObject>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sensors/com_ports.h"
#include "sensor_fixture.h"

namespace sensors::test {

// One sentence of a check file and the reports printed after it.
struct CheckedSentence {
    std::string sentence;
    std::vector<QJsonObject> reports;
};

// Reads a file (a ".gz" one inflated through a temporary file).
std::string ReadDataFile(const std::string& path);
// Lines of a log without its comment lines ("#...").
std::vector<std::string> LogLines(const std::string& text);
std::vector<CheckedSentence> ReadCheckFile(const std::string& text);

// A pseudo terminal whose slave side is opened as COM1 of a port table.
class PtyLine {
public:
    explicit PtyLine(SensorRig& rig);
    ~PtyLine();
    bool ok() const { return ok_; }
    // Writes bytes to the master side, polls until the poller has taken
    // them all; chunks are cut at the given sizes (0 = whole).
    void send(const std::string& bytes, std::size_t chunk);
    void sendRandom(const std::string& bytes, std::mt19937& rng, std::size_t maxChunk);
    ComPortTable& ports() { return table_; }

private:
    void drain(std::size_t expected);
    SensorRig& rig_;
    ComPortTable table_;
    int master_ = -1;
    int slave_ = -1;
    bool ok_ = false;
};

}  // namespace sensors::test
