// Reads the fields of a normalised sentence the way a scanf format with
// %d, %f, %s and %*... conversions would: every conversion skips leading
// white space, a width limits the characters taken, and after the first
// conversion that fails every later one fails too, leaving its target
// untouched.  Works in place and allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sensors {

class FieldReader {
public:
    explicit FieldReader(const char *text) : p_(text) {}

    // "%*Ns": skips up to width non-blank characters (at least one).
    FieldReader &skip(int width = 0);
    // "%Nd" / "%Nld" (width 0 = unlimited).
    FieldReader &integer(std::int32_t &v, int width = 0);
    // "%f"
    FieldReader &real(float &v);
    // "%*f"
    FieldReader &skipReal();
    // "%1s": one non-blank character.
    FieldReader &letter(char &c);
    // "%*1s"
    FieldReader &skipLetter() { return skip(1); }
    // "%s" into a buffer of `capacity` bytes: stops at a blank or when the
    // buffer is full (the rest of the word is skipped); always terminated.
    FieldReader &word(char *buf, std::size_t capacity);
    // "%Nx": hexadecimal of at most width characters.
    FieldReader &hex(unsigned &v, int width = 0);

    bool ok() const { return ok_; }
    int converted() const { return converted_; }

private:
    bool skipBlanks();

    const char *p_;
    bool ok_ = true;
    int converted_ = 0;
};

// Parses a decimal floating-point number at s (no leading blanks) the way
// strtof would, taking at most `limit` characters; returns the number of
// characters used, 0 when there is no number.
std::size_t ParseReal(const char *s, std::size_t limit, double &out);

}  // namespace sensors
