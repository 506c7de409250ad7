/*
 * Checks the outgoing side of AIS messaging: splitting and composing text messages, voyage data,
 * typed keys, recent destinations and the message log. Composed sentences are taken apart again by
 * small helpers that split lines and fields and recompute the checksum independently. One test
 * sends a three-part message through a real pseudo-terminal, and the log test works on a database
 * in a temporary folder, which it closes before deleting the folder.
 */
#include "sensors/ais_messages.h"

#include "records/record_files.h"
#include "sensors/com_ports.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <termios.h>
#include <unistd.h>

using namespace sensors;

namespace {

// Splits at newlines and drops the carriage return, so that checksumValid() finds the checksum at
// the very end.
std::vector<std::string> lines(const std::string& s)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

// Demands exactly two characters after the star, then compares them as hex with the XOR of
// everything between the start character and the star. Text that is not hex makes stoul throw,
// which also fails the test.
bool checksumValid(const std::string& sentence)
{
    const std::size_t star = sentence.find('*');
    if (star == std::string::npos || star + 3 != sentence.size()) return false;
    unsigned sum = 0;
    for (std::size_t i = 1; i < star; ++i) sum ^= static_cast<unsigned char>(sentence[i]);
    return std::stoul(sentence.substr(star + 1), nullptr, 16) == sum;
}

// Splits the part before the star at commas. The start character stays in field 0, and the last
// field is pushed after the loop, so empty fields count, even at the end.
std::vector<std::string> fields(const std::string& s)
{
    std::vector<std::string> out;
    std::string f;
    for (char c : s.substr(0, s.find('*'))) {
        if (c == ',') {
            out.push_back(f);
            f.clear();
        } else {
            f += c;
        }
    }
    out.push_back(f);
    return out;
}

}  // namespace

TEST(AisMessages, PartsBySymbolCount)
{
    // Up to 48 symbols fit one sentence. Two hold 48 + 60 = 108, and one symbol more changes the
    // split to 42 + 54 + 13 = 109, so the first sizes depend on the total.
    EXPECT_EQ(messagePartSizes(48), std::vector<int>({48}));
    EXPECT_EQ(messagePartSizes(49), std::vector<int>({48, 1}));
    EXPECT_EQ(messagePartSizes(108), std::vector<int>({48, 60}));
    EXPECT_EQ(messagePartSizes(109), std::vector<int>({42, 54, 13}));
}

TEST(AisMessages, SafetyBroadcastSequenceAndNormalHead)
{
    AisSequence seq;
    AisTextMessage m;
    m.text = "TEST";
    m.safety = true;
    m.channel = AisChannel::AB;
    const std::string first = composeTextMessage(m, seq.current());
    auto l = lines(first);
    ASSERT_EQ(l.size(), 1u);
    EXPECT_TRUE(checksumValid(l[0]));
    // Each letter becomes one six-bit symbol: T is 20, sent as D, and E is 5, sent as 5. The
    // fields before the text are channel 3 for both channels and message type 14.
    EXPECT_EQ(l[0].substr(0, l[0].find('*')), "!AIBBM,1,1,0,3,14,D5CD,2");
    std::vector<int> ids;
    for (int i = 0; i < 5; ++i) {
        ids.push_back(seq.current());
        seq.advance();
    }
    // The sequence id has only the values 0 to 3 and wraps around.
    EXPECT_EQ(ids, std::vector<int>({0, 1, 2, 3, 0}));

    const auto sym = normalSymbols("AB", 257123456);
    ASSERT_EQ(sym.size(), 7u);
    EXPECT_EQ(sym[0], 26);
    EXPECT_EQ(sym[1], 16);
    EXPECT_EQ(sym[2], 1);
    EXPECT_EQ(sym[3], 0);
    // The letters are packed as six bits starting two bits before a symbol ends, so each straddles
    // two symbols. A is 1 and B is 2 in six bits, which gives 40, 4 and 8 here, the last one
    // padded with zeros.
    EXPECT_EQ(sym[4], 40 + ('A' / 16) % 4);
    EXPECT_EQ(sym[5], ('A' % 16) * 4 + ('B' / 16) % 4);
    EXPECT_EQ(sym[6], ('B' % 16) * 4);

    m.safety = false;
    m.broadcast = false;
    m.destination = 257999000;
    m.ownMmsi = 257123456;
    m.channel = AisChannel::B;
    l = lines(composeTextMessage(m, 2));
    ASSERT_EQ(l.size(), 1u);
    const auto f = fields(l[0]);
    // An addressed message has the destination MMSI as an extra field, so channel and message type
    // move one place to the right against the broadcast form.
    EXPECT_EQ(f[0], "!AIABM");
    EXPECT_EQ(f[3], "2");
    EXPECT_EQ(f[4], "257999000");
    EXPECT_EQ(f[5], "2");
    EXPECT_EQ(f[6], "6");
    // Five symbols more than the text has letters: 7 for AB above, 9 for TEST.
    EXPECT_EQ(f[7].size(), 9u);
}

TEST(AisMessages, ThreePartsOf109SymbolsReachAPseudoTerminal)
{
    int master = -1, slave = -1;
    char name[256];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    auto rec = std::make_unique<core::SetupRec>();
    std::memset(rec.get(), 0, sizeof *rec);
    ComPortTable table(*rec);
    const std::string device = name;
    // Any port number resolves to the terminal's slave end, so the port table opens it like a
    // serial device.
    table.setDeviceResolver([device](int) { return device; });
    ASSERT_TRUE(table.OpenComPort(2));
    TransponderLink link(&table);

    AisTextMessage m;
    m.text = std::string(109, 'A');
    m.safety = true;
    m.channel = AisChannel::A;
    const std::string sent = composeTextMessage(m, 1);
    ASSERT_TRUE(link.send(2, sent));
    EXPECT_FALSE(link.send(-1, sent));
    EXPECT_FALSE(link.send(13, sent));  // no network sender bound

    std::string got;
    // The bytes may arrive in pieces, so reading goes on until the full length is there. A hundred
    // waits of 50 ms limit a failing run to about five seconds.
    for (int i = 0; i < 100 && got.size() < sent.size(); ++i) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char buf[512];
        const ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) got.append(buf, std::size_t(n));
    }
    close(slave);
    close(master);
    const auto l = lines(got);
    ASSERT_EQ(l.size(), 3u);
    const int sizes[] = {42, 54, 13};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(checksumValid(l[i])) << l[i];
        const auto f = fields(l[i]);
        EXPECT_EQ(f[0], "!AIBBM");
        EXPECT_EQ(f[1], "3");
        EXPECT_EQ(f[2], std::to_string(i + 1));
        EXPECT_EQ(f[3], "1");
        EXPECT_EQ(f[6].size(), std::size_t(sizes[i]));
        // Only the last part carries fill bits; the parts before it end on whole symbols.
        EXPECT_EQ(f[7], i == 2 ? "2" : "0");
    }
    EXPECT_EQ(fields(l[0])[4], "1");
    EXPECT_EQ(fields(l[0])[5], "14");
}

TEST(AisMessages, VoyageDataClampsTheEtaAndBlanksDelimiters)
{
    VoyageData d;
    // Each part is out of range and is clamped by itself to its highest value, not carried into
    // the next unit.
    parseEtaMask("32/13  25:61", d);
    EXPECT_EQ(d.day, 31);
    EXPECT_EQ(d.month, 12);
    EXPECT_EQ(d.hour, 23);
    EXPECT_EQ(d.minute, 59);
    d.typeCode = 71;
    d.draught = 7.3;
    d.persons = 12;
    d.navStatus = 0;
    // The explicit length of 13 covers the characters up to the newline; the NUL has to be added
    // separately, since a literal would end there. Each of the ten special characters turns into
    // one blank, so the length stays 15.
    d.destination = std::string("OS$LO,*!\\^~\r\n", 13) + std::string(1, '\0') + "X";
    const std::string s = voyageDataSentence(d);
    EXPECT_TRUE(checksumValid(lines(s)[0]));
    EXPECT_EQ(s.substr(0, s.find('*')), "$AIVSD,71,7.3,12,OS LO         X,235900,31,12,0,");

    auto rec = std::make_unique<core::SetupRec>();
    std::memset(rec.get(), 0, sizeof *rec);
    pushRecentDestination(*rec, "BERGEN");
    // A repeated destination is not merged: it takes a slot of its own and pushes the older entry
    // down.
    pushRecentDestination(*rec, "BERGEN");
    pushRecentDestination(*rec, "OSLO");
    EXPECT_STREQ(rec->ais_destinations[0], "OSLO");
    EXPECT_STREQ(rec->ais_destinations[1], "BERGEN");
    EXPECT_STREQ(rec->ais_destinations[2], "BERGEN");
}

TEST(AisMessages, TypedKeys)
{
    EXPECT_EQ(filterMessageKey('a', 0), 'A');
    EXPECT_EQ(filterMessageKey('~', 0), std::nullopt);
    EXPECT_EQ(filterMessageKey(' ', 0), ' ');
    // At 150 characters further letters are refused, but backspace still passes, otherwise a full
    // text could not be shortened.
    EXPECT_EQ(filterMessageKey('B', 150), std::nullopt);
    EXPECT_EQ(filterMessageKey(8, 150), char(8));
}

TEST(AisMessages, LogTakesFreeSubNumbersFiltersByMmsiAndDropsOldEntries)
{
    const auto folder = std::filesystem::temp_directory_path() / ("ais_log_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    auto db = records::IsamDatabase::open(folder, records::objectFileSets(), records::IsamDatabase::Durability::Full);
    ASSERT_TRUE(db);
    records::IsamFile& info = *db->file(records::kInfoFile);
    const std::int32_t now = 1765550000;
    ASSERT_TRUE(appendMessageLog(info, now - 32 * 86400, sentMessageHeader(now - 32 * 86400, true, 0, true), "OLD"));
    // This entry and the next share the same second as owner, so the second one has to move to
    // sub-number 1.
    ASSERT_TRUE(appendMessageLog(info, now, sentMessageHeader(now, false, 257999000, false), "ONE"));
    ASSERT_TRUE(appendMessageLog(info, now, sentMessageHeader(now, true, 0, true), "TWO"));
    // A received message's header carries seconds after the time.
    ASSERT_TRUE(appendMessageLog(info, now - 5, "12.12.2025  16:00:05  257999000  Ad.Safe", "THREE"));

    // An MMSI of 0 means no filter. Entries come newest first, and within one second the higher
    // sub-number comes first: TWO, ONE, THREE.
    auto all = readMessageLog(info, now, 0);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].owner, now);
    EXPECT_EQ(all[0].sub, 1);
    EXPECT_EQ(all[0].text, "TWO");
    EXPECT_EQ(all[1].text, "ONE");
    EXPECT_EQ(all[2].text, "THREE");
    // The filter finds the MMSI in the header, as destination in ONE and as sender in THREE; the
    // broadcast TWO names none.
    auto one = readMessageLog(info, now, 257999000);
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(one[0].text, "ONE");
    EXPECT_EQ(one[1].text, "THREE");
    // The 32-day-old entry was deleted by the first walk.
    records::Bytes key(8, 0), out;
    const std::int32_t oldOwner = now - 32 * 86400;
    // The owner time sits at byte 2 of the eight-byte key; the remaining bytes stay zero, which
    // includes sub-number 0 of the old entry.
    std::memcpy(key.data() + 2, &oldOwner, 4);
    EXPECT_NE(info.readExact(records::key::InfoOfOwner, key, out), records::IsamOk);
    // Closes the database before its files are deleted; the reference info must not be used after
    // this.
    db.reset();
    std::filesystem::remove_all(folder);
}
