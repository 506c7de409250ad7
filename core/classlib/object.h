// Base class and small value types of the in-house class library.
//
// Every class of the library derives from cObject.  The value types below are
// the cell types that the arrays and tables store besides numbers and texts.
#pragma once

#include <cstdint>
#include <string>

namespace core {

class cObject {
public:
    cObject() = default;
    virtual ~cObject() = default;

protected:
    cObject(const cObject&) = default;
    cObject& operator=(const cObject&) = default;
};

// A point of two 32-bit integers (x, then y), as the point arrays store it.
struct cPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const cPoint&, const cPoint&) = default;
};
static_assert(sizeof(cPoint) == 8);

// A 16-byte globally unique id in its usual memory layout.  Its registry text
// form is "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (38 characters).
struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::uint8_t data4[8] = {};
    friend bool operator==(const Guid&, const Guid&) = default;

    // The braced registry text form, upper-case hex digits.
    std::string ToString() const;
    // Parses the braced text form (hex digits in either case); false, with
    // *out untouched, for anything else.
    static bool FromString(const char* text, Guid* out);
};
static_assert(sizeof(Guid) == 16);

// A reference-counted interface as the interface arrays hold it: the array
// keeps one reference per element and gives it back with Release().
class IUnknown {
public:
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

}  // namespace core
