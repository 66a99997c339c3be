// SPDX-License-Identifier: MIT
// Argon2id password hashes, wiping secrets, and the Basic challenge text.
#include "app/password_hash.h"

#include <string>

#include <gtest/gtest.h>

#include "app/basic_auth.h"

namespace wb {
namespace {

using namespace std::string_literals;

// The default cost shows in the prefix: Argon2id version 19, m=65536, t=2, p=1. Hashing the same
// password twice gives different texts because of a fresh salt, yet both verify.
TEST(PasswordHash, InteractiveArgon2idWithAFreshSalt) {
  const std::string first = hashPassword("s3cret 密码");
  const std::string second = hashPassword("s3cret 密码");
  EXPECT_TRUE(first.starts_with("$argon2id$v=19$m=65536,t=2,p=1$")) << first;
  EXPECT_NE(first, second);  // salted
  EXPECT_TRUE(isPasswordHash(first));
  EXPECT_TRUE(verifyPassword(first, "s3cret 密码"));
  EXPECT_TRUE(verifyPassword(second, "s3cret 密码"));
  EXPECT_FALSE(verifyPassword(first, "s3cret 密"));
}

TEST(PasswordHash, EveryByteCounts) {
  // The minimal cost keeps the loop fast. The password-form test finds "$m=8,t=1," for this cost.
  const auto cost = PasswordHashCost::minimal();
  struct Row {
    const char* label;
    std::string password;
    std::string other;
  };
  // Each password is paired with a near miss that must fail. The ""s literals keep embedded and
  // trailing NULs, so the rows show the password is taken by length, not up to the first NUL.
  const Row rows[] = {
      {"empty password", "", " "},
      {"a NUL inside", "a\0b"s, "a"},
      {"a NUL at the end", "ab\0"s, "ab"},
      {"letter case", "Password", "password"},
      {"a longer one", "correct horse battery staple", "correct horse battery stapl"},
      {"colon", "a:b", "a"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string hash = hashPassword(row.password, cost);
    EXPECT_TRUE(verifyPassword(hash, row.password));
    EXPECT_FALSE(verifyPassword(hash, row.other));
  }
}

TEST(PasswordHash, TextsThatAreNoHashMatchNothing) {
  const std::string good = hashPassword("x", PasswordHashCost::minimal());
  // Each text must match nothing. The list covers an argon2i prefix, a valid hash with trailing
  // junk, a NUL inserted, and a hash cut short by two characters.
  for (const std::string& text :
       {""s, "x"s, "$argon2id$"s, "$argon2id$v=19$m=8,t=1,p=1$garbage"s,
        "$argon2i$v=19$m=8,t=1,p=1$c2FsdHNhbHQ$aGFzaA"s, good + std::string(200, 'A'),
        good.substr(0, 10) + '\0' + good.substr(10), good.substr(0, good.size() - 2)}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(verifyPassword(text, "x"));
  }
  // Extra characters after a valid hash are enough for the text to stop counting as a hash.
  EXPECT_FALSE(isPasswordHash(good + std::string(200, 'A')));
  EXPECT_FALSE(isPasswordHash("plain text"));
}

TEST(PasswordHash, WipeSecretZeroesTheBytes) {
  std::string secret(64, 'p');  // on the heap, so clear() keeps the buffer
  const char* bytes = secret.data();
  wipeSecret(secret);
  EXPECT_TRUE(secret.empty());
  // The same pointer shows the bytes were wiped in place without a reallocation. The next line
  // reads all 64 of them through the old pointer.
  EXPECT_EQ(secret.data(), bytes);
  EXPECT_EQ(std::string(bytes, 64), std::string(64, '\0'));
  std::string empty;
  wipeSecret(empty);
  EXPECT_TRUE(empty.empty());

  // Only the bytes named, for buffers that are no std::string.
  char buffer[] = "keep-secret-keep";
  // Zeroes offsets 5 to 10, the word "secret", and leaves both "keep" parts. sizeof buffer - 1
  // leaves out the terminating NUL.
  wipeSecretBytes(buffer + 5, 6);
  EXPECT_EQ(std::string(buffer, sizeof buffer - 1), "keep-\0\0\0\0\0\0-keep"s);
  // A null pointer with length 0 has to be accepted.
  wipeSecretBytes(nullptr, 0);
}

TEST(BasicChallenge, ProducedAndRead) {
  EXPECT_EQ(basicChallenge("HTTP 服务器"), "Basic realm=\"HTTP 服务器\", charset=\"UTF-8\"");
  // The realm's quote and backslash are escaped and its CR and LF dropped, so "a\"b\\c\r\nd" comes
  // out as a\"b\\cd.
  EXPECT_EQ(basicChallenge("a\"b\\c\r\nd"), "Basic realm=\"a\\\"b\\\\cd\", charset=\"UTF-8\"");

  struct Row {
    std::string value;
    std::optional<std::string> realm;
    std::string charset;
  };
  // The scheme and parameter names match in any case and in any order. An unquoted realm, or no
  // realm at all (giving ""), is accepted. Another scheme, no blank after "Basic", an unclosed
  // quote, or a bare "realm" all yield nullopt. Charset is "" when absent.
  const Row rows[] = {
      {basicChallenge("共享"), "共享", "UTF-8"},
      {basicChallenge("a\"b\\c"), "a\"b\\c", "UTF-8"},
      {"basic realm=files", "files", ""},
      {"Basic charset=\"utf-8\" ,REALM=\"x y\"", "x y", "utf-8"},
      {"Basic", "", ""},
      {"Digest realm=\"x\"", std::nullopt, ""},
      {"Basicrealm=\"x\"", std::nullopt, ""},
      {"Basic realm=\"open", std::nullopt, ""},
      {"Basic realm", std::nullopt, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    const std::optional<BasicChallenge> challenge = parseBasicChallenge(row.value);
    // Stopping here on a mismatch keeps *row.realm below from being read when it is empty.
    ASSERT_EQ(challenge.has_value(), row.realm.has_value());
    if (!challenge) continue;
    EXPECT_EQ(challenge->realm, *row.realm);
    EXPECT_EQ(challenge->charset, row.charset);
  }
}

}  // namespace
}  // namespace wb
