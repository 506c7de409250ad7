// Case-insensitive comparison of 8-bit and wide texts through the library's
// case table (wide characters above 255 compare by their value).
#pragma once

#include <climits>

namespace core {

unsigned char FoldCase(unsigned char c);

inline unsigned FoldChar(char c) { return FoldCase(static_cast<unsigned char>(c)); }
inline unsigned FoldChar(char16_t c) { return c < 256 ? FoldCase(static_cast<unsigned char>(c)) : c; }

// Compares at most n characters: -1, 0 or 1.  Where a ends, the result is 0
// when b ends at the same place and whole texts are compared (prefix false),
// else -1; where only b ends, 1.
template <typename CharT>
int CompareFolded(const CharT* a, const CharT* b, long n, bool prefix)
{
    for (long i = 0; i < n; ++i) {
        if (a[i] == 0) return (!prefix && b[i] == 0) ? 0 : -1;
        if (b[i] == 0) return 1;
        const unsigned fa = FoldChar(a[i]);
        const unsigned fb = FoldChar(b[i]);
        if (fa != fb) return fa < fb ? -1 : 1;
    }
    return 0;
}

template <typename CharT>
int CompareFolded(const CharT* a, const CharT* b)
{
    return CompareFolded(a, b, LONG_MAX, false);
}

}  // namespace core
