// SPDX-License-Identifier: MIT
// Storing the body of an upload request in a folder.
#include "app/upload_request.h"

#include <cerrno>
#include <functional>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/stream.h"
#include "http/request_body.h"
#include "app/multipart_reader.h"
#include "app/upload_name.h"
#include "app/upload_target.h"

namespace wb {
namespace {

// Thrown by BodySink when its consumer stops taking bytes, so that the
// body's reading stops at once.
struct ConsumerStopped {};

// A write-only stream that hands each piece of a body to a consumer; the
// consumer returns false to stop the reading.
class BodySink final : public THtStream {
 public:
  explicit BodySink(std::function<bool(std::string_view)> consume)
      : m_consume(std::move(consume)) {}
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* buffer, int64_t count) override {
    if (!m_consume(std::string_view(static_cast<const char*>(buffer), static_cast<size_t>(count))))
      throw ConsumerStopped{};
    m_size += count;
    return count;
  }
  int64_t Seek(int64_t, THtSeekOrigin) override { return m_size; }
  int64_t Size() override { return m_size; }

 private:
  std::function<bool(std::string_view)> m_consume;
  int64_t m_size = 0;
};

// Reads the whole body into consume; false when the consumer stopped it.
bool readBody(THtRequestBody* body, std::function<bool(std::string_view)> consume) {
  if (!body) return true;
  BodySink sink(std::move(consume));
  try {
    body->ReadInto(sink);
  } catch (const ConsumerStopped&) {
    return false;
  }
  return true;
}

UploadOutcome refusal(int status, std::string_view name, std::string_view reason) {
  UploadOutcome outcome;
  outcome.status = status;
  outcome.refusedName = std::string(name);
  outcome.reason = std::string(reason);
  return outcome;
}

UploadOutcome refusal(UploadStatus status, std::string_view name) {
  return refusal(uploadHttpStatus(status), name, uploadStatusText(status));
}

// A declared length the folder's file system cannot hold is refused (413)
// before a byte is read.
bool fitsDeclaredLength(int folderFd, const THtRequestBody* body) {
  return !body || body->DeclaredLength() < 0 ||
         hasRoomFor(folderFd, static_cast<std::uint64_t>(body->DeclaredLength()));
}

}  // namespace

UploadOutcome storePutUpload(int folderFd, std::string_view name, THtRequestBody* body,
                             const CodePage& page, UploadTarget::Method method) {
  const UploadNameFault fault = checkUploadName(name, page);
  if (fault != UploadNameFault::Ok) return refusal(403, name, uploadNameFaultText(fault));
  // Taken already: refused before the client sends the body (a final
  // answer instead of "100 Continue"). commit() checks again at the end.
  struct stat st {};
  if (::fstatat(folderFd, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
    return refusal(UploadStatus::Exists, name);
  if (!fitsDeclaredLength(folderFd, body)) return refusal(UploadStatus::TooLarge, name);

  UploadTarget target;
  UploadStatus status = target.open(folderFd, method);
  if (status != UploadStatus::Ok) return refusal(status, name);
  const bool whole = readBody(body, [&](std::string_view bytes) {
    status = target.write(bytes);
    return status == UploadStatus::Ok;
  });
  if (!whole) return refusal(status, name);
  status = target.commit(name);
  if (status != UploadStatus::Ok) return refusal(status, name);
  UploadOutcome outcome;
  outcome.stored.push_back({std::string(name), target.size()});
  return outcome;
}

UploadOutcome storeFormUpload(int folderFd, std::string_view contentType, THtRequestBody* body,
                              const CodePage& page, UploadTarget::Method method) {
  const std::optional<std::string> boundary = multipartBoundary(contentType);
  if (!boundary) return refusal(400, {}, "不是上传表单");
  if (!fitsDeclaredLength(folderFd, body)) return refusal(UploadStatus::TooLarge, {});

  FormUploadSink files(folderFd, page, method);
  MultipartReader reader(*boundary, files);
  readBody(body, [&](std::string_view bytes) {
    // The epilogue after the closing delimiter is read and dropped.
    const MultipartReader::State state = reader.feed(bytes);
    return state == MultipartReader::State::Reading || state == MultipartReader::State::Done;
  });
  UploadOutcome outcome;
  outcome.status = 303;
  outcome.stored = files.stored();
  switch (files.stop()) {
    case FormUploadStop::None: break;
    case FormUploadStop::BadName: outcome.status = 403; break;
    case FormUploadStop::NoSpace: outcome.status = 507; break;
    case FormUploadStop::TooLarge: outcome.status = 413; break;
    case FormUploadStop::Failed: outcome.status = 500; break;
  }
  if (files.stop() != FormUploadStop::None) {
    outcome.refusedName = files.stoppedName();
    outcome.reason = files.stopText();
  } else if (reader.finish() != MultipartReader::State::Done) {
    outcome.status = 400;
    outcome.reason = "上传表单不完整";
  }
  return outcome;
}

}  // namespace wb
