// The port monitor's sentence decoder: cuts the bytes of one source (COM1..
// COM12 or a network input) into NMEA 0183 sentences, tests the checksum,
// recognises the sentence type and reads the fields of the types that feed
// the sensor table. A valid sentence on the port and with the sentence
// choice of a sensor row lights that row's freshness counter; for the
// selected source the decoder also hands each sentence to the received-data
// panel and reports line errors there.
//
// Works byte by byte in fixed buffers and allocates nothing. Fields are
// read per sentence into bounded buffers: a field that is empty or missing
// makes the sentence invalid, and nothing is carried over from an earlier
// sentence. A sentence with a wrong checksum lights nothing (the main
// program drops it too); the panel shows it with the computed checksum.
#pragma once

#include "core/setup_rec.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace setup {

class MonitorDecoder {
public:
    static constexpr int kSources = 17;  // 0..11 COM1..COM12, 12..15 network inputs 1..4
    static constexpr int kFirstNetworkSource = 12;
    static constexpr int kBufferSize = 1024;
    static constexpr int kMaxRead = 1023;
    static constexpr int kMaxSentence = 159;
    static constexpr int kCounters = 20;
    static constexpr int kMonitorCounter = 18;
    static constexpr int kAlarmCounter = 19;
    static constexpr int kLit = 15;  // ticks a row stays lit
    static constexpr int kTypes = 26;
    static constexpr int kMaxFields = 40;

    // What the decoder tells the received-data panel.
    class Sink {
    public:
        virtual ~Sink() = default;
        // A sentence of the selected source, as received (commas kept).
        virtual void ShowSentenceLine(std::string_view sentence) = 0;
        // The error text of the last line error, for the panel's line 15.
        virtual void ShowErrorLine(std::string_view text) = 0;
    };

    explicit MonitorDecoder(const core::SetupRec& rec);

    void setSink(Sink* sink) { sink_ = sink; }
    // The selected source: the selected row's port code less 1 (-1 none).
    void setSelectedSource(int source) { selected_ = source; }
    int selectedSource() const { return selected_; }
    // "Clear": the panel's sentence assembly starts afresh.
    void ClearDisplay() { collecting_ = false; }

    // The source's receive buffer (kBufferSize bytes; a read fills at most
    // kMaxRead); null for a source outside 0..16.
    char* receiveBuffer(int source);
    // Decodes the `count` bytes just put into the source's receive buffer.
    // `commErrors` are the line error flags of the last poll (0x01 receive
    // overflow, 0x02 overrun, 0x04 parity, 0x08 framing, 0x10 break).
    // True when a carriage return was among them.
    bool ProcessComData(int source, int count, unsigned commErrors = 0);
    // The same on bytes given directly (copied through the receive buffer
    // in parts of at most kMaxRead bytes).
    bool Process(int source, std::string_view bytes, unsigned commErrors = 0);

    // Freshness counters: 0..14 the sensor rows, 18 "Monitor ctrl", 19
    // "Alarm ctrl"; 15 just lit, 0 gone dark, negative idle.
    std::array<int, kCounters>& counters() { return counters_; }
    const std::array<int, kCounters>& counters() const { return counters_; }

    // Type index of a six-character sentence head (1 GGA .. 26 BRG), 0 when
    // not in the table.
    static int TypeIndex(const char* head);
    // True unless 0 <= value <= 360.
    static bool AngleOutOfRange(double value) { return !(value >= 0.0 && value <= 360.0); }

    // Sentences decoded since construction (for the benchmark).
    std::uint64_t sentencesDecoded() const { return decoded_; }

private:
    struct Source {
        char rx[kBufferSize];
        char sentence[kBufferSize];
        std::uint16_t fieldStart[kMaxFields];
        int fieldCount = 0;
        bool inSentence = false;
        int count = 0;
        int type = 0;
        std::uint8_t sum = 0;
        int star = 0;
    };

    bool Byte(int source, Source& s, char c, unsigned commErrors);
    void Decode(int source, Source& s, bool checksumOk);
    void Light(int slot, int source);
    void LightIf(int slot, int source, int code);

    // Field i of the finished sentence (0 the address) into buf, at most
    // capacity - 1 characters; false when it is empty or missing.
    bool Field(const Source& s, int i, char* buf, int capacity) const;
    bool Real(const Source& s, int i, float& v) const;
    bool Letter(const Source& s, int i, char& c) const;
    bool Integer(const Source& s, int i, std::int32_t& v) const;
    // Degrees (degWidth digits) and minutes of a latitude or longitude field.
    bool LatLon(const Source& s, int i, int degWidth, std::int32_t& degrees, float& minutes) const;

    const core::SetupRec& rec_;
    Sink* sink_ = nullptr;
    int selected_ = -1;
    Source sources_[kSources];
    char display_[kMaxSentence + 16];
    int displayPos_ = 0;
    bool collecting_ = false;
    std::array<int, kCounters> counters_;
    std::uint64_t decoded_ = 0;
};

}  // namespace setup
