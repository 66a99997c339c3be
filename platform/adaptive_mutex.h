// SPDX-License-Identifier: MIT
// A mutex that spins briefly before it sleeps.
#pragma once

#include <pthread.h>

namespace wb {

// For locks held only for a few hundred nanoseconds by many threads: a
// thread that finds it taken spins for a moment instead of going to sleep
// at once, which saves the sleep and the wake-up of both threads. Meets the
// Lockable requirements (use std::condition_variable_any to wait on it).
class AdaptiveMutex {
 public:
  AdaptiveMutex() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_init(&m_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
  }
  ~AdaptiveMutex() { pthread_mutex_destroy(&m_mutex); }
  AdaptiveMutex(const AdaptiveMutex&) = delete;
  AdaptiveMutex& operator=(const AdaptiveMutex&) = delete;

  void lock() { pthread_mutex_lock(&m_mutex); }
  bool try_lock() { return pthread_mutex_trylock(&m_mutex) == 0; }
  void unlock() { pthread_mutex_unlock(&m_mutex); }

 private:
  pthread_mutex_t m_mutex;
};

}  // namespace wb
