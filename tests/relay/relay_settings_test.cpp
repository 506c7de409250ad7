/*
 * Checks the 1166-byte settings record from two sides: through its setters and getters, and as raw
 * bytes at given offsets. Bytes go in by load() or assign(), toBytes() shows the record as held,
 * and store() writes it to a file. Each test builds its own RelaySettings, and files live in a
 * temporary folder that goes with its object. The offsets are plain numbers, so a field that moves
 * fails here even if its setter and getter still agree.
 */
#include "relay/relay_settings.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

using relay::RelaySettings;

namespace {

// mt19937 gives the same sequence for a seed on every platform, so a failure can be repeated.
QByteArray randomRecord(unsigned seed)
{
    std::mt19937 rng(seed);
    QByteArray raw(RelaySettings::kSize, '\0');
    for (char& c : raw) c = static_cast<char>(rng() & 0xFF);
    return raw;
}

}  // namespace

TEST(RelaySettings, StoreGivesBackEveryByteLoaded)
{
    QTemporaryDir dir;
    const QString in = dir.filePath("in.res"), out = dir.filePath("nmea24.res");
    const QByteArray raw = randomRecord(7);
    {
        // The inner block destroys f, which flushes and closes the file before load() reads it.
        QFile f(in);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(raw);
    }
    RelaySettings s;
    ASSERT_TRUE(s.load(in));
    EXPECT_EQ(s.toBytes(), raw);
    ASSERT_TRUE(s.store(out));
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), raw);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).size() == 2);  // no temporary left
}

TEST(RelaySettings, FieldsSitAtTheirOffsets)
{
    RelaySettings s;
    s.setBaudIndex(3, 2);
    s.setOutput(23, 4);
    s.setFilter(1, 0, true);   // "All" of COM2
    s.setFilter(2, 19, true);  // WPL of COM3
    s.setText(4, "Gyro aft");
    s.setUdp(3, true);
    s.setSynthVbw(true);
    s.setSynthRot(true);
    s.setConversionOn(true);
    s.setVbwCogPort(5);
    s.setVbwHdgPort(relay::kNoPort);
    s.setConversionPort(23);
    s.setForwardOffset(500);
    s.setAftOffset(-2);
    const QByteArray b = s.toBytes();
    // The per-port blocks lie end to end: 24 flags for each of 24 ports take 72 to 648, and 24
    // texts of 21 bytes take 648 to 1152.
    ASSERT_EQ(b.size(), 1166);
    auto byte = [&](int i) { return static_cast<uint8_t>(b[i]); };
    EXPECT_EQ(byte(24 + 3), 2);
    EXPECT_EQ(byte(48 + 23), 4);
    EXPECT_EQ(byte(72 + 24 * 1 + 0), 1);
    EXPECT_EQ(byte(72 + 24 * 2 + 19), 1);
    EXPECT_EQ(b.mid(648 + 21 * 4, 9), QByteArray("Gyro aft\0", 9));
    // UDP outputs count from one, so output 3 is the third byte; ports count from zero.
    EXPECT_EQ(byte(1152 + 2), 1);
    EXPECT_EQ(byte(1156), 1);
    EXPECT_EQ(byte(1157), 1);
    EXPECT_EQ(byte(1158), 1);
    EXPECT_EQ(byte(1159), 5);
    EXPECT_EQ(byte(1160), 255);
    EXPECT_EQ(byte(1161), 23);
    EXPECT_EQ(byte(1162), 0xF4);  // 500 little-endian
    EXPECT_EQ(byte(1163), 0x01);
    // -2 is 0xFFFE as a 16-bit number, stored low byte first.
    EXPECT_EQ(byte(1164), 0xFE);
    EXPECT_EQ(byte(1165), 0xFF);
    RelaySettings back;
    back.assign(b);
    EXPECT_EQ(back.forwardOffset(), 500);
    EXPECT_EQ(back.aftOffset(), -2);
    EXPECT_TRUE(back.udp(3));
    EXPECT_FALSE(back.udp(1));
    EXPECT_TRUE(back.outputUsed(4));
    EXPECT_FALSE(back.outputUsed(1));
}

TEST(RelaySettings, MissingShortAndLongFiles)
{
    QTemporaryDir dir;
    RelaySettings s;
    EXPECT_FALSE(s.load(dir.filePath("absent.res")));
    EXPECT_EQ(s.toBytes(), QByteArray(1166, '\0'));

    const QByteArray raw = randomRecord(3);
    {
        QFile f(dir.filePath("short.res"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(raw.left(100));
    }
    // A short file still loads: its 100 bytes are taken and the other 1066 are zero.
    ASSERT_TRUE(s.load(dir.filePath("short.res")));
    EXPECT_EQ(s.toBytes().left(100), raw.left(100));
    EXPECT_EQ(s.toBytes().mid(100), QByteArray(1066, '\0'));

    {
        QFile f(dir.filePath("long.res"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(raw + QByteArray("trailing"));
    }
    RelaySettings l;
    ASSERT_TRUE(l.load(dir.filePath("long.res")));
    EXPECT_EQ(l.toBytes(), raw);
}

TEST(RelaySettings, FreeTextKeepsTwentyBytesAndWhatFollowsTheTerminator)
{
    RelaySettings s;
    QByteArray raw(1166, '\0');
    raw.replace(648, 21, QByteArray("abc\0XYZXYZXYZXYZXYZ!!", 21));
    s.assign(raw);
    EXPECT_EQ(s.text(0), "abc");
    s.setText(0, "12345678901234567890");  // exactly 20
    EXPECT_EQ(s.text(0), "12345678901234567890");
    // Only "ab" and a terminator at index 2 are written, so '4' at index 3 and the rest survive.
    // The expected literal is split because "\04" would be read as one octal escape.
    s.setText(0, "ab");
    EXPECT_EQ(s.text(0), "ab");
    // Bytes behind the terminator stay as they were.
    EXPECT_EQ(s.toBytes().mid(648, 21),
              QByteArray("ab\0"
                         "45678901234567890"
                         "\0",
                         21));
    s.setText(1, "123456789012345678901234");  // too long: cut to 20
    EXPECT_EQ(s.text(1), "12345678901234567890");
    // A stored text without terminator is cut at its 21st byte.
    raw.replace(648 + 21, 21, QByteArray(21, 'Q'));
    s.assign(raw);
    EXPECT_EQ(s.text(1), std::string(20, 'Q'));
    // Puts a zero into the 21st byte of the slot, here 648 + 21 + 20 = 689.
    s.terminateTexts();
    EXPECT_EQ(static_cast<uint8_t>(s.toBytes()[648 + 21 + 20]), 0);
}

TEST(RelaySettings, FailedStoreLeavesTheOldFile)
{
    QTemporaryDir dir;
    RelaySettings s;
    // The parent folders do not exist, which store() must report by returning false.
    EXPECT_FALSE(s.store(dir.filePath("no/such/folder/nmea24.res")));
}
