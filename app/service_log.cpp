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
    m_echoStop = false;
    m_echoThread = std::thread([this] { echoLoop(); });
  }
  // Only with the thread running: lines pending without it would never
  // drain, and writers would wait for room for ever.
  m_echo = true;
}

namespace {

// Writes echoed text (lines ended by "\n" at `ends`, each flagged in
// `always`) to stderr, then hands each line to the sink. A failing sink
// loses its line, not the echo.
void echoOut(std::string_view text, const std::vector<std::size_t>& ends,
             const std::vector<bool>& always, const ServiceLog::LineSink& sink) {
  writeAll(STDERR_FILENO, text);
  if (!sink) return;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < ends.size(); ++i) {
    try {
      sink(text.substr(begin, ends[i] - begin), always[i]);
    } catch (...) {
    }
    begin = ends[i] + 1;
  }
}

}  // namespace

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
  // What the thread left is written and handed over under the lock, so no
  // later line (now handed to the sink directly) gets ahead of it.
  std::lock_guard lock(m_lock);
  echoOut(m_echoPending, m_echoEnds, m_echoAlways, m_sink);
  m_echoPending.clear();
  m_echoEnds.clear();
  m_echoAlways.clear();
  m_echo = false;
  m_echoChanged.notify_all();  // writers waiting for room
}

void ServiceLog::echoLoop() {
  // Swapped with the pending lines; they keep their capacity.
  std::string out;
  std::vector<std::size_t> ends;
  std::vector<bool> always;
  std::unique_lock lock(m_lock);
  for (;;) {
    m_echoChanged.wait(lock, [this] { return !m_echoPending.empty() || m_echoStop; });
    if (m_echoStop) return;  // stopEcho takes what is left
    // Gather what the next moments bring into the same write.
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(kEchoDelayMs));
    lock.lock();
    if (m_echoStop) return;
    out.swap(m_echoPending);
    ends.swap(m_echoEnds);
    always.swap(m_echoAlways);
    const LineSink sink = m_sink;
    m_echoChanged.notify_all();  // writers waiting for room
    lock.unlock();
    echoOut(out, ends, always, sink);
    out.clear();
    ends.clear();
    always.clear();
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
  if (m_logToFile) {
    room += "\r\n";
    appendLogFile(std::string_view(room).substr(start), now);
    room.resize(end);
  }
  if (echoed) {
    room += '\n';
    m_echoEnds.push_back(end);  // the echo thread hands it to the sink
    m_echoAlways.push_back(always);
  } else if (shown && m_sink) {
    m_sink(room, always);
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
  if (dayNumber(now) > m_logFileDate) openLogFile(now);
  if (m_fd) writeAll(m_fd.get(), line);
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
  UniqueFd fd(::open(path.c_str(),
                     O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644));
  if (!fd) return;
  struct stat file {};
  // The file is ours to write while open; another writer that holds it
  // (another copy of this program) keeps us out for the day.
  if (::fstat(fd.get(), &file) != 0 || !S_ISREG(file.st_mode) ||
      ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
    return;
  ::fcntl(fd.get(), F_SETFL, O_APPEND);
  m_fd = std::move(fd);
}

void ServiceLog::closeLogFileLocked() {
  m_fd.reset();
  m_logFileDate = 0;
}

}  // namespace wb
