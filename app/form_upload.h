// SPDX-License-Identifier: MIT
// The files of an upload form (multipart/form-data), stored in one folder
// as the multipart reader delivers them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/multipart_reader.h"
#include "app/upload_name.h"
#include "app/upload_target.h"
#include "platform/code_page.h"

namespace wb {

// Why a form upload ended before its last file.
enum class FormUploadStop {
  None,      // every file field was stored
  BadName,   // a file name was refused (403), see nameFault()
  NoSpace,   // the disk filled (507)
  TooLarge,  // beyond the file system's file size (413)
  Failed,    // another error (500), errno in error()
};

// The sink a MultipartReader feeds for a form upload into the folder
// `folderFd`: each part with a file name streams into an UploadTarget and is
// committed under that name, or under "name (1).ext", "name (2).ext", ...
// when it is taken (never overwriting). Parts without a file name (other
// form fields) and file fields with an empty one (nothing chosen) are read
// and dropped. The first refused name or failed write stops the reader;
// files stored before stay (each was complete), the one being written is
// removed, and nothing more is written. A sink destroyed in the middle of a
// part (a cut connection) removes that part's file.
//
// Threads: one sink belongs to the connection thread that feeds its reader.
class FormUploadSink final : public MultipartSink {
 public:
  // A stored file: its final name and size.
  struct Stored {
    std::string name;
    std::uint64_t size = 0;
  };

  // Collision names tried before giving up with Failed (EEXIST).
  static constexpr unsigned kMaxCollisionNumber = 9999;

  explicit FormUploadSink(int folderFd, const CodePage& page = currentCodePage(),
                          UploadTarget::Method method = UploadTarget::Method::Auto);

  bool beginPart(const MultipartPart& part) override;
  bool partData(std::string_view bytes) override;
  bool endPart() override;

  // The files stored so far, in order.
  const std::vector<Stored>& stored() const { return m_stored; }
  FormUploadStop stop() const { return m_stop; }
  // The file name of the part that stopped the upload (for the log).
  const std::string& stoppedName() const { return m_fileName; }
  UploadNameFault nameFault() const { return m_nameFault; }
  int error() const { return m_error; }
  // The reason of the stop for the log, in Chinese; empty for None.
  std::string stopText() const;

 private:
  bool stopWith(UploadStatus status);

  int m_folder;
  CodePage m_page;
  UploadTarget::Method m_method;
  UploadTarget m_target;
  bool m_storing = false;  // the current part goes to m_target
  std::string m_fileName;
  std::vector<Stored> m_stored;
  FormUploadStop m_stop = FormUploadStop::None;
  UploadNameFault m_nameFault = UploadNameFault::Ok;
  int m_error = 0;
};

}  // namespace wb
