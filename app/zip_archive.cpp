// SPDX-License-Identifier: MIT
// A folder sent as a stored ZIP archive: planning and streaming.
#include "app/zip_archive.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/zip_crc.h"
#include "app/zip_names.h"

namespace wb {
namespace {

// A file or folder opened for reading, and its facts from that descriptor.
struct OpenedEntry {
  UniqueFd fd;
  struct stat facts {};
};

bool isFileOrFolder(const struct stat& facts) {
  return S_ISREG(facts.st_mode) || S_ISDIR(facts.st_mode);
}

// Opens what a link leads to, when the policy follows it: first as a mere
// path (no side effects, whatever it is), then, once approved, for reading
// through /proc/self/fd, which reopens that same object. Returns 0 or an
// errno value.
int openThroughLink(int folderFd, const char* name, const ZipLinkPolicy& links, OpenedEntry& out) {
  UniqueFd target(::openat(folderFd, name, O_PATH | O_CLOEXEC));
  if (!target) return errno;
  struct stat facts {};
  if (::fstat(target.get(), &facts) != 0) return errno;
  if (!isFileOrFolder(facts)) return ENOTSUP;
  if (!links.follow(target.get())) return EXDEV;
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", target.get());
  out.fd.reset(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!out.fd) return errno;
  if (::fstat(out.fd.get(), &out.facts) != 0) return errno;
  if (out.facts.st_dev != facts.st_dev || out.facts.st_ino != facts.st_ino) return EAGAIN;
  return 0;
}

// Opens name in folderFd for reading: a regular file or a folder, a link
// only through the policy. O_NONBLOCK: a FIFO put in a file's place must
// not block the open. Returns 0 or an errno value (ENOTSUP: neither file
// nor folder; EXDEV: a link not followed).
int openEntry(int folderFd, const char* name, const ZipLinkPolicy& links, OpenedEntry& out) {
  out.fd.reset(::openat(folderFd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
  if (!out.fd) {
    if (errno == ELOOP) return openThroughLink(folderFd, name, links, out);
    return errno;
  }
  if (::fstat(out.fd.get(), &out.facts) != 0) return errno;
  return isFileOrFolder(out.facts) ? 0 : ENOTSUP;
}

// Failures of the system rather than of one entry: leaving the entry out
// would send an archive that silently lacks it.
bool isSystemFailure(int err) {
  return err == EMFILE || err == ENFILE || err == ENOMEM || err == EIO;
}

[[noreturn]] void throwSystemFailure(int err, const std::string& what) {
  throw EZipError(err, what + ": " + std::strerror(err));
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

class Planner {
 public:
  Planner(const ZipLinkPolicy& links, const ZipLimits& limits, std::vector<ZipEntry>& entries)
      : m_links(links), m_limits(limits), m_entries(entries) {}

  void walk(UniqueFd folderFd, const struct stat& facts, const std::string& prefix,
            std::uint32_t depth) {
    const std::string where = prefix.empty() ? std::string("the archived folder") : prefix;
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(folderFd.get()));
    if (!dir) throwSystemFailure(errno, "Cannot read " + where);
    (void)folderFd.release();  // the DIR owns it now
    m_chain.emplace_back(facts.st_dev, facts.st_ino);

    struct Child {
      std::string name;
      unsigned char type;
    };
    std::vector<Child> children;
    for (;;) {
      errno = 0;
      const dirent* item = ::readdir(dir.get());
      if (item == nullptr) {
        if (errno != 0) throwSystemFailure(errno, "Cannot read " + where);
        break;
      }
      // Hidden names are left out as listings leave them out; "." and ".."
      // go with them.
      if (item->d_name[0] == '.') continue;
      const unsigned char type = item->d_type;
      if (type != DT_REG && type != DT_DIR && type != DT_LNK && type != DT_UNKNOWN) continue;
      children.push_back(Child{item->d_name, type});
    }
    std::sort(children.begin(), children.end(),
              [](const Child& a, const Child& b) { return a.name < b.name; });

    const int fd = ::dirfd(dir.get());
    for (const Child& child : children) {
      if (child.type == DT_UNKNOWN) {
        // Some file systems give no type: look before opening, so that a
        // device or FIFO is never opened.
        struct stat own {};
        if (::fstatat(fd, child.name.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!isFileOrFolder(own) && !S_ISLNK(own.st_mode)) continue;
      }
      OpenedEntry opened;
      const int err = openEntry(fd, child.name.c_str(), m_links, opened);
      if (err != 0) {
        if (isSystemFailure(err)) throwSystemFailure(err, "Cannot open " + prefix + child.name);
        continue;
      }
      const bool isFolder = S_ISDIR(opened.facts.st_mode);
      std::string name = prefix + zipEntryName(child.name);
      if (isFolder) name += '/';
      if (name.size() > zip::kMaxNameSize) continue;
      if (isFolder && onChain(opened.facts)) continue;

      ZipEntry& entry = add(std::move(name));
      entry.diskName = child.name;
      entry.depth = depth;
      entry.isFolder = isFolder;
      entry.size = isFolder ? 0 : static_cast<std::uint64_t>(opened.facts.st_size);
      entry.modified = opened.facts.st_mtim.tv_sec;
      entry.mode = opened.facts.st_mode & (S_IFMT | 0777);
      if (isFolder) {
        const std::string childPrefix = entry.name;  // the vector may move on
        walk(std::move(opened.fd), opened.facts, childPrefix, depth + 1);
      }
    }
    m_chain.pop_back();
  }

 private:
  bool onChain(const struct stat& facts) const {
    return std::find(m_chain.begin(), m_chain.end(), std::make_pair(facts.st_dev, facts.st_ino)) !=
           m_chain.end();
  }

  ZipEntry& add(std::string name) {
    m_nameBytes += name.size();
    if (m_entries.size() >= m_limits.maxEntries || m_nameBytes > m_limits.maxNameBytes) {
      throw EZipError(EFBIG, "The folder holds too many entries to archive");
    }
    m_entries.emplace_back();
    m_entries.back().name = std::move(name);
    return m_entries.back();
  }

  const ZipLinkPolicy& m_links;
  const ZipLimits& m_limits;
  std::vector<ZipEntry>& m_entries;
  std::uint64_t m_nameBytes = 0;
  std::vector<std::pair<dev_t, ino_t>> m_chain;  // folders open on the way down
};

// Collects records and file data in the one buffer and hands it to the
// sink when full.
class Output {
 public:
  explicit Output(ZipSink& sink) : m_buffer(new char[kZipBufferSize]), m_sink(sink) {}

  // Room for a record of at most zip::kMaxRecordSize bytes.
  char* room() {
    if (kZipBufferSize - m_used < zip::kMaxRecordSize) flush();
    return m_buffer.get() + m_used;
  }
  void commit(std::size_t count) { m_used += count; }

  // Reads exactly size bytes of the open file into the stream and returns
  // their CRC-32.
  std::uint32_t copyFile(int fd, std::uint64_t size, const std::string& name) {
    std::uint32_t crc = 0;
    while (size > 0) {
      if (m_used == kZipBufferSize) flush();
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(kZipBufferSize - m_used, size));
      char* at = m_buffer.get() + m_used;
      const ssize_t got = ::read(fd, at, want);
      if (got < 0) {
        if (errno == EINTR) continue;
        throw EZipError(errno, "Cannot read \"" + name + "\": " + std::strerror(errno));
      }
      if (got == 0) throw EZipError(EAGAIN, "\"" + name + "\" shrank while it was sent");
      crc = zipCrc32(crc, at, static_cast<std::size_t>(got));
      m_used += static_cast<std::size_t>(got);
      size -= static_cast<std::uint64_t>(got);
    }
    return crc;
  }

  void flush() {
    if (m_used == 0) return;
    m_sink.write(m_buffer.get(), m_used);
    m_written += m_used;
    m_used = 0;
  }
  std::uint64_t written() const { return m_written; }

 private:
  std::unique_ptr<char[]> m_buffer;
  std::size_t m_used = 0;
  std::uint64_t m_written = 0;
  ZipSink& m_sink;
};

[[noreturn]] void throwChanged(int err, const ZipEntry& entry, const char* how) {
  throw EZipError(err, "\"" + entry.name + "\" " + how + " while the archive was sent");
}

}  // namespace

ZipLinksBelow::ZipLinksBelow(const std::string& folder) {
  if (char* real = ::realpath(folder.c_str(), nullptr)) {
    m_root = real;
    std::free(real);
  }
}

bool ZipLinksBelow::follow(int target) const {
  if (m_root.empty()) return false;
  char procPath[32];
  std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", target);
  char path[PATH_MAX];
  const ssize_t length = ::readlink(procPath, path, sizeof path);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) return false;
  const std::string_view real(path, static_cast<std::size_t>(length));
  if (real == m_root || m_root == "/") return real.front() == '/';
  return real.size() > m_root.size() && real.starts_with(m_root) && real[m_root.size()] == '/';
}

ZipPlan planZipArchive(const std::string& folderPath, const ZipLinkPolicy& links,
                       const ZipLimits& limits) {
  UniqueFd folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) {
    const int err = errno;
    throw EZipError(err, "Cannot open folder \"" + folderPath + "\": " + std::strerror(err));
  }
  return planZipArchive(std::move(folder), links, limits);
}

ZipPlan planZipArchive(UniqueFd folder, const ZipLinkPolicy& links, const ZipLimits& limits) {
  ZipPlan plan;
  struct stat facts {};
  if (::fstat(folder.get(), &facts) != 0) throwSystemFailure(errno, "Cannot read the folder");
  if (!S_ISDIR(facts.st_mode)) throw EZipError(ENOTDIR, "Not a folder");
  // The walk reads through its own descriptor, so the plan keeps the
  // caller's with its position untouched.
  UniqueFd walking(::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!walking) throwSystemFailure(errno, "Cannot read the folder");
  Planner(links, limits, plan.entries).walk(std::move(walking), facts, "", 0);
  plan.folder = std::move(folder);
  plan.length = zipArchiveLength(plan.entries);
  return plan;
}

std::uint64_t streamZipArchive(ZipPlan& plan, ZipSink& sink, const ZipLinkPolicy& links) {
  Output out(sink);
  std::vector<UniqueFd> folders;  // folders[k]: the open folder at depth k + 1
  std::uint64_t offset = 0;
  for (ZipEntry& entry : plan.entries) {
    if (folders.size() < entry.depth) throw std::logic_error("ZIP plan out of order");
    folders.resize(entry.depth);
    const int parent = entry.depth == 0 ? plan.folder.get() : folders.back().get();
    OpenedEntry opened;
    const int err = openEntry(parent, entry.diskName.c_str(), links, opened);
    if (err != 0) throwChanged(err, entry, "could not be opened again");
    if (S_ISDIR(opened.facts.st_mode) != entry.isFolder)
      throwChanged(EAGAIN, entry, "changed type");
    const std::uint64_t size = static_cast<std::uint64_t>(opened.facts.st_size);
    if (!entry.isFolder && size != entry.size) throwChanged(EAGAIN, entry, "changed size");

    const ZipEntryLayout layout = zipEntryLayout(entry, offset);
    out.commit(writeZipLocalHeader(out.room(), entry, layout));
    if (entry.isFolder) {
      folders.push_back(std::move(opened.fd));
    } else {
      if (entry.size > kZipBufferSize) {
        ::posix_fadvise(opened.fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
      }
      entry.crc = out.copyFile(opened.fd.get(), entry.size, entry.name);
      struct stat after {};
      if (::fstat(opened.fd.get(), &after) != 0 ||
          static_cast<std::uint64_t>(after.st_size) != entry.size) {
        throwChanged(EAGAIN, entry, "changed size");
      }
      out.commit(writeZipDescriptor(out.room(), entry, layout));
    }
    offset = layout.nextOffset;
  }
  folders.clear();

  offset = 0;
  for (const ZipEntry& entry : plan.entries) {
    const ZipEntryLayout layout = zipEntryLayout(entry, offset);
    out.commit(writeZipCentralHeader(out.room(), entry, offset, layout));
    offset = layout.nextOffset;
  }
  out.commit(writeZipEnd(out.room(), zipEndLayout(plan.entries)));
  out.flush();
  if (out.written() != plan.length) throw std::logic_error("ZIP length differs from its plan");
  return plan.length;
}

}  // namespace wb
