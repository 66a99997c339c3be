// SPDX-License-Identifier: MIT
// Base64 encoding and lenient decoding.
#include "http/base64.h"

#include <array>
#include <cstdint>

namespace wb {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte outside the alphabet keeps the value -1, including "=", which base64Decode checks
// before its table lookup.
constexpr std::array<int8_t, 256> makeDecodeTable() {
  std::array<int8_t, 256> table{};
  for (auto& v : table) v = -1;
  for (size_t i = 0; i < kAlphabet.size(); ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}

constexpr std::array<int8_t, 256> kDecode = makeDecodeTable();

}  // namespace

std::string base64Encode(std::string_view bytes) {
  std::string out;
  // Each 3 bytes, or part of 3, take 4 characters: 4 bytes give 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // "i + 2 < size" takes full groups only and cannot wrap when size is below 2.
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                       static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    // The 24-bit group splits into four 6-bit indices, high bits first.
    out += kAlphabet[n >> 18];
    out += kAlphabet[n >> 12 & 63];
    out += kAlphabet[n >> 6 & 63];
    out += kAlphabet[n & 63];
  }
  // One leftover byte gives two characters and "==", and two give three characters and "=": "a"
  // gives "YQ==".
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) n |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += kAlphabet[n >> 18];
    out += kAlphabet[n >> 12 & 63];
    out += rest == 2 ? kAlphabet[n >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

std::string base64Decode(std::string_view text) {
  std::string out;
  // The "+ 2" leaves room for the bytes of a partial last group.
  out.reserve(text.size() / 4 * 3 + 2);
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    const int8_t v = kDecode[static_cast<unsigned char>(c)];
    if (v < 0) continue;
    // bits never holds more than 24 bits, since it is cleared after every fourth character.
    bits = bits << 6 | static_cast<uint32_t>(v);
    if (++count == 4) {
      out += static_cast<char>(bits >> 16 & 0xFF);
      out += static_cast<char>(bits >> 8 & 0xFF);
      out += static_cast<char>(bits & 0xFF);
      bits = 0;
      count = 0;
    }
  }
  // Two characters hold 12 bits: the top 8 form one byte and the low 4 are dropped. Three hold 18
  // bits, giving two bytes with 2 dropped. A single character's 6 bits make no byte.
  if (count == 2) {
    out += static_cast<char>(bits >> 4 & 0xFF);
  } else if (count == 3) {
    out += static_cast<char>(bits >> 10 & 0xFF);
    out += static_cast<char>(bits >> 2 & 0xFF);
  }
  return out;
}

}  // namespace wb
