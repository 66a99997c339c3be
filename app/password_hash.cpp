// SPDX-License-Identifier: MIT
// Argon2id hashing and verification with libsodium.
#include "app/password_hash.h"

#include <array>
#include <stdexcept>

#include <sodium.h>

namespace wb {

void initPasswordLibrary() {
  // sodium_init is itself safe to call more than once; the static keeps the
  // check of its result to the first call.
  static const int result = sodium_init();
  if (result < 0) throw std::runtime_error("libsodium cannot be initialised");
}

PasswordHashCost PasswordHashCost::interactive() {
  return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

PasswordHashCost PasswordHashCost::minimal() {
  return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

std::string hashPassword(std::string_view password, PasswordHashCost cost) {
  initPasswordLibrary();
  std::array<char, crypto_pwhash_STRBYTES> out{};
  if (crypto_pwhash_str(out.data(), password.data(), password.size(), cost.opsLimit,
                        cost.memLimit) != 0)
    throw std::runtime_error("out of memory for the password hash");
  return out.data();
}

bool verifyPassword(std::string_view encodedHash, std::string_view password) {
  initPasswordLibrary();
  if (!isPasswordHash(encodedHash)) return false;
  std::array<char, crypto_pwhash_STRBYTES> hash{};  // libsodium wants it NUL-terminated
  encodedHash.copy(hash.data(), hash.size() - 1);
  return crypto_pwhash_str_verify(hash.data(), password.data(), password.size()) == 0;
}

bool isPasswordHash(std::string_view text) {
  return text.size() < crypto_pwhash_STRBYTES &&
         text.starts_with(crypto_pwhash_argon2id_STRPREFIX) &&
         text.find('\0') == std::string_view::npos;
}

void wipeSecret(std::string& secret) {
  wipeSecretBytes(secret.data(), secret.size());
  secret.clear();
}

void wipeSecretBytes(void* data, std::size_t size) {
  if (size != 0) sodium_memzero(data, size);
}

}  // namespace wb
