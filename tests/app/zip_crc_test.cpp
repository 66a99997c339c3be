// SPDX-License-Identifier: MIT
// The CRC-32 of ZIP entries against zlib's.
#include "app/zip_crc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

namespace wb {
namespace {

std::uint32_t zlibCrc(std::uint32_t crc, const unsigned char* data, std::size_t size) {
  return static_cast<std::uint32_t>(::crc32_z(crc, data, size));
}

TEST(ZipCrc32, KnownValues) {
  EXPECT_EQ(zipCrc32(0, "", 0), 0u);
  EXPECT_EQ(zipCrc32(0, "123456789", 9), 0xCBF43926u);  // the check value of CRC-32
  const std::string zeros(1000, '\0');
  EXPECT_EQ(zipCrc32(0, zeros.data(), zeros.size()),
            zlibCrc(0, reinterpret_cast<const unsigned char*>(zeros.data()), zeros.size()));
}

// Every length up to a few folding blocks, at every alignment of 16 bytes,
// continuing from arbitrary values: the wide path, the 16-byte path and the
// rest handed to the table code all meet.
TEST(ZipCrc32, EqualsZlibAtEveryLengthAndAlignment) {
  std::mt19937 random(32);
  std::vector<unsigned char> data(4096 + 64);
  for (unsigned char& c : data) c = static_cast<unsigned char>(random());
  for (std::size_t offset = 0; offset < 16; ++offset) {
    for (std::size_t size = 0; size <= 600; ++size) {
      const std::uint32_t seed = random();
      ASSERT_EQ(zipCrc32(seed, data.data() + offset, size),
                zlibCrc(seed, data.data() + offset, size))
          << "offset " << offset << " size " << size;
    }
  }
  ASSERT_EQ(zipCrc32(0, data.data() + 3, 4096), zlibCrc(0, data.data() + 3, 4096));
}

TEST(ZipCrc32, ContinuesAcrossPieces) {
  std::vector<unsigned char> data(300000);
  std::mt19937 random(7);
  for (unsigned char& c : data) c = static_cast<unsigned char>(random());
  std::uint32_t pieces = 0;
  for (std::size_t at = 0, step = 1; at < data.size(); at += step, step = step * 3 + 1) {
    const std::size_t size = std::min(step, data.size() - at);
    pieces = zipCrc32(pieces, data.data() + at, size);
  }
  EXPECT_EQ(pieces, zlibCrc(0, data.data(), data.size()));
}

}  // namespace
}  // namespace wb
