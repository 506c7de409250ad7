// The AIS field reader against decodes of real messages: gpsd's
// sample.aivdm with its unscaled pipe-separated decodes, and libais's
// type examples with their JSON objects.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sensors/ais_decoder.h"

namespace sensors {
namespace {

const std::string kData = VOLDRA_SHARED_DATA;

// getline reports no empty piece after a final separator, so it is added by hand: "a,b," gives
// three fields, the last one empty. An empty string gives no fields.
std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> out;
    std::string cur;
    std::istringstream in(s);
    while (std::getline(in, cur, sep)) out.push_back(cur);
    if (!s.empty() && s.back() == sep) out.emplace_back();
    return out;
}

// Complete payloads of a file of sentences, fragments joined per sequence
// id and channel.
std::vector<std::string> payloadsOf(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> out;
    // Holds the text collected so far for each sequence id and channel, so that multi-part
    // messages on different channels may interleave in the file.
    std::map<std::string, std::string> joined;
    std::string line;
    while (std::getline(in, line)) {
        // Matches both AIVDM and AIVDO sentences and skips comments and other lines.
        if (line.rfind("!AIVD", 0) != 0) continue;
        const auto f = split(line, ',');
        // A full sentence has seven fields: tag, part count, part number, sequence id, channel,
        // payload, and fill bits with the checksum.
        if (f.size() < 7) continue;
        const int count = std::stoi(f[1]);
        const int number = std::stoi(f[2]);
        const std::string key = f[3] + "/" + f[4];
        // The first part drops whatever an unfinished message left under the same key. Single
        // sentences share the key with an empty sequence id, so they depend on this too.
        if (number == 1) joined[key].clear();
        joined[key] += f[5];
        // The payload is complete when the last part arrives; this relies on the parts standing in
        // order in the file.
        if (number == count) out.push_back(joined[key]);
    }
    return out;
}

// Reads gpsd's numbers, some of which are written in hex. The base is given explicitly, so a
// leading zero does not turn a decimal number into an octal one.
long num(const std::string& s)
{
    if (s.rfind("0x", 0) == 0) return std::stol(s, nullptr, 16);
    return std::stol(s, nullptr, 10);
}
// Keeps the low bits of a number, which turns a signed value into its raw field: -1 in 10 bits
// becomes 1023, and -50 in 11 bits becomes 1998.
long masked(long v, int width) { return v & ((1L << width) - 1); }

// Compares one decoded message with one gpsd line; empty when equal, else
// the first difference.
std::string compareWithGpsd(const AisMessage& m, const AisExtras& x, const std::vector<std::string>& f)
{
    // The stream position is 0 until something is written, so only the first mismatch is recorded
    // and an empty result means equality.
    std::ostringstream diff;
    auto expect = [&](const char* what, long ours, long theirs) {
        if (diff.tellp() == 0 && ours != theirs) diff << what << ": " << ours << " vs " << theirs;
    };
    auto expectText = [&](const char* what, const std::string& ours, const std::string& theirs) {
        if (diff.tellp() == 0 && ours != theirs) diff << what << ": '" << ours << "' vs '" << theirs << "'";
    };
    // From here f holds the fields of the gpsd line: f[0] is the type and f[2] the MMSI, while
    // f[1] is not compared.
    const AisDynamic d = m.dyn;
    const AisStatic s = m.Static;
    switch (x.type) {
    case 1:
    case 2:
    case 3:
        expect("mmsi", d.mmsi, num(f[2]));
        expect("status", d.navStatus, num(f[3]));
        // The turn rate is signed in eight bits, so the cast makes raw 0x80 compare as -128, the
        // way gpsd prints it.
        expect("turn", std::int8_t(d.rateOfTurn), num(f[4]));
        expect("speed", d.Sog, num(f[5]));
        expect("accuracy", d.accuracy, num(f[6]));
        expect("lon", d.Lon, num(f[7]));
        expect("lat", d.Lat, num(f[8]));
        expect("course", d.Cog, num(f[9]));
        expect("heading", d.Hdg, num(f[10]));
        expect("second", d.utcSecond, num(f[11]));
        break;
    case 5: {
        expect("mmsi", s.mmsi, num(f[2]));
        expect("imo", s.imo, num(f[3]));
        expectText("callsign", s.callSign, f[5]);
        expectText("shipname", s.name, f[6]);
        expect("shiptype", s.shipType, num(f[7]));
        expect("to_bow", s.toBow, num(f[8]));
        expect("to_stern", s.toStern, num(f[9]));
        expect("to_port", s.toPort, num(f[10]));
        expect("to_starboard", s.toStarboard, num(f[11]));
        expect("epfd", s.fixDevice, num(f[12]));
        char eta[32];
        // gpsd prints the arrival time as one text, so the four numbers are put into the same
        // form, such as 05-15T14:00Z.
        std::snprintf(eta, sizeof eta, "%02d-%02dT%02d:%02dZ", s.etaMonth, s.etaDay, s.etaHour, s.etaMinute);
        expectText("eta", eta, f[13]);
        expect("draught", s.draught, num(f[14]));
        expectText("destination", s.destination, f[15]);
        expect("dte", s.dte, num(f[16]));
        break;
    }
    case 8: {
        expect("mmsi", d.mmsi, num(f[2]));
        expect("dac", x.dac, num(f[3]));
        expect("fi", x.fi, num(f[4]));
        // Only this kind of binary message, the meteorological and hydrological report, is
        // compared in its contents. For others the MMSI, area code and function id must suffice.
        if (x.dac == 1 && x.fi == 11) {
            const AisMetHydroReport r = x.met;
            char when[16];
            std::snprintf(when, sizeof when, "%02dT%02d:%02dZ", r.day, r.hour, r.minute);
            expectText("time", when, f[7]);
            // The order is that of the gpsd line, whose fields from f[8] on are matched by index;
            // moving an entry here would compare unrelated values.
            const long ours[] = {r.windSpeed,
                                 r.windGust,
                                 r.windDirection,
                                 r.gustDirection,
                                 r.airTemperature,
                                 r.humidity,
                                 r.dewPoint,
                                 r.airPressure,
                                 r.pressureTendency,
                                 r.visibility,
                                 r.waterLevel,
                                 r.waterLevelTrend,
                                 r.surfaceCurrentSpeed,
                                 r.surfaceCurrentDirection,
                                 r.current2Speed,
                                 r.current2Direction,
                                 r.current2Depth,
                                 r.current3Speed,
                                 r.current3Direction,
                                 r.current3Depth,
                                 r.waveHeight,
                                 r.wavePeriod,
                                 r.waveDirection,
                                 r.swellHeight,
                                 r.swellPeriod,
                                 r.swellDirection,
                                 r.seaState,
                                 r.waterTemperature,
                                 r.precipitation,
                                 r.salinity,
                                 r.ice};
            // Bit width of each field, in the same order as the values above. Our values are
            // compared as raw bits, so gpsd's signed numbers are cut to the field's width first.
            const int widths[] = {7, 7, 9, 9, 11, 7, 10, 9, 2, 8, 9, 2,  8, 9, 8, 9,
                                  5, 8, 9, 5, 8,  6, 9,  8, 6, 9, 4, 10, 3, 9, 2};
            // Stops the build when a field is added to one array but not to the other. It checks
            // the lengths only, not the order.
            static_assert(std::size(ours) == std::size(widths));
            // 31 values follow the eight leading fields, so at least 39 are needed before the loop
            // may index them.
            if (f.size() < 8 + std::size(ours)) return "short gpsd line";
            for (std::size_t i = 0; i < std::size(ours); ++i)
                expect(("met field " + std::to_string(i)).c_str(), ours[i], masked(num(f[8 + i]), widths[i]));
        }
        break;
    }
    case 12:
        expect("mmsi", d.mmsi, num(f[2]));
        expect("dest_mmsi", x.destination, num(f[4]));
        expectText("text", x.text, f[6]);
        break;
    case 14:
        expect("mmsi", d.mmsi, num(f[2]));
        expectText("text", x.text, f[3]);
        break;
    case 18:
    case 19:  // the extended report begins as the standard one
        // The accuracy and position fields come one place earlier than in a class A report, since
        // this line has no navigation status and no turn rate but one field of its own before the
        // speed.
        expect("mmsi", d.mmsi, num(f[2]));
        expect("speed", d.Sog, num(f[4]));
        expect("accuracy", d.accuracy, num(f[5]));
        expect("lon", d.Lon, num(f[6]));
        expect("lat", d.Lat, num(f[7]));
        expect("course", d.Cog, num(f[8]));
        expect("heading", d.Hdg, num(f[9]));
        expect("second", d.utcSecond, num(f[10]));
        break;
    case 21:
        expect("mmsi", d.mmsi, num(f[2]));
        // The name extension beyond 20 characters is not read.
        expectText("name", s.name, f[4].substr(0, std::string(s.name).size()));
        // The comparison above accepts a name that is merely the beginning of gpsd's. A name
        // shorter than 20 characters was not cut off, so it has to match in full.
        if (std::string(s.name).size() < 20) { expectText("name", s.name, f[4]); }
        expect("accuracy", d.accuracy, num(f[5]));
        expect("lon", d.Lon, num(f[6]));
        expect("lat", d.Lat, num(f[7]));
        expect("second", d.utcSecond, num(f[13]));
        break;
    case 24:
        expect("mmsi", s.mmsi, num(f[2]));
        // Part A carries only the name; part B carries type, vendor, call sign and dimensions.
        // Each decoded part is compared just with the fields it can supply.
        if (x.part == 0) {
            expectText("shipname", s.name, f[3]);
        } else {
            expect("shiptype", s.shipType, num(f[4]));
            // The reader keeps the vendor of a class B set in the destination field, followed by a
            // fixed text, as class B static data has no destination.
            expectText("vendor", s.destination, f[5] + " AiS class B");
            expectText("callsign", s.callSign, f[8]);
            expect("to_bow", s.toBow, num(f[9]));
            expect("to_stern", s.toStern, num(f[10]));
            expect("to_port", s.toPort, num(f[11]));
            expect("to_starboard", s.toStarboard, num(f[12]));
        }
        break;
    // Also keeps a newly supported type from passing unnoticed: it needs a case here before the
    // sample test accepts it.
    default: return "unexpected type";
    }
    return diff.str();
}

// Checks in both directions: each decoded payload needs an equal gpsd line, and each gpsd line of
// a supported type needs a payload that matched it. The match is by content, as the two files need
// not correspond line by line.
TEST(AisReference, SampleMessagesDecodeAsGpsdDoes)
{
    const auto payloads = payloadsOf(kData + "/nmea/gpsd/sample.aivdm");
    ASSERT_GT(payloads.size(), 80u);
    std::vector<std::vector<std::string>> lines;
    {
        std::ifstream in(kData + "/nmea/gpsd/sample.aivdm.chk");
        std::string line;
        while (std::getline(in, line)) {
            // The empty check comes after the carriage return is removed, so a line holding
            // nothing else is dropped as well.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) lines.push_back(split(line, '|'));
        }
    }
    // Pins the number of reference lines, so a truncated or changed file is noticed before the
    // comparison.
    ASSERT_EQ(lines.size(), 97u);

    std::set<std::size_t> matchedLines;
    std::map<int, int> decodedByType;
    for (const auto& p : payloads) {
        AisBits bits;
        ASSERT_TRUE(bits.load(p.data(), p.size())) << p;
        // Zeroed for every payload, so nothing from the previous message can show up in fields the
        // current type does not fill.
        AisMessage m{};
        AisExtras x;
        // Types the reader does not handle are skipped here; the loop over the gpsd lines below
        // makes sure that no supported type is lost this way.
        if (!ReadAisMessage(bits, m, x)) continue;
        ++decodedByType[x.type];
        // The static message types fill the static block and the others the dynamic one, so the
        // MMSI has to be taken from the matching place.
        const std::int32_t mmsi = (x.type == 5 || x.type == 24) ? m.Static.mmsi : m.dyn.mmsi;
        std::string firstDiff = "no gpsd line";
        bool matched = false, anyLine = false;
        // Prefer a line not yet met: one vessel may send the same report twice.
        for (int pass = 0; pass < 2 && !matched; ++pass)
            for (std::size_t i = 0; i < lines.size() && !matched; ++i) {
                const auto& f = lines[i];
                // The length is tested first, because f[2] is read in the same condition.
                if (f.size() < 3 || num(f[0]) != x.type || num(f[2]) != mmsi) continue;
                // The first pass leaves out lines already used, so two equal reports claim two
                // lines. The second pass allows a line to be used again when the file has more
                // payloads than lines for it.
                if (pass == 0 && matchedLines.count(i)) continue;
                anyLine = true;
                const std::string diff = compareWithGpsd(m, x, f);
                // Several lines can share type and MMSI, so a difference only rules out this line
                // and the search goes on.
                if (diff.empty()) {
                    matched = true;
                    matchedLines.insert(i);
                } else {
                    // Overwritten by each candidate, so a failure message shows the difference to
                    // the last line compared.
                    firstDiff = diff;
                }
            }
        // gpsd shows class B static data only once it holds both parts.
        if (x.type == 24 && !anyLine) continue;
        EXPECT_TRUE(matched) << "type " << x.type << " mmsi " << mmsi << ": " << firstDiff << "\n  " << p;
    }
    // Every gpsd decode of a type the system reads was met.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const long type = num(lines[i][0]);
        if (type == 1 || type == 2 || type == 3 || type == 5 || type == 8 || type == 12 || type == 14 || type == 18 ||
            type == 19 || type == 21 || type == 24) {
            EXPECT_TRUE(matchedLines.count(i)) << "gpsd line " << i + 1 << " has no decode";
        }
    }
    // Lower limits per type keep the test from passing when the reader skips a whole group of
    // messages.
    EXPECT_GE(decodedByType[1] + decodedByType[2] + decodedByType[3], 4);
    EXPECT_GE(decodedByType[5], 2);
    EXPECT_GE(decodedByType[8], 8);
    EXPECT_GE(decodedByType[18], 3);
    EXPECT_GE(decodedByType[19], 1);
    EXPECT_GE(decodedByType[24], 2);
}

// Reads the sentences and their JSON objects in step, line by line, so both files must keep the
// same order. Unlike the gpsd lines, the JSON holds scaled values, which are turned back into raw
// units for the comparison.
TEST(AisReference, LibaisTypeExamplesAgree)
{
    std::ifstream nmea(kData + "/nmea/libais/typeexamples.nmea");
    std::ifstream json(kData + "/nmea/libais/typeexamples.json");
    std::string sentence, object;
    int compared = 0;
    while (std::getline(nmea, sentence) && std::getline(json, object)) {
        const auto f = split(sentence, ',');
        ASSERT_GE(f.size(), 7u);
        // Field 5 is taken as the whole payload below, which holds only for a message in one
        // sentence.
        ASSERT_EQ(f[1], "1") << "examples are single sentences";
        const std::string p = f[5];
        AisBits bits;
        ASSERT_TRUE(bits.load(p.data(), p.size()));
        AisMessage m{};
        AisExtras x;
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(object)).object();
        ASSERT_FALSE(o.isEmpty()) << object;
        const int type = o["type"].toInt();
        if (!ReadAisMessage(bits, m, x)) {
            // Being refused is fine for other types, but the main position, static and
            // aid-to-navigation reports must be decoded.
            EXPECT_TRUE(type != 1 && type != 2 && type != 3 && type != 5 && type != 18 && type != 21) << sentence;
            continue;
        }
        ++compared;
        ASSERT_EQ(x.type, type);
        const AisDynamic d = m.dyn;
        const AisStatic s = m.Static;
        // The JSON holds float32 degrees.
        auto near = [](double scaled, std::int32_t raw) { return std::fabs(scaled * 600000.0 - raw) <= 8.0; };
        if (type <= 3 || type == 18 || type == 21) {
            EXPECT_EQ(d.mmsi, o["mmsi"].toInt()) << sentence;
            // A float32 between 128 and 256 has steps of about 0.000015 degrees. Rounding is off
            // by half a step at most, about 4.6 units of 1/600000 degree, so the limit of 8 leaves
            // room without hiding a real error.
            EXPECT_TRUE(near(o["lon"].toDouble(), d.Lon)) << sentence << " lon " << d.Lon;
            EXPECT_TRUE(near(o["lat"].toDouble(), d.Lat)) << sentence << " lat " << d.Lat;
            EXPECT_EQ(d.accuracy != 0, o["accuracy"].toBool()) << sentence;
        }
        if (type <= 3 || type == 18) {
            // Rounded, not truncated: 12.3 times ten may come out just below 123 and would
            // otherwise become 122.
            EXPECT_EQ(d.Sog, std::lround(o["speed"].toDouble() * 10)) << sentence;
            EXPECT_EQ(d.Cog, std::lround(o["course"].toDouble() * 10)) << sentence;
            EXPECT_EQ(d.Hdg, o["heading"].toInt()) << sentence;
            EXPECT_EQ(d.utcSecond, o["second"].toInt()) << sentence;
        }
        if (type <= 3) { EXPECT_EQ(d.navStatus, o["status"].toInt()) << sentence; }
        if (type == 5) {
            EXPECT_EQ(s.mmsi, o["mmsi"].toInt());
            // The JSON has the IMO number as a string, so ours is converted to text; toInt() on a
            // JSON string would give 0.
            EXPECT_EQ(std::to_string(s.imo), o["imo"].toString().toStdString());
            EXPECT_EQ(std::string(s.callSign), o["callsign"].toString().toStdString());
            EXPECT_EQ(std::string(s.name), o["shipname"].toString().toStdString());
            EXPECT_EQ(std::string(s.destination), o["destination"].toString().toStdString());
            EXPECT_EQ(s.shipType, o["shiptype"].toInt());
            EXPECT_EQ(s.toBow, o["to_bow"].toInt());
            EXPECT_EQ(s.toStern, o["to_stern"].toInt());
            EXPECT_EQ(s.toPort, o["to_port"].toInt());
            EXPECT_EQ(s.toStarboard, o["to_starboard"].toInt());
            EXPECT_EQ(s.draught, std::lround(o["draught"].toDouble() * 10));
        }
        if (type == 21) {
            // libais spells the 6-bit codes 31 and 39 as '-' and '`' (gpsd,
            // like the standard's table, as '_' and '\'').
            std::string ours = s.name;
            // Our spelling is changed to that of libais, and only for this comparison.
            for (char& c : ours) c = c == '_' ? '-' : c == '\'' ? '`' : c;
            EXPECT_EQ(ours, o["name"].toString().toStdString().substr(0, 20));
        }
    }
    // Guards against a run in which missing or short files leave the loop with little or nothing
    // to compare.
    EXPECT_GE(compared, 8);
}

// The payload functions agree with the fast reader, field by field.
TEST(AisPayload, FieldFunctionsAgreeWithTheBitReader)
{
    // A static report of 56 characters, or 336 bits, long enough to try many start positions.
    const char* p = "55P5TL01VIaAL@7WKO@mBplU@<PDhh000000001S;AJ::4A80?4i@E53";
    AisBits bits;
    ASSERT_TRUE(bits.load(p, std::strlen(p)));
    // A step of 7 against 6 bits per character moves the start through every position within a
    // character. The limit leaves room for the widest field of 32 bits.
    for (int start = 0; start < int(std::strlen(p)) * 6 - 32; start += 7)
        for (int width : {1, 6, 9, 28, 30, 32}) {
            // The text function takes a character index and a bit counted from the low end of that
            // character: bit 7 of the message is character 1, bit 4.
            const unsigned viaText = AisGetField(p, start / 6, 5 - start % 6, width);
            EXPECT_EQ(viaText, bits.get(std::size_t(start), unsigned(width))) << start << "/" << width;
        }
    char a[24], b[24];
    // The name of this message type starts at bit 112, which is character 18, bit 1. Its 20
    // characters and the terminator fit the 24-byte buffers.
    AisGetText(p, a, 112 / 6, 5 - 112 % 6, 20);
    bits.text(112, 20, b);
    EXPECT_STREQ(a, b);
    EXPECT_EQ(AisCharTo6Bit('0'), 0);
    // The armour has a gap: codes up to 39 are the character minus 48, and from 40 on it is minus
    // 56. So W is 87 - 48 = 39 and the backquote is 96 - 56 = 40.
    EXPECT_EQ(AisCharTo6Bit('W'), 39);
    EXPECT_EQ(AisCharTo6Bit('`'), 40);
    EXPECT_EQ(AisCharTo6Bit('w'), 63);
    // X lies in the gap between the two ranges and gives 0, the same as a real '0'. The result
    // alone therefore cannot reveal a bad character; load() is what refuses it.
    EXPECT_EQ(AisCharTo6Bit('X'), 0);
    // The second argument is the number of the field's highest bit, counted from 0 at the low end:
    // bits 15 to 12 of 0xABCD are 0xA, and bits 3 to 0 are 0xD.
    EXPECT_EQ(ExtractBits(0xABCDu, 15, 4), 0xA);
    EXPECT_EQ(ExtractBits(0xABCDu, 3, 4), 0xD);
    // Characters outside the armour set are refused.
    EXPECT_FALSE(bits.load("15RT,gt", 7));
    // The letter x comes directly after w, the last armour character, so this tests the upper edge
    // of the set.
    EXPECT_FALSE(bits.load("15RTx", 5));
}

}  // namespace
}  // namespace sensors
