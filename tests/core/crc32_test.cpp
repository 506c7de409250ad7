#include "core/crc32.h"

#include <gtest/gtest.h>

#include <string>

using namespace core;

TEST(Crc32, TableIsTheStandardReflectedTable)
{
    const auto& t = Crc32Table();
    EXPECT_EQ(t[0], 0x00000000u);
    EXPECT_EQ(t[1], 0x77073096u);
    EXPECT_EQ(t[8], 0x0EDB8832u);
    EXPECT_EQ(t[128], 0xEDB88320u);
    EXPECT_EQ(t[255], 0x2D02EF8Du);
}

TEST(Crc32, StandardCheckValues)
{
    struct Case {
        std::string text;
        std::uint32_t crc;
    };
    const Case cases[] = {
        {"", 0x00000000u},
        {"a", 0xE8B7BE43u},
        {"123456789", 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const Case& c : cases) {
        // Byte by byte and over the run, with the standard start and final
        // inversion done by the caller.
        std::uint32_t r = kCrc32StandardStart;
        for (unsigned char ch : c.text) { r = Crc32Update(static_cast<std::uint8_t>(ch), r); }
        EXPECT_EQ(r ^ 0xFFFFFFFFu, c.crc) << c.text;
        EXPECT_EQ(Crc32Update(c.text, kCrc32StandardStart) ^ 0xFFFFFFFFu, c.crc) << c.text;
    }
}

TEST(Crc32, ProgramFileRegister)
{
    // The step inverts nothing: from 0 a zero byte leaves 0.
    EXPECT_EQ(Crc32Update(std::uint8_t{0}, 0u), 0u);
    // The file register starts from the program's own value and is stored as
    // it ends; it differs from the standard value and detects a changed byte.
    const std::string body = "123456789";
    const std::uint32_t stored = FileCrc(body);
    EXPECT_EQ(stored, Crc32Update(body, kFileCrcStart));
    EXPECT_NE(stored, 0xCBF43926u);
    EXPECT_NE(stored, 0xCBF43926u ^ 0xFFFFFFFFu);
    EXPECT_EQ(FileCrc(""), kFileCrcStart);
    std::string changed = body;
    changed[4] ^= 0x01;
    EXPECT_NE(FileCrc(changed), stored);
    // Computed in two pieces it is the same.
    EXPECT_EQ(Crc32Update(body.substr(4), Crc32Update(body.substr(0, 4), kFileCrcStart)), stored);
}
