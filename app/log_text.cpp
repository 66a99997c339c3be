// SPDX-License-Identifier: MIT
// Escaping of control characters and invalid bytes in log text.
#include "app/log_text.h"

#include <vector>

#include "app/web_text.h"

namespace wb {

std::string logSafeText(std::string_view text, const CodePage& page) {
  // The loop walks these offsets with one cursor, so it relies on them ascending without repeats;
  // each byte index is checked only against the next unconsumed offset.
  const std::vector<std::size_t> invalid = invalidByteOffsets(page, text);
  std::size_t nextInvalid = 0;
  std::string safe;
  // Output is at least as long as the input; each escaped byte takes three characters, so a TAB
  // becomes "%09".
  safe.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool isInvalid = nextInvalid < invalid.size() && invalid[nextInvalid] == i;
    if (isInvalid) ++nextInvalid;
    if (isInvalid || byte < 0x20 || byte == 0x7F) {
      appendPercentByte(safe, byte);
    } else {
      safe += text[i];
    }
  }
  return safe;
}

std::string logSafeText(std::string_view text) { return logSafeText(text, currentCodePage()); }

}  // namespace wb
