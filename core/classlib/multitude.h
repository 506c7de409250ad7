// cMultitude: the small owned object of multitude columns, a heap buffer and
// a count.  A multitude column deletes the objects stored in it.
#pragma once

#include "core/classlib/object.h"

#include <cstdint>
#include <vector>

namespace core {

class cMultitude : public cObject {
public:
    cMultitude() = default;
    cMultitude(const void* data, std::size_t bytes, std::int32_t count);
    cMultitude(const cMultitude& other);
    cMultitude& operator=(const cMultitude& other);
    ~cMultitude() override;

    void Set(const void* data, std::size_t bytes, std::int32_t count);
    const std::uint8_t* Data() const { return buffer_.empty() ? nullptr : buffer_.data(); }
    std::size_t Size() const { return buffer_.size(); }
    std::int32_t Count() const { return count_; }

private:
    std::vector<std::uint8_t> buffer_;
    std::int32_t count_ = 0;
};

}  // namespace core
