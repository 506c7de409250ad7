/*
 * Pins down the behaviour of the cText string class and the free comparison functions beside it
 * through exact expected results. Token tests set delimiters first and then read tokens, with the
 * read position kept in the text between calls. The others cover case-insensitive comparison, path
 * and number helpers, and building a text by appending, formatting or writing into its buffer.
 * Null, empty and out-of-range inputs have defined results too.
 */
#include "core/classlib/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using core::cText;

namespace {

// An empty text can end the loop only because empty fields are never returned as tokens; otherwise
// a;b;;c would stop before c.
std::vector<std::string> Tokens(cText text)
{
    std::vector<std::string> out;
    for (cText t = text.NextToken(1); !t.IsEmpty(); t = text.NextToken(1)) out.push_back(t.str());
    return out;
}

}  // namespace

TEST(ClasslibText, TokensSkipEmptyFieldsAndKeepQuotedDelimiters)
{
    cText plain("a;b;;c");
    plain.SetDelimiters(";");
    EXPECT_EQ(plain.TokenCount(), 3);
    // Runs after TokenCount on the same text and still gets all tokens, so counting must not move
    // the position.
    EXPECT_EQ(Tokens(plain), (std::vector<std::string>{"a", "b", "c"}));

    cText quoted("x,\"1,2\",y");
    quoted.SetDelimiters(",", "\"");
    EXPECT_EQ(quoted.TokenCount(), 3);
    EXPECT_EQ(Tokens(quoted), (std::vector<std::string>{"x", "\"1,2\"", "y"}));

    // Without a delimiter set there are no tokens; an empty set changes nothing.
    cText none("a;b");
    EXPECT_EQ(none.TokenCount(), 0);
    none.SetDelimiters("");
    EXPECT_EQ(none.TokenCount(), 0);
    EXPECT_TRUE(none.NextToken(1).IsEmpty());
}

TEST(ClasslibText, NextTokenCountsFromPositionAndZeroGivesConsumedPart)
{
    cText t("one two  three");
    t.SetDelimiters(" ");
    EXPECT_EQ(t.NextToken(2).str(), "two");
    EXPECT_EQ(t.NextToken(0).str(), "one two");
    // Asking beyond the last token gives an empty text and keeps the position.
    const int pos = t.TokenPosition();
    // Only "three" is left after "two", so a step of 2 fails; if the position moved, the next call
    // would miss it.
    EXPECT_TRUE(t.NextToken(2).IsEmpty());
    EXPECT_EQ(t.TokenPosition(), pos);
    EXPECT_EQ(t.NextToken(1).str(), "three");
}

TEST(ClasslibText, CompareThroughCaseTable)
{
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"abc", "ABD", -1},  {"\xE9", "\xC9", 0},                       // e acute against E acute
        {"abc", "ab", 1},    {"ab", "abc", -1},   {"\x9A", "\x8A", 0},  // s caron
        {"\x9C", "\x8C", 0},                                            // oe
        {"\xB8", "\xA8", 0}, {"\xFF", "\xDF", 0}, {"", "", 0},
        {nullptr, "", 0},    {"a", "\xE0", -1},  // compared as unsigned bytes
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::CompareNoCase(c.a, c.b), c.expected) << (c.a ? c.a : "(null)") << " / " << c.b;

    // Counts the byte values that folding changes; a missing or extra table entry shifts the sum
    // even if no pair above uses it.
    int differing = 0;
    for (int i = 0; i < 256; ++i) differing += core::FoldCase(static_cast<unsigned char>(i)) != i;
    EXPECT_EQ(differing, 61);
}

TEST(ClasslibText, PrefixAndKeywordCompare)
{
    EXPECT_EQ(core::ComparePrefixNoCase("abcdef", "ABC", 3), 0);
    EXPECT_EQ(core::ComparePrefixNoCase("ab", "ab", 3), -1);  // a ends, also with b
    EXPECT_EQ(core::ComparePrefixNoCase("abc", "ab", 3), 1);  // b ends first
    EXPECT_EQ(core::MatchKeyword("LIGHTS", "lights info", 6, ','), 0);
    EXPECT_EQ(core::MatchKeyword("LIGHTS", "lights,x", 6, ','), 0);
    // The first five letters agree, but the text goes on with s instead of a space or the
    // separator, so a keyword does not match a longer word.
    EXPECT_NE(core::MatchKeyword("LIGHT", "lights", 5, ','), 0);
}

TEST(ClasslibText, PathsNumbersAndTrim)
{
    EXPECT_EQ(cText::FolderOf("C:\\a\\b.txt", "x").str(), "C:\\a\\x");
    EXPECT_EQ(cText::FolderOf("/opt/prog/file", nullptr).str(), "/opt/prog/");
    EXPECT_TRUE(cText::FolderOf("file.txt", "x").IsEmpty());
    EXPECT_TRUE(cText::FolderOf(nullptr, "x").IsEmpty());
    const cText module = cText::ModulePath(nullptr, "x.ini");
    EXPECT_EQ(module.str().substr(module.str().size() - 6), "/x.ini");

    EXPECT_EQ(cText("12.5").ToInt(), 12);
    EXPECT_EQ(cText("-3").ToInt(), 0);
    EXPECT_FALSE(cText("").IsNumber());
    EXPECT_EQ(cText("99999999999999999999").ToInt(), INT32_MAX);
    EXPECT_TRUE(core::IsDigits(""));
    EXPECT_FALSE(core::IsDigits("1a"));

    cText t("xxabcxx");
    EXPECT_EQ(t.CharAt(-1), 0u);
    EXPECT_EQ(t.CharAt(2), static_cast<unsigned>('a'));
    EXPECT_EQ(t.Find('x'), 0);
    EXPECT_EQ(t.ReverseFind('x'), 6);
    EXPECT_EQ(t.Find('q'), -1);
    t.TrimLeft('x');
    t.TrimRight('x');
    EXPECT_EQ(t.str(), "abc");
    t.Truncate(5);  // beyond the length: nothing
    EXPECT_EQ(t.str(), "abc");
    t.Truncate(1);
    EXPECT_EQ(t.str(), "a");
    EXPECT_EQ(cText().Find('a'), -1);
}

TEST(ClasslibText, BuildingAndFormatting)
{
    cText t;
    EXPECT_EQ(t.Data(), nullptr);
    // A text without data differs from an empty string here, although CompareNoCase treats null
    // and empty as equal.
    EXPECT_FALSE(t.EqualsNoCase(""));
    t.AppendString("ab");
    t.AppendChar('\0');
    t.AppendChar('c');
    t.Append(cText("DE"));
    EXPECT_EQ(t.str(), "abcDE");
    EXPECT_TRUE(t.EqualsNoCase("ABCde"));
    EXPECT_EQ((t + "f").str(), "abcDEf");
    EXPECT_EQ((cText("1") + cText(23)).str(), "123");

    t.Assign("hello", 3);
    EXPECT_EQ(t.str(), "hel");
    t.Assign("hi", 10);  // a count beyond the string stops at its end
    EXPECT_EQ(t.str(), "hi");
    // The source points into the text's own buffer, so Assign must not release or overwrite it
    // before reading the characters.
    t.Assign(t.c_str() + 1);  // assigning from its own content
    EXPECT_EQ(t.str(), "i");

    std::string longText(5000, 'q');
    t.Format("%s|%5.2f|%-4d|%c|%#x", longText.c_str(), 3.14159, 7, 'z', 255);
    EXPECT_EQ(t.str(), longText + "| 3.14|7   |z|0xff");

    char* buf = t.GetBuffer(8);
    ASSERT_NE(buf, nullptr);
    std::snprintf(buf, 9, "%s", "abc");
    // Writing through buf bypasses the text, so this call has to bring its length in line with the
    // content, here 3.
    t.ReleaseBuffer();
    EXPECT_EQ(t.str(), "abc");

    EXPECT_EQ(cText(u"Gr\u00FC\u00DF \u20AC\u4E00").str(), "Gr\xFC\xDF \x80?");
    EXPECT_TRUE(cText(static_cast<const char16_t*>(nullptr)).IsEmpty());
}
