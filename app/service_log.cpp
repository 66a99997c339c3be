// SPDX-License-Identifier: MIT
// Log lines to the window's sink and the daily log file.
#include "app/service_log.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "http/text_routines.h"

namespace wb {
namespace {

int dayNumber(const LocalTime& time) { return time.year * 10000 + time.month * 100 + time.day; }

bool sameSecond(const LocalTime& a, const LocalTime& b) {
  return a.second == b.second && a.minute == b.minute && a.hour == b.hour && a.day == b.day &&
         a.month == b.month && a.year == b.year;
}

void writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(written));
  }
}

LocalTime localTimeOf(std::time_t second) {
  std::tm parts{};
  ::localtime_r(&second, &parts);
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
          parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

}  // namespace

LocalTime currentLocalTime() { return localTimeOf(std::time(nullptr)); }

namespace {

// Writes the kLogStampLength characters of the stamp at `out`, when every part
// fits its digits.
bool putTimeStamp(char* out, const LocalTime& time) {
  const auto twoDigits = [](int v) { return v >= 0 && v <= 99; };
  if (time.year < 0 || time.year > 9999 || !twoDigits(time.month) || !twoDigits(time.day) ||
      !twoDigits(time.hour) || !twoDigits(time.minute) || !twoDigits(time.second))
    return false;
  std::memcpy(out, "0000-00-00 00:00:00", kLogStampLength);
  putDigits(out, time.year, 4);
  putDigits(out + 5, time.month, 2);
  putDigits(out + 8, time.day, 2);
  putDigits(out + 11, time.hour, 2);
  putDigits(out + 14, time.minute, 2);
  putDigits(out + 17, time.second, 2);
  return true;
}

}  // namespace

std::string logTimeStamp(const LocalTime& time) {
  std::string text(kLogStampLength, ' ');
  if (putTimeStamp(text.data(), time)) return text;
  char wide[80];
  std::snprintf(wide, sizeof wide, "%04d-%02d-%02d %02d:%02d:%02d", time.year, time.month,
                time.day, time.hour, time.minute, time.second);
  return wide;
}

std::string logFileName(const LocalTime& time) {
  char text[24];
  std::snprintf(text, sizeof text, "%02d%02d%02d", time.year % 100, time.month, time.day);
  return text;
}

ServiceLog::ServiceLog(Clock clock) : m_clock(std::move(clock)) {}

ServiceLog::~ServiceLog() {
  stopEcho();
  closeLogFileLocked();
}

void ServiceLog::setOptions(bool showLog, bool logToFile, std::string logFilePath) {
  std::lock_guard lock(m_lock);
  m_showLog = showLog;
  m_logToFile = logToFile;
  m_logFilePath = std::move(logFilePath);
}

void ServiceLog::setLineSink(LineSink sink) {
  std::lock_guard lock(m_lock);
  m_sink = std::move(sink);
}

void ServiceLog::setEchoToStderr(bool echo) {
  if (!echo) {
    stopEcho();
    return;
  }
  std::lock_guard lock(m_lock);
  m_echo = true;
  if (!m_echoThread.joinable()) {
    m_echoStop = false;
    m_echoThread = std::thread([this] { echoLoop(); });
  }
}

void ServiceLog::stopEcho() {
  {
    std::lock_guard lock(m_lock);
    m_echo = false;
    m_echoStop = true;
    m_echoChanged.notify_all();
  }
  if (m_echoThread.joinable()) m_echoThread.join();
}

void ServiceLog::echoLoop() {
  std::string out;  // swapped with the pending lines; keeps its capacity
  std::unique_lock lock(m_lock);
  for (;;) {
    m_echoChanged.wait(lock, [this] { return !m_echoPending.empty() || m_echoStop; });
    if (m_echoPending.empty()) return;  // stopping, all written
    if (!m_echoStop) {
      // Gather what the next moments bring into the same write.
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(kEchoDelayMs));
      lock.lock();
    }
    out.swap(m_echoPending);
    m_echoChanged.notify_all();  // writers waiting for room
    lock.unlock();
    writeAll(STDERR_FILENO, out);
    out.clear();
    lock.lock();
  }
}

LocalTime ServiceLog::now() {
  if (m_clock) return m_clock();
  // Lines come many to a second: localtime_r (and its process-wide lock)
  // once a second is enough.
  const std::time_t second = std::time(nullptr);
  if (second != m_clockSecond) {
    m_clockTime = localTimeOf(second);
    m_clockSecond = second;
  }
  return m_clockTime;
}

void ServiceLog::writeLog(std::string_view text, bool always) {
  std::unique_lock lock(m_lock);
  // Before the stamp, so that lines keep their order of stamps.
  if (m_echo && m_echoPending.size() >= kMaxEchoBytes)
    m_echoChanged.wait(lock, [this] { return m_echoPending.size() < kMaxEchoBytes || !m_echo; });
  // Put together in the log's own room, under the lock: written by every
  // thread in turn, it stays in the cache, where a room of each thread's
  // own would have gone cold by that thread's next line.
  std::string& line = m_line;
  line.assign(kLogStampLength + 1 + text.size(), '\t');
  text.copy(line.data() + kLogStampLength + 1, text.size());
  const LocalTime now = this->now();
  if (sameSecond(now, m_stampTime)) {
    std::memcpy(line.data(), m_stamp, kLogStampLength);  // lines come many to a second
  } else if (putTimeStamp(line.data(), now)) {
    std::memcpy(m_stamp, line.data(), kLogStampLength);
    m_stampTime = now;
  } else {
    line.replace(0, kLogStampLength, logTimeStamp(now));
  }
  const bool shown = always || m_showLog;
  if (shown && m_echo) {
    if (m_echoPending.empty()) m_echoChanged.notify_all();
    m_echoPending.append(line).append(1, '\n');
  }
  if (m_logToFile) {
    line += "\r\n";
    appendLogFile(line, now);
    line.resize(line.size() - 2);
  }
  if (shown && m_sink) m_sink(line);
}

void ServiceLog::closeLogFile() {
  std::lock_guard lock(m_lock);
  closeLogFileLocked();
}

bool ServiceLog::logFileOpen() const {
  std::lock_guard lock(m_lock);
  return m_fd >= 0;
}

void ServiceLog::appendLogFile(const std::string& line, const LocalTime& now) {
  // Only a later day reopens: with the clock set back the current file
  // stays in use.
  if (dayNumber(now) > m_logFileDate) openLogFile(now);
  if (m_fd >= 0) writeAll(m_fd, line);
}

void ServiceLog::openLogFile(const LocalTime& now) {
  closeLogFileLocked();
  m_logFileDate = dayNumber(now);
  struct stat folder {};
  if (m_logFilePath.empty() || ::stat(m_logFilePath.c_str(), &folder) != 0 ||
      !S_ISDIR(folder.st_mode))
    return;
  std::string path = m_logFilePath;
  if (path.back() != '/') path += '/';
  path += logFileName(now);
  // O_NOFOLLOW: a link planted in a shared log folder must not redirect the
  // lines into another file. O_NONBLOCK: a FIFO of that name must not hang
  // every writer; only a regular file is used.
  const int fd = ::open(path.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) return;
  struct stat file {};
  // The file is ours to write while open; another writer that holds it
  // (another copy of this program) keeps us out for the day.
  if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return;
  }
  ::fcntl(fd, F_SETFL, O_APPEND);
  m_fd = fd;
}

void ServiceLog::closeLogFileLocked() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_logFileDate = 0;
}

}  // namespace wb
