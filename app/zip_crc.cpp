// SPDX-License-Identifier: MIT
// CRC-32 by carry-less multiplication where the processor has it.
#include "app/zip_crc.h"

#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace wb {
namespace {

std::uint32_t tableCrc32(std::uint32_t crc, const unsigned char* data, std::size_t size) {
  return static_cast<std::uint32_t>(::crc32_z(crc, data, size));
}

#if defined(__x86_64__)

// x times the two constants of k (its low half times x's low half, its high
// half times x's high half), plus next: one 128-bit lane moved forward by
// the distance the constants stand for.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
  const __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
  const __m128i high = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

// Folds 16-byte blocks into the CRC with PCLMULQDQ, as in Gopal et al.,
// "Fast CRC Computation for Generic Polynomials Using PCLMULQDQ
// Instruction" (Intel, 2009), in the bit-reflected domain: four lanes of 16
// bytes folded 64 bytes at a time, folded into one lane, then 16 bytes at a
// time, reduced to 64 and to 32 bits (Barrett). size >= 64 and a multiple of
// 16; crc is the running value, already inverted.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t foldCrc32(std::uint32_t crc,
                                                                 const unsigned char* data,
                                                                 std::size_t size) {
  // x^(4*128+64) mod P, x^(4*128) mod P; x^(128+64), x^128; x^64; P and mu.
  alignas(16) static const std::uint64_t k1k2[] = {0x0154442bd4, 0x01c6e41596};
  alignas(16) static const std::uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};
  alignas(16) static const std::uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
  alignas(16) static const std::uint64_t poly[] = {0x01db710641, 0x01f7011641};
  const auto load = [](const unsigned char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  };

  __m128i x1 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = load(data + 16);
  __m128i x3 = load(data + 32);
  __m128i x4 = load(data + 48);
  data += 64;
  size -= 64;

  __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
  while (size >= 64) {
    x1 = fold(x1, k, load(data));
    x2 = fold(x2, k, load(data + 16));
    x3 = fold(x3, k, load(data + 32));
    x4 = fold(x4, k, load(data + 48));
    data += 64;
    size -= 64;
  }

  k = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
  x1 = fold(x1, k, x2);
  x1 = fold(x1, k, x3);
  x1 = fold(x1, k, x4);
  while (size >= 16) {
    x1 = fold(x1, k, load(data));
    data += 16;
    size -= 16;
  }

  // 128 bits to 64.
  const __m128i mask32 = _mm_setr_epi32(~0, 0, ~0, 0);
  __m128i x2b = _mm_clmulepi64_si128(x1, k, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2b);
  k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
  x2b = _mm_srli_si128(x1, 4);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k, 0x00), x2b);

  // Barrett reduction to 32 bits.
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
  x2b = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k, 0x10);
  x2b = _mm_clmulepi64_si128(_mm_and_si128(x2b, mask32), k, 0x00);
  x1 = _mm_xor_si128(x1, x2b);
  return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

bool hasCarrylessMultiply() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}

#endif

}  // namespace

std::uint32_t zipCrc32(std::uint32_t crc, const void* data, std::size_t size) {
  auto bytes = static_cast<const unsigned char*>(data);
#if defined(__x86_64__)
  if (size >= 64 && hasCarrylessMultiply()) {
    const std::size_t blocks = size & ~std::size_t{15};
    crc = ~foldCrc32(~crc, bytes, blocks);
    bytes += blocks;
    size -= blocks;
  }
#endif
  return size == 0 ? crc : tableCrc32(crc, bytes, size);
}

}  // namespace wb
