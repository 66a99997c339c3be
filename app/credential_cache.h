// SPDX-License-Identifier: MIT
// Credentials that passed the password check, remembered as keyed digests
// so that later requests cost no hashing.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/adaptive_mutex.h"

namespace wb {

// A bounded set of verified "user:password" pairs. Each is kept only as
// BLAKE2b (crypto_generichash) keyed with a random key made when the cache is
// created, so neither the password nor a digest that could be tested offline
// is in memory; the user name cannot contain ":" (RFC 7617), so the joined
// text is unambiguous. When full, the oldest entry makes room.
//
// Threads: any; contains and remember may run at the same time on several
// connection threads (a short lock; the digest is computed outside it).
class CredentialCache {
 public:
  static constexpr std::size_t kDefaultCapacity = 64;

  explicit CredentialCache(std::size_t capacity = kDefaultCapacity);
  ~CredentialCache();
  CredentialCache(const CredentialCache&) = delete;
  CredentialCache& operator=(const CredentialCache&) = delete;

  // Whether the pair was remembered (each entry compared in constant time).
  bool contains(std::string_view user, std::string_view password) const;
  // Remembers a pair that passed the check.
  void remember(std::string_view user, std::string_view password);
  // Forgets every pair (a new password was set).
  void clear();
  std::size_t size() const;

 private:
  using Digest = std::array<unsigned char, 32>;
  Digest digestOf(std::string_view user, std::string_view password) const;
  bool holds(const Digest& digest) const;  // under m_lock

  std::array<unsigned char, 32> m_key{};
  std::size_t m_capacity;
  mutable AdaptiveMutex m_lock;
  std::vector<Digest> m_digests;
  std::size_t m_next = 0;  // the slot the next entry replaces once full
};

}  // namespace wb
