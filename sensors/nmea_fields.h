// Reads the fields of a normalised sentence the way a scanf format with
// %d, %f, %s and %*... conversions would: every conversion skips leading
// white space, a width limits the characters taken, and after the first
// conversion that fails every later one fails too, leaving its target
// untouched.  Works in place on NUL-terminated text and allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sensors {

// Parses a decimal floating-point number at s (no leading blanks) the way
// strtod would; returns the number of characters used, 0 when there is no
// number.
std::size_t ParseReal(const char* s, double& out);

class FieldReader {
public:
    explicit FieldReader(const char* text) : p_(text) {}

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

    const char* p_;
    bool ok_ = true;
    int converted_ = 0;
};

}  // namespace sensors
