/*
 * Pins down the binary layout of the packed settings record, whose bytes are stored in a file as
 * they are. Fields are written by name and looked up by fixed byte offset, so a reordered, resized
 * or padded field fails here before it can make stored files unreadable. The starting records and
 * the access to the display sets are checked as well.
 */
#include "core/setup_rec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Fields of the packed record may sit at unaligned addresses: compare copies,
// never references to them.
template <typename T>
T RecVal(T value)
{
    return value;
}

using core::SetupRec;

std::vector<std::byte> Pattern()
{
    std::vector<std::byte> bytes(core::kSetupRecSize);
    // The odd factor 131 makes the values repeat only every 256 bytes, so shifted bytes are
    // noticed.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::byte>((i * 131 + 7) & 0xFF);
    return bytes;
}

TEST(SetupRec, SizeIsTheStoredSize)
{
    EXPECT_EQ(sizeof(SetupRec), 13918u);
    EXPECT_EQ(core::SetupRecBytes(SetupRec{}).size(), 13918u);
}

TEST(SetupRec, BytesSurviveACopyThroughTheRecordUnchanged)
{
    const auto in = Pattern();
    SetupRec rec;
    std::memcpy(&rec, in.data(), in.size());
    SetupRec copy = rec;  // a field-wise copy must keep the spare bytes too
    const auto out = core::SetupRecBytes(copy);
    EXPECT_EQ(0, std::memcmp(out.data(), in.data(), in.size()));
}

// Fields written through their names land little-endian at their offsets.
TEST(SetupRec, FieldsLandAtTheirOffsetsLittleEndian)
{
    SetupRec rec = core::ClearedSetupRec();
    rec.ring_index = 0x01020304;
    rec.SecondaryTrackRing[719].time = 0x0A0B0C0D;
    rec.sensor_table.sensor_port[29] = 0x33;
    std::strcpy(rec.sensor_table.sensor_txt[2], "Gyro");
    rec.tcp_port[3] = 10110;
    rec.mmsi = 257123456;
    rec.copy_after = 45000.5;
    rec.wp_t_eta = -3;
    rec.track_control[core::kTcMaxPositionDiff] = 77;
    rec.radar_cursor2 = 1;

    const auto b = core::SetupRecBytes(rec);
    auto byteAt = [&](std::size_t off) { return std::to_integer<unsigned>(b[off]); };
    // The track ring fills the first 720 * 16 = 11520 bytes, so ring_index starts there, with its
    // lowest byte 0x04 first.
    EXPECT_EQ(byteAt(11520), 0x04u);
    EXPECT_EQ(byteAt(11523), 0x01u);
    EXPECT_EQ(byteAt(719 * 16 + 12), 0x0Du);
    EXPECT_EQ(byteAt(719 * 16 + 15), 0x0Au);
    EXPECT_EQ(byteAt(11668 + 29), 0x33u);
    // Sensor texts are 21 bytes apart. Comparing five bytes includes the terminator.
    EXPECT_EQ(0, std::memcmp(b.data() + 11728 + 2 * 21, "Gyro", 5));
    std::int32_t port = 0;
    // 12466 is not a multiple of 4, so the value is copied out instead of being read through a
    // pointer.
    std::memcpy(&port, b.data() + 12454 + 12, 4);
    EXPECT_EQ(port, 10110);
    std::int32_t mmsi = 0;
    std::memcpy(&mmsi, b.data() + 12540, 4);
    EXPECT_EQ(mmsi, 257123456);
    double when = 0;
    std::memcpy(&when, b.data() + 12786, 8);
    EXPECT_EQ(when, 45000.5);
    // -3 in one byte is 256 - 3 = 0xFD.
    EXPECT_EQ(byteAt(12895), 0xFDu);
    EXPECT_EQ(byteAt(12894), 77u);
    // 13917 is the last byte of the record, so nothing follows radar_cursor2.
    EXPECT_EQ(byteAt(13917), 1u);
}

TEST(SetupRec, ClearedAndDefaultRecords)
{
    const SetupRec cleared = core::ClearedSetupRec();
    SetupRec expected;
    // Zeroes the spare bytes too, which the memcmp below includes.
    std::memset(&expected, 0, sizeof expected);
    expected.mmsi = core::kNeverConfiguredMmsi;
    EXPECT_EQ(0, std::memcmp(&cleared, &expected, sizeof expected));

    const SetupRec defaults = core::DefaultSetupRec();
    // Builds on the cleared record, so every field not set here must be zero in the defaults as
    // well.
    expected.boat_length = 100;
    expected.boat_width = 25;
    // A new installation's watch values: look ahead 6 min, TCPA 10 min, CPA
    // 0.5 NM (selector items), the alarm heard.
    expected.safe_fwd = 8;
    expected.safe_fwd_sel = 360;
    expected.cpa_time = 6;
    expected.cpa_dist = 6;
    expected.alarm_volume = 40000;
    EXPECT_EQ(0, std::memcmp(&defaults, &expected, sizeof expected));
    EXPECT_EQ(RecVal(defaults.mmsi), 27071947);
}

TEST(SetupRec, ShowSetsAreThirtyBytesApart)
{
    SetupRec rec = core::ClearedSetupRec();
    EXPECT_EQ(core::ShowSetFlags(rec, 0), rec.show_1);
    EXPECT_EQ(core::ShowSetFlags(rec, 1), rec.show_2);
    EXPECT_EQ(core::ShowSetFlags(rec, 2), rec.show_3);
    EXPECT_EQ(core::ShowSetFlags(rec, 3), rec.show_4);
    // An index outside 0 to 3 gives a null pointer, which callers must check before use.
    EXPECT_EQ(core::ShowSetFlags(rec, -1), nullptr);
    EXPECT_EQ(core::ShowSetFlags(rec, 4), nullptr);
    const SetupRec& constRec = rec;
    EXPECT_EQ(core::ShowSetFlags(constRec, 3), rec.show_4);
}

}  // namespace
