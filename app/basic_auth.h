// SPDX-License-Identifier: MIT
// HTTP Basic authentication of requests against the access password
// (RFC 7617): the challenge, and the check with its cache and lock-out.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/auth_failure_tracker.h"
#include "app/credential_cache.h"

namespace wb {

// The value of "WWW-Authenticate" for a 401: Basic realm="<realm>",
// charset="UTF-8" (RFC 7617 sections 2 and 2.1). '"' and "\" in the realm
// are escaped with "\"; control bytes are dropped. Any thread.
std::string basicChallenge(std::string_view realm);

// A Basic challenge read back (tests, clients): its realm and charset
// parameters (empty when absent). nullopt when the scheme is not Basic or a
// quoted string is not closed. Any thread.
struct BasicChallenge {
  std::string realm;
  std::string charset;
};
std::optional<BasicChallenge> parseBasicChallenge(std::string_view value);

// Which requests need the password (AuthScope of the settings).
enum class AuthScope { EveryRequest = 0, UploadsOnly = 1 };

// What a request's credentials earn.
enum class AuthOutcome {
  Granted,  // go on
  Missing,  // no credentials: 401 with the challenge (not a failed attempt)
  Refused,  // wrong user or password: 401 with the challenge, a failed attempt
  TooMany,  // the address pauses after failed attempts: 429 with Retry-After
};

struct AuthDecision {
  AuthOutcome outcome = AuthOutcome::Missing;
  // TooMany: the "Retry-After" seconds. Refused: the pause this failure
  // started (0 while the address has failures to spare), for the log.
  int retryAfterSeconds = 0;
};

// The password check of the running service: the PasswordHash and UserName
// of the settings (empty user name: any name), the cache of verified
// credentials and the failure tracker. Made when the service starts and
// kept while it runs.
//
// Threads: authorize may be called from every connection thread at once. A
// verification costs the hash's memory (64 MiB with the interactive cost),
// so at most kMaxConcurrentHashes run at a time and the others wait their
// turn: a burst of wrong passwords cannot exhaust memory. Cached credentials
// never wait.
class BasicAuthGate {
 public:
  using Clock = std::function<AuthFailureTracker::TimePoint()>;
  static constexpr int kMaxConcurrentHashes = 2;

  // `clock` defaults to the steady clock (tests pass their own).
  BasicAuthGate(std::string passwordHash, std::string userName,
                AuthFailureTracker::Policy policy = {}, Clock clock = {});
  BasicAuthGate(const BasicAuthGate&) = delete;
  BasicAuthGate& operator=(const BasicAuthGate&) = delete;

  // Checks a request's Basic credentials (BasicUser and BasicPassword of
  // the request record; hasCredentials is HasAuthorization) coming from
  // clientAddress. In order: no credentials -> Missing; an address that
  // pauses -> TooMany; remembered credentials -> Granted without hashing;
  // else the user name is compared and the password verified against the
  // hash -> Granted (remembered, the address's failures forgotten) or
  // Refused (counted). The password is neither copied nor kept: only its
  // keyed digest is. The caller should wipeSecret its own copy afterwards.
  AuthDecision authorize(bool hasCredentials, std::string_view user, std::string_view password,
                         std::string_view clientAddress);

 private:
  class HashingTurn;
  AuthFailureTracker::TimePoint now() const;

  const std::string m_hash;
  const std::string m_userName;
  Clock m_clock;
  CredentialCache m_cache;
  AuthFailureTracker m_failures;
  std::mutex m_turnLock;
  std::condition_variable m_turnFree;
  int m_hashing = 0;  // verifications running, under m_turnLock
};

}  // namespace wb
