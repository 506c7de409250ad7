#include "sensors/nmea_fields.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace sensors {

namespace {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool startsWithWord(const char* s, const char* word)
{
    for (; *word; ++s, ++word)
        if (lower(*s) != *word) return false;
    return true;
}

// Numbers the fast path cannot take exactly: long mantissas, exponents.
std::size_t parseSlow(const char* s, const char* numberStart, const char* end, bool neg, double& out)
{
    double v = 0;
    const auto res = std::from_chars(numberStart, end, v, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: what strtod gives.
        bool tiny = false;
        for (const char* k = numberStart; k + 1 < end; ++k)
            if (lower(*k) == 'e') tiny = k[1] == '-';
        v = tiny ? 0.0 : HUGE_VAL;
    } else if (res.ec != std::errc()) {
        return 0;
    }
    out = neg ? -v : v;
    return std::size_t(end - s);
}

}  // namespace

std::size_t ParseReal(const char* s, double& out)
{
    const char* p = s;
    bool neg = false;
    if (*p == '+' || *p == '-') {
        neg = *p == '-';
        ++p;
    }
    if (!isDigit(*p) && *p != '.') {
        // Infinity and NaN as strtod spells them.
        const double inf = neg ? -HUGE_VAL : HUGE_VAL;
        if (startsWithWord(p, "infinity")) return out = inf, std::size_t(p + 8 - s);
        if (startsWithWord(p, "inf")) return out = inf, std::size_t(p + 3 - s);
        if (startsWithWord(p, "nan")) return out = std::numeric_limits<double>::quiet_NaN(), std::size_t(p + 3 - s);
        return 0;
    }
    const char* numberStart = p;
    std::uint64_t mant = 0;
    const char* intStart = p;
    while (isDigit(*p)) mant = mant * 10 + unsigned(*p++ - '0');
    int digits = int(p - intStart);
    int frac = 0;
    if (*p == '.') {
        const char* fracStart = ++p;
        while (isDigit(*p)) mant = mant * 10 + unsigned(*p++ - '0');
        frac = int(p - fracStart);
        digits += frac;
    }
    if (digits == 0) return 0;  // a lone point
    const char* end = p;
    bool exponent = false;
    if (lower(*p) == 'e') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-') ++q;
        if (isDigit(*q)) {
            while (isDigit(*q)) ++q;
            end = q;
            exponent = true;
        }
    }
    // Up to 15 digits the mantissa is exact in a double, and one division by
    // an exact power of ten rounds correctly.
    if (!exponent && digits <= 15) {
        const double v = double(mant) / kPow10[frac];
        out = neg ? -v : v;
        return std::size_t(end - s);
    }
    return parseSlow(s, numberStart, end, neg, out);
}

namespace {

// Digits with at most one point and at least one digit, nothing else.
bool plainDecimal(const char* s, const char* e)
{
    bool point = false, digit = false;
    for (; s < e; ++s) {
        if (isDigit(*s))
            digit = true;
        else if (*s == '.' && !point)
            point = true;
        else
            return false;
    }
    return digit;
}

}  // namespace

FieldReader& FieldReader::coordinate(Coordinate& c)
{
    if (!skipBlanks()) return *this;
    const char* e = wordEnd();
    if (atEmptyField()) {
        p_ = e;
        ++converted_;
        return *this;
    }
    if (!plainDecimal(p_, e)) return fail();
    const char* intEnd = p_;
    while (intEnd < e && isDigit(*intEnd)) ++intEnd;
    const std::ptrdiff_t intDigits = intEnd - p_;
    if (intDigits > 9) return fail();  // no place on earth
    std::int32_t whole = 0;
    for (const char* k = p_; k < intEnd; ++k) whole = whole * 10 + (*k - '0');
    // The minutes are the last two whole digits and the fraction, read as
    // the text says, so "4807.038" gives the same minutes as "07.038".
    const char* minutesStart = intDigits > 2 ? intEnd - 2 : p_;
    double minutes = 0;
    if (ParseReal(minutesStart, minutes) != std::size_t(e - minutesStart)) return fail();
    c.degrees = whole / 100;
    c.minutes = float(minutes);
    c.read = true;
    p_ = e;
    ++converted_;
    return *this;
}

FieldReader& FieldReader::utcTime(UtcReading& t)
{
    if (!skipBlanks()) return *this;
    const char* e = wordEnd();
    if (e - p_ < 6 || !isDigit(p_[0]) || !isDigit(p_[1]) || !isDigit(p_[2]) || !isDigit(p_[3]) ||
        !plainDecimal(p_ + 4, e) || p_[4] == '.')
        return fail();
    const std::int32_t h = (p_[0] - '0') * 10 + (p_[1] - '0');
    const std::int32_t m = (p_[2] - '0') * 10 + (p_[3] - '0');
    double s = 0;
    if (ParseReal(p_ + 4, s) != std::size_t(e - p_ - 4)) return fail();
    if (h > 23 || m > 59 || !(s >= 0.0 && s < 61.0)) return fail();
    t.hour = h;
    t.minute = m;
    t.second = float(s);
    t.read = true;
    p_ = e;
    ++converted_;
    return *this;
}

}  // namespace sensors
