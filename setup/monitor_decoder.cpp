/*
 * Turns raw port bytes into lit sensor rows and panel lines. ProcessComData, or Process in parts,
 * feeds each byte to Byte, which keeps one assembly state per source, so sentences of several
 * ports may arrive interleaved. At a carriage return Byte tests the checksum and calls Decode,
 * which reads fields through Field and its typed readers and sets counters_ by way of Light and
 * LightIf. The panel text is gathered separately in display_, from the selected source alone.
 */
#include "setup/monitor_decoder.h"

#include "sensors/nmea_fields.h"
#include "setup/port_settings.h"

#include <cstdio>
#include <cstring>

namespace setup {

namespace {

// The type table: "??" of each key stands for any talker.
constexpr char kTypeTable[] =
    "$??GGA$??GLL$??VTG$??RMC$??TTM$??HDT$??GNS$??DPT$??DBT$??MTW$??RSD$??OSD$??VHW$??ZDA$??MWV$??ROT$??WPL$??RTE$"
    "??VBW$??ALR$??ABK!??VDM!??VDO$??DTM$??RSA$??BRG";

// The values are positions in kTypeTable counted from 1, as TypeIndex returns them: the GLL key is
// the second, so kGll is 2. A key put into the middle of the table needs its enumerator at the
// same place. The last three keys, DTM, RSA and BRG, have no enumerator and end in the default
// case of Decode.
enum Type : int {
    kGga = 1,
    kGll,
    kVtg,
    kRmc,
    kTtm,
    kHdt,
    kGns,
    kDpt,
    kDbt,
    kMtw,
    kRsd,
    kOsd,
    kVhw,
    kZda,
    kMwv,
    kRot,
    kWpl,
    kRte,
    kVbw,
    kAlr,
    kAbk,
    kVdm,
    kVdo,
};

// Returns -1 for a character that is no hex digit, so a damaged checksum cannot pass for a zero.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool NorthSouth(char c) { return c == 'N' || c == 'S'; }
bool EastWest(char c) { return c == 'E' || c == 'W'; }

}  // namespace

// The record is held by reference: it must outlive the decoder, and changes made to it later apply
// to the next sentence.
MonitorDecoder::MonitorDecoder(const core::SetupRec& rec) : rec_(rec)
{
    counters_.fill(-1);
    std::memset(display_, 0, sizeof display_);
    for (Source& s : sources_) {
        std::memset(s.rx, 0, sizeof s.rx);
        std::memset(s.sentence, 0, sizeof s.sentence);
        std::memset(s.fieldStart, 0, sizeof s.fieldStart);
    }
}

// Compares the start character and the three type letters and skips positions 1 and 2, the talker.
// "$GPGLL" fails on the first key and matches the one at offset 6, giving 2. The start character
// matters: "!AIVDM" gives 22, "$AIVDM" gives 0.
int MonitorDecoder::TypeIndex(const char* head)
{
    for (int t = 0; t < kTypes; ++t) {
        const char* key = kTypeTable + 6 * t;
        if (head[0] == key[0] && head[3] == key[3] && head[4] == key[4] && head[5] == key[5]) return t + 1;
    }
    return 0;
}

char* MonitorDecoder::receiveBuffer(int source)
{
    if (source < 0 || source >= kSources) return nullptr;
    return sources_[source].rx;
}

bool MonitorDecoder::ProcessComData(int source, int count, unsigned commErrors)
{
    if (source < 0 || source >= kSources) return false;
    Source& s = sources_[source];
    if (count > kMaxRead) count = kMaxRead;
    bool cr = false;
    // The |= runs Byte for every byte; a short-circuiting || would skip those after the first
    // carriage return.
    for (int i = 0; i < count; ++i) cr |= Byte(source, s, s.rx[i], commErrors);
    return cr;
}

bool MonitorDecoder::Process(int source, std::string_view bytes, unsigned commErrors)
{
    if (source < 0 || source >= kSources) return false;
    bool cr = false;
    while (!bytes.empty()) {
        // 2500 bytes go through as 1023, 1023 and 454. A sentence cut at such a boundary simply
        // continues, because its state is kept in the source between calls.
        const std::size_t n = bytes.size() < std::size_t(kMaxRead) ? bytes.size() : std::size_t(kMaxRead);
        std::memcpy(sources_[source].rx, bytes.data(), n);
        cr |= ProcessComData(source, static_cast<int>(n), commErrors);
        bytes.remove_prefix(n);
    }
    return cr;
}

// Takes one byte through three stages in order: checksum and start handling, the sentence buffer,
// then the panel text. The result tells of a carriage return even when no sentence was open.
bool MonitorDecoder::Byte(int source, Source& s, char c, unsigned commErrors)
{
    const bool start = c == '$' || c == '!';
    // The position of the '*' is noted before the sum is updated, so neither the '*' nor the
    // digits after it enter the sum. Zero means that no '*' has come yet.
    if (c == '*') s.star = s.count;
    // A start character always begins a new sentence: a sentence whose end
    // was lost never swallows the next one.
    if (start) {
        s.inSentence = true;
        s.count = 0;
        s.type = 0;
        s.sum = 0;
        s.star = 0;
        s.fieldCount = 1;
        s.fieldStart[0] = 0;
    } else if (s.star == 0) {
        s.sum ^= static_cast<std::uint8_t>(c);
    }
    // This byte counts outside a sentence too. The port code counts from 1 and sources from 0,
    // hence the less 1.
    if (c == '\x06' && source == MonitorPort(rec_) - 1) counters_[kMonitorCounter] = kLit;

    const bool selected = source == selected_;
    bool checksumShown = false;
    if (s.inSentence) {
        // When the seventh character arrives the six of the head are stored, so the type can be
        // looked up. A shorter text keeps type 0, which Decode ignores.
        if (s.count == 6) s.type = TypeIndex(s.sentence);
        char stored = c;
        if (c == ',') {
            // The next field starts one past the comma: in "$GPHDT," the comma is at 6, so field 1
            // starts at 7.
            stored = ' ';
            if (s.fieldCount < kMaxFields) s.fieldStart[s.fieldCount++] = static_cast<std::uint16_t>(s.count + 1);
        }
        if (c == '\r') {
            s.inSentence = false;
            // A sentence without a '*' has nothing to compare and is accepted.
            bool checksumOk = true;
            if (s.star > 0) {
                // The digits must lie within the stored length, since the buffer behind it can
                // still hold characters of an earlier sentence. For "*4B", 4 and 11 combine to
                // 0x4B.
                const int hi = s.star + 1 < s.count ? HexDigit(s.sentence[s.star + 1]) : -1;
                const int lo = s.star + 2 < s.count ? HexDigit(s.sentence[s.star + 2]) : -1;
                checksumOk = hi >= 0 && lo >= 0 && ((hi << 4) | lo) == s.sum;
                if (!checksumOk && selected && collecting_) {
                    std::snprintf(display_ + displayPos_, sizeof display_ - std::size_t(displayPos_), "(*%02X)",
                                  unsigned(s.sum));
                    checksumShown = true;
                }
            }
            // Runs before the carriage return is stored, so s.count is still the length of the
            // text and ends the last field.
            Decode(source, s, checksumOk);
        }
        s.sentence[s.count] = stored;
        s.sentence[s.count + 1] = '\0';
        ++s.count;
        // At 160 stored characters the sentence is dropped, and decoding waits for the next start
        // character.
        if (s.count > kMaxSentence) {
            s.inSentence = false;
            s.count = 0;
        }
    }

    if (selected) {
        if (start) {
            collecting_ = true;
            displayPos_ = 0;
        }
        if (collecting_) {
            if (c == '\r') {
                if (!checksumShown) display_[displayPos_] = '\0';
                const bool network = source >= kFirstNetworkSource;
                // The network test comes first, so port_baud is read only for sources 0 to 11.
                const bool serialWithSpeed = !network && rec_.port_baud[source] != 0;
                if (sink_ && (network || serialWithSpeed)) sink_->ShowSentenceLine(display_);
                collecting_ = false;
                if (!network && commErrors != 0 && sink_) {
                    const char* text = "";
                    // Each later match overwrites the earlier one, so a single error is shown:
                    // flags 0x18 give " Frame", and parity wins over the rest.
                    if (commErrors & 0x10) text = " Break";
                    if (commErrors & 0x08) text = " Frame";
                    if (commErrors & 0x02) text = " Overrun";
                    if (commErrors & 0x01) text = " Rxoverrun";
                    if (commErrors & 0x04) text = " Parity";
                    char line[32];
                    std::snprintf(line, sizeof line, "%s Error!", text);
                    sink_->ShowErrorLine(line);
                }
            } else {
                // At position 159 the index stops and the terminator overwrites the new character,
                // which keeps a long line within the buffer with room for the checksum note.
                display_[displayPos_] = c;
                if (displayPos_ < kMaxSentence) ++displayPos_;
                display_[displayPos_] = '\0';
            }
        }
    }
    return c == '\r';
}

// Matches the port alone; the row's sentence choice plays no part.
void MonitorDecoder::Light(int slot, int source)
{
    if (rec_.sensor_table.sensor_port[slot] == source + 1) counters_[slot] = kLit;
}

// For rows that choose between sentences: a position row set to code 3 is lit by RMC and not by
// GGA on the same port.
void MonitorDecoder::LightIf(int slot, int source, int code)
{
    if (rec_.sensor_table.sensor_port[slot] == source + 1 && rec_.sensor_table.sensor_id[slot] == code)
        counters_[slot] = kLit;
}

// A field ends before the next field's comma, at the '*' or at the end of the text. In
// "$GPHDT,123.4,T*32" field 1 spans 7 to 12 and gives "123.4"; field 2 starts at 13 and is cut at
// the '*' at 14, giving "T". Text longer than the buffer is shortened, not refused.
bool MonitorDecoder::Field(const Source& s, int i, char* buf, int capacity) const
{
    buf[0] = '\0';
    if (i >= s.fieldCount) return false;
    const int begin = s.fieldStart[i];
    int end = i + 1 < s.fieldCount ? s.fieldStart[i + 1] - 1 : s.count;
    if (s.star > 0 && s.star < end) end = s.star;
    if (end <= begin) return false;
    int n = end - begin;
    if (n > capacity - 1) n = capacity - 1;
    std::memcpy(buf, s.sentence + begin, std::size_t(n));
    buf[n] = '\0';
    return true;
}

bool MonitorDecoder::Real(const Source& s, int i, float& v) const
{
    char buf[24];
    if (!Field(s, i, buf, sizeof buf)) return false;
    sensors::FieldReader r(buf);
    r.real(v);
    return r.ok();
}

bool MonitorDecoder::Letter(const Source& s, int i, char& c) const
{
    char buf[4];
    if (!Field(s, i, buf, sizeof buf)) return false;
    sensors::FieldReader r(buf);
    r.letter(c);
    return r.ok();
}

bool MonitorDecoder::Integer(const Source& s, int i, std::int32_t& v) const
{
    char buf[16];
    if (!Field(s, i, buf, sizeof buf)) return false;
    sensors::FieldReader r(buf);
    r.integer(v);
    return r.ok();
}

// With degWidth 2, "4807.038" splits into 48 degrees and 7.038 minutes. The width also picks the
// limit: 90 for a latitude, 180 for a longitude.
bool MonitorDecoder::LatLon(const Source& s, int i, int degWidth, std::int32_t& degrees, float& minutes) const
{
    char buf[24];
    if (!Field(s, i, buf, sizeof buf)) return false;
    sensors::FieldReader r(buf);
    r.integer(degrees, degWidth).real(minutes);
    return r.ok() && degrees >= 0 && degrees <= (degWidth == 2 ? 90 : 180) && minutes >= 0.0f && minutes < 60.0f;
}

void MonitorDecoder::Decode(int source, Source& s, bool checksumOk)
{
    // Counts sentences with a wrong checksum or an unknown type as well.
    ++decoded_;
    if (!checksumOk || s.type == 0) return;
    const auto& ports = rec_.sensor_table.sensor_port;
    const auto& ids = rec_.sensor_table.sensor_id;
    // Lets the position types return before any field is read when neither position row wants
    // them.
    auto slotWants = [&](int slot, int code) { return ports[slot] == source + 1 && ids[slot] == code; };

    switch (s.type) {
    case kGga:
    case kGns: {
        const int code = s.type == kGga ? 1 : 0;
        if (!slotWants(0, code) && !slotWants(1, code)) return;
        std::int32_t latDeg = 0, lonDeg = 0;
        float latMin = 0, lonMin = 0;
        char ns = 0, ew = 0;
        if (!LatLon(s, 2, 2, latDeg, latMin) || !Letter(s, 3, ns) || !LatLon(s, 4, 3, lonDeg, lonMin) ||
            !Letter(s, 5, ew))
            return;
        if (!NorthSouth(ns) || !EastWest(ew) || (latMin == 0.0f && lonMin == 0.0f)) return;
        // A fix must be there: GGA quality above 0, GNS mode not all "N".
        char fix[12];
        if (!Field(s, 6, fix, sizeof fix)) return;
        if (s.type == kGga) {
            std::int32_t quality = 0;
            if (!Integer(s, 6, quality) || quality <= 0) return;
        } else {
            // One mode letter other than N is enough: "AN" passes, "NN" does not.
            bool any = false;
            for (const char* p = fix; *p; ++p) any |= *p != 'N';
            if (!any) return;
        }
        LightIf(0, source, code);
        LightIf(1, source, code);
        return;
    }
    case kGll: {
        if (!slotWants(0, 2) && !slotWants(1, 2)) return;
        std::int32_t latDeg = 0, lonDeg = 0;
        float latMin = 0, lonMin = 0;
        char ns = 0, ew = 0, status = 0, mode = 0;
        // The position starts one field earlier than in GGA. The mode in field 7 is required, so a
        // GLL that ends at its status lights nothing.
        if (!LatLon(s, 1, 2, latDeg, latMin) || !Letter(s, 2, ns) || !LatLon(s, 3, 3, lonDeg, lonMin) ||
            !Letter(s, 4, ew) || !Letter(s, 6, status) || !Letter(s, 7, mode))
            return;
        if (!NorthSouth(ns) || !EastWest(ew) || latMin == 0.0f || lonMin == 0.0f) return;
        if (status != 'A' || (mode != 'A' && mode != 'D')) return;
        LightIf(0, source, 2);
        LightIf(1, source, 2);
        return;
    }
    case kVtg: {
        float course = 0, speed = 0;
        if (!Real(s, 1, course) || !Real(s, 5, speed)) return;
        // The angle test serves as a plain 0 to 360 range check for the speed.
        if (AngleOutOfRange(course) || AngleOutOfRange(speed)) return;
        LightIf(2, source, 10);
        LightIf(3, source, 10);
        return;
    }
    case kRmc: {
        char status = 0, ns = 0, ew = 0;
        std::int32_t latDeg = 0, lonDeg = 0;
        float latMin = 0, lonMin = 0;
        if (!Letter(s, 2, status) || status != 'A') return;
        if (!LatLon(s, 3, 2, latDeg, latMin) || !Letter(s, 4, ns) || !LatLon(s, 5, 3, lonDeg, lonMin) ||
            !Letter(s, 6, ew))
            return;
        if (!NorthSouth(ns) || !EastWest(ew) || latMin == 0.0f || lonMin == 0.0f) return;
        LightIf(0, source, 3);
        LightIf(1, source, 3);
        float speed = 0, course = 0;
        // Tested after the position rows are lit, so an empty course or speed costs only rows 2
        // and 3.
        if (Real(s, 7, speed) && Real(s, 8, course) && !AngleOutOfRange(speed) && !AngleOutOfRange(course)) {
            LightIf(2, source, 11);
            LightIf(3, source, 11);
        }
        return;
    }
    case kTtm: {
        std::int32_t number = 0;
        float distance = 0, bearing = 0, course = 0;
        char units = 0, status = 0;
        if (!Integer(s, 1, number) || !Real(s, 2, distance) || !Real(s, 3, bearing) || !Real(s, 6, course) ||
            !Letter(s, 10, units) || !Letter(s, 12, status))
            return;
        // Status Q is taken as T; any other status than T or L lights nothing.
        if (status == 'Q') status = 'T';
        if (distance == 0.0f || number < 0 || number >= 100 || units != 'N') return;
        if (status != 'T' && status != 'L') return;
        if (AngleOutOfRange(bearing) || AngleOutOfRange(course)) return;
        Light(7, source);
        Light(8, source);
        return;
    }
    case kHdt: {
        float heading = 0;
        char letter = 0;
        if (!Real(s, 1, heading) || !Letter(s, 2, letter)) return;
        if (AngleOutOfRange(heading) || letter != 'T') return;
        LightIf(4, source, 20);
        LightIf(5, source, 20);
        return;
    }
    // The depth sentences light their row by type alone; no field is read.
    case kDpt: LightIf(12, source, 30); return;
    case kDbt: LightIf(12, source, 31); return;
    case kRsd:
        Light(9, source);
        Light(10, source);
        return;
    case kOsd: {
        float heading = 0, course = 0;
        char status = 0;
        if (!Real(s, 1, heading) || !Real(s, 3, course)) return;
        // Only an explicit V refuses the sentence; an empty status passes.
        if (Letter(s, 2, status) && status == 'V') return;
        if (AngleOutOfRange(heading) || AngleOutOfRange(course)) return;
        LightIf(2, source, 12);
        LightIf(3, source, 12);
        LightIf(4, source, 21);
        LightIf(5, source, 21);
        LightIf(6, source, 41);
        return;
    }
    case kVhw: {
        // Heading rows need the true heading, the water speed row the
        // speed through the water; many logs send no heading.
        float heading = 0, speed = 0;
        if (Real(s, 1, heading) && !AngleOutOfRange(heading)) {
            LightIf(4, source, 22);
            LightIf(5, source, 22);
        }
        if (Real(s, 5, speed) && !AngleOutOfRange(speed)) LightIf(6, source, 40);
        return;
    }
    case kMwv: Light(13, source); return;
    case kWpl:
    case kRte: Light(14, source); return;
    case kVbw: {
        char status = 0;
        // The status in field 3 decides alone; the speeds are not read.
        if (!Letter(s, 3, status) || status != 'A') return;
        LightIf(6, source, 42);
        return;
    }
    case kVdm: Light(11, source); return;
    // The payload is not unpacked: the type lights each row that chose it, and row 11 whatever its
    // choice.
    case kVdo:
        LightIf(0, source, 4);
        LightIf(1, source, 4);
        LightIf(2, source, 13);
        LightIf(3, source, 13);
        LightIf(4, source, 23);
        LightIf(5, source, 23);
        Light(11, source);
        return;
    default: return;
    }
}

}  // namespace setup
