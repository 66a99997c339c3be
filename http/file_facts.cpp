// SPDX-License-Identifier: MIT
// File size and modification time through POSIX calls.
#include "http/file_facts.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

[[noreturn]] void throwOpenError(const std::string& path, int err) {
  throw EHtFileOpenError("Cannot open file \"" + path + "\". " + std::strerror(err), err);
}

// Opens a file for reading and reads its facts; throws EHtFileOpenError
// (nothing left open).
int openForFacts(const std::string& path, struct stat& st) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throwOpenError(path, errno);
  const int rc = ::fstat(fd, &st);
  const int err = errno;
  if (rc != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    throwOpenError(path, rc != 0 ? err : EISDIR);
  }
  return fd;
}

struct stat openedFileFacts(const std::string& path) {
  struct stat st {};
  ::close(openForFacts(path, st));
  return st;
}

TDateTime localFileTime(time_t modified) {
  tm local{};
  if (!localtime_r(&modified, &local)) return 0;
  const int year = local.tm_year + 1900;
  // The classic directory entry holds years 1980..2107 in two-second steps.
  if (year < 1980 || year > 2107) return 0;
  const int second = (local.tm_sec > 59 ? 59 : local.tm_sec) & ~1;
  TDateTime t = 0;
  wb::tryEncodeDateTime(year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, second,
                        0, t);
  return t;
}

wb::FileFacts factsOf(const struct stat& st) {
  return {static_cast<std::int64_t>(st.st_size), localFileTime(st.st_mtim.tv_sec)};
}

}  // namespace

std::int64_t FileSizeOf(const std::string& path) {
  return static_cast<std::int64_t>(openedFileFacts(path).st_size);
}

TDateTime FileModifiedTime(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return 0;
  return localFileTime(st.st_mtim.tv_sec);
}

wb::FileFacts wb::fileFactsOf(const std::string& path) { return factsOf(openedFileFacts(path)); }

namespace {

wb::OpenedFile openedWith(int fd, const struct stat& st) {
  return {wb::UniqueFd(fd), factsOf(st), S_ISREG(st.st_mode)};
}

wb::PathKind kindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return wb::PathKind::File;
  if (S_ISDIR(mode)) return wb::PathKind::Folder;
  return wb::PathKind::None;
}

}  // namespace

wb::OpenedFile wb::openWithFacts(const std::string& path) {
  struct stat st {};
  const int fd = openForFacts(path, st);
  return openedWith(fd, st);
}

wb::PathProbe wb::probePath(const std::string& path) {
  // O_NONBLOCK keeps a named pipe from holding the thread; reads of regular
  // files ignore it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  struct stat st {};
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) return {PathKind::None, {}, err};
    // Exists, perhaps, but may not be read: its answer will say so.
    if (::stat(path.c_str(), &st) != 0) return {PathKind::None, {}, errno};
    return {kindOfMode(st.st_mode), {}};
  }
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return {PathKind::None, {}, err};
  }
  const PathKind kind = kindOfMode(st.st_mode);
  if (kind != PathKind::File) {
    ::close(fd);
    return {kind, {}};
  }
  return {kind, openedWith(fd, st)};
}
