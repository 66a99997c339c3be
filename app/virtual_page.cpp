// SPDX-License-Identifier: MIT
// The page that answers a virtual document.
#include "app/virtual_page.h"

#include "platform/code_page.h"
#include "app/page_templates.h"
#include "app/web_text.h"

namespace wb {

std::string buildVirtualPage(std::string_view method, std::string_view path, std::string_view query,
                             std::string_view identifier, std::string_view charset) {
  std::string html;
  // The reserve is only a capacity hint: 512 for the fixed page text plus six bytes per input
  // byte, room for escaping to grow; a longer result still grows the string as needed.
  html.reserve(512 + 6 * (method.size() + path.size() + query.size() + identifier.size()));
  // The charset goes in as given, unescaped. Only the labels pass through systemCodePageText; the
  // head and end templates are appended as they are.
  html.append(page::kHeadStart).append(charset).append(page::kHeadCharsetEnd);
  html.append(systemCodePageText(page::kVirtualTitle)).append(page::kHeadEnd);
  html.append(systemCodePageText(page::kVirtualCommand));
  appendHtmlEscaped(html, method);
  html.append(systemCodePageText(page::kVirtualDocument));
  appendHtmlEscaped(html, path);
  html.append(systemCodePageText(page::kVirtualParams));
  appendHtmlEscaped(html, query);
  html.append(systemCodePageText(page::kVirtualApp));
  appendHtmlEscaped(html, identifier);
  html.append(page::kVirtualBodyEnd).append(page::kEnd);
  return html;
}

}  // namespace wb
