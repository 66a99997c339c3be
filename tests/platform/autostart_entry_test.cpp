// SPDX-License-Identifier: MIT
#include "platform/autostart_entry.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/platform/scratch_folder.h"

namespace {

using wb::testing::readFileText;

// How a desktop environment reads an Exec value back: first the string
// escapes, then the quoting of the arguments, then "%%".
std::vector<std::string> parseExec(const std::string& value) {
  // The first pass undoes the string escapes, so a backslash followed by n, t, r or s becomes a
  // newline, tab, carriage return or space, and a backslash before any other character leaves just
  // that character. A backslash in the last position is kept as it is. For example, the written
  // text "/opt/a\\"b" becomes "/opt/a\"b" after this pass.
  std::string unescaped;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      unescaped += value[i];
      continue;
    }
    const char next = value[++i];
    unescaped += next == 'n'   ? '\n'
                 : next == 't' ? '\t'
                 : next == 'r' ? '\r'
                 : next == 's' ? ' '
                               : next;
  }
  // The second pass splits the text on spaces that are outside double quotes. The flag any records
  // that an argument has begun, so a pair of empty quotes still yields an empty argument, while a
  // run of spaces yields none.
  std::vector<std::string> arguments;
  std::string current;
  bool quoted = false, any = false;
  for (std::size_t i = 0; i < unescaped.size(); ++i) {
    const char c = unescaped[i];
    // A backslash is an escape only inside quotes, where it takes the next character literally;
    // outside quotes it stays an ordinary character.
    if (quoted && c == '\\' && i + 1 < unescaped.size()) {
      current += unescaped[++i];
    } else if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any) arguments.push_back(current);
      current.clear();
      any = false;
    } else if (c == '%' && i + 1 < unescaped.size() && unescaped[i + 1] == '%') {
      current += '%';
      ++i;
      any = true;
    } else {
      current += c;
      any = true;
    }
  }
  if (any) arguments.push_back(current);
  return arguments;
}

// Each row pins the exact Exec text, and parseExec must read that text back as the unchanged path
// followed by -s and -m. Trace for "double quote": the path /opt/a"b is written as "/opt/a\\"b".
// The escape pass gives "/opt/a\"b", and the quote pass turns \" into a literal quote, giving
// /opt/a"b.
TEST(AutostartExec, QuotingOfProgramPaths) {
  struct Row {
    const char* label;
    const char* path;
    const char* exec;
  } rows[] = {
      {"plain", "/opt/wb/server", R"("/opt/wb/server" -s -m)"},
      {"space", "/opt/my apps/server", R"("/opt/my apps/server" -s -m)"},
      {"double quote", "/opt/a\"b", R"("/opt/a\\"b" -s -m)"},
      {"backslash", "/opt/a\\b", R"("/opt/a\\\\b" -s -m)"},
      {"percent", "/opt/100%/s", R"("/opt/100%%/s" -s -m)"},
      {"dollar", "/opt/$HOME/s", R"("/opt/\\$HOME/s" -s -m)"},
      {"backtick", "/opt/`id`/s", R"("/opt/\\`id\\`/s" -s -m)"},
      {"single quote and reserved", "/opt/it's;(x)|<y>", R"("/opt/it's;(x)|<y>" -s -m)"},
      {"newline and tab", "/opt/a\nb\tc", R"("/opt/a\nb\tc" -s -m)"},
      {"chinese", "/opt/服务器/s", R"("/opt/服务器/s" -s -m)"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(wb::autostartExec(row.path), row.exec) << row.label;
    EXPECT_EQ(parseExec(wb::autostartExec(row.path)),
              (std::vector<std::string>{row.path, "-s", "-m"}))
        << row.label;
  }
}

// The expected names show the rules: each slash becomes "_", NUL bytes are dropped, leading dots
// are stripped, and ".desktop" is appended. For example, "../../.bashrc" becomes ".._.._.bashrc"
// and then "_.._.bashrc".
TEST(AutostartFileName, SafeNames) {
  EXPECT_EQ(wb::autostartFileName("QV HTTP SERVER"), "QV HTTP SERVER.desktop");
  EXPECT_EQ(wb::autostartFileName("../../.bashrc"), "_.._.bashrc.desktop");
  EXPECT_EQ(wb::autostartFileName("..hidden"), "hidden.desktop");
  EXPECT_EQ(wb::autostartFileName("a/b"), "a_b.desktop");
  EXPECT_EQ(wb::autostartFileName(std::string("a\0b", 3)), "ab.desktop");
  // When nothing is left after the cleanup, as for "" or "...", the result is empty and no
  // ".desktop" is appended.
  EXPECT_EQ(wb::autostartFileName(""), "");
  EXPECT_EQ(wb::autostartFileName("..."), "");
}

// The folder config/autostart does not exist yet, so writing the entry must create it, and the
// stat check below shows it is created with mode 0700.
TEST(AutostartEntry, WrittenWithItsFolderAndRemoved) {
  wb::testing::ScratchFolder folder;
  const std::string dir = folder / "config/autostart";
  const std::string file = dir + "/QV HTTP SERVER.desktop";

  ASSERT_TRUE(wb::writeAutostartEntry(dir, "QV HTTP SERVER", "/opt/my apps/server"));
  EXPECT_EQ(readFileText(file),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=QV HTTP SERVER\n"
            "Exec=\"/opt/my apps/server\" -s -m\n"
            "Terminal=false\n");
  // Only the permission bits are compared, because st_mode also carries the file type bits.
  struct stat info {};
  ASSERT_EQ(::stat(dir.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // The entry follows the program when it moves.
  ASSERT_TRUE(wb::writeAutostartEntry(dir, "QV HTTP SERVER", "/new/server"));
  EXPECT_NE(readFileText(file).find("Exec=\"/new/server\" -s -m\n"), std::string::npos);

  // Another name adds a second entry; the first stays.
  ASSERT_TRUE(wb::writeAutostartEntry(dir, "Other", "/new/server"));
  EXPECT_TRUE(std::filesystem::exists(file));

  EXPECT_TRUE(wb::removeAutostartEntry(dir, "QV HTTP SERVER"));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(std::filesystem::exists(dir + "/Other.desktop"));
  // Removing an entry that is already gone still reports success.
  EXPECT_TRUE(wb::removeAutostartEntry(dir, "QV HTTP SERVER"));  // already gone
}

// "../escape" loses its slash and its leading dots and becomes "_escape", so it stays inside dir.
// ".." is reduced to an empty name, and the write is refused.
TEST(AutostartEntry, NameCannotLeaveTheFolder) {
  wb::testing::ScratchFolder folder;
  const std::string dir = folder / "autostart";
  ASSERT_TRUE(wb::writeAutostartEntry(dir, "../escape", "/p"));
  EXPECT_TRUE(std::filesystem::exists(dir + "/_escape.desktop"));
  EXPECT_FALSE(std::filesystem::exists(folder / "escape.desktop"));
  EXPECT_FALSE(wb::writeAutostartEntry(dir, "..", "/p"));
}

// Both failures come back as false: a folder cannot be made beneath a regular file, and the
// directory path is empty.
TEST(AutostartEntry, FailuresAreReportedNotThrown) {
  wb::testing::ScratchFolder folder;
  wb::testing::writeFileText(folder / "file", "x");
  EXPECT_FALSE(wb::writeAutostartEntry(folder / "file/autostart", "N", "/p"));
  EXPECT_FALSE(wb::writeAutostartEntry("", "N", "/p"));
}

// XDG_CONFIG_HOME is used only when it is an absolute path. A relative or unset value falls back
// to HOME plus "/.config".
TEST(AutostartDirectory, FromTheEnvironment) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  // The values are copied into strings before setenv runs, because setenv may invalidate the
  // pointers that getenv returned.
  const std::string oldConfig = config ? config : "";
  const std::string oldHome = home ? home : "";
  ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
  ::setenv("HOME", "/home/u", 1);
  EXPECT_EQ(wb::autostartDirectory(), "/cfg/autostart");
  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  EXPECT_EQ(wb::autostartDirectory(), "/home/u/.config/autostart");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(wb::autostartDirectory(), "/home/u/.config/autostart");
  if (oldConfig.empty())
    ::unsetenv("XDG_CONFIG_HOME");
  else
    ::setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
  ::setenv("HOME", oldHome.c_str(), 1);
}

}  // namespace
