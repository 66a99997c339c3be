// SPDX-License-Identifier: MIT
// The MD2 message digest (RFC 1319).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace wb {

using Md2Digest = std::array<std::uint8_t, 16>;

// Incremental MD2. Feed bytes with update(), then call finish() once; the
// object must not be used after finish(). Not thread-safe per object.
class Md2 {
 public:
  Md2();
  void update(const void* data, std::size_t size);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  // Pads, appends the checksum and returns the 16-byte digest.
  Md2Digest finish();

 private:
  void transform(const std::uint8_t* block);

  std::array<std::uint8_t, 48> m_state{};
  std::array<std::uint8_t, 16> m_checksum{};
  std::array<std::uint8_t, 16> m_buffer{};
  std::size_t m_buffered = 0;
};

// The MD2 digest of `bytes`. Any thread.
Md2Digest md2(std::string_view bytes);

// The digest as 32 upper-case hexadecimal digits, byte 0 first and the high
// four bits of each byte first: a digest starting 8A 05 gives "8A05...".
std::string md2HexUpper(const Md2Digest& digest);

}  // namespace wb
