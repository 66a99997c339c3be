// SPDX-License-Identifier: MIT
// The cache of verified credentials.
#include "app/credential_cache.h"

#include <mutex>

#include <sodium.h>

#include "app/password_hash.h"

namespace wb {

// `Digest` and `m_key` are fixed 32-byte arrays, so the library's key and output sizes must match
// them.
static_assert(crypto_generichash_KEYBYTES == 32 && crypto_generichash_BYTES == 32);

// A capacity of 0 becomes 1, so the modulo in remember never divides by zero.
CredentialCache::CredentialCache(std::size_t capacity) : m_capacity(capacity ? capacity : 1) {
  // The library is set up before the random key is drawn.
  initPasswordLibrary();
  crypto_generichash_keygen(m_key.data());
  m_digests.reserve(m_capacity);
}

CredentialCache::~CredentialCache() {
  // The key and the digests are wiped so they do not linger in freed memory.
  sodium_memzero(m_key.data(), m_key.size());
  if (!m_digests.empty()) sodium_memzero(m_digests.data(), m_digests.size() * sizeof(Digest));
}

CredentialCache::Digest CredentialCache::digestOf(std::string_view user,
                                                  std::string_view password) const {
  // Streamed in three pieces, so the password is never copied.
  crypto_generichash_state state;
  crypto_generichash_init(&state, m_key.data(), m_key.size(), sizeof(Digest));
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(user.data()),
                            user.size());
  // The ":" separator is hashed between the user and the password.
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(":"), 1);
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(password.data()),
                            password.size());
  Digest digest;
  crypto_generichash_final(&state, digest.data(), digest.size());
  // The hash state is wiped because it has seen the password.
  sodium_memzero(&state, sizeof state);
  return digest;
}

bool CredentialCache::holds(const Digest& digest) const {
  bool found = false;
  // Every entry is compared with no early exit, so the time depends on the number of entries, not
  // on which one matched.
  for (const Digest& entry : m_digests)
    found |= sodium_memcmp(entry.data(), digest.data(), digest.size()) == 0;
  return found;
}

bool CredentialCache::contains(std::string_view user, std::string_view password) const {
  const Digest digest = digestOf(user, password);
  std::lock_guard lock(m_lock);
  return holds(digest);
}

void CredentialCache::remember(std::string_view user, std::string_view password) {
  const Digest digest = digestOf(user, password);
  std::lock_guard lock(m_lock);
  // A pair that is already held is not stored twice.
  if (holds(digest)) return;
  if (m_digests.size() < m_capacity) {
    m_digests.push_back(digest);
  } else {
    // Once the cache is full, slots are replaced in a ring: with capacity 3, after a, b and c are
    // held, d replaces a and `m_next` moves from 0 to 1.
    m_digests[m_next] = digest;
    m_next = (m_next + 1) % m_capacity;
  }
}

void CredentialCache::clear() {
  std::lock_guard lock(m_lock);
  m_digests.clear();
  // The write position is reset, so the next fill starts at slot 0.
  m_next = 0;
}

std::size_t CredentialCache::size() const {
  std::lock_guard lock(m_lock);
  return m_digests.size();
}

}  // namespace wb
