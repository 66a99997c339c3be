// SPDX-License-Identifier: MIT
// Tests of THtMimeTable: built-in lines, mime.types registrations, lookups.
#include "http/mime_table.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// A path that does not exist, so tables built with it hold only their built-in lines.
const std::string kNoRegistrations = "/nonexistent/wb-mime.types";

// A mime.types file in the temp folder, removed with the fixture.
class MimeRegistrations : public ::testing::Test {
 protected:
  void TearDown() override { std::filesystem::remove(m_path); }

  THtMimeTable tableWith(const std::string& content) {
    // The temporary stream is closed at the end of this statement, which flushes the file before
    // the table reads it.
    std::ofstream(m_path, std::ios::binary) << content;
    return THtMimeTable(true, m_path.string());
  }

  // The process id in the name keeps test processes running at the same time from sharing one
  // file.
  std::filesystem::path m_path =
      std::filesystem::temp_directory_path() / ("wb-mime-" + std::to_string(::getpid()) + ".types");
};

struct LookupRow {
  const char* label;
  const char* fileName;
  const char* type;
};

// Lookups use only the text after the last dot of the file name, in any case. A dot in a folder
// name or a trailing dot gives the default type, as does the empty name.
TEST(MimeTable, BuiltInLookups) {
  const THtMimeTable table(true, kNoRegistrations);
  const LookupRow rows[] = {
      {"upper case name", "INDEX.HTM", "text/html"},
      {"lower case name", "index.htm", "text/html"},
      {"html", "a.html", "text/html"},
      {"last extension counts", "archive.tar.gz", "application/x-gzip"},
      {"no extension", "README", "application/octet-stream"},
      {"dot in folder only", "/srv/site.d/README", "application/octet-stream"},
      {"trailing dot", "file.", "application/octet-stream"},
      {"unknown extension", "x.unknownext", "application/octet-stream"},
      {"first of repeated xbm wins", "pic.xbm", "image/xbm"},
      {"path with folders", "/srv/www/img/Logo.PNG", "image/x-png"},
      {"js has no built-in line", "app.js", "application/octet-stream"},
      {"mixed case type is lowered", "x.mjf", "audio/x-vnd.audioexplosion.mjuicemediafile"},
      {"non-standard type kept", "page.shtml", "server-parsed-html"},
      {"last built-in line", "doc.sgml", "text/sgml"},
      {"empty name", "", "application/octet-stream"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(table.TypeOfFile(row.fileName), row.type) << row.label;
  }
}

TEST(MimeTable, BuiltInListHoldsEachExtensionOnceInOrder) {
  const THtMimeTable table(true, kNoRegistrations);
  const auto& exts = table.ExtensionList();
  // 136 built-in lines, but ".xml" and ".xbm" each appear twice and are kept once.
  ASSERT_EQ(exts.size(), 134u);  // 136 lines, ".xml" and ".xbm" twice
  ASSERT_EQ(table.TypeList().size(), exts.size());
  EXPECT_EQ(exts.front(), ".aiff");
  EXPECT_EQ(table.TypeList().front(), "audio/x-aiff");
  EXPECT_EQ(exts.back(), ".sgml");
  std::vector<std::string> sorted = exts;
  std::sort(sorted.begin(), sorted.end());
  // Sorting and then finding no equal neighbours shows that no extension repeats.
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
}

TEST(MimeTable, WithoutFillEveryNameGetsTheDefault) {
  // With fill off, the table stays empty until FillTable() is called.
  THtMimeTable table(false, kNoRegistrations);
  EXPECT_TRUE(table.ExtensionList().empty());
  EXPECT_EQ(table.TypeOfFile("index.htm"), "application/octet-stream");
  table.FillTable();
  EXPECT_EQ(table.TypeOfFile("index.htm"), "text/html");
}

// The file has comment and blank lines, tab separators, a trailing comment, a type with no
// extension, a CRLF ending, and one extension repeated in another case; the later line wins.
TEST_F(MimeRegistrations, RegistrationsOverrideAndExtend) {
  const THtMimeTable table = tableWith(
      "# comment line with image/gif gif\n"
      "\n"
      "image/PNG\t\t\tpng\n"
      "text/javascript\t\tjs mjs   # trailing comment\n"
      "application/x-only-type\n"
      "image/x-xbitmap xbm\r\n"
      "a/first  dup\n"
      "b/second DUP\n"
      "bad/ext  we=ird sub/dir .dotted\n");
  const LookupRow rows[] = {
      {"capital type lowered", "x.png", "image/png"},
      {"new extension", "app.js", "text/javascript"},
      {"second extension on a line", "mod.mjs", "text/javascript"},
      {"commented line ignored", "a.gif", "image/gif"},
      {"first built-in xbm replaced", "a.xbm", "image/x-xbitmap"},
      {"later registration wins", "a.dup", "b/second"},
      {"dotted extension accepted", "a.dotted", "bad/ext"},
      {"untouched built-in", "a.htm", "text/html"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(table.TypeOfFile(row.fileName), row.type) << row.label;
  }
  const auto& exts = table.ExtensionList();
  EXPECT_EQ(std::count(exts.begin(), exts.end(), ".xbm"), 1);
  // Extensions with "=" or "/" are dropped, while a leading dot is accepted (".dotted").
  EXPECT_EQ(std::find(exts.begin(), exts.end(), ".we=ird"), exts.end());
  // Replaced lines keep their place; new extensions come after the built-ins.
  EXPECT_EQ(exts.front(), ".aiff");
  // ".png" keeps the index 19 of its built-in line, and ".js" lands after the 134 built-ins.
  EXPECT_EQ(std::find(exts.begin(), exts.end(), ".png") - exts.begin(), 19);
  EXPECT_GT(std::find(exts.begin(), exts.end(), ".js") - exts.begin(), 133);
}

TEST_F(MimeRegistrations, EmptyFileMeansBuiltInsAlone) {
  const THtMimeTable table = tableWith("");
  EXPECT_EQ(table.ExtensionList().size(), 134u);
}

TEST(MimeTable, LoadPairsSkipsEmptyAndRepeatedExtensions) {
  THtMimeTable table(false, kNoRegistrations);
  // Pairs lacking an extension, a type or the separator are skipped, and a repeated extension in
  // any case keeps the first. Extensions and types are lowered, and a dot is added.
  table.LoadPairs(
      {"htm=text/a", ".HTM=text/b", "=text/c", "noseparator", "css=", "PDF:x", ".Txt=Text/Plain"});
  EXPECT_EQ(table.ExtensionList(), (std::vector<std::string>{".htm", ".txt"}));
  EXPECT_EQ(table.TypeList(), (std::vector<std::string>{"text/a", "text/plain"}));
  // Each call replaces the whole table, so ".htm" is gone afterwards; the second argument is the
  // separator.
  table.LoadPairs({"pdf:application/pdf"}, ":");
  EXPECT_EQ(table.ExtensionList(), std::vector<std::string>{".pdf"});
  EXPECT_EQ(table.TypeOfFile("a.htm"), "application/octet-stream");
  EXPECT_EQ(table.TypeOfFile("a.PDF"), "application/pdf");
}

TEST(MimeTable, AddPairRejectsBadPairs) {
  THtMimeTable table(false, kNoRegistrations);
  // The extension gains a dot and both parts are lowered.
  table.AddPair("JSON", "Application/JSON");
  EXPECT_EQ(table.TypeOfFile("a.json"), "application/json");
  const struct {
    const char* label;
    const char* ext;
    const char* type;
    const char* message;
  } rows[] = {
      {"empty extension", "", "a/b", "Extension is empty"},
      {"empty type", ".x", "", "Mimetype is empty"},
      {"repeat with dot", ".json", "a/b", "Extension already exits"},
      {"repeat in other case", "Json", "a/b", "Extension already exits"},
  };
  for (const auto& row : rows) {
    try {
      table.AddPair(row.ext, row.type);
      ADD_FAILURE() << row.label << ": no failure";
    } catch (const EHtMimeTableError& e) {
      EXPECT_STREQ(e.what(), row.message) << row.label;
    }
  }
  EXPECT_EQ(table.ExtensionList().size(), 1u);
}

// FillTable() adds the built-ins only to an empty table, so the own ".htm" type stays.
TEST(MimeTable, FillTableKeepsAFilledTable) {
  THtMimeTable table(false, kNoRegistrations);
  table.AddPair(".htm", "text/x-own");
  table.FillTable();
  EXPECT_EQ(table.ExtensionList().size(), 1u);
  EXPECT_EQ(table.TypeOfFile("a.htm"), "text/x-own");
}

TEST(MimeTable, DefaultPairsLeavesAGivenListAlone) {
  const THtMimeTable table(false, kNoRegistrations);
  std::vector<std::string> lines{".a=b/c"};
  // A list that is not empty is left as it is; an empty one gets all 136 built-in lines, repeats
  // included.
  table.DefaultPairs(lines);
  EXPECT_EQ(lines, std::vector<std::string>{".a=b/c"});
  lines.clear();
  table.DefaultPairs(lines);
  EXPECT_EQ(lines.size(), 136u);
  EXPECT_EQ(lines[1], ".au=audio/basic");
}

}  // namespace
