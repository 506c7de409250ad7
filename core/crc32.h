// CRC-32 of the reflected polynomial 0xEDB88320 (the zlib table), one byte at
// a time.
//
// The step itself inverts nothing.  The standard check value comes from the
// all-ones start and a final inversion; the program's own files (the
// replicated-route backup and the ENC usage log archive) start from
// kFileCrcStart and store the final register as it is, so that a reader
// recomputing it can tell an untouched file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace core {

inline constexpr std::uint32_t kCrc32StandardStart = 0xFFFFFFFFu;
inline constexpr std::uint32_t kFileCrcStart = 0x564F4C44u;  // writer and reader alike

const std::array<std::uint32_t, 256>& Crc32Table();

// One table step: (crc >> 8) ^ table[(crc ^ b) & 0xFF].
std::uint32_t Crc32Update(std::uint8_t b, std::uint32_t crc);

// The step over a run of bytes, from the given register.
std::uint32_t Crc32Update(const void* data, std::size_t size, std::uint32_t crc);
inline std::uint32_t Crc32Update(std::string_view bytes, std::uint32_t crc)
{
    return Crc32Update(bytes.data(), bytes.size(), crc);
}

// The register of the program's files over these bytes.
inline std::uint32_t FileCrc(std::string_view bytes) { return Crc32Update(bytes, kFileCrcStart); }

}  // namespace core
