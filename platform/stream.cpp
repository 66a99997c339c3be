// SPDX-License-Identifier: MIT
// In-memory and file streams.
#include "platform/stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A position before the start lands at 0: Seek(-10, Current) at position 4 gives 0.
int64_t clampedPosition(int64_t base, int64_t offset) {
  return std::max<int64_t>(0, base + offset);
}

// The message reads as the action, the quoted path and the system's error text.
[[noreturn]] void throwFileError(const std::string& what, const std::string& path, int err) {
  throw EHtStreamError(what + " \"" + path + "\": " + std::strerror(err));
}

}  // namespace

// A position beyond the end, possible after Seek, reads nothing.
int64_t THtStringStream::Read(void* buffer, int64_t count) {
  const int64_t size = Size();
  if (count <= 0 || m_position >= size) return 0;
  const int64_t n = std::min(count, size - m_position);
  std::memcpy(buffer, m_data.data() + m_position, static_cast<size_t>(n));
  m_position += n;
  return n;
}

// The position goes back to 0 to match the now empty content.
std::string THtStringStream::TakeDataString() {
  m_position = 0;
  return std::exchange(m_data, std::string());
}

// A position past the end is padded with NUL bytes first: with 3 bytes and position 5, writing
// "ab" gives 7 bytes, two of them NUL; a write inside the content overwrites and grows only by
// what runs past the end.
int64_t THtStringStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const auto pos = static_cast<size_t>(m_position);
  const auto n = static_cast<size_t>(count);
  if (pos > m_data.size()) m_data.resize(pos, '\0');
  if (pos == m_data.size()) {
    m_data.append(static_cast<const char*>(buffer), n);
  } else {
    if (pos + n > m_data.size()) m_data.resize(pos + n);
    std::memcpy(m_data.data() + pos, buffer, n);
  }
  m_position += count;
  return count;
}

int64_t THtStringStream::Seek(int64_t offset, THtSeekOrigin origin) {
  switch (origin) {
    // Unlike the file stream, a position past the end is kept.
    case THtSeekOrigin::Begin: m_position = clampedPosition(0, offset); break;
    case THtSeekOrigin::Current: m_position = clampedPosition(m_position, offset); break;
    case THtSeekOrigin::End: m_position = clampedPosition(Size(), offset); break;
  }
  return m_position;
}

THtFileStream::THtFileStream(const std::string& path, Mode mode) : m_path(path) {
  const int flags =
      mode == Mode::Read ? O_RDONLY | O_CLOEXEC : O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
  // Create truncates an existing file; a new one gets 0644 less the umask.
  m_fd.reset(::open(path.c_str(), flags, 0644));
  if (!m_fd) {
    // errno is saved before the strings for the exception are built.
    const int err = errno;
    if (mode == Mode::Read && (err == ENOENT || err == ENOTDIR))
      throw EHtFileNotFound("File \"" + path + "\" not found");
    throwFileError("Cannot open file", path, err);
  }
}

THtFileStream::THtFileStream(wb::UniqueFd fd, const std::string& path,
                             std::optional<int64_t> regularSize)
    : m_path(path), m_fd(std::move(fd)), m_regularSize(regularSize) {}

// One read call decides the result, so fewer than `count` bytes may come back before the end; only
// EINTR is retried.
int64_t THtFileStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  for (;;) {
    const ssize_t n = ::read(m_fd.get(), buffer, static_cast<size_t>(count));
    if (n >= 0) return n;
    if (errno != EINTR) throwFileError("Cannot read file", m_path, errno);
  }
}

// Loops until every byte is written; a count of 0 or less writes nothing and returns 0.
int64_t THtFileStream::Write(const void* buffer, int64_t count) {
  const char* p = static_cast<const char*>(buffer);
  int64_t left = count;
  while (left > 0) {
    const ssize_t n = ::write(m_fd.get(), p, static_cast<size_t>(left));
    if (n < 0) {
      if (errno == EINTR) continue;
      throwFileError("Cannot write file", m_path, errno);
    }
    p += n;
    left -= n;
  }
  return std::max<int64_t>(count, 0);
}

int64_t THtFileStream::Seek(int64_t offset, THtSeekOrigin origin) {
  const int whence = origin == THtSeekOrigin::Begin     ? SEEK_SET
                     : origin == THtSeekOrigin::Current ? SEEK_CUR
                                                        : SEEK_END;
  // A target before the start makes lseek fail, which throws here rather than clamping to 0.
  const off_t pos = ::lseek(m_fd.get(), offset, whence);
  if (pos < 0) throwFileError("Cannot seek in file", m_path, errno);
  return pos;
}

// Asks the system each time, so the result follows the file as it grows.
int64_t THtFileStream::Size() {
  struct stat st {};
  if (::fstat(m_fd.get(), &st) != 0) throwFileError("Cannot read the size of file", m_path, errno);
  return st.st_size;
}
