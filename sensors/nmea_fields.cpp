#include "sensors/nmea_fields.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace sensors {

namespace {

inline bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool matchWord(const char *s, std::size_t limit, const char *word)
{
    std::size_t n = std::strlen(word);
    if (n > limit) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (lower(s[i]) != word[i]) return false;
    return true;
}

}  // namespace

std::size_t ParseReal(const char *s, std::size_t limit, double &out)
{
    std::size_t i = 0;
    bool neg = false;
    if (i < limit && (s[i] == '+' || s[i] == '-')) {
        neg = s[i] == '-';
        ++i;
    }
    // Infinity and NaN as strtof spells them.
    if (i < limit && (lower(s[i]) == 'i' || lower(s[i]) == 'n')) {
        if (matchWord(s + i, limit - i, "infinity")) {
            out = neg ? -HUGE_VAL : HUGE_VAL;
            return i + 8;
        }
        if (matchWord(s + i, limit - i, "inf")) {
            out = neg ? -HUGE_VAL : HUGE_VAL;
            return i + 3;
        }
        if (matchWord(s + i, limit - i, "nan")) {
            out = std::numeric_limits<double>::quiet_NaN();
            return i + 3;
        }
        return 0;
    }
    const std::size_t digitsStart = i;
    std::uint64_t mant = 0;
    int digits = 0;      // significant digits collected into mant
    int fracDigits = 0;  // of those, after the point
    bool any = false;
    bool exactFast = true;
    while (i < limit && isDigit(s[i])) {
        any = true;
        if (digits < 19) {
            if (mant != 0 || s[i] != '0') ++digits;
            mant = mant * 10 + unsigned(s[i] - '0');
        } else {
            exactFast = false;
        }
        ++i;
    }
    if (i < limit && s[i] == '.') {
        ++i;
        while (i < limit && isDigit(s[i])) {
            any = true;
            if (digits < 19) {
                if (mant != 0 || s[i] != '0') ++digits;
                mant = mant * 10 + unsigned(s[i] - '0');
                ++fracDigits;
            } else {
                exactFast = false;
            }
            ++i;
        }
    }
    if (!any) return 0;
    std::size_t end = i;
    if (i < limit && lower(s[i]) == 'e') {
        std::size_t j = i + 1;
        if (j < limit && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < limit && isDigit(s[j])) {
            while (j < limit && isDigit(s[j])) ++j;
            end = j;
            exactFast = false;
        }
    }
    if (exactFast && mant < (std::uint64_t(1) << 53) && fracDigits <= 22) {
        double v = double(mant) / kPow10[fracDigits];
        out = neg ? -v : v;
        return end;
    }
    double v = 0;
    auto res = std::from_chars(s + digitsStart, s + end, v, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: what strtod gives.
        bool tiny = false;
        for (std::size_t k = digitsStart; k + 1 < end; ++k)
            if (lower(s[k]) == 'e') tiny = s[k + 1] == '-';
        v = tiny ? 0.0 : HUGE_VAL;
    } else if (res.ec != std::errc()) {
        return 0;
    }
    out = neg ? -v : v;
    return end;
}

bool FieldReader::skipBlanks()
{
    if (!ok_) return false;
    while (isBlank(*p_)) ++p_;
    if (*p_ == '\0') ok_ = false;
    return ok_;
}

FieldReader &FieldReader::skip(int width)
{
    if (!skipBlanks()) return *this;
    int n = 0;
    while (*p_ != '\0' && !isBlank(*p_) && (width <= 0 || n < width)) {
        ++p_;
        ++n;
    }
    return *this;
}

FieldReader &FieldReader::integer(std::int32_t &v, int width)
{
    if (!skipBlanks()) return *this;
    const std::size_t limit = width > 0 ? std::size_t(width) : std::numeric_limits<std::size_t>::max();
    std::size_t i = 0;
    bool neg = false;
    if (p_[i] == '+' || p_[i] == '-') {
        neg = p_[i] == '-';
        ++i;
    }
    std::int64_t acc = 0;
    bool any = false;
    while (i < limit && isDigit(p_[i])) {
        any = true;
        if (acc < std::int64_t(1) << 40) acc = acc * 10 + (p_[i] - '0');
        ++i;
    }
    if (!any) {
        ok_ = false;
        return *this;
    }
    if (neg) acc = -acc;
    if (acc > std::numeric_limits<std::int32_t>::max()) acc = std::numeric_limits<std::int32_t>::max();
    if (acc < std::numeric_limits<std::int32_t>::min()) acc = std::numeric_limits<std::int32_t>::min();
    v = std::int32_t(acc);
    p_ += i;
    ++converted_;
    return *this;
}

FieldReader &FieldReader::real(float &v)
{
    if (!skipBlanks()) return *this;
    double d = 0;
    std::size_t n = ParseReal(p_, std::numeric_limits<std::size_t>::max(), d);
    if (n == 0) {
        ok_ = false;
        return *this;
    }
    v = float(d);
    p_ += n;
    ++converted_;
    return *this;
}

FieldReader &FieldReader::skipReal()
{
    if (!skipBlanks()) return *this;
    double d = 0;
    std::size_t n = ParseReal(p_, std::numeric_limits<std::size_t>::max(), d);
    if (n == 0) ok_ = false;
    p_ += n;
    return *this;
}

FieldReader &FieldReader::letter(char &c)
{
    if (!skipBlanks()) return *this;
    c = *p_++;
    ++converted_;
    return *this;
}

FieldReader &FieldReader::word(char *buf, std::size_t capacity)
{
    if (!skipBlanks()) return *this;
    std::size_t n = 0;
    while (*p_ != '\0' && !isBlank(*p_)) {
        if (n + 1 < capacity) buf[n++] = *p_;
        ++p_;
    }
    if (capacity > 0) buf[n] = '\0';
    ++converted_;
    return *this;
}

FieldReader &FieldReader::hex(unsigned &v, int width)
{
    if (!skipBlanks()) return *this;
    const int limit = width > 0 ? width : 8;
    unsigned acc = 0;
    int i = 0;
    for (; i < limit; ++i) {
        char c = p_[i];
        unsigned d;
        if (isDigit(c)) d = unsigned(c - '0');
        else if (lower(c) >= 'a' && lower(c) <= 'f') d = unsigned(lower(c) - 'a' + 10);
        else break;
        acc = acc * 16 + d;
    }
    if (i == 0) {
        ok_ = false;
        return *this;
    }
    v = acc;
    p_ += i;
    ++converted_;
    return *this;
}

}  // namespace sensors
