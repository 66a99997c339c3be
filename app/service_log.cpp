// SPDX-License-Identifier: MIT
// Log lines to the window's sink and the daily log file.
#include "app/service_log.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wb {
namespace {

int dayNumber(const LocalTime& time) { return time.year * 10000 + time.month * 100 + time.day; }

void writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

LocalTime currentLocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  ::localtime_r(&now, &parts);
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
          parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

std::string logTimeStamp(const LocalTime& time) {
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", time.year, time.month,
                time.day, time.hour, time.minute, time.second);
  return text;
}

std::string logFileName(const LocalTime& time) {
  char text[24];
  std::snprintf(text, sizeof text, "%02d%02d%02d", time.year % 100, time.month, time.day);
  return text;
}

ServiceLog::ServiceLog(Clock clock) : m_clock(std::move(clock)) {}

ServiceLog::~ServiceLog() { closeLogFileLocked(); }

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
  std::lock_guard lock(m_lock);
  m_echo = echo;
}

void ServiceLog::writeLog(std::string_view text, bool always) {
  std::lock_guard lock(m_lock);
  const LocalTime now = m_clock();
  std::string line = logTimeStamp(now);
  line += '\t';
  line += text;
  if (always || m_showLog) {
    if (m_echo) {
      std::fwrite(line.data(), 1, line.size(), stderr);
      std::fputc('\n', stderr);
    }
    if (m_sink) m_sink(line);
  }
  if (m_logToFile) {
    line += "\r\n";
    appendLogFile(line, now);
  }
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
