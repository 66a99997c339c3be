// SPDX-License-Identifier: MIT
#include "platform/xdg_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/platform/scoped_env.h"
#include "tests/platform/scratch_folder.h"

namespace wb {
namespace {

using testing::ScopedEnv;
using testing::ScratchFolder;
using testing::writeFileText;

// The rows show the parsing rules. A value must be quoted, and a leading $HOME is replaced by the
// given home. An absolute path loses its trailing slash and \" becomes a quote. The home itself
// (with or without a slash), a relative path, an unclosed quote and a missing name all give none.
TEST(UserDirs, ReadsAnEntryOfUserDirsDirs) {
  const std::string file =
      "# This file is written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
      "XDG_PUBLICSHARE_DIR=\"$HOME/公共的\"\n"
      "XDG_MUSIC_DIR=\"/srv/music/\"\n"
      "XDG_VIDEOS_DIR=\"$HOME/\"\n"
      "XDG_TEMPLATES_DIR=\"$HOME\"\n"
      "XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\"\"\n"
      "XDG_DOCUMENTS_DIR=Documents\n"
      "XDG_DOWNLOAD_DIR=\"relative/dl\"\n"
      "XDG_BROKEN_DIR=\"$HOME/never closed\n";
  struct Row {
    const char* label;
    const char* name;
    std::optional<std::string> folder;
  } rows[] = {
      {"below home", "PUBLICSHARE", "/home/me/公共的"},
      {"absolute, trailing slash dropped", "MUSIC", "/srv/music"},
      {"home with slash means none", "VIDEOS", std::nullopt},
      {"home itself means none", "TEMPLATES", std::nullopt},
      {"escaped quotes", "PICTURES", "/home/me/My \"Pics\""},
      {"no quotes", "DOCUMENTS", std::nullopt},
      {"relative", "DOWNLOAD", std::nullopt},
      {"unclosed quote", "BROKEN", std::nullopt},
      {"missing entry", "PROJECTS", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The home folder is passed in, not read from the environment.
    EXPECT_EQ(userDirFromText(file, row.name, "/home/me"), row.folder);
  }
}

TEST(UserDirs, PublicShareFolderFromTheFileElsePublicInHome) {
  ScratchFolder home;
  const ScopedEnv homeVar("HOME", home.path());
  // With the variable unset, the file is looked for in $HOME/.config.
  const ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  // No user-dirs.dirs: the home folder would be wrong to share.
  EXPECT_EQ(publicShareFolder(), home / "Public");

  std::filesystem::create_directories(home / ".config");
  writeFileText(home / ".config/user-dirs.dirs", "XDG_PUBLICSHARE_DIR=\"$HOME/公共\"\n");
  // $HOME in the file becomes the HOME set above.
  EXPECT_EQ(publicShareFolder(), home / "公共");

  // $XDG_CONFIG_HOME decides where the file is read.
  const ScopedEnv otherConfig("XDG_CONFIG_HOME", home / "elsewhere");
  // The folder named by XDG_CONFIG_HOME has no user-dirs.dirs, so the result falls back to Public
  // in home.
  EXPECT_EQ(publicShareFolder(), home / "Public");
}

// An absolute value of the variable is used as it is. A relative or unset value gives home joined
// with the default below it.
TEST(XdgBaseFolder, VariableWhenAbsoluteElseBelowHome) {
  const ScopedEnv homeVar("HOME", "/home/me");
  {
    const ScopedEnv state("XDG_STATE_HOME", "/var/state");
    EXPECT_EQ(xdgBaseFolder("XDG_STATE_HOME", ".local/state"), "/var/state");
  }
  {
    const ScopedEnv state("XDG_STATE_HOME", "relative/state");
    EXPECT_EQ(xdgBaseFolder("XDG_STATE_HOME", ".local/state"), "/home/me/.local/state");
  }
  const ScopedEnv state("XDG_STATE_HOME", nullptr);
  EXPECT_EQ(xdgBaseFolder("XDG_STATE_HOME", ".local/state"), "/home/me/.local/state");
}

// Intermediate folders get the mode too, as the check on a/b shows. An existing folder counts as
// success, while a file, or a path below a file, fails.
TEST(MakeFolders, CreatesMissingParentsWithTheMode) {
  ScratchFolder scratch;
  const std::string deep = scratch / "a/b/c";
  ASSERT_TRUE(makeFolders(deep, 0700));
  struct stat info {};
  ASSERT_EQ(::stat((scratch / "a/b").c_str(), &info), 0);
  // Masking with 0777 drops the file type bits from st_mode.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(makeFolders(deep, 0700));  // already there
  writeFileText(scratch / "file", "x");
  EXPECT_FALSE(makeFolders(scratch / "file", 0700));
  EXPECT_FALSE(makeFolders(scratch / "file/below", 0700));
}

// The system program folders count as installed. So does a folder this process cannot write to, or
// one that does not exist, but not a writable scratch folder.
TEST(InstalledProgramFolder, PackageFoldersAndWritability) {
  EXPECT_TRUE(isInstalledProgramFolder("/usr/bin/"));
  EXPECT_TRUE(isInstalledProgramFolder("/usr/local/bin/"));
  ScratchFolder scratch;
  EXPECT_FALSE(isInstalledProgramFolder(scratch.path() + "/"));
  // A folder this process cannot write to; root writes everywhere, so the
  // test of the other side runs as a normal user in the black-box tests.
  ::chmod(scratch.path().c_str(), 0555);
  // Skipped as root, since root can write to a 0555 folder.
  if (::geteuid() != 0) {
    EXPECT_TRUE(isInstalledProgramFolder(scratch.path() + "/"));
  }
  ::chmod(scratch.path().c_str(), 0755);
  EXPECT_TRUE(isInstalledProgramFolder(scratch / "missing/"));
}

}  // namespace
}  // namespace wb
