// Reads the fields of a normalised sentence the way a scanf format with
// %d, %f, %s and %*... conversions would: every conversion skips leading
// white space, a width limits the characters taken, and after the first
// conversion that fails every later one fails too, leaving its target
// untouched.  Works in place on NUL-terminated text and allocates nothing.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace sensors {

// Where the assembly stored a '0' for an empty field: the normalised text
// keeps the '0', and this set keeps the emptiness for the handlers.
class EmptyFields {
public:
    static constexpr std::size_t kPositions = 192;
    void clear() { bits_ = {}; }
    void mark(std::size_t pos)
    {
        if (pos < kPositions) bits_[pos / 64] |= std::uint64_t(1) << (pos % 64);
    }
    bool at(std::size_t pos) const { return pos < kPositions && (bits_[pos / 64] >> (pos % 64) & 1u) != 0; }

private:
    std::array<std::uint64_t, 3> bits_{};
};

// A measured value as a field gave it: empty, not a number, or a number
// (which may still be infinite or not a number).
struct Reading {
    float value = 0;
    bool empty = false;  // the field was empty
    bool read = false;   // a number was read
    bool usable() const { return read && std::isfinite(value); }
    // Usable and inside lo..hi.
    bool within(float lo, float hi) const { return usable() && value >= lo && value <= hi; }
};

// A latitude or longitude field ("ddmm.mmm" or "dddmm.mmm"): the degrees
// are the whole hundreds of the number, so the count of leading digits
// does not matter.
struct Coordinate {
    std::int32_t degrees = 0;
    float minutes = 0;
    bool read = false;
};

// A UTC time field "hhmmss[.s...]" with hours 0..23, minutes 0..59 and
// seconds 0 up to below 61.
struct UtcReading {
    std::int32_t hour = 0, minute = 0;
    float second = 0;
    bool read = false;
};

// Parses a decimal floating-point number at s (no leading blanks) the way
// strtod would; returns the number of characters used, 0 when there is no
// number.
std::size_t ParseReal(const char* s, double& out);

class FieldReader {
public:
    explicit FieldReader(const char* text, const EmptyFields* empty = nullptr) : base_(text), p_(text), empty_(empty) {}

    // "%*Ns": skips up to width non-blank characters (at least one).
    FieldReader& skip(int width = 0)
    {
        if (!skipBlanks()) return *this;
        if (width <= 0) width = 1 << 30;
        while (width-- > 0 && *p_ != '\0' && !isBlank(*p_)) ++p_;
        return *this;
    }
    // "%Nd" / "%Nld" (width 0 = unlimited).
    FieldReader& integer(std::int32_t& v, int width = 0)
    {
        if (!skipBlanks()) return *this;
        const char* s = p_;
        const char* limit = width > 0 ? s + width : nullptr;
        bool neg = false;
        if (*s == '+' || *s == '-') {
            neg = *s == '-';
            ++s;
        }
        const char* digits = s;
        std::int64_t acc = 0;
        while ((!limit || s < limit) && isDigit(*s)) {
            if (acc < (std::int64_t(1) << 40)) acc = acc * 10 + (*s - '0');
            ++s;
        }
        if (s == digits) return fail();
        if (neg) acc = -acc;
        if (acc > 2147483647) acc = 2147483647;
        if (acc < -2147483647 - 1) acc = -2147483647 - 1;
        v = std::int32_t(acc);
        p_ = s;
        ++converted_;
        return *this;
    }
    // "%f"
    FieldReader& real(float& v)
    {
        if (!skipBlanks()) return *this;
        double d = 0;
        const std::size_t n = ParseReal(p_, d);
        if (n == 0) return fail();
        v = float(d);
        p_ += n;
        ++converted_;
        return *this;
    }
    // "%f" of a measured value: an empty field is consumed and counted but
    // gives no number (v.empty); a field that is no number fails as "%f".
    FieldReader& real(Reading& v)
    {
        if (!skipBlanks()) return *this;
        if (atEmptyField()) {
            v.empty = true;
            ++p_;
            ++converted_;
            return *this;
        }
        double d = 0;
        const std::size_t n = ParseReal(p_, d);
        if (n == 0) return fail();
        v.value = float(d);
        v.read = true;
        p_ += n;
        ++converted_;
        return *this;
    }
    // A whole latitude or longitude field; anything but digits with an
    // optional fraction fails.
    FieldReader& coordinate(Coordinate& c);
    // A whole UTC time field; a time out of range or spelt otherwise fails.
    FieldReader& utcTime(UtcReading& t);
    // "%*f"
    FieldReader& skipReal()
    {
        if (!skipBlanks()) return *this;
        double d = 0;
        const std::size_t n = ParseReal(p_, d);
        if (n == 0) return fail();
        p_ += n;
        return *this;
    }
    // "%1s": one non-blank character.
    FieldReader& letter(char& c)
    {
        if (!skipBlanks()) return *this;
        c = *p_++;
        ++converted_;
        return *this;
    }
    // "%*1s"
    FieldReader& skipLetter() { return skip(1); }
    // "%s" into a buffer of `capacity` bytes: stops at a blank or when the
    // buffer is full (the rest of the word is skipped); always terminated.
    FieldReader& word(char* buf, std::size_t capacity)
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
    // "%Nx": hexadecimal of at most width characters (0 = 8).
    FieldReader& hex(unsigned& v, int width = 0)
    {
        if (!skipBlanks()) return *this;
        const int limit = width > 0 ? width : 8;
        unsigned acc = 0;
        int i = 0;
        for (; i < limit; ++i) {
            const char c = p_[i];
            unsigned d;
            if (isDigit(c))
                d = unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                d = unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                d = unsigned(c - 'A' + 10);
            else
                break;
            acc = acc * 16 + d;
        }
        if (i == 0) return fail();
        v = acc;
        p_ += i;
        ++converted_;
        return *this;
    }

    bool ok() const { return ok_; }
    int converted() const { return converted_; }

private:
    bool atEmptyField() const
    {
        return empty_ && *p_ == '0' && empty_->at(std::size_t(p_ - base_)) && (p_[1] == '\0' || isBlank(p_[1]));
    }
    // The end of the word at p_.
    const char* wordEnd() const
    {
        const char* e = p_;
        while (*e != '\0' && !isBlank(*e)) ++e;
        return e;
    }

    static bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    bool skipBlanks()
    {
        if (!ok_) return false;
        while (isBlank(*p_)) ++p_;
        if (*p_ == '\0') ok_ = false;
        return ok_;
    }
    FieldReader& fail()
    {
        ok_ = false;
        return *this;
    }

    const char* base_;
    const char* p_;
    const EmptyFields* empty_;
    bool ok_ = true;
    int converted_ = 0;
};

}  // namespace sensors
