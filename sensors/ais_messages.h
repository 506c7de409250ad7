// Messages to the own AIS transponder: text messages as "!AIBBM"
// (broadcast) or "!AIABM" (addressed) sentences in up to three parts,
// the alarm acknowledgement "$AIACK" and the own voyage data "$AIVSD";
// the message log in the record database's info file; and the link that
// writes the sentences to the transponder's channel.  Main thread only.
#pragma once

#include "core/setup_rec.h"
#include "records/isam.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sensors {

class ComPortTable;

inline constexpr std::size_t kAisMessageMaxText = 150;
inline constexpr std::int32_t kMessageLogMinOwner = 1000000000;  // owners above: log entries
inline constexpr std::int32_t kMessageLogKeepSeconds = 2678400;  // 31 days

enum class AisChannel { None = 0, A = 1, B = 2, AB = 3 };

// Six-bit symbols of a text: a safety text one per character; a normal
// text with the five-symbol head built from the first three digits of the
// own MMSI and the text packed two bits ahead.
std::vector<std::uint8_t> safetySymbols(const std::string& text);
std::vector<std::uint8_t> normalSymbols(const std::string& text, std::int32_t ownMmsi);
// The AIS six-bit armouring of NMEA 0183.
char armourSymbol(std::uint8_t value);
// Part sizes for a symbol count: up to 48 one part, up to 108 two (48 and
// the rest), above three (42, 54 and the rest).
std::vector<int> messagePartSizes(std::size_t symbols);

struct AisTextMessage {
    std::string text;  // upper case, at most 150 characters
    bool safety = false;
    bool broadcast = true;         // own AIS record shown: broadcast
    std::int32_t destination = 0;  // addressed: the target's MMSI
    AisChannel channel = AisChannel::None;
    std::int32_t ownMmsi = 0;
};

// The sequential message identifier: 0..3, shared by every text message.
class AisSequence {
public:
    int current() const { return id_; }
    void advance() { id_ = (id_ + 1) % 4; }

private:
    int id_ = 0;
};

// Every part of the message, each with its checksum and CR LF, concatenated.
std::string composeTextMessage(const AisTextMessage& message, int sequenceId);
// "$AIACK,%d" with its checksum.
std::string acknowledgeSentence(int alarmNumber);

// Own voyage data as the panel reads them.
struct VoyageData {
    int typeCode = 0;
    double draught = 0;
    int persons = 0;
    std::string destination;
    int day = 0, month = 0, hour = 0, minute = 0;
    int navStatus = 0;
};
// Day, month, hour and minute from the ETA mask text "DD/MM  HH:MM"
// (fields that hold no number read 0), clamped: day at most 31, month at
// most 12, an hour above 23 gives 23:59, minute at most 59.
void parseEtaMask(const std::string& text, VoyageData& data);
// A text for a sentence field: the NMEA delimiters $ ! * , \ ^ ~, CR, LF,
// NUL and the other control characters become blanks.
std::string blankDelimiters(const std::string& text);
// "$AIVSD,..." with its checksum.
std::string voyageDataSentence(const VoyageData& data);
// The destination becomes entry 0 of the recent list; entry 9 falls out.
void pushRecentDestination(core::SetupRec& settings, const std::string& destination);

// A typed character of the message text: upper case; Ctrl+C, backspace,
// Ctrl+V and blank pass; any other character outside 33..96 is dropped;
// with 150 characters or more only backspace passes.
std::optional<char> filterMessageKey(char key, std::size_t currentLength);

// --- the message log ---------------------------------------------------------------

struct MessageLogEntry {
    std::int32_t owner = 0;  // UNIX time of the entry
    std::int16_t sub = 0;
    std::string header;
    std::string text;  // after the header's line feed
};

// Header of a sent message: local date and time "dd.mm.yyyy  hh:mm", then
// "  Broadcast   " or two blanks, the MMSI and two blanks, then "Tx Safe" or "Tx".
std::string sentMessageHeader(std::int64_t unixTime, bool broadcast, std::int32_t destination, bool safety);
// The MMSI that follows the date and time of a log header; 0 when none.
std::int32_t headerMmsi(const std::string& header);

// Appends an entry under the owner time; a second entry in the same second
// takes the next free sub-number.  False when it could not be stored.
bool appendMessageLog(records::IsamFile& info, std::int32_t owner, const std::string& header, const std::string& text);
// The log newest first from now + 1 s: entries older than 31 days are
// deleted; with mmsi 0 every entry, else those whose header names it.
std::vector<MessageLogEntry> readMessageLog(records::IsamFile& info, std::int32_t now, std::int32_t mmsi);

// --- the transponder link ----------------------------------------------------------

// Writes to the transponder's channel (`AisPortIndex`): 0..11 serial ports
// under their lock, 12..15 network inputs; anything else sends nothing.
class TransponderLink {
public:
    // networkSend: writes to network input k (1..4); false when it is not
    // connected (the owner closes a socket whose send failed).
    TransponderLink(ComPortTable* ports, std::function<bool(int, const std::string&)> networkSend = {});
    bool send(int channel, const std::string& sentences);

private:
    ComPortTable* ports_;
    std::function<bool(int, const std::string&)> networkSend_;
};

}  // namespace sensors
