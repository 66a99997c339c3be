// SPDX-License-Identifier: MIT
// The Basic challenge and the password check of requests.
#include "app/basic_auth.h"

#include "app/password_hash.h"
#include "http/text_routines.h"

namespace wb {

namespace {

// Wraps text in quotes for a quoted-string: a"b becomes "a\"b". Bytes below 0x20 and 0x7F are
// dropped, since they cannot appear there.
void appendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) continue;
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

// Visible ASCII except the separators; the first other character ends an unquoted parameter value.
bool isTokenChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u < 0x7F &&
         std::string_view("\"(),/:;<=>?@[\\]{}").find(c) == std::string_view::npos;
}

}  // namespace

// A realm of Files gives: Basic realm="Files", charset="UTF-8".
std::string basicChallenge(std::string_view realm) {
  std::string value = "Basic realm=";
  appendQuoted(value, realm);
  value += ", charset=\"UTF-8\"";
  return value;
}

// challenge = auth-scheme [ 1*SP auth-param *( OWS "," OWS auth-param ) ]
// (RFC 9110 section 11.6.1); parameter names are case-insensitive.
std::optional<BasicChallenge> parseBasicChallenge(std::string_view value) {
  value = trimView(value);
  // With no blank, the whole value is the scheme, which then has no parameters.
  const std::size_t blank = std::min(value.find(' '), value.size());
  if (!sameText(value.substr(0, blank), "Basic")) return std::nullopt;
  BasicChallenge challenge;
  std::size_t pos = blank;
  while (pos < value.size()) {
    // Spaces, tabs and commas between parameters are skipped, so empty list elements are accepted.
    pos = value.find_first_not_of(" \t,", pos);
    if (pos == std::string_view::npos) break;
    const std::size_t equals = value.find('=', pos);
    // A parameter without '=' makes the whole challenge unreadable.
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view name = trimView(value.substr(pos, equals - pos));
    pos = value.find_first_not_of(" \t", equals + 1);
    if (pos == std::string_view::npos) pos = value.size();
    std::string text;
    if (pos < value.size() && value[pos] == '"') {
      for (++pos; pos < value.size() && value[pos] != '"'; ++pos) {
        // A backslash takes the next character as it stands; a backslash that is the last
        // character is kept itself.
        if (value[pos] == '\\' && pos + 1 < value.size()) ++pos;
        text += value[pos];
      }
      if (pos >= value.size()) return std::nullopt;
      ++pos;  // the closing quote
    } else {
      while (pos < value.size() && isTokenChar(value[pos])) text += value[pos++];
    }
    // Other parameters are read but ignored; a repeated realm or charset keeps its last value.
    if (sameText(name, "realm")) challenge.realm = std::move(text);
    if (sameText(name, "charset")) challenge.charset = std::move(text);
  }
  return challenge;
}

// One of the kMaxConcurrentHashes places for a verification, held for its
// lifetime.
class BasicAuthGate::HashingTurn {
 public:
  // Blocks until fewer than `kMaxConcurrentHashes` verifications run, then takes a place.
  explicit HashingTurn(BasicAuthGate& gate) : m_gate(gate) {
    std::unique_lock lock(m_gate.m_turnLock);
    m_gate.m_turnFree.wait(lock, [&] { return m_gate.m_hashing < kMaxConcurrentHashes; });
    ++m_gate.m_hashing;
  }
  // The count drops under the lock; one waiter is woken after the lock is released.
  ~HashingTurn() {
    {
      std::lock_guard lock(m_gate.m_turnLock);
      --m_gate.m_hashing;
    }
    m_gate.m_turnFree.notify_one();
  }
  HashingTurn(const HashingTurn&) = delete;
  HashingTurn& operator=(const HashingTurn&) = delete;

 private:
  BasicAuthGate& m_gate;
};

BasicAuthGate::BasicAuthGate(std::string passwordHash, std::string userName,
                             AuthFailureTracker::Policy policy, Clock clock)
    : m_hash(std::move(passwordHash)),
      m_userName(std::move(userName)),
      m_clock(std::move(clock)),
      m_failures(policy) {}

AuthFailureTracker::TimePoint BasicAuthGate::now() const {
  // An empty clock means the steady clock.
  return m_clock ? m_clock() : AuthFailureTracker::Clock::now();
}

AuthDecision BasicAuthGate::authorize(bool hasCredentials, std::string_view user,
                                      std::string_view password, std::string_view clientAddress) {
  // Missing credentials are not counted as a failed attempt.
  if (!hasCredentials) return {AuthOutcome::Missing, 0};
  if (const int wait = m_failures.retryAfter(clientAddress, now()))
    return {AuthOutcome::TooMany, wait};
  const bool userMatches = m_userName.empty() || user == m_userName;
  // The cache holds the user with the password, so a hit needs both to match what was verified.
  if (userMatches && m_cache.contains(user, password)) {
    m_failures.recordSuccess(clientAddress);
    return {AuthOutcome::Granted, 0};
  }
  bool good = false;
  {
    HashingTurn turn(*this);
    // Failures of this address may have started a pause while it waited.
    if (const int wait = m_failures.retryAfter(clientAddress, now()))
      return {AuthOutcome::TooMany, wait};
    // Verified for a wrong user name too, so that the time taken does not
    // tell whether the name was right.
    good = verifyPassword(m_hash, password) && userMatches;
  }
  // The pause this failure started goes back with Refused, for the log.
  if (!good) return {AuthOutcome::Refused, m_failures.recordFailure(clientAddress, now())};
  // The next request with the same credentials skips hashing.
  m_cache.remember(user, password);
  m_failures.recordSuccess(clientAddress);
  return {AuthOutcome::Granted, 0};
}

}  // namespace wb
