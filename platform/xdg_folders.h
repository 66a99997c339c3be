// SPDX-License-Identifier: MIT
// The user's folders as the XDG base directory and user-dirs conventions
// name them, and the test for a program folder that belongs to the system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wb {

// $HOME when it is an absolute path, else the home folder of the user's
// password entry; empty when neither is known. Any thread.
std::string homeFolder();

// $<variable> when it is an absolute path, else <home>/<belowHome>
// ("XDG_CONFIG_HOME" and ".config" give ~/.config). Empty without a home.
std::string xdgBaseFolder(const char* variable, std::string_view belowHome);

// The folder of user-dirs entry `name` ("PUBLICSHARE") in the text of a
// user-dirs.dirs file: the value of XDG_<name>_DIR="...", with a leading
// "$HOME" replaced by `home` and backslash escapes removed. nullopt when the
// entry is missing, is not "$HOME/..." or absolute, or names the home
// folder itself (which the convention uses for "no such folder").
std::optional<std::string> userDirFromText(std::string_view userDirsText, std::string_view name,
                                           std::string_view home);

// The user's folder for files shared with others: the PUBLICSHARE entry of
// $XDG_CONFIG_HOME/user-dirs.dirs, else ~/Public. Empty without a home.
// Not created here. Any thread.
std::string publicShareFolder();

// mkdir -p: creates `path` and its missing parents with `mode`. True when
// `path` is a folder afterwards.
bool makeFolders(const std::string& path, unsigned mode);

// Whether a program in `programFolder` (with a trailing "/") runs as an
// installed program: the folder is under /usr/ (the package manager's) or
// this process may not write to it. Any thread.
bool isInstalledProgramFolder(const std::string& programFolder);

}  // namespace wb
