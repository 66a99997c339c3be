// SPDX-License-Identifier: MIT
// Folder entries and the listing page built from them.
#include "app/listing_page.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/code_page.h"

namespace wb {
namespace {

namespace fs = std::filesystem;

// Creates a unique folder under the system temp folder with mkdtemp and removes it, with all its
// contents, on destruction. file() writes size 'x' bytes; folder() creates nested folders.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "wb-listing-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer.
    m_path = mkdtemp(pattern.data());
  }
  ~TempFolder() { fs::remove_all(m_path); }
  const fs::path& path() const { return m_path; }
  void file(const std::string& name, size_t size) {
    std::ofstream(m_path / name, std::ios::binary) << std::string(size, 'x');
  }
  void folder(const std::string& name) { fs::create_directories(m_path / name); }

 private:
  fs::path m_path;
};

// The names in listing order, for comparing whole listings at once.
std::vector<std::string> namesOf(const std::vector<ListingEntry>& entries) {
  std::vector<std::string> names;
  for (const ListingEntry& e : entries) names.push_back(e.name);
  return names;
}

TEST(ReadFolderEntries, FiltersAndSortsIgnoringCase) {
  TempFolder dir;
  dir.file("b.txt", 3);
  dir.file("A.txt", 1234);
  dir.file("a.txt", 1);
  dir.file(".hidden", 1);
  dir.folder("Sub");
  dir.folder(".git");
  ASSERT_EQ(mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
  ASSERT_EQ(symlink("nowhere", (dir.path() / "dangling").c_str()), 0);
  ASSERT_EQ(symlink("Sub", (dir.path() / "linked").c_str()), 0);

  // At the root, dot names, the fifo and the dangling link are left out. The rest sort ignoring
  // case, with files and folders mixed by name.
  const auto atRoot = readFolderEntries(dir.path().string(), false);
  ASSERT_TRUE(atRoot);
  EXPECT_EQ(namesOf(*atRoot),
            (std::vector<std::string>{"A.txt", "a.txt", "b.txt", "linked", "Sub"}));
  // size is the file's byte count.
  EXPECT_EQ((*atRoot)[0].size, 1234);
  EXPECT_FALSE((*atRoot)[0].isFolder);
  EXPECT_TRUE((*atRoot)[3].isFolder);  // a link is listed as what it points to

  // With true as the second argument, a ".." folder entry comes first.
  const auto below = readFolderEntries(dir.path().string(), true);
  ASSERT_TRUE(below);
  ASSERT_FALSE(below->empty());
  EXPECT_EQ(below->front().name, "..");
  EXPECT_TRUE(below->front().isFolder);
}

TEST(ReadFolderEntries, AFolderLargerThanOneReadIsListedWhole) {
  // Names of 100 bytes take 120-byte records: 600 of them need three reads.
  TempFolder dir;
  std::vector<std::string> expected;
  // 10000 + i always has five digits, so creation order is also sorted order. Padding then brings
  // each name to 100 bytes.
  for (int i = 0; i < 600; ++i) {
    std::string name = std::to_string(10000 + i);
    name.resize(100, 'n');
    dir.file(name, static_cast<size_t>(i % 7));
    expected.push_back(name);
  }
  const auto entries = readFolderEntries(dir.path().string(), false);
  ASSERT_TRUE(entries);
  EXPECT_EQ(namesOf(*entries), expected);
  // Sizes cycle through 0..6 by i % 7.
  EXPECT_EQ((*entries)[599].size, 599 % 7);
}

// Links that stay inside root (in, insub) are listed. Links that leave it (out, outdir, rootlink)
// and the dangling one are not. Inside sub, "up" climbs out and is dropped, while "top" points at
// root and is kept. Names with non-UTF-8 bytes or a trailing dot are listed as they are.
TEST(ReadFolderEntries, BelowTheRootLinksOutAreLeftOut) {
  TempFolder dir;
  dir.folder("root/sub");
  dir.folder("root/dir.");
  dir.folder("elsewhere");
  dir.file("root/a.txt", 1);
  dir.file("root/end.", 2);
  dir.file("root/\xE9t\xE9s.txt", 3);
  dir.file("root/\xD6\xD0\xCE\xC4.txt", 4);
  dir.file("outside.txt", 5);
  const fs::path root = dir.path() / "root";
  fs::create_symlink("a.txt", root / "in");
  fs::create_directory_symlink("sub", root / "insub");
  fs::create_symlink("../outside.txt", root / "out");
  fs::create_directory_symlink(dir.path() / "elsewhere", root / "outdir");
  fs::create_directory_symlink("/", root / "rootlink");
  fs::create_symlink("nowhere", root / "dangling");
  fs::create_directory_symlink("../..", root / "sub" / "up");
  fs::create_directory_symlink("..", root / "sub" / "top");

  const BeneathRoot below(root.string(), LinkReach::BelowRoot);
  // "/" names the root itself.
  const auto atRoot = readFolderEntries(below, "/", false);
  ASSERT_TRUE(atRoot);
  EXPECT_EQ(namesOf(*atRoot),
            (std::vector<std::string>{"a.txt", "dir.", "end.", "in", "insub", "sub",
                                      "\xD6\xD0\xCE\xC4.txt", "\xE9t\xE9s.txt"}));
  const auto inSub = readFolderEntries(below, "/sub", true);
  ASSERT_TRUE(inSub);
  EXPECT_EQ(namesOf(*inSub), (std::vector<std::string>{"..", "top"}));
  // A path through a link that leaves root gives nullopt, as does a file.
  EXPECT_FALSE(readFolderEntries(below, "/outdir/", false)) << "a folder outside";
  EXPECT_FALSE(readFolderEntries(below, "/a.txt", false)) << "not a folder";

  // Anywhere reach lists every link except the dangling one and can follow outdir.
  const BeneathRoot anywhere(root.string(), LinkReach::Anywhere);
  const auto all = readFolderEntries(anywhere, "/", false);
  ASSERT_TRUE(all);
  EXPECT_EQ(namesOf(*all), (std::vector<std::string>{"a.txt", "dir.", "end.", "in", "insub", "out",
                                                     "outdir", "rootlink", "sub",
                                                     "\xD6\xD0\xCE\xC4.txt", "\xE9t\xE9s.txt"}));
  EXPECT_TRUE(readFolderEntries(anywhere, "/outdir/", false));
}

TEST(ReadFolderEntries, WhatIsNoFolderIsNullopt) {
  TempFolder dir;
  dir.file("plain.txt", 1);
  // A missing path and a file both give nullopt.
  EXPECT_FALSE(readFolderEntries("/nonexistent-wb-folder", false));
  EXPECT_FALSE(readFolderEntries((dir.path() / "plain.txt").string(), false)) << "a file";
}

TEST(GroupedSizeText, Table) {
  // Thousands are grouped with commas. 4294967296 checks values above 32 bits, and a negative size
  // prints "0".
  const std::pair<std::int64_t, const char*> rows[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {12345, "12,345"},
      {123456, "123,456"},
      {1234567, "1,234,567"},
      {4294967296, "4,294,967,296"},
      {-1, "0"},
  };
  for (const auto& [size, text] : rows) EXPECT_EQ(groupedSizeText(size), text) << size;
}

// Sets TZ to UTC for each test so that listingTimeText's local time is fixed. Afterwards it
// restores the old value, or unsets TZ if there was none. tzset makes the C library read TZ again.
class ListingTime : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    m_oldTz = tz ? std::optional<std::string>(tz) : std::nullopt;
    setenv("TZ", "UTC0", 1);
    tzset();
  }
  void TearDown() override {
    if (m_oldTz)
      setenv("TZ", m_oldTz->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  std::optional<std::string> m_oldTz;
};

TEST_F(ListingTime, FormatsAtTwoSecondStepsWithinTheDirectoryDateRange) {
  // Odd seconds are cut down by one. The lowest time here prints; 0 and the high value both give
  // "".
  EXPECT_EQ(listingTimeText(1700000001), "2023-11-14 22:13:20");  // ...:21 cut to :20
  EXPECT_EQ(listingTimeText(1700000002), "2023-11-14 22:13:22");
  EXPECT_EQ(listingTimeText(315532800), "1980-01-01 00:00:00");
  EXPECT_EQ(listingTimeText(0), "");           // 1970
  EXPECT_EQ(listingTimeText(4354819200), "");  // 2108
}

// The head every listing starts with. The charset comes from buildListingPage's third argument.
const std::string kHead =
    "<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\">"
    "<title>Qivane HTTP 服务器文件浏览</title></head><body>";
const std::string kCaptionEnd =
    "</caption><tr><th>名称</th><th width=\"120\">大小</th><th width=\"160\">时间</th></tr>";

TEST(BuildListingPage, ExactPage) {
  ScopedCodePage utf8(CodePage::utf8());
  // Fields are name, isFolder, size and time. Time 0 leaves the time cell empty.
  const std::vector<ListingEntry> entries = {
      {"..", true, 0, 0},
      {"a.txt", false, 1234, 0},
      {"sub", true, 0, 0},
  };
  // Folders show the folder word instead of a size, and their links end in "/". ".." links to the
  // parent of /docs/, which is "/".
  const std::string expected =
      kHead + "<table width=\"100%\" border=\"1\"><caption>/docs/" + kCaptionEnd +
      "<tr><td><a href=\"/\">..</a></td><td align=\"right\">目录</td><td align=\"right\"></td></tr>"
      "<tr><td><a href=\"/docs/a.txt\">a.txt</a></td><td align=\"right\">1,234</td>"
      "<td align=\"right\"></td></tr>"
      "<tr><td><a href=\"/docs/sub/\">sub</a></td><td align=\"right\">目录</td>"
      "<td align=\"right\"></td></tr>"
      "</table></body></html>";
  EXPECT_EQ(buildListingPage("/docs/", entries, "utf-8"), expected);
}

TEST(BuildListingPage, NoEntriesNoTable) {
  ScopedCodePage utf8(CodePage::utf8());
  // With no entries there is no table at all.
  EXPECT_EQ(buildListingPage("/", {}, "utf-8"), kHead + "</body></html>");
}

// With sharing on, a phone gets a page that fits it, the table is the same
// but for its unwrapped times, and the form and the link go under it (also
// on an empty folder, where they are all there is).
TEST(BuildListingPage, SharingExtras) {
  ScopedCodePage utf8(CodePage::utf8());
  const std::string viewportHead =
      "<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>Qivane HTTP 服务器文件浏览</title></head><body>";
  const std::string row =
      "<tr><td><a href=\"/d%20x/a.txt\">a.txt</a></td><td align=\"right\">1</td>"
      "<td align=\"right\" nowrap></td></tr>";
  const std::string zip = "<p><a href=\"/d%20x/?zip\">下载整个文件夹(ZIP)</a></p>";
  const std::string form =
      "<form method=\"post\" enctype=\"multipart/form-data\" action=\"/d%20x/\">"
      "<p>上传文件到此文件夹：</p><p><input type=\"file\" name=\"file\" multiple></p>"
      "<p><input type=\"submit\" value=\"上传\"></p></form>";
  // The first ListingExtras flag adds the upload form and the second adds the zip link. With both
  // on, the link comes before the form.
  const struct {
    ListingExtras extras;
    std::string under;
  } cases[] = {{{true, false}, form}, {{false, true}, zip}, {{true, true}, zip + form}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.under);
    const std::string page = buildListingPage("/d x/", {{"a.txt", false, 1, 0}}, "utf-8", c.extras);
    EXPECT_EQ(0u, page.find(viewportHead));
    // The space in "/d x/" is encoded as %20 in links, and the time cell gets nowrap.
    EXPECT_NE(std::string::npos, page.find(row));
    EXPECT_NE(std::string::npos, page.find("</table>" + c.under + "</body></html>"));
    // In an empty folder the extras come straight after <body>.
    EXPECT_EQ(viewportHead + c.under + "</body></html>",
              buildListingPage("/d x/", {}, "utf-8", c.extras));
  }
}

TEST(BuildListingPage, NamesAreEscapedAndLinksEncoded) {
  ScopedCodePage utf8(CodePage::utf8());
  struct Row {
    const char* name;
    const char* href;
    const char* text;
  };
  // Text is HTML-escaped while href is percent-encoded. '#' and '?' are encoded only in the link,
  // and every UTF-8 byte of a non-ASCII name is encoded.
  const Row rows[] = {
      {"<b>", "/d%20x/%3Cb%3E", "&lt;b&gt;"},
      {"a#b.txt", "/d%20x/a%23b.txt", "a#b.txt"},
      {"100%.txt", "/d%20x/100%25.txt", "100%.txt"},
      {"why?.txt", "/d%20x/why%3F.txt", "why?.txt"},
      {"a&b", "/d%20x/a%26b", "a&amp;b"},
      {"say \"hi\"", "/d%20x/say%20%22hi%22", "say &quot;hi&quot;"},
      {"中文.txt", "/d%20x/%E4%B8%AD%E6%96%87.txt", "中文.txt"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string page = buildListingPage("/d x/", {{row.name, false, 1, 0}}, "utf-8");
    const std::string cell = std::string("<a href=\"") + row.href + "\">" + row.text + "</a>";
    EXPECT_NE(page.find(cell), std::string::npos) << page;
  }
  const std::string page = buildListingPage("/<i>/", {{"x", false, 1, 0}}, "utf-8");
  // The caption escapes the path too.
  EXPECT_NE(page.find("<caption>/&lt;i&gt;/</caption>"), std::string::npos);
  EXPECT_NE(page.find("href=\"/%3Ci%3E/x\""), std::string::npos);
}

// Names as they lie on disk: each link carries the name's own bytes, the
// text shows valid UTF-8.
TEST(BuildListingPage, NamesInOtherEncodingsLinkToTheirOwnBytes) {
  ScopedCodePage utf8(CodePage::utf8());
  struct Row {
    const char* label;
    std::string name;
    bool isFolder;
    std::string href;
    std::string text;
  };
  // href carries each raw byte percent-encoded, and text is a UTF-8 rendering. A name no tried
  // encoding fits shows its bad byte as %XX in the text. Trailing dots are kept.
  const Row rows[] = {
      {"Latin-1", "\xE9t\xE9s.txt", false, "/d/%E9t%E9s.txt", "\xE9\x96\xA0\xE9\x96\x9F.txt"},
      {"Latin-1 sharp s",
       "Stra\xDF"
       "e.txt",
       false, "/d/Stra%DFe.txt", "Stra\xE9\x81\x9D.txt"},
      {"GBK", "\xD6\xD0\xCE\xC4.txt", false, "/d/%D6%D0%CE%C4.txt", "中文.txt"},
      {"no encoding fits", "\xFF<.txt", false, "/d/%FF%3C.txt", "%FF&lt;.txt"},
      {"name ending in a dot", "end.", false, "/d/end.", "end."},
      {"folder ending in a dot", "dir.", true, "/d/dir./", "dir."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string page = buildListingPage("/d/", {{row.name, row.isFolder, 1, 0}}, "utf-8");
    const std::string cell = "<a href=\"" + row.href + "\">" + row.text + "</a>";
    EXPECT_NE(page.find(cell), std::string::npos) << page;
    // The whole page must stay valid UTF-8, so no raw foreign byte reaches the text.
    EXPECT_TRUE(isWellFormedUtf8(page));
  }
  // Path segments are treated one by one. A segment that decodes shows as text in the caption, one
  // that does not shows as %FF, and the href keeps both segments' raw bytes encoded.
  const std::string page = buildListingPage("/\xD6\xD0/\xFF/", {{"x", false, 1, 0}}, "utf-8");
  EXPECT_NE(page.find("<caption>/中/%FF/</caption>"), std::string::npos) << page;
  EXPECT_NE(page.find("href=\"/%D6%D0/%FF/x\""), std::string::npos) << page;
}

TEST(BuildListingPage, GbkSystemWritesGbkTexts) {
  ScopedCodePage gbk(CodePage::gbk());
  // With GBK active, the page's fixed texts come out in GBK, and htmlCharsetName gives gb2312 for
  // the meta tag.
  const std::string page =
      buildListingPage("/", {{"sub", true, 0, 0}}, htmlCharsetName(CodePage::gbk()));
  EXPECT_NE(page.find("charset=gb2312"), std::string::npos);
  EXPECT_NE(page.find("\xC4\xBF\xC2\xBC"), std::string::npos);  // 目录
  EXPECT_EQ(page.find("目录"), std::string::npos);
}

TEST(BuildListingPage, FolderOfThousandsBuildsEveryRow) {
  ScopedCodePage utf8(CodePage::utf8());
  std::vector<ListingEntry> entries;
  // Each entry's size is its index.
  for (int i = 0; i < 5000; ++i) entries.push_back({"file-" + std::to_string(i), false, i, 0});
  const std::string page = buildListingPage("/dir5000/", entries, "utf-8");
  size_t rows = 0;
  // Counts row starts; the header row uses <th>, so only entry rows match.
  for (size_t at = page.find("<tr><td>"); at != std::string::npos;
       at = page.find("<tr><td>", at + 1))
    ++rows;
  EXPECT_EQ(rows, 5000u);
  EXPECT_NE(page.find("<a href=\"/dir5000/file-4999\">file-4999</a>"), std::string::npos);
}

}  // namespace
}  // namespace wb
