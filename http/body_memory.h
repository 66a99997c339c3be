// SPDX-License-Identifier: MIT
// BodyBudget, the memory all request bodies held at once may take, and
// BodyLease, the part of it one request holds.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

// A shared count of bytes against a limit. Any thread; lock-free.
class BodyBudget {
 public:
  explicit BodyBudget(int64_t limit) : m_limit(limit) {}
  // Set while no body is held (the server is inactive).
  void setLimit(int64_t limit) { m_limit = limit; }
  int64_t limit() const { return m_limit; }
  int64_t held() const { return m_held.load(std::memory_order_relaxed); }
  // Takes `bytes` when the limit allows them; false (nothing taken) if not.
  bool take(int64_t bytes) {
    int64_t now = m_held.load(std::memory_order_relaxed);
    do {
      if (bytes > m_limit - now) return false;
    } while (!m_held.compare_exchange_weak(now, now + bytes, std::memory_order_relaxed));
    return true;
  }
  void give(int64_t bytes) { m_held.fetch_sub(bytes, std::memory_order_relaxed); }

 private:
  int64_t m_limit;
  std::atomic<int64_t> m_held{0};
};

// Bytes taken from a budget for one request, given back when the lease is
// resized or destroyed. Owned by one thread at a time.
class BodyLease {
 public:
  BodyLease() = default;
  ~BodyLease() { resize(0); }
  BodyLease(BodyLease&& other) noexcept
      : m_budget(std::exchange(other.m_budget, nullptr)),
        m_bytes(std::exchange(other.m_bytes, 0)) {}
  BodyLease& operator=(BodyLease&& other) noexcept {
    if (this != &other) {
      resize(0);
      m_budget = std::exchange(other.m_budget, nullptr);
      m_bytes = std::exchange(other.m_bytes, 0);
    }
    return *this;
  }

  // Holds `bytes` of `budget` instead of what was held; false (the lease
  // unchanged) when the budget cannot grant the growth.
  bool hold(BodyBudget& budget, int64_t bytes) {
    if (m_budget != &budget) resize(0);
    m_budget = &budget;
    if (bytes > m_bytes && !budget.take(bytes - m_bytes)) return false;
    if (bytes < m_bytes) budget.give(m_bytes - bytes);
    m_bytes = bytes;
    return true;
  }
  // Gives back all but `bytes` (bytes no larger than held).
  void resize(int64_t bytes) {
    if (!m_budget || bytes >= m_bytes) return;
    m_budget->give(m_bytes - bytes);
    m_bytes = bytes;
  }
  int64_t bytes() const { return m_bytes; }

 private:
  BodyBudget* m_budget = nullptr;
  int64_t m_bytes = 0;
};
