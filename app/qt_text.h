// SPDX-License-Identifier: MIT
// The window side of the program's text conversions: QString to and from
// the system code page (platform/code_page.h holds the rest).
#pragma once

#include <string>
#include <string_view>

#include <QByteArray>
#include <QString>

#include "platform/code_page.h"

namespace wb {

// A window's text in the system code page; kept as UTF-8 when it cannot be
// converted. Any thread.
inline std::string toSystem(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return systemCodePageText(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

// System code page text for a window. Every log line passes here; on a
// UTF-8 system Qt decodes it directly. Any thread.
inline QString fromSystem(std::string_view text) {
  if (systemIsUtf8()) return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  return QString::fromStdString(narrowToUtf8(text));
}

}  // namespace wb
