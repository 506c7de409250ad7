/*
 * Pins the conversion between Windows-1252 bytes and Unicode in both directions, then the
 * case-insensitive comparison that works on those bytes. The whole byte range is converted as one
 * text and also byte by byte, so the string and character functions must agree. Characters without
 * a byte are followed through the replacement rule.
 */
#include "platform/cp1252.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Cp1252, EveryByteRoundTrips)
{
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    const QString text = fromCp1252(all);
    // One UTF-16 unit for each byte, the zero byte included, so positions in the text and in the
    // bytes match.
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(toCp1252(text), all);
    for (int b = 0; b < 256; ++b) {
        const auto back = unicodeToCp1252(cp1252ToUnicode(static_cast<unsigned char>(b)));
        ASSERT_TRUE(back.has_value()) << b;
        EXPECT_EQ(*back, b);
    }
}

TEST(Cp1252, KnownCharacters)
{
    struct Case {
        unsigned char byte;
        char16_t ch;
    };
    const Case cases[] = {
        {0x41, u'A'},   {0x80, 0x20AC}, {0x81, 0x0081}, {0x82, 0x201A}, {0x83, 0x0192}, {0x84, 0x201E},
        {0x85, 0x2026}, {0x86, 0x2020}, {0x87, 0x2021}, {0x88, 0x02C6}, {0x89, 0x2030}, {0x8A, 0x0160},
        {0x8B, 0x2039}, {0x8C, 0x0152}, {0x8D, 0x008D}, {0x8E, 0x017D}, {0x8F, 0x008F}, {0x90, 0x0090},
        {0x91, 0x2018}, {0x92, 0x2019}, {0x93, 0x201C}, {0x94, 0x201D}, {0x95, 0x2022}, {0x96, 0x2013},
        {0x97, 0x2014}, {0x98, 0x02DC}, {0x99, 0x2122}, {0x9A, 0x0161}, {0x9B, 0x203A}, {0x9C, 0x0153},
        {0x9D, 0x009D}, {0x9E, 0x017E}, {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xB0, 0x00B0}, {0xFF, 0x00FF},
    };
    for (const Case& c : cases) EXPECT_EQ(cp1252ToUnicode(c.byte), c.ch) << int(c.byte);

    // The literal is split because a hex escape takes every hex digit that follows: unsplit, \xB0
    // would swallow the 30.
    EXPECT_EQ(fromCp1252("12\xB0"
                         "30.5'N"),
              QString::fromUtf8("12°30.5'N"));
    EXPECT_EQ(toCp1252(QString::fromUtf8("€ 5°")), std::string("\x80 5\xB0"));
}

TEST(Cp1252, UnmappedCharactersBecomeOneReplacementEach)
{
    // Greek alpha, a CJK character and an emoji (two UTF-16 units) have no byte.
    EXPECT_EQ(toCp1252(QString::fromUtf8("a\xCE\xB1"
                                         "b\xE4\xB8\xAD"
                                         "c\xF0\x9F\x98\x80")),
              std::string("a?b?c?"));
    EXPECT_EQ(toCp1252(QString::fromUtf8("\xCE\xB1"), '_'), std::string("_"));
    // A lone surrogate is not a character of the code page either.
    QString lone;
    lone.append(QChar(0xD800));
    // One unpaired unit gives one replacement, just as the two units of the emoji above give one.
    EXPECT_EQ(toCp1252(lone), std::string("?"));
}

TEST(Cp1252, CaseFolding)
{
    EXPECT_TRUE(equalsNoCase("NmeaPort", "NMEAPORT"));
    EXPECT_TRUE(equalsNoCase("\xC4RO", "\xE4ro"));  // Ä / ä
    // The first three pairs lie 0x20 apart, but 0x9F pairs with 0xFF, so folding cannot be one
    // fixed offset.
    EXPECT_TRUE(equalsNoCase("\x8A\x8C\x8E\x9F", "\x9A\x9C\x9E\xFF"));
    // These two also differ by exactly 0x20, which a plain range check would take for a case pair.
    EXPECT_FALSE(equalsNoCase("\xD7", "\xF7"));  // multiplication and division signs are not letters
    EXPECT_FALSE(equalsNoCase("ab", "abc"));
    // With an equal beginning the shorter text sorts first.
    EXPECT_LT(compareNoCase("ab", "ABC"), 0);
    EXPECT_GT(compareNoCase("b", "A"), 0);
    EXPECT_EQ(foldedCp1252("Data_A\\ID"), "data_a\\id");
}
