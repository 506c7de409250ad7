/*
 * Keeps a private copy of the caller's bytes beside a count that is stored as given and never
 * checked against the number of bytes.
 */
#include "core/classlib/multitude.h"

namespace core {

cMultitude::cMultitude(const void* data, std::size_t bytes, std::int32_t count) { Set(data, bytes, count); }

cMultitude::cMultitude(const cMultitude& other) : cObject(other), buffer_(other.buffer_), count_(other.count_) {}

cMultitude& cMultitude::operator=(const cMultitude& other)
{
    if (this != &other) {
        buffer_ = other.buffer_;
        count_ = other.count_;
    }
    return *this;
}

cMultitude::~cMultitude() { count_ = 0; }

void cMultitude::Set(const void* data, std::size_t bytes, std::int32_t count)
{
    // Null data or zero bytes empty the buffer, but the count is still taken.
    if (data && bytes > 0) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        buffer_.assign(p, p + bytes);
    } else {
        buffer_.clear();
    }
    count_ = count;
}

}  // namespace core
