/*
 * Turns text messages, alarm acknowledgements and voyage data into checksummed NMEA sentences, and
 * keeps a message log in an indexed record file. For a text, composeTextMessage chooses the symbol
 * packing, splits the symbols with messagePartSizes, armours them and closes every part with
 * AppendNmeaChecksum; TransponderLink::send then takes such ready sentences and picks serial or
 * network output by channel number. The log half stores a header line and a body in one record.
 * sentMessageHeader and headerMmsi share a fixed header layout, so a change to one must be matched
 * in the other.
 */
#include "sensors/ais_messages.h"

#include "records/record_files.h"
#include "sensors/com_ports.h"
#include "sensors/sensor_settings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace sensors {

// Folds each character to its six-bit code: 'A' (65) becomes 1, while '0' (48) stays 48.
std::vector<std::uint8_t> safetySymbols(const std::string& text)
{
    std::vector<std::uint8_t> out;
    out.reserve(text.size());
    for (unsigned char c : text) out.push_back(std::uint8_t((c < 64 ? c : c - 64) & 0x3F));
    return out;
}

std::vector<std::uint8_t> normalSymbols(const std::string& text, std::int32_t ownMmsi)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", int(ownMmsi < 0 ? -ownMmsi : ownMmsi));
    const int m = std::atoi(std::string(digits, std::min<std::size_t>(3, std::strlen(digits))).c_str());
    // Reading past the end gives 0, so an empty text still yields the five head symbols and the
    // last symbol of any text is padded with zero bits.
    auto at = [&text](std::size_t i) { return i < text.size() ? int(static_cast<unsigned char>(text[i])) : 0; };
    std::vector<std::uint8_t> out = {26, std::uint8_t((m / 16) % 64), std::uint8_t(m % 64), 0,
                                     std::uint8_t(40 + (at(0) / 16) % 4)};
    // Each character's low six bits are split over two symbols: the upper two end the previous
    // symbol, the lower four begin the next. For the text "A" (65) the upper pair is 0, so the
    // head ends in 40, and the lower four bits, 1, give 1 * 4 = 4. The result has text.size() + 5
    // symbols.
    for (std::size_t i = 1; i <= text.size(); ++i)
        out.push_back(std::uint8_t(((at(i - 1) % 16) * 4 + (at(i) / 16) % 4) & 0x3F));
    return out;
}

// Skips the gap in the armour alphabet: 39 gives 'W' (87) and 40 gives '`' (96). It is the inverse
// of the table in ais_payload.cpp.
char armourSymbol(std::uint8_t v) { return char(v < 40 ? v + 48 : v + 56); }

// The sizes add up to the symbol count, which composeTextMessage relies on when it indexes the
// symbols. 108 symbols give 48 and 60, 109 give 42, 54 and 13; none at all still give one empty
// part.
std::vector<int> messagePartSizes(std::size_t n)
{
    const int count = int(n);
    if (count <= 48) return {count};
    if (count <= 108) return {48, count - 48};
    return {42, 54, count - 96};
}

std::string composeTextMessage(const AisTextMessage& m, int sequenceId)
{
    const std::vector<std::uint8_t> symbols = m.safety ? safetySymbols(m.text) : normalSymbols(m.text, m.ownMmsi);
    const std::vector<int> parts = messagePartSizes(symbols.size());
    const int channel = int(m.channel);
    // AIS message types: 14 and 12 are safety texts, 8 and 6 binary messages, the first of each
    // pair being the broadcast one.
    const int messageId = m.broadcast ? (m.safety ? 14 : 8) : (m.safety ? 12 : 6);
    std::string out;
    // Runs on across the parts, so each part continues where the one before stopped.
    std::size_t offset = 0;
    for (std::size_t p = 0; p < parts.size(); ++p) {
        std::string armoured;
        for (int i = 0; i < parts[p]; ++i) armoured += armourSymbol(symbols[offset + std::size_t(i)]);
        offset += std::size_t(parts[p]);
        const int fill = p + 1 == parts.size() ? 2 : 0;
        const int total = int(parts.size());
        char head[96];
        if (m.broadcast) {
            if (p == 0)
                std::snprintf(head, sizeof head, "!AIBBM,%d,1,%d,%d,%d,", total, sequenceId, channel, messageId);
            else
                std::snprintf(head, sizeof head, "!AIBBM,%d,%d,%d,,,", total, int(p + 1), sequenceId);
        } else {
            // Only the first part names destination, channel and message type; later parts leave
            // these fields empty but keep the commas. A 60-symbol message gives "2,1" with 48
            // symbols and "2,2" with 12, tied together by the sequence number.
            if (p == 0)
                std::snprintf(head, sizeof head, "!AIABM,%d,1,%d,%d,%d,%d,", total, sequenceId, int(m.destination),
                              channel, messageId);
            else
                std::snprintf(head, sizeof head, "!AIABM,%d,%d,%d,,,,", total, int(p + 1), sequenceId);
        }
        std::string sentence = head + armoured + "," + std::to_string(fill);
        AppendNmeaChecksum(sentence);
        out += sentence;
    }
    return out;
}

std::string acknowledgeSentence(int alarmNumber)
{
    std::string s = "$AIACK," + std::to_string(alarmNumber);
    AppendNmeaChecksum(s);
    return s;
}

namespace {

// Reads digits inside a window of the text. Blanks before the first digit are skipped, and
// anything else that is not a digit ends the number, so " 5" gives 5 and "__" gives 0.
int leadingNumber(const std::string& text, std::size_t from, std::size_t length)
{
    int value = 0;
    bool any = false;
    for (std::size_t i = from; i < from + length && i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' && !any) continue;
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        any = true;
    }
    return value;
}

}  // namespace

void parseEtaMask(const std::string& text, VoyageData& d)
{
    d.day = std::min(leadingNumber(text, 0, 2), 31);
    d.month = std::min(leadingNumber(text, 3, 2), 12);
    // Left unclamped here, because the test below must still see an hour above 23. "25/12  24:00"
    // thus ends as 23:59 and not as 23:00.
    d.hour = leadingNumber(text, 7, 2);
    d.minute = std::min(leadingNumber(text, 10, 2), 59);
    if (d.hour > 23) {
        d.hour = 23;
        d.minute = 59;
    }
}

std::string blankDelimiters(const std::string& text)
{
    std::string out = text;
    for (char& c : out) {
        const unsigned char u = static_cast<unsigned char>(c);
        // The control character test comes first and also catches NUL, which strchr would
        // otherwise match at the end of its list. Bytes from 128 up pass unchanged, and the length
        // stays the same.
        if (u < 32 || u == 127 || std::strchr("$!*,\\^~", c)) c = ' ';
    }
    return out;
}

std::string voyageDataSentence(const VoyageData& d)
{
    char text[160];
    // The destination is cut to 20 characters before blanking, which keeps the field bounded.
    // Arrival time goes out as hhmmss with zero seconds: 7:05 becomes 070500.
    std::snprintf(text, sizeof text, "$AIVSD,%d,%.1f,%d,%s,%02d%02d00,%d,%d,%d,", d.typeCode, d.draught, d.persons,
                  blankDelimiters(d.destination.substr(0, 20)).c_str(), d.hour, d.minute, d.day, d.month, d.navStatus);
    std::string s = text;
    AppendNmeaChecksum(s);
    return s;
}

void pushRecentDestination(core::SetupRec& settings, const std::string& destination)
{
    auto& list = settings.ais_destinations;
    // Moves from the end towards the front, so each entry is copied before it is overwritten.
    for (int i = core::kAisDestinations - 1; i > 0; --i) std::memcpy(list[i], list[i - 1], sizeof list[i]);
    // Clearing first, then copying at most one byte less than the entry, leaves the text
    // zero-terminated and free of remains of the old entry.
    std::memset(list[0], 0, sizeof list[0]);
    std::memcpy(list[0], destination.data(), std::min(destination.size(), sizeof list[0] - 1));
}

std::optional<char> filterMessageKey(char key, std::size_t currentLength)
{
    // Upper-casing comes before the range test, so 'a' to 'z' fall inside 33..96, while '{' (123)
    // is still dropped.
    const char c = char(std::toupper(static_cast<unsigned char>(key)));
    const int code = static_cast<unsigned char>(c);
    if (currentLength >= kAisMessageMaxText && code != 8) return std::nullopt;
    if (code == 3 || code == 8 || code == 22 || code == 32) return c;
    if (code < 33 || code > 96) return std::nullopt;
    return c;
}

std::string sentMessageHeader(std::int64_t unixTime, bool broadcast, std::int32_t destination, bool safety)
{
    const std::time_t t = std::time_t(unixTime);
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[96];
    // Must stay 17 characters long (10 for the date, 2 blanks, 5 for the time), since headerMmsi
    // skips that many.
    std::snprintf(text, sizeof text, "%02d.%02d.%04d  %02d:%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900,
                  tm.tm_hour, tm.tm_min);
    std::string h = text;
    if (broadcast)
        h += "  Broadcast   ";
    else
        h += "  " + std::to_string(destination) + "  ";
    h += safety ? "Tx Safe" : "Tx";
    return h;
}

std::int32_t headerMmsi(const std::string& header)
{
    // Date and time take 17 characters; received headers add seconds.
    std::size_t i = 17;
    while (i < header.size() && header[i] != ' ') ++i;
    while (i < header.size() && header[i] == ' ') ++i;
    // By now the rest of a longer time and the blanks are skipped. "Broadcast" starts with no
    // digit and gives 0, as does a header that ends early.
    std::int64_t value = 0;
    bool any = false;
    while (i < header.size() && header[i] >= '0' && header[i] <= '9' && value < 1000000000) {
        value = value * 10 + (header[i++] - '0');
        any = true;
    }
    return any ? std::int32_t(value) : 0;
}

namespace {

// Builds the zeroed fixed part of a record with the owner at byte 2 and the sub-number at byte 6.
// It serves both as the start of a new record and as a search key.
records::Bytes infoRecord(std::int32_t owner, std::int16_t sub)
{
    records::Bytes r(records::kInfoFixedSize, 0);
    std::memcpy(r.data() + 2, &owner, 4);
    std::memcpy(r.data() + 6, &sub, 2);
    return r;
}

}  // namespace

bool appendMessageLog(records::IsamFile& info, std::int32_t owner, const std::string& header, const std::string& text)
{
    records::Bytes rec = infoRecord(owner, 0);
    rec.insert(rec.end(), header.begin(), header.end());
    rec.push_back('\n');
    // What the header and its line feed leave free; a longer text is cut to fit.
    const std::size_t room = std::size_t(records::kInfoMaxText) - header.size() - 1;
    const std::string body = text.substr(0, std::min(text.size(), room));
    rec.insert(rec.end(), body.begin(), body.end());
    // Only the sub-number in the record changes from try to try. A duplicate key moves on to the
    // next number, any other error gives up at once, and so does the thousandth duplicate.
    for (std::int16_t sub = 0; sub < 1000; ++sub) {
        std::memcpy(rec.data() + 6, &sub, 2);
        const int result = info.add(rec);
        if (result == records::IsamOk) return true;
        if (result != records::IsamDuplicateKey) return false;
    }
    return false;
}

std::vector<MessageLogEntry> readMessageLog(records::IsamFile& info, std::int32_t now, std::int32_t mmsi)
{
    std::vector<MessageLogEntry> out;
    records::Bytes rec;
    // The key of now + 1 with sub-number 0 lies just above every entry of the current second,
    // whatever its sub-number.
    int result = info.lastLess(records::key::InfoOfOwner, infoRecord(now + 1, 0), rec);
    while (result == records::IsamOk && rec.size() >= std::size_t(records::kInfoFixedSize)) {
        MessageLogEntry e;
        std::memcpy(&e.owner, rec.data() + 2, 4);
        std::memcpy(&e.sub, rec.data() + 6, 2);
        // The walk runs towards smaller owners, so the first one that is no log entry ends it.
        if (e.owner <= kMessageLogMinOwner) break;
        // An entry exactly 2678400 seconds old is kept, one second more and it is deleted. The
        // 64-bit difference cannot overflow.
        if (std::int64_t(now) - e.owner > kMessageLogKeepSeconds) {
            if (info.deleteCurrent() != records::IsamOk) break;
        } else {
            const std::string body(rec.begin() + records::kInfoFixedSize, rec.end());
            const std::size_t lf = body.find('\n');
            // Without a line feed `lf` is npos, so the header takes the first 200 characters and
            // the text stays empty.
            e.header = body.substr(0, std::min<std::size_t>(lf, 200));
            e.text = lf == std::string::npos ? std::string() : body.substr(lf + 1);
            // Entries that do not match the filter stay in the file. Broadcasts read as MMSI 0, so
            // they appear only when no MMSI is asked for.
            if (mmsi == 0 || headerMmsi(e.header) == mmsi) out.push_back(std::move(e));
        }
        result = info.previous(records::key::InfoOfOwner, rec);
    }
    return out;
}

// The port table is held as a plain pointer, not owned, and must outlive the link. With a null
// table serial sends return false.
TransponderLink::TransponderLink(ComPortTable* ports, std::function<bool(int, const std::string&)> networkSend)
    : ports_(ports), networkSend_(std::move(networkSend))
{}

bool TransponderLink::send(int channel, const std::string& sentences)
{
    if (channel >= 0 && channel < kComPorts) {
        if (!ports_) return false;
        // A partial write counts as failure, as does the -1 that WriteToPort returns for a port
        // that is not open.
        return ports_->WriteToPort(channel, sentences.data(), int(sentences.size())) == int(sentences.size());
    }
    // Channels after the serial ports map to network inputs counted from 1, so the first of them
    // becomes input 1.
    if (channel >= kComPorts && channel < kComPorts + 4 && networkSend_)
        return networkSend_(channel - kComPorts + 1, sentences);
    return false;
}

}  // namespace sensors
