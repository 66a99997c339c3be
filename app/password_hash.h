// SPDX-License-Identifier: MIT
// Password hashes for the access password: Argon2id through libsodium.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wb {

// Initialises libsodium once per process (sodium_init); every function of
// the password pieces calls it, so callers need not. Throws
// std::runtime_error when the library cannot start. Any thread.
void initPasswordLibrary();

// The work one hash costs. Interactive is libsodium's interactive limits
// (Argon2id, 2 passes over 64 MiB), the cost stored hashes get; Minimal is
// the least Argon2id allows (tests, where hashing speed matters more).
struct PasswordHashCost {
  unsigned long long opsLimit;
  std::size_t memLimit;
  static PasswordHashCost interactive();
  static PasswordHashCost minimal();
};

// The encoded hash of password ("$argon2id$v=19$m=65536,t=2,p=1$salt$hash"
// with the interactive cost), with a fresh random salt: the text the
// settings keep as PasswordHash. Throws std::runtime_error when the memory
// for the hash cannot be had. Any thread; takes the cost's memory and time.
std::string hashPassword(std::string_view password,
                         PasswordHashCost cost = PasswordHashCost::interactive());

// Whether password matches an encoded hash (constant-time comparison inside
// libsodium). False for a text that is not a hash this library reads. The
// cost is the hash's own. Any thread.
bool verifyPassword(std::string_view encodedHash, std::string_view password);

// Whether text has the form of an encoded Argon2id hash (for the settings:
// a PasswordHash that is not one means no password can match). Any thread.
bool isPasswordHash(std::string_view text);

// Overwrites the bytes of a secret (sodium_memzero, which the compiler may
// not drop) and empties it. For the copies a request record or a dialog
// makes of a password. Any thread.
void wipeSecret(std::string& secret);
// Overwrites `size` bytes at `data` the same way, for buffers that are not
// a std::string (a window's copy of a typed password). Any thread.
void wipeSecretBytes(void* data, std::size_t size);

}  // namespace wb
