/*
 * Polls the serial ports on a timer and passes their sentences to the outputs. In a tick, the
 * bytes of an open port go to its assembler, which reports back through a Sink. Passed sentences
 * are routed with CR LF added, on the conversion port after conversion, and the monitored port's
 * texts also go to the display. Ports are opened by the first tick and again by the one after
 * reinitialise(), so start() alone opens nothing.
 */
#include "relay/relay_engine.h"

#include "relay/sentence_filter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace relay {

// Adds the port number to the assembler's callbacks, which carry none. One is built on the stack
// for each assemble call.
class RelayEngine::Sink : public SentenceSink {
public:
    Sink(RelayEngine& engine, int port) : engine_(engine), port_(port) {}
    void sentenceEnded(std::string_view text, bool passed) override { engine_.sentenceEnded(port_, text, passed); }
    void sentenceDropped(uint32_t errorWord) override { engine_.sentenceDropped(port_, errorWord); }

private:
    RelayEngine& engine_;
    int port_;
};

RelayEngine::RelayEngine(RelaySettings& settings, PortOpener opener, OutputConfig config, QObject* parent)
    : QObject(parent),
      settings_(settings),
      opener_(std::move(opener)),
      outputs_(new RelayOutputs(std::move(config), this))
{
    lamps_.fill(PortLamp::Closed);
    timer_.setInterval(kTickMs);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &RelayEngine::tick);
}

RelayEngine::~RelayEngine() { closeRelayPorts(); }

void RelayEngine::start() { timer_.start(); }

void RelayEngine::stop() { timer_.stop(); }

bool RelayEngine::portOpen(int port) const
{
    return port >= 0 && port < kPortCount && ports_[static_cast<size_t>(port)].open;
}

PortLamp RelayEngine::lamp(int port) const
{
    return port >= 0 && port < kPortCount ? lamps_[static_cast<size_t>(port)] : PortLamp::Closed;
}

void RelayEngine::setLamp(int port, PortLamp lamp)
{
    lamps_[static_cast<size_t>(port)] = lamp;
    emit lampChanged(port, lamp);
}

bool RelayEngine::openRelayPort(int port)
{
    if (port < 0 || port >= kPortCount) return false;
    static const char* const speeds[] = {"4800", "9600", "38400"};
    const uint8_t baud = settings_.baudIndex(port);
    if (baud > 2) return false;
    char definition[40];
    // Port 0 with baud index 1 gives COM1:9600,N,8,1.
    std::snprintf(definition, sizeof definition, "COM%d:%s,N,8,1", port + 1, speeds[baud]);
    Port& p = ports_[static_cast<size_t>(port)];
    p.handle = opener_ ? opener_(port, definition) : nullptr;
    // A sentence half built before the port was reopened must not join the new bytes.
    p.assembler.reset();
    p.received = 0;
    return p.handle != nullptr;
}

void RelayEngine::closeRelayPorts()
{
    for (Port& p : ports_) {
        if (!p.handle) continue;
        p.handle->purge();
        p.handle.reset();
        p.assembler.reset();
    }
}

// Closes at once but leaves reopening to the next tick, with the settings of that moment. Until
// then the open flags and lamps keep their old values.
void RelayEngine::reinitialise()
{
    closeRelayPorts();
    initialised_ = false;
}

void RelayEngine::armOutputs()
{
    tickCounter_ = 0;
    outputs_->arm(settings_);
}

void RelayEngine::tick()
{
    if (!initialised_) {
        // Set before the ports are opened and whatever the outcome: a port that fails is not tried
        // again until reinitialise().
        initialised_ = true;
        for (int port = 0; port < kPortCount; ++port) {
            Port& p = ports_[static_cast<size_t>(port)];
            p.open = settings_.output(port) != 0 && openRelayPort(port);
            p.active = false;
            setLamp(port, p.open ? PortLamp::Idle : PortLamp::Closed);
        }
        armOutputs();
        emit portsInitialised();
    }
    for (int port = 0; port < kPortCount; ++port) {
        Port& p = ports_[static_cast<size_t>(port)];
        // Puts out the lamps lit by the previous tick; a port that delivers again is relit below.
        if (p.active) {
            p.active = false;
            setLamp(port, PortLamp::Idle);
        }
    }
    for (int port = 0; port < kPortCount; ++port) {
        Port& p = ports_[static_cast<size_t>(port)];
        if (p.open && pollRelayPort(port)) {
            p.active = true;
            setLamp(port, PortLamp::Active);
        }
    }
    // Counts ticks since the last arming; armOutputs() sets the count back to 0.
    if (++tickCounter_ > kRearmTicks) armOutputs();
}

bool RelayEngine::pollRelayPort(int port)
{
    if (port < 0 || port >= kPortCount) return false;
    Port& p = ports_[static_cast<size_t>(port)];
    if (!p.handle) return false;
    // Taken before the read, since the word is handed to the assembler together with these bytes.
    errorWord_ = p.handle->takeCommErrors();
    // Bytes beyond kMaxRead are left for later ticks.
    const int waiting = std::min(p.handle->bytesWaiting(), kMaxRead);
    if (waiting <= 0) return false;
    p.received = p.handle->read(p.receive.data(), waiting);
    return assembleSentences(port) == 1;
}

int RelayEngine::assembleSentences(int port)
{
    if (port < 0 || port >= kPortCount) return 0;
    Port& p = ports_[static_cast<size_t>(port)];
    Sink sink(*this, port);
    // A negative count from a read becomes 0 before the conversion to an unsigned size.
    const size_t n = static_cast<size_t>(std::clamp(p.received, 0, kMaxRead));
    return p.assembler.assemble(p.receive.data(), n, errorWord_, isConversionPort(port), settings_, port, sink);
}

bool RelayEngine::isConversionPort(int port) const
{
    return settings_.conversionOn() && settings_.conversionPort() == port;
}

void RelayEngine::sentenceEnded(int port, std::string_view text, bool passed)
{
    if (passed) {
        if (isConversionPort(port)) {
            converter_.convert(text, [this, port](std::string_view sentence) {
                // Fits the longest converted sentence plus CR LF; the converter sends nothing
                // longer than kMaxText.
                char line[RecordConverter::kMaxText + 3];
                std::memcpy(line, sentence.data(), sentence.size());
                std::memcpy(line + sentence.size(), "\r\n", 2);
                routeSentence(std::string_view(line, sentence.size() + 2), port);
            });
        } else {
            char line[SentenceAssembler::kMaxSentence + 2];
            const size_t n = std::min(text.size(), static_cast<size_t>(SentenceAssembler::kMaxSentence));
            std::memcpy(line, text.data(), n);
            std::memcpy(line + n, "\r\n", 2);
            routeSentence(std::string_view(line, n + 2), port);
        }
    }
    if (port == monitoredPort_) {
        // The monitor gets the sentence as assembled, even if it did not pass or was converted for
        // the outputs.
        monitorText_.assign(text.substr(0, kMaxMonitorText));
        showMonitor(passed ? MonitorColour::Passed : MonitorColour::NotPassed);
    }
}

void RelayEngine::sentenceDropped(int port, uint32_t errorWord)
{
    if (port != monitoredPort_) return;
    // The error text replaces the shown text from its eighth character on.
    monitorText_.resize(std::min(monitorText_.size(), size_t{7}));
    // The seven characters kept cover the six of a MonitorLines key, so the error carries the key
    // of the sentence shown last.
    monitorText_ += commErrorText(errorWord);
    if (monitorText_.size() > kMaxMonitorText) monitorText_.resize(kMaxMonitorText);
    showMonitor(MonitorColour::Error);
}

void RelayEngine::showMonitor(MonitorColour colour)
{
    // QByteArray copies the bytes, so a receiver's text does not change with monitorText_.
    emit monitorShow(QByteArray(monitorText_.data(), static_cast<qsizetype>(monitorText_.size())), colour);
}

void RelayEngine::routeSentence(std::string_view line, int port)
{
    if (port < 0 || port >= kPortCount) return;
    const int output = settings_.output(port);
    // Outputs count from 1; a port set to 0 has none.
    if (output < 1 || output > kOutputCount) return;
    const bool udp = settings_.udp(output);
    const int count = outputs_->route(output, udp, line.data(), static_cast<qsizetype>(line.size()));
    int& shown = shownClients_[static_cast<size_t>(output - 1)];
    // UDP outputs report no count. For the others only a change is signalled: 2 clients staying 2
    // emit nothing.
    if (!udp && count != shown) {
        shown = count;
        emit clientCountShown(output, count);
    }
}

}  // namespace relay
