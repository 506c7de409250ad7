// The relay engine: every 100 ms it polls the open serial ports in order
// COM1..COM24, cuts their bytes into sentences, filters them per port and
// sends each passing sentence to the port's network output.  One port can
// carry voyage data recorder records instead, which are converted into
// "$PQVRA" sentences.  Runs on the thread that owns it (the main thread);
// nothing is locked.
#pragma once

#include "relay/monitor_lines.h"
#include "relay/record_conversion.h"
#include "relay/relay_outputs.h"
#include "relay/relay_port.h"
#include "relay/relay_settings.h"
#include "relay/sentence_assembler.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace relay {

// Activity lamp of a port: closed (grey), open and quiet (button face),
// a sentence ended during the last poll (green).
enum class PortLamp { Closed, Idle, Active };

class RelayEngine : public QObject {
    Q_OBJECT
public:
    static constexpr int kTickMs = 100;
    static constexpr int kRearmTicks = 600;  // re-arm when the counter exceeds this
    static constexpr int kMaxRead = 500;
    static constexpr size_t kMaxMonitorText = 500;

    RelayEngine(RelaySettings& settings, PortOpener opener, OutputConfig config, QObject* parent = nullptr);
    ~RelayEngine() override;

    // Starts / stops the 100 ms timer that runs tick().
    void start();
    void stop();
    void tick();

    bool openRelayPort(int port);
    void closeRelayPorts();
    bool pollRelayPort(int port);
    // Assembles the bytes of the port's last read; 1 when a sentence ended.
    int assembleSentences(int port);
    // Sends one line (sentence plus CR LF) to the output of the port.
    void routeSentence(std::string_view line, int port);
    void armOutputs();

    // Closes every port and makes the next tick reopen and re-arm.
    void reinitialise();

    int monitoredPort() const { return monitoredPort_; }
    void setMonitoredPort(int port) { monitoredPort_ = port; }
    bool initialised() const { return initialised_; }
    bool portOpen(int port) const;
    PortLamp lamp(int port) const;
    int tickCounter() const { return tickCounter_; }
    const std::string& monitorText() const { return monitorText_; }
    RelayOutputs& outputs() { return *outputs_; }
    const RelaySettings& settings() const { return settings_; }

signals:
    // The ports were (re)opened and the outputs armed.
    void portsInitialised();
    void lampChanged(int port, relay::PortLamp lamp);
    // Text for the monitor lines (Windows-1252 bytes).
    void monitorShow(const QByteArray& text, relay::MonitorColour colour);
    // The client count of a TCP output changed since it was last shown.
    void clientCountShown(int output, int count);

private:
    class Sink;
    struct Port {
        std::unique_ptr<RelayPort> handle;
        bool open = false;
        bool active = false;
        std::array<uint8_t, kMaxRead> receive{};
        int received = 0;
        SentenceAssembler assembler;
    };

    bool isConversionPort(int port) const;
    void sentenceEnded(int port, std::string_view text, bool passed);
    void sentenceDropped(int port, uint32_t errorWord);
    void setLamp(int port, PortLamp lamp);
    void showMonitor(MonitorColour colour);

    RelaySettings& settings_;
    PortOpener opener_;
    RelayOutputs* outputs_;
    QTimer timer_;
    std::array<Port, kPortCount> ports_;
    std::array<PortLamp, kPortCount> lamps_{};
    std::array<int, kOutputCount> shownClients_{};
    uint32_t errorWord_ = 0;
    RecordConverter converter_;
    std::string monitorText_;
    int monitoredPort_ = 0;
    int tickCounter_ = 0;
    bool initialised_ = false;
};

}  // namespace relay
