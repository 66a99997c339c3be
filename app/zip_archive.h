// SPDX-License-Identifier: MIT
// A folder sent as a stored ZIP archive: the plan (entries and exact length,
// known before the first byte) and the streaming of the planned archive
// with constant memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/zip_records.h"
#include "platform/exception.h"
#include "platform/tcp_connection.h"
#include "platform/unique_fd.h"

namespace wb {

// A folder that cannot be archived, or an entry that no longer matches the
// plan while it is being sent. ErrorCode() is the errno value behind it
// (ENOENT: vanished; EFBIG: too many entries or name bytes; EAGAIN: a file
// changed its size; EXDEV: a link the policy no longer follows), or 0.
class EZipError : public EHtException {
 public:
  EZipError(int errorCode, const std::string& message)
      : EHtException(message), m_errorCode(errorCode) {}
  const char* className() const noexcept override { return "EZipError"; }
  int ErrorCode() const noexcept { return m_errorCode; }

 private:
  int m_errorCode;
};

// Decides which symbolic links inside the archived folder are followed. A
// link that is not followed is left out of the archive, as is one that leads
// to neither a regular file nor a folder (or nowhere).
class ZipLinkPolicy {
 public:
  virtual ~ZipLinkPolicy() = default;
  // target: an O_PATH descriptor of what the link leads to, opened through
  // the link before this call, so the answer concerns the very file or
  // folder that will be read and cannot be raced by changing the link.
  // Called on the thread that plans or streams, once per link met.
  virtual bool follow(int target) const = 0;
};

// Follows a link when its target, by its real path, is the given folder or
// lies below it. Build it with the web root to let links stay inside the
// site, or with the archived folder to keep the archive inside itself.
class ZipLinksBelow final : public ZipLinkPolicy {
 public:
  // Resolves folder's real path now; when that fails no link is followed.
  explicit ZipLinksBelow(const std::string& folder);
  // Reads the target's path through /proc/self/fd (no link followed
  // without /proc). Any thread.
  bool follow(int target) const override;

 private:
  std::string m_root;  // real path, empty when it could not be resolved
};

// Follows every link (the user lets links lead out of the web root); the
// planner still leaves out link loops.
class ZipLinksAnywhere final : public ZipLinkPolicy {
 public:
  bool follow(int /*target*/) const override { return true; }
};

// Where an archive goes. write() sends all of the bytes or throws (for a
// connection: a broken or closed one); the streaming then stops with that
// exception.
class ZipSink {
 public:
  virtual ~ZipSink() = default;
  virtual void write(const char* data, std::size_t size) = 0;
};

// Sends an archive on a connection whose response header has been sent (no
// write batch open, or the whole archive would be collected in memory).
// Throws what THtTCPConnection::WriteText throws. Connection thread only.
class ZipConnectionSink final : public ZipSink {
 public:
  explicit ZipConnectionSink(THtTCPConnection& connection) : m_connection(connection) {}
  void write(const char* data, std::size_t size) override {
    m_connection.WriteText(std::string_view(data, size));
  }

 private:
  THtTCPConnection& m_connection;
};

// Bounds on the entry list, the plan's only memory that grows with the
// folder: links can make a small folder look endless (folders linked
// within one another).
struct ZipLimits {
  std::size_t maxEntries = std::size_t{1} << 20;
  std::uint64_t maxNameBytes = std::uint64_t{64} << 20;  // all names together
};

// The archive of one folder, as planned.
struct ZipPlan {
  UniqueFd folder;                // the archived folder, opened for reading
  std::vector<ZipEntry> entries;  // in archive order
  std::uint64_t length = 0;       // exact bytes of the archive
};

// Plans the archive of the folder at folderPath (opened as given, links on
// the way included: the caller has vetted the path, as for any file it
// serves). Walks it through folder descriptors (openat, fdopendir; never a
// path from the top, so an entry renamed or replaced by a link meanwhile
// cannot lead outside), and lists every regular file and folder below it,
// empty folders included. Left out: names
// beginning with "." (and whatever lies below them), entries that are
// neither a regular file nor a folder, entries that cannot be opened for
// reading, links the policy does not follow, a folder already open on the
// way down (a link loop), names longer than a ZIP name can be. Order: each
// folder's entries sorted by their file system names as bytes, a folder
// followed at once by its contents. Names: zipEntryName of each element,
// joined by "/", a folder's ending with "/".
// Throws EZipError when the folder cannot be opened (its errno), when a
// limit is exceeded (EFBIG), or when the system runs out of descriptors or
// memory, or reports an I/O failure, part way (its errno). Any thread; each
// call stands alone.
ZipPlan planZipArchive(const std::string& folderPath, const ZipLinkPolicy& links,
                       const ZipLimits& limits = {});
// As above, for a folder already opened for reading (the plan keeps it).
ZipPlan planZipArchive(UniqueFd folder, const ZipLinkPolicy& links, const ZipLimits& limits = {});

// Bytes of the one buffer the streaming uses.
inline constexpr std::size_t kZipBufferSize = 256 * 1024;

// Writes the planned archive to sink, exactly plan.length bytes in writes of
// at most kZipBufferSize, and returns plan.length. Each entry is opened
// again below plan.folder as the plan found it (a link only when links
// still follows it), and each file's CRC-32 is computed as it is read (and
// kept in its entry). Memory stays constant: one buffer, one descriptor per
// folder level. Throws EZipError when an entry no longer matches the plan:
// it vanished or cannot be opened, a file's size differs from the planned
// one when it is opened, when it is read to its planned size or after that
// (it grew), a file became a folder or the reverse. The archive then stops
// short, so the receiver cannot take it for whole; the caller must end the
// connection. Throws what sink throws. Thread: the caller's; one plan is
// streamed by one thread at a time.
std::uint64_t streamZipArchive(ZipPlan& plan, ZipSink& sink, const ZipLinkPolicy& links);

}  // namespace wb
