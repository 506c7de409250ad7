/*
 * Translates between 8-bit code page bytes and UTF-16, and compares such bytes without regard to
 * case. One 32-entry table serves both directions: decoding indexes it and encoding searches it,
 * while the bytes outside 0x80..0x9F equal their code points. The string functions apply the
 * single-character ones along the text. Both comparisons and foldedCp1252 rest on foldCp1252, so
 * they agree on which letters are the same. No state is kept between calls.
 */
#include "platform/cp1252.h"

#include <array>

namespace platform {
namespace {

// 0x80..0x9F; the undefined positions hold the C1 control of the same value.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

char16_t cp1252ToUnicode(unsigned char byte)
{
    if (byte >= 0x80 && byte <= 0x9F) return kHigh[byte - 0x80];
    return byte;
}

std::optional<unsigned char> unicodeToCp1252(char32_t ch)
{
    // Code points 0x80..0x9F are left to the table search: U+0081 is found at index 1 and gives
    // 0x81, but U+0080 has no entry and gives nullopt.
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) return static_cast<unsigned char>(ch);
    for (std::size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == ch) return static_cast<unsigned char>(0x80 + i);
    return std::nullopt;
}

QString fromCp1252(std::string_view bytes)
{
    QString out;
    out.resize(static_cast<qsizetype>(bytes.size()));
    QChar* dst = out.data();
    for (std::size_t i = 0; i < bytes.size(); ++i)
        dst[i] = QChar(cp1252ToUnicode(static_cast<unsigned char>(bytes[i])));
    return out;
}

std::string toCp1252(QStringView text, char replacement)
{
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t ch = text[i].unicode();
        // A valid pair is joined and skipped as one character, so it costs one replacement. A lone
        // surrogate goes on with its own value, which has no byte, and is replaced too.
        if (QChar::isHighSurrogate(ch) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ch = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        const auto byte = unicodeToCp1252(ch);
        out.push_back(byte ? static_cast<char>(*byte) : replacement);
    }
    return out;
}

unsigned char foldCp1252(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 0x20);
    // 0xD7 is the multiplication sign amid the capitals; folding it would make it equal to 0xF7,
    // the division sign.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 0x20);
    switch (c) {
    case 0x8A: return 0x9A;  // S with caron
    case 0x8C: return 0x9C;  // OE
    case 0x8E: return 0x9E;  // Z with caron
    case 0x9F: return 0xFF;  // Y with diaeresis
    default: return c;
    }
}

int compareNoCase(std::string_view a, std::string_view b)
{
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const int ca = foldCp1252(static_cast<unsigned char>(a[i]));
        const int cb = foldCp1252(static_cast<unsigned char>(b[i]));
        // Both values lie in 0..255, so the difference cannot overflow. The order is that of byte
        // values, not of an alphabet: 'Z' folds to 0x7A and sorts before 0xC4, which folds to
        // 0xE4.
        if (ca != cb) return ca - cb;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

bool equalsNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && compareNoCase(a, b) == 0; }

std::string foldedCp1252(std::string_view text)
{
    std::string out(text);
    for (char& c : out) c = static_cast<char>(foldCp1252(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace platform
