// SPDX-License-Identifier: MIT
// Request path refusal, mapping below the web root and code page handling.
#include "app/path_mapping.h"

#include <algorithm>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "http/uri.h"
#include "tests/platform/scratch_folder.h"

namespace wb {
namespace {

// Table of request paths checked by isRefusedRequestPath. Per the rows, a path is refused when it
// is empty, lacks a leading slash, holds a NUL byte, or has a segment that is exactly "." or "..",
// including a trailing one and one after an empty segment. Names that only contain or end in dots,
// three-dot names, backslashes and double slashes are accepted.
TEST(RefusedRequestPath, Table) {
  // The label feeds SCOPED_TRACE, so a failing row is named in the test output.
  struct Row {
    const char* label;
    std::string path;
    bool refused;
  };
  // Rows holding a NUL are built with an explicit length, because a plain literal would stop at
  // the NUL. For example, std::string("/a\0b", 4) keeps all four bytes, so the NUL itself must
  // cause the refusal.
  const Row rows[] = {
      {"root", "/", false},
      {"file", "/index.htm", false},
      {"folder with slash", "/docs/", false},
      {"dots inside a name", "/a..b/c...d.txt", false},
      {"hidden name is not refused", "/.well-known/x", false},
      {"empty", "", true},
      {"asterisk target", "*", true},
      {"no leading slash", "a/b", true},
      {"parent in the middle", "/a/../b", true},
      {"current in the middle", "/a/./b", true},
      {"parent at the start", "/../etc/passwd", true},
      {"name ending in a dot", "/a.", false},
      {"folder ending in a dot", "/dir./x", false},
      {"name ending in a dot, then a folder", "/a./b", false},
      {"dots only but three", "/.../x", false},
      {"two names ending in dots", "/a../b.", false},
      {"current only", "/.", true},
      {"current folder", "/./", true},
      {"current at the end", "/a/.", true},
      {"current after a dotted name", "/a./.", true},
      {"trailing parent", "/a/..", true},
      {"trailing parent with slash", "/a/../", true},
      {"parent only", "/..", true},
      {"parent after an empty segment", "//../x", true},
      {"NUL hides a parent", std::string("/..\0x", 5), true},
      {"NUL inside a name", std::string("/a\0b", 4), true},
      {"double slash stays inside", "//etc/passwd", false},
      {"backslash is a name byte", "/..\\x", false},
  };
  // EXPECT rather than ASSERT, so every failing row is reported and not just the first.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(isRefusedRequestPath(row.path), row.refused);
  }
}

// Encoded dot segments as the engine's decoder hands them over: the rule
// sees the decoded path, whichever escape the client used.
TEST(RefusedRequestPath, EncodedDotSegmentsAfterDecoding) {
  // target is the raw request target as sent, still holding its percent escapes.
  struct Row {
    const char* target;
    bool refused;
  };
  // %2e in either case decodes to a dot, so these targets are refused exactly like their plain "."
  // and ".." forms. An encoded slash splits "a%2f..%2fb" into a "/a/../b" path. Per the row
  // comments, the decoder drops a bad or NUL escape, which leaves a bare ".." segment.
  const Row rows[] = {
      {"/%2e%2e/etc/passwd", true},
      {"/%2E%2E", true},
      {"/a/%2e%2e", true},
      {"/a/.%2e/b", true},
      {"/a/%2e/b", true},
      {"/a%2f..%2fb", true},    // an encoded "/" still separates once
                                // decoded
      {"/.%zz./x", true},       // the decoder drops a bad escape
      {"/..%00/x", true},       // and a NUL escape
      {"/%2e%2e%2e/x", false},  // three dots: a name
      {"/end%2e", false},
      {"/dir%2E/x", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.target);
    // Decoding happens here, before the rule runs, the way the engine orders it; the rule itself
    // never sees an escape.
    EXPECT_EQ(isRefusedRequestPath(THtURI::PercentDecode(row.target)), row.refused);
  }
}

// localPathFor drops trailing slashes from the root and then appends the request path with its own
// leading slash. So "/srv/www//" plus "/" gives "/srv/www/", and root "/" plus "/etc" gives "/etc"
// rather than "//etc".
TEST(LocalPathFor, JoinsBelowTheRoot) {
  EXPECT_EQ(localPathFor("/srv/www", "/a.txt"), "/srv/www/a.txt");
  EXPECT_EQ(localPathFor("/srv/www/", "/a.txt"), "/srv/www/a.txt");
  EXPECT_EQ(localPathFor("/srv/www//", "/"), "/srv/www/");
  EXPECT_EQ(localPathFor("/", "/etc"), "/etc");
}

// withTrailingSlash adds a slash only when one is missing and turns the empty path into "/".
// parentFolderPath drops the last folder of a slash-terminated path and stops at "/", which is its
// own parent.
TEST(FolderPaths, TrailingSlashAndParent) {
  EXPECT_EQ(withTrailingSlash("/sub"), "/sub/");
  EXPECT_EQ(withTrailingSlash("/sub/"), "/sub/");
  EXPECT_EQ(withTrailingSlash(""), "/");
  EXPECT_EQ(parentFolderPath("/a/b/"), "/a/");
  EXPECT_EQ(parentFolderPath("/a/"), "/");
  EXPECT_EQ(parentFolderPath("/"), "/");
}

// "中文.txt" in UTF-8 and in GBK.
const std::string kUtf8Name = "/\xE4\xB8\xAD\xE6\x96\x87.txt";
// Both constants name the same file: GBK takes two bytes per character where UTF-8 takes three.
const std::string kGbkName = "/\xD6\xD0\xCE\xC4.txt";

// On a UTF-8 system, valid UTF-8 and plain ASCII pass through unchanged. Bytes readable as GB18030
// are converted to UTF-8.
TEST(RequestPathForLookup, Utf8SystemTakesUtf8AndGbk) {
  const CodePage utf8 = CodePage::utf8();
  EXPECT_EQ(requestPathForLookup(kUtf8Name, utf8), kUtf8Name);
  EXPECT_EQ(requestPathForLookup(kGbkName, utf8), kUtf8Name);
  EXPECT_EQ(requestPathForLookup("/plain/a.txt", utf8), "/plain/a.txt");
  // 0x80 is neither UTF-8 nor GB18030: kept as sent (and then not found).
  EXPECT_EQ(requestPathForLookup("/\x80", utf8), "/\x80");
}

// On a GBK system the result is GBK. A UTF-8 request is converted, while a GBK request and the
// empty path pass through unchanged.
TEST(RequestPathForLookup, GbkSystemTakesUtf8AndGbk) {
  const CodePage gbk = CodePage::gbk();
  EXPECT_EQ(requestPathForLookup(kUtf8Name, gbk), kGbkName);
  EXPECT_EQ(requestPathForLookup(kGbkName, gbk), kGbkName);
  EXPECT_EQ(requestPathForLookup("", gbk), "");
  // A character GBK lacks becomes its default character.
  EXPECT_EQ(requestPathForLookup("/\xF0\x9F\x98\x80", gbk), "/?");
}

// The dispatcher's lookup stood in for by a set of existing request paths.
TEST(RequestPathForLookup, BytesAsSentComeFirstWhenTheyNameSomething) {
  // The overload with an existence callback probes only when the sent bytes do not already fit the
  // system code page and still have a converted reading. When the bytes as sent name something
  // they win; otherwise the converted reading is returned without being checked.
  const CodePage utf8 = CodePage::utf8();
  const CodePage gbk = CodePage::gbk();
  // page is the system code page and onDisk is what the fake lookup reports as existing. lookedUp
  // is the expected result, and probed says whether exactly one probe is expected.
  struct Row {
    const char* label;
    CodePage page;
    std::string sent;
    std::vector<std::string> onDisk;
    std::string lookedUp;
    bool probed;
  };
  // "GBK name on disk" has both spellings present, so the sent bytes win. In "GBK request for a
  // UTF-8 name" the probe misses, so the UTF-8 reading is returned. With nothing on disk, that
  // reading is still returned.
  const Row rows[] = {
      {"UTF-8 path on UTF-8: no probe", utf8, kUtf8Name, {kUtf8Name}, kUtf8Name, false},
      {"Latin-1 name on disk",
       utf8,
       "/\xE9t\xE9s.txt",
       {"/\xE9t\xE9s.txt"},
       "/\xE9t\xE9s.txt",
       true},
      {"Latin-1 sharp s on disk",
       utf8,
       "/Stra\xDF"
       "e.txt",
       {"/Stra\xDF"
        "e.txt"},
       "/Stra\xDF"
       "e.txt",
       true},
      {"GBK name on disk", utf8, kGbkName, {kGbkName, kUtf8Name}, kGbkName, true},
      {"GBK request for a UTF-8 name", utf8, kGbkName, {kUtf8Name}, kUtf8Name, true},
      {"nothing there: the GB18030 reading", utf8, kGbkName, {}, kUtf8Name, true},
      {"neither UTF-8 nor GB18030: as sent, no probe", utf8, "/\x80", {}, "/\x80", false},
      {"UTF-8 name on disk of a 936 system", gbk, kUtf8Name, {kUtf8Name}, kUtf8Name, true},
      {"UTF-8 request for a GBK name on 936", gbk, kUtf8Name, {kGbkName}, kGbkName, true},
      {"GBK on 936: no probe", gbk, kGbkName, {}, kGbkName, false},
      {"ASCII on 936: no probe", gbk, "/a.txt", {}, "/a.txt", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Counts the calls, so the test can check the lookup is asked at most once per path.
    int probes = 0;
    const auto exists = [&](const std::string& path) {
      ++probes;
      // The callback must only ever see the unconverted bytes; the converted reading is never
      // probed.
      EXPECT_EQ(path, row.sent) << "only the bytes as sent are probed";
      return std::find(row.onDisk.begin(), row.onDisk.end(), path) != row.onDisk.end();
    };
    EXPECT_EQ(requestPathForLookup(row.sent, row.page, exists), row.lookedUp);
    // Rows marked probed expect exactly one call; all others expect none.
    EXPECT_EQ(probes, row.probed ? 1 : 0);
  }
}

// Same rule with the real check from requestPathExistsBelow, over a Latin-1 file, a UTF-8 file and
// a link inside the root that points outside it.
TEST(RequestPathForLookup, ExistenceBelowTheRootOnDisk) {
  testing::ScratchFolder scratch;
  const std::string root = scratch / "root";
  ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
  testing::writeFileText(root + "/\xE9t\xE9s.txt", "latin-1");
  testing::writeFileText(root + kUtf8Name, "utf-8");
  testing::writeFileText(scratch / "\xD6\xD0.txt", "outside");
  // The link target is relative: "../" from the root reaches the scratch folder, so the link
  // resolves outside the root.
  ASSERT_EQ(::symlink("../\xD6\xD0.txt", (root + "/\xD6\xD0.txt").c_str()), 0);
  // With LinkReach::BelowRoot, a link whose target leaves the root counts as absent for exists.
  const BeneathRoot below(root, LinkReach::BelowRoot);
  const RequestPathExists exists = requestPathExistsBelow(below);
  const CodePage utf8 = CodePage::utf8();
  EXPECT_EQ(requestPathForLookup("/\xE9t\xE9s.txt", utf8, exists), "/\xE9t\xE9s.txt");
  // No file has the GBK bytes as its name, so their UTF-8 reading is returned, and that file does
  // exist.
  EXPECT_EQ(requestPathForLookup(kGbkName, utf8, exists), kUtf8Name);
  // A link out of the root names nothing: its GB18030 reading is looked up.
  EXPECT_EQ(requestPathForLookup("/\xD6\xD0.txt", utf8, exists), "/中.txt");
  // Here a parent segment that would reach an existing file is reported as absent.
  EXPECT_FALSE(exists("/../root/\xE9t\xE9s.txt")) << "refused paths name nothing";
  // The same file without the parent segment is found, so the false above comes from the refusal
  // and not from a missing file.
  EXPECT_TRUE(exists("/\xE9t\xE9s.txt"));
}

}  // namespace
}  // namespace wb
