// SPDX-License-Identifier: MIT
// MD2 after RFC 1319.
#include "platform/md2.h"

#include <algorithm>
#include <cstring>

namespace wb {
namespace {

// RFC 1319 section 3.2: the permutation of 0..255 built from the digits of pi.
constexpr std::uint8_t kPiSubst[256] = {
    41,  46,  67,  201, 162, 216, 124, 1,   61,  54,  84,  161, 236, 240, 6,   19,  98,  167, 5,
    243, 192, 199, 115, 140, 152, 147, 43,  217, 188, 76,  130, 202, 30,  155, 87,  60,  253, 212,
    224, 22,  103, 66,  111, 24,  138, 23,  229, 18,  190, 78,  196, 214, 218, 158, 222, 73,  160,
    251, 245, 142, 187, 47,  238, 122, 169, 104, 121, 145, 21,  178, 7,   63,  148, 194, 16,  137,
    11,  34,  95,  33,  128, 127, 93,  154, 90,  144, 50,  39,  53,  62,  204, 231, 191, 247, 151,
    3,   255, 25,  48,  179, 72,  165, 181, 209, 215, 94,  146, 42,  172, 86,  170, 198, 79,  184,
    56,  210, 150, 164, 125, 182, 118, 252, 107, 226, 156, 116, 4,   241, 69,  157, 112, 89,  100,
    113, 135, 32,  134, 91,  207, 101, 230, 45,  168, 2,   27,  96,  37,  173, 174, 176, 185, 246,
    28,  70,  97,  105, 52,  64,  126, 15,  85,  71,  163, 35,  221, 81,  175, 58,  195, 92,  249,
    206, 186, 197, 234, 38,  44,  83,  13,  110, 133, 40,  132, 9,   211, 223, 205, 244, 65,  129,
    77,  82,  106, 220, 55,  200, 108, 193, 171, 250, 36,  225, 123, 8,   12,  189, 177, 74,  120,
    136, 149, 139, 227, 99,  232, 109, 233, 203, 213, 254, 59,  0,   29,  57,  242, 239, 183, 14,
    102, 88,  208, 228, 166, 119, 114, 248, 235, 117, 75,  10,  49,  68,  80,  180, 143, 237, 31,
    26,  219, 153, 141, 51,  159, 17,  131, 20,
};

}  // namespace

// Every field starts zeroed by its member initializer, as the MD2 state and checksum must.
Md2::Md2() = default;

// Processes one 16-byte block: folds it into the running checksum, then mixes it into the 48-byte
// state. update calls it for each full buffer, finish for the padding block and then the checksum
// block.
void Md2::transform(const std::uint8_t* block) {
  // Section 3.2: the checksum. Each byte is xored in (the reference code's
  // reading; the prose of the RFC omits the xor).
  std::uint8_t last = m_checksum[15];
  // The chain value starts as the checksum's final byte and then carries each byte just written,
  // so each checksum byte depends on all those before it.
  for (std::size_t j = 0; j < 16; ++j) {
    m_checksum[j] ^= kPiSubst[block[j] ^ last];
    last = m_checksum[j];
  }
  // Section 3.4: 18 rounds over the 48-byte buffer.
  for (std::size_t j = 0; j < 16; ++j) {
    // The state's second third takes the block, its last third the block xored with the first
    // third, which holds the running digest.
    m_state[16 + j] = block[j];
    m_state[32 + j] = static_cast<std::uint8_t>(m_state[16 + j] ^ m_state[j]);
  }
  std::uint8_t t = 0;
  for (std::size_t round = 0; round < 18; ++round) {
    // Each of the 18 rounds walks all 48 bytes, xoring each with the table entry at t and feeding
    // the result on as the next t.
    for (std::size_t k = 0; k < 48; ++k) t = m_state[k] ^= kPiSubst[t];
    // Between rounds t grows by the round number, wrapping modulo 256 through the cast.
    t = static_cast<std::uint8_t>(t + round);
  }
}

void Md2::update(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    // Takes as much as fits in the block buffer; a partial block waits in m_buffer for the next
    // update or for finish. A size of 0 does nothing.
    const std::size_t take = std::min(size, m_buffer.size() - m_buffered);
    std::memcpy(m_buffer.data() + m_buffered, bytes, take);
    m_buffered += take;
    bytes += take;
    size -= take;
    if (m_buffered == m_buffer.size()) {
      transform(m_buffer.data());
      m_buffered = 0;
    }
  }
}

Md2Digest Md2::finish() {
  // Section 3.1: always pad, with n bytes of value n.
  const auto pad = static_cast<std::uint8_t>(16 - m_buffered);
  std::uint8_t padding[16];
  std::memset(padding, pad, pad);
  update(padding, pad);
  // Section 3.3: the checksum is the last block.
  const std::array<std::uint8_t, 16> checksum = m_checksum;
  transform(checksum.data());
  Md2Digest digest;
  // The digest is the first 16 bytes of the state.
  std::memcpy(digest.data(), m_state.data(), digest.size());
  return digest;
}

Md2Digest md2(std::string_view bytes) {
  Md2 md;
  md.update(bytes);
  return md.finish();
}

std::string md2HexUpper(const Md2Digest& digest) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(digest.size() * 2);
  for (std::uint8_t byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

}  // namespace wb
