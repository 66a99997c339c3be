// SPDX-License-Identifier: MIT
// libFuzzer target: arbitrary bytes as an upload form's body. The multipart
// reader must give the same parts whatever the chunking, and names that pass
// the upload check must keep passing in their collision forms.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/multipart_reader.h"
#include "app/upload_name.h"

namespace {

class TraceSink : public wb::MultipartSink {
 public:
  bool beginPart(const wb::MultipartPart& part) override {
    trace += "<" + part.name + "|" + part.fileName + "|" + part.contentType + ">";
    const auto page = wb::CodePage::utf8();
    if (wb::checkUploadName(part.fileName, page) == wb::UploadNameFault::Ok) {
      const std::string next = wb::collisionName(part.fileName, 12, page);
      if (wb::checkUploadName(next, page) != wb::UploadNameFault::Ok) std::abort();
    }
    return true;
  }
  bool partData(std::string_view bytes) override {
    if (bytes.empty()) std::abort();
    trace += bytes;
    return true;
  }
  bool endPart() override {
    trace += "</>";
    return true;
  }
  std::string trace;
};

std::string readWith(std::string_view body, std::size_t piece) {
  TraceSink sink;
  wb::MultipartReader reader("XyZ", sink);
  for (std::size_t pos = 0; pos < body.size(); pos += piece) reader.feed(body.substr(pos, piece));
  reader.finish();
  return sink.trace + "#" + std::to_string(static_cast<int>(reader.state())) + "," +
         std::to_string(static_cast<int>(reader.error()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = data[0] % 17 + 1;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string whole = readWith(body, body.size() + 1);
  if (readWith(body, piece) != whole || readWith(body, 1) != whole) std::abort();
  (void)wb::multipartBoundary(body);
  return 0;
}
