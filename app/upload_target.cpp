// SPDX-License-Identifier: MIT
// Upload targets: O_TMPFILE + linkat, or a hidden name + renameat2.
#include "app/upload_target.h"

#include <cerrno>
#include <cstdio>  // renameat2, RENAME_NOREPLACE
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace wb {

namespace {

// The umask is applied by the kernel: with umask 022 a new upload becomes 0644.
constexpr mode_t kFileMode = 0666;  // less the umask, as for any new file
// The prefix starts with ".", so no checked upload name can equal a hidden temporary name.
constexpr std::string_view kHiddenPrefix = ".upload-";

// EEXIST becomes Exists so that a name collision at commit reaches the caller distinctly; any
// errno not listed is Failed.
UploadStatus statusOf(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT: return UploadStatus::NoSpace;
    case EFBIG: return UploadStatus::TooLarge;
    case EEXIST: return UploadStatus::Exists;
    default: return UploadStatus::Failed;
  }
}

// The replies of file systems (and old kernels) without O_TMPFILE.
bool lacksTmpFile(int error) {
  // These errnos mean "fall back to a hidden name", not a failure of the upload.
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS;
}

std::string randomHiddenName() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // One generator per thread, seeded once, so concurrent uploads need no lock.
  thread_local std::minstd_rand generator{std::random_device{}()};
  // sizeof kChars is 63 including the terminating NUL, so the range 0..61 covers the 62 letters
  // and digits only.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kChars - 2);
  std::string name(kHiddenPrefix);
  for (int i = 0; i < 6; ++i) name += kChars[pick(generator)];
  return name;
}

}  // namespace

int uploadHttpStatus(UploadStatus status) {
  switch (status) {
    case UploadStatus::Ok: return 201;
    case UploadStatus::Exists: return 409;
    case UploadStatus::NoSpace: return 507;
    case UploadStatus::TooLarge: return 413;
    case UploadStatus::Failed: return 500;
  }
  return 500;
}

std::string_view uploadStatusText(UploadStatus status) {
  switch (status) {
    case UploadStatus::Ok: return {};
    case UploadStatus::Exists: return "文件已存在";
    case UploadStatus::NoSpace: return "磁盘空间不足";
    case UploadStatus::TooLarge: return "文件超过文件系统的大小限制";
    case UploadStatus::Failed: return "写入文件失败";
  }
  return {};
}

bool hasRoomFor(int folderFd, std::uint64_t length) {
  struct statvfs fs {};
  // An unreadable free space counts as room; a full disk is then caught by write().
  if (::fstatvfs(folderFd, &fs) != 0) return true;
  // The 128-bit product cannot overflow, whereas f_bavail * f_frsize could exceed 64 bits.
  const unsigned __int128 free = static_cast<unsigned __int128>(fs.f_bavail) * fs.f_frsize;
  return length <= free;
}

UploadStatus UploadTarget::fail(int error) {
  m_error = error;
  return statusOf(error);
}

UploadStatus UploadTarget::open(int folderFd, Method method) {
  // EBUSY falls to the default of statusOf, giving Failed.
  if (isOpen()) return fail(EBUSY);
  m_error = 0;
  m_failure = UploadStatus::Ok;
  m_size = 0;
  // A private duplicate, so the caller may close folderFd while the upload runs.
  m_folder.reset(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
  if (!m_folder) return fail(errno);
  if (method == Method::Auto) {
    m_file.reset(::openat(m_folder.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, kFileMode));
    if (m_file) return UploadStatus::Ok;
    // Any other error, such as EACCES, ends the open instead of falling back.
    if (!lacksTmpFile(errno)) {
      const int error = errno;
      m_folder.reset();
      return fail(error);
    }
  }
  return openHidden();
}

UploadStatus UploadTarget::openHidden() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = randomHiddenName();
    m_file.reset(
        ::openat(m_folder.get(), name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, kFileMode));
    if (m_file) {
      m_hiddenName = std::move(name);
      return UploadStatus::Ok;
    }
    // Only a name collision is worth another random name; any other error stops the attempts.
    if (errno != EEXIST) break;
  }
  const int error = errno;
  m_folder.reset();
  // Reported as EAGAIN (Failed), not EEXIST: Exists would make a form upload try the next
  // collision name.
  return fail(error == EEXIST ? EAGAIN : error);
}

UploadStatus UploadTarget::write(std::string_view bytes) {
  // A failed write leaves its status sticky, so every later write and commit returns it.
  if (m_failure != UploadStatus::Ok) return m_failure;
  if (!isOpen()) return fail(EBADF);
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n =
        m_writeCall ? m_writeCall(m_file.get(), data, left) : ::write(m_file.get(), data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes to a regular file means no room without an errno.
      m_failure = fail(n < 0 ? errno : ENOSPC);
      // The partial file is removed at once to free its space.
      abandon();
      return m_failure;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
    m_size += static_cast<std::uint64_t>(n);
  }
  return UploadStatus::Ok;
}

int UploadTarget::linkUnnamed(std::string_view name) const {
  const std::string target(name);
  // Linking through /proc/self/fd/N with AT_SYMLINK_FOLLOW names the unnamed file; linkat fails
  // with EEXIST rather than replace an existing entry.
  const std::string self = "/proc/self/fd/" + std::to_string(m_file.get());
  if (::linkat(AT_FDCWD, self.c_str(), m_folder.get(), target.c_str(), AT_SYMLINK_FOLLOW) == 0)
    return 0;
  // Without /proc mounted: AT_EMPTY_PATH, which needs CAP_DAC_READ_SEARCH.
  if (errno == ENOENT &&
      ::linkat(m_file.get(), "", m_folder.get(), target.c_str(), AT_EMPTY_PATH) == 0)
    return 0;
  return errno;
}

int UploadTarget::renameHidden(std::string_view name) const {
  const std::string target(name);
  const int dir = m_folder.get();
  if (::renameat2(dir, m_hiddenName.c_str(), dir, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL or ENOSYS signal an unsupported flag; other errors, such as EEXIST, are returned as
  // they are.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without RENAME_NOREPLACE: a hard link never replaces either.
  if (::linkat(dir, m_hiddenName.c_str(), dir, target.c_str(), 0) != 0) return errno;
  ::unlinkat(dir, m_hiddenName.c_str(), 0);
  return 0;
}

UploadStatus UploadTarget::commit(std::string_view name) {
  if (m_failure != UploadStatus::Ok) return m_failure;
  if (!isOpen()) return fail(EBADF);
  const int error = usesHiddenName() ? renameHidden(name) : linkUnnamed(name);
  // On failure the target stays open, so the caller can commit under another name or abandon.
  if (error != 0) return fail(error);
  // The hidden name is cleared so that the destructor's abandon() cannot unlink a later file of
  // that name.
  m_hiddenName.clear();
  m_file.reset();
  m_folder.reset();
  return UploadStatus::Ok;
}

void UploadTarget::abandon() noexcept {
  // Only a hidden name needs unlinking; an O_TMPFILE file disappears when its descriptor closes.
  if (!m_hiddenName.empty() && m_folder) ::unlinkat(m_folder.get(), m_hiddenName.c_str(), 0);
  m_hiddenName.clear();
  m_file.reset();
  m_folder.reset();
}

}  // namespace wb
