// SPDX-License-Identifier: MIT
#include "platform/program_paths.h"

#include <filesystem>

#include <gtest/gtest.h>

TEST(ProgramPaths, ProgramPathIsThisTestBinary) {
  const std::string path = wb::programPath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  // The returned path is absolute and names the same file as /proc/self/exe.
  EXPECT_TRUE(std::filesystem::equivalent(path, "/proc/self/exe"));
}

// settingsFilePath swaps only the last extension of the file name for ".ini", or appends ".ini"
// when there is none. A dot in a folder name or a leading dot of the file name does not count
// ("a.b.c" gives "a.b.ini"). folderOf keeps the trailing slash and gives "" for a bare name.
TEST(ProgramPaths, SettingsFileAndFolder) {
  struct Row {
    const char* program;
    const char* settings;
    const char* folder;
  } rows[] = {
      {"/opt/wb/httpserver", "/opt/wb/httpserver.ini", "/opt/wb/"},
      {"/opt/wb/server.bin", "/opt/wb/server.ini", "/opt/wb/"},
      {"/opt/wb.d/server", "/opt/wb.d/server.ini", "/opt/wb.d/"},
      {"/opt/wb/.server", "/opt/wb/.server.ini", "/opt/wb/"},
      {"/opt/wb/a.b.c", "/opt/wb/a.b.ini", "/opt/wb/"},
      {"/server", "/server.ini", "/"},
      {"server", "server.ini", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(wb::settingsFilePath(row.program), row.settings) << row.program;
    EXPECT_EQ(wb::folderOf(row.program), row.folder) << row.program;
  }
}
