// SPDX-License-Identifier: MIT
// Size and last-modification time of files, as the engine reports them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "http/date_time.h"
#include "platform/beneath_open.h"
#include "platform/exception.h"
#include "platform/unique_fd.h"

// A file could not be opened for reading. Message:
// Cannot open file "<path>". <system error text>
class EHtFileOpenError : public EHtException {
 public:
  explicit EHtFileOpenError(const std::string& message, int errorCode = 0)
      : EHtException(message), m_errorCode(errorCode) {}
  const char* className() const noexcept override { return "EHtFileOpenError"; }
  // The errno of the failed open (0 when unknown).
  int ErrorCode() const noexcept { return m_errorCode; }

 private:
  int m_errorCode;
};

// The size in bytes of the file at path. Throws EHtFileOpenError when it
// cannot be opened for reading or is a folder. Thread-safe.
std::int64_t FileSizeOf(const std::string& path);

// The last-modification time of the file or folder at path as local time,
// cut to the two-second steps of classic directory entries (even seconds).
// 0 when path does not exist or the time lies outside 1980..2107.
// Thread-safe.
TDateTime FileModifiedTime(const std::string& path);

namespace wb {

// FileSizeOf and FileModifiedTime of one file; modifiedUtc is the same
// moment as UTC (for "Last-Modified"), taken from the file time directly so
// that no daylight-saving offset of another season enters it. Both are 0
// together.
struct FileFacts {
  std::int64_t size = 0;
  TDateTime modified = 0;
  TDateTime modifiedUtc = 0;
};

// Both facts of the file at path with one open: throws as FileSizeOf.
// Thread-safe.
FileFacts fileFactsOf(const std::string& path);

// As fileFactsOf, leaving the file open in `fd`.
struct OpenedFile {
  UniqueFd fd;
  FileFacts facts;
  bool regular = false;  // not a device, pipe or socket
};
OpenedFile openWithFacts(const std::string& path);

// What a path names, found by opening it, so that the existence test of a
// document and its answer share one open: a regular file stays open in
// `file.fd`, anything else is closed again. Opening never waits
// (a named pipe) and takes no terminal. Devices, pipes and sockets count as
// nothing; a path that exists but cannot be opened is classified by its
// status alone. Thread-safe.
enum class PathKind { None, File, Folder };
struct PathProbe {
  PathKind kind = PathKind::None;
  OpenedFile file;  // fd valid only for an opened File
  int error = 0;    // None: the errno of the failed open or status (0: not a file or folder)
};
PathProbe probePath(const std::string& path);

// As probePath, for relativePath below the web root (its leading "/"
// skipped), opened under the root's link policy (platform/beneath_open.h):
// what lies outside the root, or is reached by a link that leads out of it,
// names nothing (error EXDEV). Thread-safe.
PathProbe probePathBelow(const BeneathRoot& root, std::string_view relativePath);

}  // namespace wb
