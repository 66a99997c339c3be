// SPDX-License-Identifier: MIT
// Byte streams the engine reads request bodies into and sends response bodies
// from: an in-memory text stream and a file stream.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/exception.h"
#include "platform/unique_fd.h"

WB_DECLARE_EXCEPTION(EHtStreamError, EHtException);
// Message: File "<name>" not found
WB_DECLARE_EXCEPTION(EHtFileNotFound, EHtStreamError);

enum class THtSeekOrigin { Begin, Current, End };

// A positioned sequence of bytes. Not thread-safe: a stream belongs to one
// exchange and is used by that connection's thread only.
class THtStream {
 public:
  virtual ~THtStream() = default;

  // Reads up to `count` bytes at the position into `buffer` and advances;
  // returns the number read, 0 at the end. Throws EHtStreamError on I/O failure.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes `count` bytes at the position and advances; returns `count`.
  // Throws EHtStreamError on failure.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Moves the position; returns the new position (never below 0).
  virtual int64_t Seek(int64_t offset, THtSeekOrigin origin) = 0;
  // The size in bytes.
  virtual int64_t Size() = 0;
  // The file descriptor behind the stream, -1 when there is none. Lets a
  // connection send the stream's bytes with sendfile(2).
  virtual int FileHandle() const { return -1; }

  int64_t Position() { return Seek(0, THtSeekOrigin::Current); }
  void SetPosition(int64_t position) { Seek(position, THtSeekOrigin::Begin); }
};

// An in-memory stream whose whole content is readable as text (request
// bodies become `FormText` through DataString()).
class THtStringStream : public THtStream {
 public:
  explicit THtStringStream(std::string text = {}) : m_data(std::move(text)) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, THtSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(m_data.size()); }

  // The whole content, whatever the position.
  const std::string& DataString() const { return m_data; }
  // Moves the content out; the stream is empty afterwards.
  std::string TakeDataString();
  // Room for `bytes` in all, so that writing up to them never reallocates
  // (nor doubles the memory held).
  void Reserve(int64_t bytes) { m_data.reserve(static_cast<size_t>(bytes)); }

 private:
  std::string m_data;
  int64_t m_position = 0;
};

// A file opened for reading or created (truncated) for writing. The
// descriptor is closed with the stream.
class THtFileStream : public THtStream {
 public:
  enum class Mode { Read, Create };

  // Opens `path`. Throws EHtFileNotFound (File "<path>" not found) when a
  // file to read does not exist, EHtStreamError for every other failure.
  THtFileStream(const std::string& path, Mode mode);
  // Takes `fd`, a descriptor already open on `path`; when the caller has
  // checked, with that open, that it is a regular file, it passes the file's
  // size then as `regularSize`.
  THtFileStream(wb::UniqueFd fd, const std::string& path,
                std::optional<int64_t> regularSize = std::nullopt);
  THtFileStream(const THtFileStream&) = delete;
  THtFileStream& operator=(const THtFileStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, THtSeekOrigin origin) override;
  int64_t Size() override;
  int FileHandle() const override { return m_fd.get(); }

  const std::string& FileName() const { return m_path; }
  // The regular size passed at construction, if any.
  std::optional<int64_t> KnownRegularSize() const { return m_regularSize; }

 private:
  std::string m_path;
  wb::UniqueFd m_fd;
  std::optional<int64_t> m_regularSize;
};
