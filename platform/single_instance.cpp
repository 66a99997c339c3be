// SPDX-License-Identifier: MIT
// Single-instance marker on flock.
#include "platform/single_instance.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/md2.h"

namespace wb {

// Equal paths give equal names, so two starts of one program file look for the same marker file;
// the text is hashed byte for byte, so another spelling of the same path gives another name.
std::string instanceName(std::string_view programPath) { return md2HexUpper(md2(programPath)); }

namespace {

// A folder only this user can enter. lstat, so a symlink planted by someone
// else in a shared temp folder is refused.
bool isPrivateDirectory(const std::string& path) {
  // lstat describes a symlink itself, so S_ISDIR fails for a link even when it points at a folder;
  // the mask 077 rejects any group or other permission bit.
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

}  // namespace

std::string instanceRuntimeDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative or empty value falls through to the temp folder.
  if (runtime && runtime[0] == '/') return runtime;

  const char* temp = std::getenv("TMPDIR");
  std::string folder = temp && temp[0] == '/' ? temp : "/tmp";
  // One trailing slash is dropped so "/tmp/" gives "/tmp/runtime-<uid>"; the size check keeps "/"
  // from becoming empty.
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  folder += "/runtime-" + std::to_string(::getuid());
  // EEXIST passes, as the folder may remain from an earlier start or have been made by someone
  // else; the ownership and mode check below decides.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return isPrivateDirectory(folder) ? folder : std::string();
}

SingleInstanceMarker::SingleInstanceMarker(const std::string& directory, std::string_view name) {
  if (directory.empty() || name.empty()) return;
  const std::string path = directory + "/" + std::string(name);
  // O_NOFOLLOW refuses a symlink at the marker name; O_CLOEXEC keeps a program started by exec
  // from holding the lock on.
  m_fd.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!m_fd) return;
  int result;
  do {
    result = ::flock(m_fd.get(), LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) {
    m_state = State::Held;
    return;
  }
  // Only EWOULDBLOCK means the lock is taken; every other failure counts as Unavailable, and the
  // descriptor is closed so that only a Held object keeps one.
  m_state = errno == EWOULDBLOCK ? State::HeldElsewhere : State::Unavailable;
  m_fd.reset();
}

SingleInstanceMarker::SingleInstanceMarker(std::string_view name)
    : SingleInstanceMarker(instanceRuntimeDirectory(), name) {}

}  // namespace wb
