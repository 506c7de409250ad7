/*
 * Computes a reflected CRC-32 with a table built at compile time; passing the returned register
 * back in continues the same run.
 */
#include "core/crc32.h"

namespace core {

namespace {

constexpr std::array<std::uint32_t, 256> makeTable()
{
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        // Eight shifts stand for one input byte: for n = 128 seven plain shifts leave 1, and the
        // eighth gives 0xEDB88320.
        for (int k = 0; k < 8; ++k) { c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1; }
        t[n] = c;
    }
    return t;
}

constexpr std::array<std::uint32_t, 256> kTable = makeTable();

}  // namespace

const std::array<std::uint32_t, 256>& Crc32Table() { return kTable; }

std::uint32_t Crc32Update(std::uint8_t b, std::uint32_t crc) { return (crc >> 8) ^ kTable[(crc ^ b) & 0xFFu]; }

std::uint32_t Crc32Update(const void* data, std::size_t size, std::uint32_t crc)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) { crc = (crc >> 8) ^ kTable[(crc ^ p[i]) & 0xFFu]; }
    return crc;
}

}  // namespace core
