// SPDX-License-Identifier: MIT
// Where the running program lives and the files named after it.
#pragma once

#include <string>
#include <string_view>

namespace wb {

// The full path of the running program file as the kernel reports it
// (/proc/self/exe); empty when it cannot be read. Any thread.
std::string programPath();

// The folder of `path` with a trailing "/": "/opt/wb/server" gives "/opt/wb/".
// A path without "/" gives "".
std::string folderOf(std::string_view path);

// The settings file of a program: the program path with the extension of its
// file name replaced by ".ini", or ".ini" appended when the name has none
// ("/opt/wb/server" -> "/opt/wb/server.ini", "/opt/wb/server.bin" ->
// "/opt/wb/server.ini"). A dot that starts the file name is no extension.
std::string settingsFilePath(std::string_view programPath);

}  // namespace wb
