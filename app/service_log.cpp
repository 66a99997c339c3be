// SPDX-License-Identifier: MIT
// Log lines to the window's sink and the daily log file.
#include "app/service_log.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <ctime>
#include <utility>

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/code_page.h"
#include "http/text_routines.h"

namespace wb {
namespace {

int dayNumber(const LocalTime& time) { return time.year * 10000 + time.month * 100 + time.day; }

// Seconds on a scale that grows with the time (not a calendar count: only
// for telling that a few seconds have passed).
long long secondOf(const LocalTime& time) {
  return static_cast<long long>(dayNumber(time)) * 86400 + time.hour * 3600 + time.minute * 60 +
         time.second;
}

bool sameSecond(const LocalTime& a, const LocalTime& b) {
  return a.second == b.second && a.minute == b.minute && a.hour == b.hour && a.day == b.day &&
         a.month == b.month && a.year == b.year;
}

// Writes `data` whole; returns the bytes written, fewer on a failure (errno
// tells which).
ssize_t writeWhole(int fd, std::string_view data) {
  ssize_t total = 0;
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
    if (written == 0) errno = ENOSPC;
    if (written <= 0) return total;
    total += written;
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return total;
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
  std::snprintf(wide, sizeof wide, "%04d-%02d-%02d %02d:%02d:%02d", time.year, time.month, time.day,
                time.hour, time.minute, time.second);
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
  if (!m_echoThread.joinable()) {
    openEchoOutput();
    m_echoStop = false;
    m_echoThread = std::thread([this] { echoLoop(); });
  }
  m_echo = true;
}

void ServiceLog::openEchoOutput() {
  // A pipe or terminal is opened again, without blocking, so that a reader
  // that stops makes a write fail instead of wait (the flag cannot be set
  // on stderr itself: it would change the writers sharing it). A file or
  // socket keeps stderr; the echo waits for room with poll there.
  m_echoOutput.reset();
  struct stat target {};
  if (::fstat(STDERR_FILENO, &target) == 0 && (S_ISFIFO(target.st_mode) || S_ISCHR(target.st_mode)))
    m_echoOutput =
        UniqueFd(::open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
}

namespace {

// Hands each echoed line (text with lines ended by "\n" at `ends`) to the
// sink. A failing sink loses its line.
void handToSink(std::string_view text, const std::vector<std::size_t>& ends,
                const ServiceLog::LineSink& sink) {
  if (!sink) return;
  std::size_t begin = 0;
  for (const std::size_t end : ends) {
    try {
      sink(text.substr(begin, end - begin));
    } catch (...) {
    }
    begin = end + 1;
  }
}

}  // namespace

void ServiceLog::queueEcho(std::string_view text, const std::vector<std::size_t>& ends) {
  std::size_t begin = 0;
  for (const std::size_t end : ends) {
    const std::string_view line = text.substr(begin, end + 1 - begin);
    begin = end + 1;
    // Once lines are dropped, later ones are too until the reader has taken
    // everything, so that the count stands where the gap is.
    if (m_echoDropped > 0 || m_echoUnwritten.size() + line.size() > kMaxEchoBytes)
      ++m_echoDropped;
    else
      m_echoUnwritten.append(line);
  }
}

bool ServiceLog::flushEcho(int waitMs) {
  const int fd = m_echoOutput ? m_echoOutput.get() : STDERR_FILENO;
  while (!m_echoUnwritten.empty()) {
    pollfd room{fd, POLLOUT, 0};
    const int ready = ::poll(&room, 1, waitMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    // At most PIPE_BUF: a pipe with room takes that much without blocking.
    const ssize_t n = ::write(fd, m_echoUnwritten.data(),
                              std::min<std::size_t>(m_echoUnwritten.size(), PIPE_BUF));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    if (n <= 0) {
      m_echoUnwritten.clear();  // stderr is gone: nothing more can be echoed
      m_echoDropped = 0;
      return true;
    }
    m_echoUnwritten.erase(0, static_cast<std::size_t>(n));
  }
  return true;
}

void ServiceLog::stopEcho() {
  {
    std::lock_guard lock(m_lock);
    if (!m_echoThread.joinable()) {
      m_echo = false;
      return;
    }
    m_echoStop = true;
    m_echoChanged.notify_all();
  }
  m_echoThread.join();
  // What the thread left is handed over under the lock, so no later line
  // (now handed to the sink directly) gets ahead of it; stderr gets a
  // short while to take the rest.
  std::lock_guard lock(m_lock);
  handToSink(m_echoPending, m_echoEnds, m_sink);
  queueEcho(m_echoPending, m_echoEnds);
  m_echoPending.clear();
  m_echoEnds.clear();
  flushEcho(kEchoStopWaitMs);
  m_echoUnwritten.clear();
  m_echoDropped = 0;
  m_echoOutput.reset();
  m_echo = false;
}

void ServiceLog::echoLoop() {
  // Swapped with the pending lines; they keep their capacity.
  std::string out;
  std::vector<std::size_t> ends;
  const auto due = [this] { return !m_echoPending.empty() || m_echoStop; };
  std::unique_lock lock(m_lock);
  for (;;) {
    // Text the reader has not taken yet is tried again every kEchoDelayMs.
    if (m_echoUnwritten.empty())
      m_echoChanged.wait(lock, due);
    else
      m_echoChanged.wait_for(lock, std::chrono::milliseconds(kEchoDelayMs), due);
    if (m_echoStop) return;  // stopEcho takes what is left
    if (!m_echoPending.empty()) {
      // Gather what the next moments bring into the same write.
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(kEchoDelayMs));
      lock.lock();
      if (m_echoStop) return;
      out.swap(m_echoPending);
      ends.swap(m_echoEnds);
      const LineSink sink = m_sink;
      lock.unlock();
      // The sink first: a stalled stderr must not hold the window's lines.
      handToSink(out, ends, sink);
      queueEcho(out, ends);
      out.clear();
      ends.clear();
    } else {
      lock.unlock();
    }
    const bool drained = flushEcho(0);
    lock.lock();
    if (drained && m_echoDropped > 0) {
      // The reader is back: one line tells how much it missed.
      std::string notice = logTimeStamp(now());
      notice += '\t';
      appendSystemCodePageText(notice, "标准错误输出阻塞，丢弃了 ");
      notice += std::to_string(m_echoDropped);
      appendSystemCodePageText(notice, " 行日志\n");
      m_echoDropped = 0;
      m_echoUnwritten = std::move(notice);
    }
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
  std::lock_guard lock(m_lock);
  writeLocked(text, always, m_logToFile);
  // A file fault found by this line is reported after it, once.
  if (!m_faultToReport.empty()) {
    const std::string fault = std::exchange(m_faultToReport, std::string());
    writeLocked(fault, true, false);
  }
}

void ServiceLog::writeLocked(std::string_view text, bool always, bool toFile) {
  const bool shown = always || m_showLog;
  const bool echoed = shown && m_echo;
  // Put together where it stays: at the end of the echo's pending text, or
  // else in the log's own room. Written by every thread in turn, either
  // stays in the cache, where a room of each thread's own would have gone
  // cold by that thread's next line.
  std::string& room = echoed ? m_echoPending : m_line;
  if (!echoed)
    room.clear();
  else if (room.empty())
    m_echoChanged.notify_all();
  const std::size_t start = room.size();
  room.append(kLogStampLength + 1, '\t').append(text);
  const LocalTime now = this->now();
  char* const stamp = room.data() + start;
  if (sameSecond(now, m_stampTime)) {
    std::memcpy(stamp, m_stamp, kLogStampLength);  // lines come many to a second
  } else if (putTimeStamp(stamp, now)) {
    std::memcpy(m_stamp, stamp, kLogStampLength);
    m_stampTime = now;
  } else {
    room.replace(start, kLogStampLength, logTimeStamp(now));
  }
  const std::size_t end = room.size();
  if (toFile) {
    room += "\r\n";
    appendLogFile(std::string_view(room).substr(start), now);
    room.resize(end);
  }
  if (echoed) {
    room += '\n';
    m_echoEnds.push_back(end);  // the echo thread hands it to the sink
  } else if (shown && m_sink) {
    m_sink(room);
  }
}

void ServiceLog::closeLogFile() {
  std::lock_guard lock(m_lock);
  closeLogFileLocked();
}

bool ServiceLog::logFileOpen() const {
  std::lock_guard lock(m_lock);
  return m_fd.valid();
}

void ServiceLog::appendLogFile(std::string_view line, const LocalTime& now) {
  // Only a later day reopens: with the clock set back the current file
  // stays in use.
  if (dayNumber(now) > m_logFileDate) {
    openLogFile(now);
  } else if (m_fileFault || m_fd) {
    // A failed file is tried again, and an open one checked for having
    // been deleted with its folder, at most every kFileRetrySeconds.
    const long long second = secondOf(now);
    if (second < m_fileChecked || second - m_fileChecked >= kFileRetrySeconds) {
      m_fileChecked = second;
      struct stat file {};
      if (m_fileFault || (::fstat(m_fd.get(), &file) == 0 && file.st_nlink == 0)) openLogFile(now);
    }
  }
  if (!m_fd || m_fileFault) return;
  const ssize_t written = writeWhole(m_fd.get(), line);
  if (written == static_cast<ssize_t>(line.size())) return;
  const int err = errno;
  // A torn line would glue the next one onto it: what went out is cut off
  // again (the file is ours alone while open, see openLogFile).
  if (written > 0) {
    const off_t end = ::lseek(m_fd.get(), 0, SEEK_END);
    if (end >= written && ::ftruncate(m_fd.get(), end - written) != 0) {
      // Cannot cut it: end the torn line, so that the next one starts whole.
      writeWhole(m_fd.get(), "\r\n");
    }
  }
  reportFileFault(err, now);
}

void ServiceLog::reportFileFault(int err, const LocalTime& now) {
  m_fileChecked = secondOf(now);
  if (m_fileFault) return;  // reported already
  m_fileFault = true;
  std::string text = systemCodePageText("日志文件 ");
  text += m_filePath;
  appendSystemCodePageText(text, " 不能写入: ");
  text += std::strerror(err);
  m_faultToReport = std::move(text);
}

void ServiceLog::openLogFile(const LocalTime& now) {
  const bool wasOpen = m_fd.valid() || m_fileFault;
  const bool faulted = m_fileFault;  // reported already: not again
  closeLogFileLocked();
  m_fileFault = faulted;
  m_logFileDate = dayNumber(now);
  m_fileChecked = secondOf(now);
  struct stat folder {};
  if (m_logFilePath.empty()) return;
  std::string path = m_logFilePath;
  if (path.back() != '/') path += '/';
  path += logFileName(now);
  m_filePath = path;
  if (::stat(m_logFilePath.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
    // A folder missing from the start is told by the start line; one that
    // went away while the file was in use is a fault.
    if (wasOpen) reportFileFault(ENOENT, now);
    return;
  }
  // O_NOFOLLOW: a link planted in a shared log folder must not redirect the
  // lines into another file. O_NONBLOCK: a FIFO of that name must not hang
  // every writer; only a regular file is used.
  UniqueFd fd(::open(path.c_str(),
                     O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644));
  if (!fd) {
    if (errno == EACCES || errno == EROFS || errno == ENOSPC || errno == EDQUOT || wasOpen)
      reportFileFault(errno, now);
    return;
  }
  struct stat file {};
  // The file is ours to write while open; another writer that holds it
  // (another copy of this program) keeps us out for the day.
  if (::fstat(fd.get(), &file) != 0 || !S_ISREG(file.st_mode) ||
      ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
    return;
  ::fcntl(fd.get(), F_SETFL, O_APPEND);
  m_fd = std::move(fd);
  m_fileFault = false;
}

void ServiceLog::closeLogFileLocked() {
  m_fd.reset();
  m_logFileDate = 0;
  m_fileFault = false;
}

}  // namespace wb
