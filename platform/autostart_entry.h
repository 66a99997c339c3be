// SPDX-License-Identifier: MIT
// The desktop's autostart entry for a program: an XDG .desktop file whose
// Exec line is the quoted program path followed by "-s -m".
#pragma once

#include <string>
#include <string_view>

namespace wb {

// $XDG_CONFIG_HOME/autostart when XDG_CONFIG_HOME is an absolute path,
// otherwise $HOME/.config/autostart; empty when neither is known. Any thread.
std::string autostartDirectory();

// `name` made safe as a file name: every "/" becomes "_", NUL bytes are
// dropped and leading dots are removed; then ".desktop" is appended. Empty
// when nothing of the name is left ("", "...").
std::string autostartFileName(std::string_view name);

// One argument of an Exec line, always in double quotes: inside them "\"",
// "`", "$" and "\\" get a backslash, "%" is doubled; then the desktop-file
// string escapes apply (a backslash doubled, line breaks and TABs written as
// \n, \r, \t). So the path /a\b is written "/a\\\\b" (four backslashes).
std::string quotedExecArgument(std::string_view argument);

// The Exec value that starts `programPath` with the switches -s and -m.
std::string autostartExec(std::string_view programPath);

// The complete .desktop file text for the entry named `name`.
std::string autostartEntryText(std::string_view name, std::string_view programPath);

// Writes the entry file <directory>/<autostartFileName(name)> (creating the
// folder, mode 0700, when missing), replacing the file atomically when its
// text differs. Returns false on any failure, leaving things as they were.
bool writeAutostartEntry(const std::string& directory, std::string_view name,
                         std::string_view programPath);

// Removes the entry file of `name`. Returns true when no such file is left.
bool removeAutostartEntry(const std::string& directory, std::string_view name);

}  // namespace wb
