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

// The same two-second step as localFileTime, counted in UTC: whole-minute
// zone offsets keep the cut on the same second.
TDateTime utcFileTime(time_t modified, TDateTime local) {
  if (local == 0) return 0;
  return wb::dateTimeFromUnix(static_cast<std::int64_t>(modified) & ~std::int64_t{1});
}

wb::FileFacts factsOf(const struct stat& st) {
  const TDateTime local = localFileTime(st.st_mtim.tv_sec);
  return {static_cast<std::int64_t>(st.st_size), local, utcFileTime(st.st_mtim.tv_sec, local)};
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

namespace {

// The probe of a path opened for it: a regular file stays open, anything
// else is closed again.
wb::PathProbe probeOpened(int fd) {
  using wb::PathKind;
  struct stat st {};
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

// O_NONBLOCK keeps a named pipe from holding the thread; reads of regular
// files ignore it.
constexpr int kProbeFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

}  // namespace

wb::PathProbe wb::probePath(const std::string& path) {
  const int fd = ::open(path.c_str(), kProbeFlags);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) return {PathKind::None, {}, err};
    // Exists, perhaps, but may not be read: its answer will say so.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {PathKind::None, {}, errno};
    return {kindOfMode(st.st_mode), {}};
  }
  return probeOpened(fd);
}

wb::PathProbe wb::probePathBelow(const BeneathRoot& root, std::string_view relativePath) {
  BeneathOpen found = root.open(relativePath, kProbeFlags);
  if (!found.fd) {
    if (found.error != EACCES && found.error != EPERM) return {PathKind::None, {}, found.error};
    // As probePath: classified by its status alone, found without reading.
    const BeneathOpen path = root.open(relativePath, O_PATH);
    struct stat st {};
    if (!path.fd) return {PathKind::None, {}, path.error};
    if (::fstat(path.fd.get(), &st) != 0) return {PathKind::None, {}, errno};
    return {kindOfMode(st.st_mode), {}};
  }
  return probeOpened(found.fd.release());
}
