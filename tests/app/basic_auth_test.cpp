// SPDX-License-Identifier: MIT
// The password check of requests: the credential cache, the per-address
// pause after failures, and the gate joining them, also under many threads.
#include "app/basic_auth.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/password_hash.h"

namespace wb {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using TimePoint = AuthFailureTracker::TimePoint;

// A fixed start 1000 s past the clock's epoch, so times are exact and no test reads the real
// clock.
const TimePoint kStart{seconds(1000)};

TEST(CredentialCache, RemembersPairsNotParts) {
  CredentialCache cache;
  EXPECT_FALSE(cache.contains("user", "pw"));
  cache.remember("user", "pw");
  EXPECT_TRUE(cache.contains("user", "pw"));
  EXPECT_FALSE(cache.contains("user", "pw "));
  EXPECT_FALSE(cache.contains("User", "pw"));
  EXPECT_FALSE(cache.contains("", "pw"));
  // The cache keys on the pair: "userpw" with an empty password is not "user" with "pw", though
  // their concatenations are the same.
  EXPECT_FALSE(cache.contains("userpw", ""));
  cache.remember("user", "pw");
  EXPECT_EQ(cache.size(), 1u);
  cache.clear();
  EXPECT_FALSE(cache.contains("user", "pw"));
  EXPECT_EQ(cache.size(), 0u);
}

TEST(CredentialCache, TheOldestEntryMakesRoom) {
  CredentialCache cache(3);
  // With capacity 3, the fourth pair pushes out "1", the first one remembered.
  for (const char* password : {"1", "2", "3", "4"}) cache.remember("u", password);
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_FALSE(cache.contains("u", "1"));
  for (const char* password : {"2", "3", "4"}) EXPECT_TRUE(cache.contains("u", password));
  // The lookups just above did not protect "2": the entry that goes is the oldest remembered, not
  // the least recently used.
  cache.remember("u", "5");
  EXPECT_FALSE(cache.contains("u", "2"));
  EXPECT_TRUE(cache.contains("u", "5"));
}

TEST(AuthFailureTracker, PausesGrowAfterTheFreeFailures) {
  AuthFailureTracker tracker;  // 5 free failures, 1 s doubling to 300 s
  TimePoint now = kStart;
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(tracker.recordFailure("10.0.0.1", now), 0) << i;
  EXPECT_EQ(tracker.retryAfter("10.0.0.1", now), 0);
  EXPECT_EQ(tracker.recordFailure("10.0.0.1", now), 1);
  EXPECT_EQ(tracker.retryAfter("10.0.0.1", now), 1);
  EXPECT_EQ(tracker.retryAfter("10.0.0.1", now + milliseconds(999)), 1);  // rounded up
  EXPECT_EQ(tracker.retryAfter("10.0.0.1", now + seconds(1)), 0);
  EXPECT_EQ(tracker.retryAfter("10.0.0.2", now), 0);  // others are not affected

  // Each later failure comes 1000 s on, after the pause but within the forgetting time, so the
  // count keeps growing. The pause doubles from 1 s until 512 would pass the 300 s cap. Forgetting
  // counts from the latest failure, since the last of these is 10000 s after the first.
  const int expected[] = {2, 4, 8, 16, 32, 64, 128, 256, 300, 300};
  for (int pause : expected) {
    now += seconds(1000);
    EXPECT_EQ(tracker.recordFailure("10.0.0.1", now), pause);
    // 1 ms before the pause ends still reads 1, rounded up.
    EXPECT_EQ(tracker.retryAfter("10.0.0.1", now + seconds(pause) - milliseconds(1)), 1);
    EXPECT_EQ(tracker.retryAfter("10.0.0.1", now + seconds(pause)), 0);
  }
  // At the cap, more failures at the same instant keep the pause at 300 s from now.
  for (int i = 0; i < 100; ++i) tracker.recordFailure("10.0.0.1", now);
  EXPECT_EQ(tracker.retryAfter("10.0.0.1", now), 300);

  tracker.recordSuccess("10.0.0.1");
  EXPECT_EQ(tracker.retryAfter("10.0.0.1", now), 0);
  EXPECT_EQ(tracker.recordFailure("10.0.0.1", now), 0);  // counting starts again
}

TEST(AuthFailureTracker, OldFailuresAreForgotten) {
  AuthFailureTracker tracker;
  for (int i = 0; i < 4; ++i) tracker.recordFailure("a", kStart);
  // Forgetting happens exactly 3600 s after the last failure, so at 3599 s the four earlier
  // failures still count.
  EXPECT_EQ(tracker.recordFailure("a", kStart + seconds(3599)), 1);  // the fifth
  for (int i = 0; i < 4; ++i) tracker.recordFailure("b", kStart);
  EXPECT_EQ(tracker.recordFailure("b", kStart + seconds(3600)), 0);  // a first one again
}

TEST(AuthFailureTracker, TheTableIsBounded) {
  // Every failure pauses for 100 s and there is room for three addresses, so a failure from a
  // fourth address has to drop an entry.
  AuthFailureTracker::Policy policy;
  policy.pauseAfter = 1;  // every failure pauses
  policy.firstPause = seconds(100);
  policy.maxAddresses = 3;
  AuthFailureTracker tracker(policy);
  for (int i = 0; i < 3; ++i) tracker.recordFailure(std::to_string(i), kStart + seconds(i));
  EXPECT_EQ(tracker.size(), 3u);
  tracker.recordFailure("3", kStart + seconds(10));
  EXPECT_EQ(tracker.size(), 3u);
  EXPECT_EQ(tracker.retryAfter("0", kStart + seconds(10)), 0);  // the oldest made room
  // "1" failed at +1 s with a 100 s pause, so at +10 s 91 s remain.
  EXPECT_EQ(tracker.retryAfter("1", kStart + seconds(10)), 91);
  EXPECT_EQ(tracker.retryAfter("3", kStart + seconds(10)), 100);

  // Forgotten entries go first, however recent the others.
  tracker.recordSuccess("1");
  // After "1"'s success removed it, this entry fills the table again: "2", "3", "4".
  tracker.recordFailure("4", kStart + seconds(30));
  // At +3620 s, "2" (last failure at +2 s) and "3" (+10 s) are 3600 s or more old and go. "4" (+30
  // s) is only 3590 s old and stays beside "5", hence size 2.
  const TimePoint later = kStart + seconds(20 + 3600);
  tracker.recordFailure("5", later);
  EXPECT_EQ(tracker.size(), 2u);
  EXPECT_EQ(tracker.retryAfter("5", later), 100);
}

// A gate over a cheap hash of "right", with a clock the test moves.
class BasicAuthGateTest : public ::testing::Test {
 protected:
  // Builds a gate over m_hash with the default policy and a clock reading m_now, so a test moves
  // time by changing m_now.
  BasicAuthGate makeGate(std::string userName = {}) {
    return BasicAuthGate(m_hash, std::move(userName), {}, [this] { return m_now; });
  }
  // The minimal cost keeps each password check fast.
  const std::string m_hash = hashPassword("right", PasswordHashCost::minimal());
  TimePoint m_now = kStart;
};

TEST_F(BasicAuthGateTest, GrantsTheRightPasswordOnly) {
  BasicAuthGate gate = makeGate();
  // A request without credentials is Missing, not a refusal.
  EXPECT_EQ(gate.authorize(false, "", "", "a").outcome, AuthOutcome::Missing);
  EXPECT_EQ(gate.authorize(true, "anyone", "wrong", "a").outcome, AuthOutcome::Refused);
  EXPECT_EQ(gate.authorize(true, "anyone", "", "a").outcome, AuthOutcome::Refused);
  EXPECT_EQ(gate.authorize(true, "anyone", "right", "a").outcome, AuthOutcome::Granted);
  // Without a configured user name, any name, even an empty one, passes with the right password.
  EXPECT_EQ(gate.authorize(true, "", "right", "a").outcome, AuthOutcome::Granted);
  // Remembered now; the answer stays.
  EXPECT_EQ(gate.authorize(true, "anyone", "right", "b").outcome, AuthOutcome::Granted);
}

TEST_F(BasicAuthGateTest, AUserNameMustMatchWhenOneIsSet) {
  BasicAuthGate gate = makeGate("张三");
  EXPECT_EQ(gate.authorize(true, "张三", "right", "a").outcome, AuthOutcome::Granted);
  EXPECT_EQ(gate.authorize(true, "李四", "right", "a").outcome, AuthOutcome::Refused);
  EXPECT_EQ(gate.authorize(true, "", "right", "a").outcome, AuthOutcome::Refused);
  EXPECT_EQ(gate.authorize(true, "张三", "wrong", "a").outcome, AuthOutcome::Refused);
  // A wrong password just before does not stop the right pair.
  EXPECT_EQ(gate.authorize(true, "张三", "right", "a").outcome, AuthOutcome::Granted);
}

TEST_F(BasicAuthGateTest, FailuresLockTheAddressOutForAGrowingPause) {
  BasicAuthGate gate = makeGate();
  for (int i = 0; i < 10; ++i)  // asking without credentials is no failure
    EXPECT_EQ(gate.authorize(false, "", "", "a").outcome, AuthOutcome::Missing);
  for (int i = 1; i <= 4; ++i) {
    const AuthDecision d = gate.authorize(true, "u", "guess", "a");
    EXPECT_EQ(d.outcome, AuthOutcome::Refused);
    EXPECT_EQ(d.retryAfterSeconds, 0);
  }
  AuthDecision d = gate.authorize(true, "u", "guess", "a");
  EXPECT_EQ(d.outcome, AuthOutcome::Refused);
  EXPECT_EQ(d.retryAfterSeconds, 1);

  // Paused: not even the right password is checked; other addresses go on.
  d = gate.authorize(true, "u", "right", "a");
  EXPECT_EQ(d.outcome, AuthOutcome::TooMany);
  EXPECT_EQ(d.retryAfterSeconds, 1);
  // Requests without credentials still get Missing, not TooMany, during the pause.
  EXPECT_EQ(gate.authorize(false, "", "", "a").outcome, AuthOutcome::Missing);
  EXPECT_EQ(gate.authorize(true, "u", "right", "b").outcome, AuthOutcome::Granted);
  // Remembered credentials do not pass a pause either.
  EXPECT_EQ(gate.authorize(true, "u", "right", "a").outcome, AuthOutcome::TooMany);

  m_now += seconds(1);
  // The 1 s pause is over; this sixth failure starts a 2 s pause.
  d = gate.authorize(true, "u", "guess", "a");
  EXPECT_EQ(d.outcome, AuthOutcome::Refused);
  EXPECT_EQ(d.retryAfterSeconds, 2);
  m_now += milliseconds(1500);
  // 1.5 s into the 2 s pause, the 0.5 s left rounds up to 1.
  d = gate.authorize(true, "u", "right", "a");
  EXPECT_EQ(d.outcome, AuthOutcome::TooMany);
  EXPECT_EQ(d.retryAfterSeconds, 1);

  m_now += seconds(1);
  // 2.5 s after the sixth failure the pause is over.
  EXPECT_EQ(gate.authorize(true, "u", "right", "a").outcome, AuthOutcome::Granted);
  // The success forgot the failures.
  d = gate.authorize(true, "u", "guess", "a");
  EXPECT_EQ(d.outcome, AuthOutcome::Refused);
  EXPECT_EQ(d.retryAfterSeconds, 0);
}

TEST_F(BasicAuthGateTest, AHashThatIsNoHashGrantsNothing) {
  // The stored value is the plain text "right", not a hash, so even that text fails verification.
  BasicAuthGate gate("right", {}, {}, [this] { return m_now; });
  EXPECT_EQ(gate.authorize(true, "u", "right", "a").outcome, AuthOutcome::Refused);
  EXPECT_EQ(gate.authorize(true, "u", "", "a").outcome, AuthOutcome::Refused);
}

// The tests below run under ThreadSanitizer too (label "concurrency").

TEST(AuthConcurrency, NoFailureIsLostOrCountedTwice) {
  // Two addresses get 800 failures each from four threads apiece; with
  // pauseAfter 800 exactly the 800th starts the first pause of 1 s.
  AuthFailureTracker::Policy policy;
  policy.pauseAfter = 800;
  AuthFailureTracker tracker(policy);
  std::atomic<int> pausesStarted{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // t % 2 gives each address four threads. Each thread also fails and then succeeds on an
      // address of its own, so the table grows and shrinks concurrently and ends with only the two
      // shared addresses.
      const std::string address = "10.0.0." + std::to_string(t % 2);
      const std::string other = "10.0.1." + std::to_string(t);
      for (int i = 0; i < 200; ++i) {
        // Only the call that brings an address to 800 returns a pause, so a lost or doubled count
        // would change the total of 2.
        if (tracker.recordFailure(address, kStart) > 0) ++pausesStarted;
        tracker.retryAfter(address, kStart);
        tracker.recordFailure(other, kStart);
        tracker.recordSuccess(other);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(pausesStarted.load(), 2);
  EXPECT_EQ(tracker.retryAfter("10.0.0.0", kStart), 1);
  EXPECT_EQ(tracker.retryAfter("10.0.0.1", kStart), 1);
  EXPECT_EQ(tracker.size(), 2u);
}

TEST(AuthConcurrency, TheCacheKeepsEveryPairRememberedAtOnce) {
  // There is room for exactly the 4 × 100 pairs, so nothing is pushed out and every pair must
  // remain.
  CredentialCache cache(400);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        const std::string password = std::to_string(t) + "-" + std::to_string(i);
        cache.remember("u", password);
        EXPECT_TRUE(cache.contains("u", password));
        // "v" is never remembered, so no password may match it.
        EXPECT_FALSE(cache.contains("v", password));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(cache.size(), 400u);
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 100; ++i)
      EXPECT_TRUE(cache.contains("u", std::to_string(t) + "-" + std::to_string(i)));
}

TEST(AuthConcurrency, ManyConnectionsCheckAtOnce) {
  AuthFailureTracker::Policy policy;
  policy.pauseAfter = 1000;  // no pause in this test
  // The user name is empty, so the varying names u0 to u2 all pass with the right password.
  BasicAuthGate gate(hashPassword("right", PasswordHashCost::minimal()), "", policy);
  std::atomic<int> wrongOutcomes{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      const std::string address = "192.168.1." + std::to_string(t);
      for (int i = 0; i < 20; ++i) {
        // Right and wrong alternate with the parity of i + t. The 10 failures per address stay far
        // below 1000, so each outcome depends on the password alone.
        const bool right = (i + t) % 2 == 0;
        const AuthOutcome outcome =
            gate.authorize(true, "u" + std::to_string(i % 3), right ? "right" : "wrong", address)
                .outcome;
        if (outcome != (right ? AuthOutcome::Granted : AuthOutcome::Refused)) ++wrongOutcomes;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrongOutcomes.load(), 0);
}

}  // namespace
}  // namespace wb
