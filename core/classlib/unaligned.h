// A value of type T read from bytes that need not be aligned for it.
#pragma once

#include <cstring>

namespace core {

template <typename T>
T LoadUnaligned(const void* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace core
