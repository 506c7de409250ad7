/*
 * Converts text between UTF-16 and Windows-1252, one character at a time, through the platform
 * codec.
 */
#include "core/classlib/wide.h"

#include "platform/cp1252.h"

namespace core {

std::string WideToAnsi(std::u16string_view wide)
{
    std::string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t ch = wide[i];
        // An unpaired surrogate fails this test and goes to the codec alone. The pair D83D DE00
        // gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (ch >= 0xD800 && ch < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000) {
            ch = 0x10000 + ((ch - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        }
        const auto byte = platform::unicodeToCp1252(ch);
        out.push_back(byte ? static_cast<char>(*byte) : '?');
    }
    return out;
}

std::u16string AnsiToWide(std::string_view ansi)
{
    std::u16string out;
    out.reserve(ansi.size());
    for (char c : ansi) out.push_back(platform::cp1252ToUnicode(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace core
