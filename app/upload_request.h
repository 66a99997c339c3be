// SPDX-License-Identifier: MIT
// Storing the body of an upload request (a PUT of one file, or a form of
// several) in a folder, with the answer it calls for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/code_page.h"
#include "app/form_upload.h"

class THtRequestBody;

namespace wb {

// What became of an upload: the files stored, and the refusal that ended
// it, if one did.
struct UploadOutcome {
  // 201 (a PUT stored its file) or 303 (a form's files were stored); else
  // the refusal: 400 a form that is no multipart/form-data, 403 a refused
  // name, 409 a PUT's name that is taken, 413 beyond the free space or the
  // file size limit, 507 the disk filled, 500 another failure.
  int status = 201;
  std::vector<FormUploadSink::Stored> stored;  // in order; names in the system code page
  std::string refusedName;                     // the name a refusal concerns, if any
  std::string reason;                          // the refusal's reason in Chinese (UTF-8)
  bool refused() const { return status != 201 && status != 303; }
};

// Stores the body of "PUT <folder>/<name>" (body null: an empty file) as
// `name` in the folder folderFd: checked like every upload name, refused
// before a byte is read when the name is taken or the declared length
// cannot fit the free space, streamed to an invisible file and named only
// when complete, never replacing a file. A body that ends early (the client
// left, a time-out) throws what its ReadInto throws, and nothing is left
// behind. Connection thread.
UploadOutcome storePutUpload(int folderFd, std::string_view name, THtRequestBody* body,
                             const CodePage& page = currentCodePage(),
                             UploadTarget::Method method = UploadTarget::Method::Auto);

// Stores the files of a multipart/form-data body (contentType: the
// request's "Content-Type") in the folder folderFd, taken names becoming
// "name (1).ext", ... (see FormUploadSink). A declared length beyond the
// free space is refused before reading. Files stored before a refusal stay
// (each is complete). Connection thread.
UploadOutcome storeFormUpload(int folderFd, std::string_view contentType, THtRequestBody* body,
                              const CodePage& page = currentCodePage(),
                              UploadTarget::Method method = UploadTarget::Method::Auto);

}  // namespace wb
