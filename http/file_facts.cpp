// SPDX-License-Identifier: MIT
// File size and modification time through POSIX calls.
#include "http/file_facts.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

namespace {

[[noreturn]] void throwOpenError(const std::string& path, int err) {
  throw EHtFileOpenError("Cannot open file \"" + path + "\". " + std::strerror(err), err);
}

// Opens a file for reading and reads its facts; throws EHtFileOpenError
// (nothing left open).
wb::UniqueFd openForFacts(const std::string& path, struct stat& st) {
  wb::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) throwOpenError(path, errno);
  const int rc = ::fstat(fd.get(), &st);
  const int err = errno;
  if (rc != 0 || S_ISDIR(st.st_mode)) throwOpenError(path, rc != 0 ? err : EISDIR);
  return fd;
}

struct stat openedFileFacts(const std::string& path) {
  struct stat st {};
  openForFacts(path, st);  // closed again at once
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

wb::OpenedFile openedWith(wb::UniqueFd fd, const struct stat& st) {
  return {std::move(fd), factsOf(st), S_ISREG(st.st_mode)};
}

wb::PathKind kindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return wb::PathKind::File;
  if (S_ISDIR(mode)) return wb::PathKind::Folder;
  return wb::PathKind::None;
}

}  // namespace

wb::OpenedFile wb::openWithFacts(const std::string& path) {
  struct stat st {};
  wb::UniqueFd fd = openForFacts(path, st);
  return openedWith(std::move(fd), st);
}

namespace {

// The probe of a path opened for it: a regular file stays open, anything
// else is closed again.
wb::PathProbe probeOpened(wb::UniqueFd fd) {
  using wb::PathKind;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return {PathKind::None, {}, errno};
  const PathKind kind = kindOfMode(st.st_mode);
  if (kind != PathKind::File) return {kind, {}};
  return {kind, openedWith(std::move(fd), st)};
}

// O_NONBLOCK keeps a named pipe from holding the thread; reads of regular
// files ignore it.
constexpr int kProbeFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

}  // namespace

wb::PathProbe wb::probePath(const std::string& path) {
  wb::UniqueFd fd(::open(path.c_str(), kProbeFlags));
  if (!fd) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) return {PathKind::None, {}, err};
    // Exists, perhaps, but may not be read: its answer will say so.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {PathKind::None, {}, errno};
    return {kindOfMode(st.st_mode), {}};
  }
  return probeOpened(std::move(fd));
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
  return probeOpened(std::move(found.fd));
}
