// SPDX-License-Identifier: MIT
// CRC-32 as ZIP records it, fast enough that reading a cached file stays the
// bound of an archive's speed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wb {

// The CRC-32 of ZIP, gzip and PNG (reflected polynomial 0xEDB88320) of size
// bytes at data, continuing from crc: 0 to start, the previous result to
// go on. zipCrc32(zipCrc32(0, a, n), a + n, m) equals zipCrc32(0, a, n + m).
// Uses the processor's carry-less multiply where it has one (x86-64
// PCLMULQDQ, several times zlib's table code), zlib's crc32 elsewhere.
// Any thread.
std::uint32_t zipCrc32(std::uint32_t crc, const void* data, std::size_t size);

}  // namespace wb
