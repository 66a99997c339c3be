// SPDX-License-Identifier: MIT
// The service log: time-stamped lines for the window's log list and the
// daily log file "yymmdd" in the log folder.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <ctime>  // std::time_t
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/adaptive_mutex.h"
#include "platform/unique_fd.h"

namespace wb {

// A local date and time to the second.
struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// The current local time of the system clock.
LocalTime currentLocalTime();

// "yyyy-mm-dd hh:mm:ss", the start of every log line.
std::string logTimeStamp(const LocalTime& time);
inline constexpr std::size_t kLogStampLength = 19;  // when every part fits its digits

// "yymmdd", the name of the day's log file.
std::string logFileName(const LocalTime& time);

// Writes the log lines of the service.
//
// Threads: writeLog may be called from any thread (window, listener,
// connections). One lock (LogLock) is held for the whole of each writeLog:
// time stamp, sink, file append and a reopen at the change of day, so lines
// reach the sink and the file in the same order with non-decreasing stamps.
// The sink runs under that lock, or on the echo thread while the echo is on
// (see setEchoToStderr): it must not block on the window's thread (post the
// line with a queued call) and must not call back into this log.
class ServiceLog {
 public:
  using Clock = std::function<LocalTime()>;
  // Takes a shown line and whether it was written as `always` (a refusal
  // or failure).
  using LineSink = std::function<void(std::string_view line, bool always)>;

  // `clock` gives the local time of each line and the day of the file;
  // without one, the system clock's (currentLocalTime).
  explicit ServiceLog(Clock clock = {});
  ~ServiceLog();
  ServiceLog(const ServiceLog&) = delete;
  ServiceLog& operator=(const ServiceLog&) = delete;

  // ShowLog: ordinary lines reach the sink; LogToFile: every line goes to the
  // daily file in LogFilePath. Any thread; the window changes them only
  // while the service is stopped. A changed folder takes effect when the
  // file is next opened (after closeLogFile or at the next day).
  void setOptions(bool showLog, bool logToFile, std::string logFilePath);

  // The receiver of the lines that are shown (the window's list). Set it
  // before writers start; the line has no line end.
  void setLineSink(LineSink sink);
  // Also writes each shown line, with "\n", to stderr (no display). The
  // echo is written in order by a thread of its own, which gathers the lines
  // of kEchoDelayMs into one write and then hands them to the sink, in the
  // same order: a writer only adds its line to the pending text, and the
  // sink runs on that thread, away from every writer (an exception from it
  // is dropped there). Writers wait only when kMaxEchoBytes are still
  // unwritten. Lines still pending are written and handed over when the log
  // is destroyed or the echo switched off, before any later line.
  void setEchoToStderr(bool echo);

  static constexpr int kEchoDelayMs = 20;
  static constexpr std::size_t kMaxEchoBytes = 1 << 20;

  // WriteLog: the line "yyyy-mm-dd hh:mm:ss", TAB, text. It goes to the sink
  // (and the echo) when `always` or ShowLog is set, and with "\r\n" to the
  // day's log file whenever LogToFile is set. A missing folder or a file
  // that cannot be opened leaves the day without a file, silently; failed
  // writes are ignored. An exception from the sink reaches the caller after
  // the lock is released (with the echo on, see above). Any thread.
  void writeLog(std::string_view text, bool always);

  // CloseLogFile: closes the day's file and forgets its day, so the next
  // line opens it afresh (appending) and a folder created meanwhile is used.
  // Any thread.
  void closeLogFile();

  // Whether a log file is open now (tests, diagnostics). Any thread.
  bool logFileOpen() const;

 private:
  LocalTime now();  // under m_lock
  void appendLogFile(std::string_view line, const LocalTime& now);
  void openLogFile(const LocalTime& now);
  void closeLogFileLocked();
  void echoLoop();
  void stopEcho();

  // Settings, read by every line and seldom written.
  Clock m_clock;
  LineSink m_sink;
  bool m_echo = false;
  bool m_echoStop = false;
  bool m_showLog = true;
  bool m_logToFile = false;
  std::string m_logFilePath;
  int m_logFileDate = 0;  // yyyymmdd of the last open attempt; 0: none since the last close
  UniqueFd m_fd;          // the day's file, under m_lock
  std::condition_variable_any m_echoChanged;  // lines pending, or drained
  std::thread m_echoThread;
  // Written once a second, on lines of their own so that the settings stay
  // cached: the system clock's last second and its time; the last stamp
  // written and its time (it starts as the stamp of the all-zero time,
  // which it is).
  alignas(64) std::time_t m_clockSecond = -1;
  LocalTime m_clockTime;
  LocalTime m_stampTime;
  char m_stamp[kLogStampLength + 1] = "0000-00-00 00:00:00";
  // Written by every line, side by side: the writer that takes the lock
  // finds the rest in the cache line the lock brought.
  alignas(64) mutable AdaptiveMutex m_lock;  // LogLock
  std::string m_echoPending;                 // shown lines not yet echoed, each ended by "\n"
  std::vector<std::size_t> m_echoEnds;       // where each pending line's text ends
  std::vector<bool> m_echoAlways;            // whether each pending line is an `always` one
  std::string m_line;                        // the line being written, when it is not echoed
};

}  // namespace wb
