// The one Windows-1252 codec of the project.  Texts in records, ini files and
// the registry store are 8-bit Windows-1252 bytes; they are turned into QString
// only at the user-interface edge, with these functions.
//
// Every byte maps to one character and back: the five bytes the code page
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control
// characters of the same value, so fromCp1252 followed by toCp1252 gives back
// the original bytes.
#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The character of one Windows-1252 byte.
char16_t cp1252ToUnicode(unsigned char byte);
// The Windows-1252 byte of a character, when the code page has one.
std::optional<unsigned char> unicodeToCp1252(char32_t ch);

QString fromCp1252(std::string_view bytes);
// Characters without a Windows-1252 byte become `replacement` (one per
// character, also for characters outside the basic plane).
std::string toCp1252(QStringView text, char replacement = '?');
inline std::string toCp1252(const QString& text, char replacement = '?')
{
    return toCp1252(QStringView(text), replacement);
}

// Case folding of Windows-1252 letters (ASCII, the Latin-1 letters and
// the S/Z/OE pairs with caron), as the Windows case-insensitive compares see them.
unsigned char foldCp1252(unsigned char byte);
bool equalsNoCase(std::string_view a, std::string_view b);
// Ordering on folded bytes: negative, 0 or positive.
int compareNoCase(std::string_view a, std::string_view b);
std::string foldedCp1252(std::string_view text);

}  // namespace platform
