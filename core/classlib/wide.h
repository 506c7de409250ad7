// Conversions between the library's 8-bit Windows-1252 texts and wide
// (UTF-16) texts, on top of the project's one code-page codec.
#pragma once

#include <string>
#include <string_view>

namespace core {

// Characters without a Windows-1252 byte become '?'.  Surrogate pairs count
// as one character.
std::string WideToAnsi(std::u16string_view wide);
std::u16string AnsiToWide(std::string_view ansi);

}  // namespace core
