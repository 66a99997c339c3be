// SPDX-License-Identifier: MIT
// The file an upload streams into: invisible until complete, never
// overwriting, and gone without a trace when the upload fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "platform/unique_fd.h"

namespace wb {

// Outcome of an upload target's step, with the answer it calls for.
enum class UploadStatus {
  Ok,
  Exists,    // commit: the name is taken (form upload: the next collision name; PUT: 409)
  NoSpace,   // the disk or the user's quota is full: ENOSPC, EDQUOT (507)
  TooLarge,  // the file system's file size limit: EFBIG (413)
  Failed,    // any other error, in lastError() (500)
};

// The HTTP status for a step's outcome: Ok 201 (a PUT's answer; a form
// upload answers 303), Exists 409, NoSpace 507, TooLarge 413, Failed 500.
// Any thread.
int uploadHttpStatus(UploadStatus status);

// The reason for the log, in Chinese ("磁盘空间不足", ...); empty for Ok.
std::string_view uploadStatusText(UploadStatus status);

// True when `length` bytes fit the free space of the file system that holds
// the folder (statvfs: f_bavail * f_frsize, the space an unprivileged user
// may fill), so that a declared length which cannot fit is refused (413)
// before any byte is read. True as well when the free space cannot be read:
// a full disk is then caught while writing. Any thread.
bool hasRoomFor(int folderFd, std::uint64_t length);

// One uploaded file on its way into a folder. open() creates it unnamed
// (O_TMPFILE) where the file system allows it, else under a hidden temporary
// name ".upload-XXXXXX" (the listing leaves hidden names out and upload names
// may not start with "."); write() appends; commit() gives it its name,
// atomically and never replacing an existing file (linkat of
// /proc/self/fd/N, or renameat2 with RENAME_NOREPLACE for the hidden name).
// Until commit nothing appears under any name a client asked for; a target
// destroyed or abandoned without a commit removes everything it created.
// The data is not synced to the disk at commit (as other servers do): the
// name appears after the last byte was written, not after it was stored.
//
// Memory is constant: every write goes straight to the file. Sizes are 64-bit.
// Threads: one target belongs to one thread at a time (a connection thread).
// Errors are returned, never thrown; lastError() keeps the errno.
class UploadTarget {
 public:
  // How the file is made: Auto tries O_TMPFILE first and falls back to the
  // hidden name when the file system refuses it; HiddenName forces the
  // fallback (tests, and file systems that misreport O_TMPFILE).
  enum class Method { Auto, HiddenName };
  // The write(2) the target calls; tests inject faults through it.
  using WriteCall = ssize_t (*)(int fd, const void* data, std::size_t size);

  UploadTarget() = default;
  ~UploadTarget() { abandon(); }
  UploadTarget(const UploadTarget&) = delete;
  UploadTarget& operator=(const UploadTarget&) = delete;

  // Creates the invisible file in the folder (the target keeps its own
  // duplicate of folderFd). Ok, NoSpace (no inode or block left) or Failed
  // (permissions, a folder that is gone, a target already open).
  UploadStatus open(int folderFd, Method method = Method::Auto);

  // Appends all of bytes, retrying short writes and EINTR. Ok, NoSpace,
  // TooLarge or Failed; after a failure the target is abandoned at once (the
  // partial file is removed and its space freed) and every later step gives
  // the same status.
  UploadStatus write(std::string_view bytes);

  // Gives the file its name `name` (one path element, already checked) in
  // the folder. Ok: the file is there, complete, and the target is done.
  // Exists: a file or folder of that name is there and was not touched; the
  // target stays open, so a form upload commits again with the next
  // collision name, and a PUT abandons it (409). NoSpace (no room for a
  // folder entry) or Failed: the target stays open too; abandon it.
  UploadStatus commit(std::string_view name);

  // Removes what the target created, if not committed; the target is then
  // empty (open() may start another upload). Never fails.
  void abandon() noexcept;

  bool isOpen() const { return m_file.valid(); }
  // Bytes written so far.
  std::uint64_t size() const { return m_size; }
  // The errno of the last failed step, 0 when none failed.
  int lastError() const { return m_error; }
  // Whether this upload lives under a hidden temporary name (tests, log).
  bool usesHiddenName() const { return !m_hiddenName.empty(); }
  const std::string& hiddenName() const { return m_hiddenName; }

  // Replaces write(2) (tests inject faults); call before write().
  void setWriteCall(WriteCall call) { m_writeCall = call; }

 private:
  UploadStatus fail(int error);
  UploadStatus openHidden();
  int linkUnnamed(std::string_view name) const;
  int renameHidden(std::string_view name) const;

  UniqueFd m_folder;
  UniqueFd m_file;
  std::string m_hiddenName;  // empty for an O_TMPFILE file
  std::uint64_t m_size = 0;
  int m_error = 0;
  UploadStatus m_failure = UploadStatus::Ok;  // sticky after a failed write
  WriteCall m_writeCall = nullptr;            // null: write(2)
};

}  // namespace wb
