// SPDX-License-Identifier: MIT
// ScopedTimeZone: a fixed local time zone (TZ) for the length of one test.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace wb::test {

// Sets TZ (a POSIX zone such as "CST-8", which needs no zone database) and
// restores the previous value when destroyed. Tests only; not thread-safe.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) m_old = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (m_old) {
      ::setenv("TZ", m_old->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> m_old;
};

}  // namespace wb::test
