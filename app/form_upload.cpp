// SPDX-License-Identifier: MIT
// Storing the files of an upload form.
#include "app/form_upload.h"

#include <cerrno>

namespace wb {

FormUploadSink::FormUploadSink(int folderFd, const CodePage& page, UploadTarget::Method method)
    : m_folder(folderFd), m_page(page), m_method(method) {}

bool FormUploadSink::stopWith(UploadStatus status) {
  // The target's error is read before abandon discards the partial file. The result is always
  // false, so callers can return it and stop reading the form.
  m_error = m_target.lastError();
  m_target.abandon();
  m_storing = false;
  switch (status) {
    case UploadStatus::NoSpace: m_stop = FormUploadStop::NoSpace; break;
    case UploadStatus::TooLarge: m_stop = FormUploadStop::TooLarge; break;
    default: m_stop = FormUploadStop::Failed; break;
  }
  return false;
}

bool FormUploadSink::beginPart(const MultipartPart& part) {
  m_storing = false;
  // A part that is not a file is let through; with `m_storing` false, `partData` ignores its
  // bytes.
  if (!part.hasFileName || part.fileName.empty()) return true;  // a field, or no file chosen
  m_fileName = part.fileName;
  // The name is checked before any file is opened.
  m_nameFault = checkUploadName(m_fileName, m_page);
  if (m_nameFault != UploadNameFault::Ok) {
    m_stop = FormUploadStop::BadName;
    return false;
  }
  const UploadStatus status = m_target.open(m_folder, m_method);
  if (status != UploadStatus::Ok) return stopWith(status);
  m_storing = true;
  return true;
}

bool FormUploadSink::partData(std::string_view bytes) {
  if (!m_storing) return true;
  const UploadStatus status = m_target.write(bytes);
  // Any status other than Ok stops the upload.
  return status == UploadStatus::Ok || stopWith(status);
}

bool FormUploadSink::endPart() {
  if (!m_storing) return true;
  m_storing = false;
  // The size is read before commit.
  const std::uint64_t size = m_target.size();
  std::string name = m_fileName;
  // Commits under the name as given. When that name exists, tries `collisionName` with n = 1, 2,
  // and so on; after `kMaxCollisionNumber` tries it gives up with EEXIST.
  for (unsigned n = 1;; ++n) {
    const UploadStatus status = m_target.commit(name);
    if (status == UploadStatus::Ok) break;
    if (status != UploadStatus::Exists) return stopWith(status);
    if (n > kMaxCollisionNumber) {
      m_target.abandon();
      m_error = EEXIST;
      m_stop = FormUploadStop::Failed;
      return false;
    }
    name = collisionName(m_fileName, n, m_page);
  }
  // Records the name actually used, which may be a collision name.
  m_stored.push_back({std::move(name), size});
  return true;
}

std::string FormUploadSink::stopText() const {
  // Each stop reason maps to its message; None gives empty text.
  switch (m_stop) {
    case FormUploadStop::None: return {};
    case FormUploadStop::BadName: return std::string(uploadNameFaultText(m_nameFault));
    case FormUploadStop::NoSpace: return std::string(uploadStatusText(UploadStatus::NoSpace));
    case FormUploadStop::TooLarge: return std::string(uploadStatusText(UploadStatus::TooLarge));
    case FormUploadStop::Failed: return std::string(uploadStatusText(UploadStatus::Failed));
  }
  return {};
}

}  // namespace wb
