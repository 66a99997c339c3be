// SPDX-License-Identifier: MIT
#include "platform/profile_file.h"

#include <optional>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/code_page.h"
#include "tests/platform/scratch_folder.h"

namespace {

using wb::ProfileFile;
using wb::testing::readFileText;
using wb::testing::writeFileText;

// Each test gets its own ScratchFolder, so settings.ini starts out absent and nothing carries over
// between tests.
class ProfileFileTest : public ::testing::Test {
 protected:
  // The text is written first and the ProfileFile is built after it, so the constructor reads the
  // new content.
  ProfileFile load(const std::string& text) {
    writeFileText(path(), text);
    return ProfileFile(path());
  }
  std::string path() const { return m_folder / "settings.ini"; }

  wb::testing::ScratchFolder m_folder;
};

TEST_F(ProfileFileTest, ReadingRules) {
  // The input mixes CRLF and LF line ends. Each row below names the reading rule it checks against
  // this one file.
  const ProfileFile file = load(
      "top=ignored\n"
      "; comment=not a key\n"
      "[Application]\r\n"
      "  BindPort = 8080  \n"
      "title=first\n"
      "TITLE=second\n"
      "empty=\n"
      "noequals\n"
      "=novalue\n"
      "path=C:=x=y\n"
      "[ other ]\n"
      "BindPort=1\n"
      "[APPLICATION]\n"
      "late=yes\n");
  struct Row {
    const char* label;
    const char* section;
    const char* key;
    std::optional<std::string> expected;
  } rows[] = {
      {"blanks around name and value dropped", "Application", "BindPort", "8080"},
      {"section and key ignore case", "application", "bindport", "8080"},
      {"first occurrence counts", "Application", "Title", "first"},
      {"empty value is present", "Application", "empty", ""},
      {"value keeps later '='", "Application", "path", "C:=x=y"},
      {"section name trimmed", "other", "bindport", "1"},
      {"repeated section counts as one", "application", "late", "yes"},
      {"key before any section", "", "top", std::nullopt},
      {"comment carries no key", "Application", "; comment", std::nullopt},
      {"line without '='", "Application", "noequals", std::nullopt},
      {"missing key", "Application", "SiteRoot", std::nullopt},
      {"missing section", "Virtual", "BindPort", std::nullopt},
  };
  // A nullopt row expects the key to be absent, which is not the same as the empty string that
  // "empty=" yields.
  for (const Row& row : rows) {
    EXPECT_EQ(file.value(row.section, row.key), row.expected) << row.label;
  }
  // readString returns the default only when the key is absent. A present but empty value comes
  // back as "" and does not become "dflt".
  EXPECT_EQ(file.readString("Application", "SiteRoot", "dflt"), "dflt");
  EXPECT_EQ(file.readString("Application", "empty", "dflt"), "");
}

TEST_F(ProfileFileTest, KeysInFileOrderWithRepeats) {
  // keys matches the section name case-insensitively and collects from every section of that name
  // in file order. "[x]" lies between the two sections. Repeats such as "/a" stay, and each key
  // keeps its own spelling, so "/B" is not folded.
  const ProfileFile file = load("[Virtual]\n/a=1\n/B=2\n/a=3\n[x]\nz=1\n[virtual]\n/c=4\n");
  EXPECT_EQ(file.keys("VIRTUAL"), (std::vector<std::string>{"/a", "/B", "/a", "/c"}));
  EXPECT_TRUE(file.keys("none").empty());
}

TEST_F(ProfileFileTest, LongValuesAreCut) {
  const ProfileFile file = load("[s]\nk=" + std::string(3000, 'v') + "\n");
  // A 3000-character value is cut, not rejected: the stored value is exactly kMaxValueLength long.
  EXPECT_EQ(file.value("s", "k")->size(), ProfileFile::kMaxValueLength);
}

TEST_F(ProfileFileTest, BooleanReading) {
  const ProfileFile file = load(
      "[b]\none=1\nzero=0\nminus=-1\nbig=12\nhexzero=0x0\nhexten=0x10\nHEX=0XfF\n"
      "yes=yes\nempty=\nbarex=0x\nhexjunk=0x1g\nspace=1 2\nplus=+0\nhuge=99999999999999999999\n");
  // The two default columns separate parsed values from fallbacks. If a row gives the same result
  // under both defaults, its value parsed as an integer, and any non-zero value is true ("-1",
  // "0x10"). "+0" parses as zero. Non-numbers, a bare "0x", trailing junk, an inner space and an
  // overflowing number all fall back to the default.
  struct Row {
    const char* key;
    bool whenDefaultFalse;
    bool whenDefaultTrue;
  } rows[] = {
      {"one", true, true},
      {"zero", false, false},
      {"minus", true, true},
      {"big", true, true},
      {"hexzero", false, false},
      {"hexten", true, true},
      {"HEX", true, true},
      {"plus", false, false},
      // Not a number: the default.
      {"yes", false, true},
      {"empty", false, true},
      {"barex", false, true},
      {"hexjunk", false, true},
      {"space", false, true},
      {"huge", false, true},
      {"missing", false, true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(file.readBool("b", row.key, false), row.whenDefaultFalse) << row.key;
    EXPECT_EQ(file.readBool("b", row.key, true), row.whenDefaultTrue) << row.key;
  }
}

TEST_F(ProfileFileTest, WritingReplacesInPlaceAndAddsToTheSection) {
  ProfileFile file = load(
      "; my settings\n[Application]\nbindport=80\nShowLog=1\n\n; virtual docs\n[Virtual]\n/a=x\n");
  // The section and key match case-insensitively, so the existing "bindport" line is rewritten in
  // place and keeps the file's spelling. The new key SiteRoot is added after the section's last
  // key, ahead of the blank line and the comment. The unknown section [New] is appended at the end
  // after a blank line.
  file.setString("APPLICATION", "BindPort", "8080");
  file.setString("Application", "SiteRoot", "/srv/web");
  file.setBool("Application", "ShowLog", false);
  file.setString("New", "Key", "v");
  ASSERT_TRUE(file.save());
  EXPECT_EQ(readFileText(path()),
            "; my settings\n[Application]\nbindport=8080\nShowLog=0\nSiteRoot=/srv/web\n\n"
            "; virtual docs\n[Virtual]\n/a=x\n\n[New]\nKey=v\n");
}

TEST_F(ProfileFileTest, RemovingAKeyTakesEveryLineOfItInItsSectionOnly) {
  ProfileFile file =
      load("[Application]\nPassword=a\nShowLog=1\npassword=b\n[Other]\nPassword=c\n");
  // Both "Password" and "password" lines in Application go at once. The second call finds nothing
  // and returns false. The Password in Other is never touched.
  EXPECT_TRUE(file.removeKey("application", "PASSWORD"));
  EXPECT_FALSE(file.removeKey("Application", "Password"));
  EXPECT_FALSE(file.removeKey("Missing", "Password"));
  ASSERT_TRUE(file.save());
  EXPECT_EQ(readFileText(path()), "[Application]\nShowLog=1\n[Other]\nPassword=c\n");
}

TEST_F(ProfileFileTest, RoundTripAndLineEndsKept) {
  // The byte-order mark and the CRLF ends are kept, and the added line gets a CRLF too, matching
  // the file.
  ProfileFile file = load("\xEF\xBB\xBF[A]\r\nk=1\r\n");
  file.setString("A", "j", "two words");
  ASSERT_TRUE(file.save());
  EXPECT_EQ(readFileText(path()), "\xEF\xBB\xBF[A]\r\nk=1\r\nj=two words\r\n");
  const ProfileFile again(path());
  EXPECT_EQ(again.value("a", "J"), "two words");
  EXPECT_EQ(again.value("a", "k"), "1");
}

TEST_F(ProfileFileTest, ValueCannotAddLines) {
  ProfileFile file(path());
  // wasRead is false because the file does not exist yet.
  EXPECT_FALSE(file.wasRead());
  // Every line-break character in a value becomes a space: "\n" gives one space and "\r\n" gives
  // two. That yields "80 [Virtual]  /x=Evil" on one line, so no [Virtual] section appears when the
  // file is read again.
  file.setString("Application", "BindPort", "80\n[Virtual]\r\n/x=Evil");
  ASSERT_TRUE(file.save());
  const ProfileFile again(path());
  EXPECT_TRUE(again.keys("Virtual").empty());
  EXPECT_EQ(again.value("Application", "BindPort"), "80 [Virtual]  /x=Evil");
}

TEST_F(ProfileFileTest, MissingFileIsCreatedWithItsSection) {
  ProfileFile file(path());
  EXPECT_EQ(file.readString("Application", "BindPort", "80"), "80");
  file.setString("Application", "BindPort", "81");
  ASSERT_TRUE(file.save());
  // A missing file is created on save with just the new section header and key, using LF line
  // ends.
  EXPECT_EQ(readFileText(path()), "[Application]\nBindPort=81\n");
}

TEST_F(ProfileFileTest, SaveIsAtomicAndKeepsTheMode) {
  writeFileText(path(), "[A]\nk=old\n");
  ASSERT_EQ(::chmod(path().c_str(), 0640), 0);
  struct stat before {};
  ASSERT_EQ(::stat(path().c_str(), &before), 0);

  ProfileFile file(path());
  file.setString("A", "k", "new");
  ASSERT_TRUE(file.save());
  struct stat after {};
  ASSERT_EQ(::stat(path().c_str(), &after), 0);
  // A new file took the old one's place: a reader holding the old file never
  // saw a partly written one.
  EXPECT_NE(before.st_ino, after.st_ino);
  // The new file takes the permission bits 0640 of the file it replaced.
  EXPECT_EQ(after.st_mode & 0777, 0640u);
  EXPECT_EQ(readFileText(path()), "[A]\nk=new\n");
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(ProfileFileTest, FailedSaveLeavesTheOldFile) {
  // Root ignores the folder's mode, so the failure cannot be set up under root.
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  writeFileText(path(), "[A]\nk=old\n");
  ProfileFile file(path());
  file.setString("A", "k", "new");
  // Mode 0500 forbids creating entries in the folder, so save cannot make its new file. It returns
  // false and the old content stays.
  ASSERT_EQ(::chmod(m_folder.path().c_str(), 0500), 0);
  EXPECT_FALSE(file.save());
  // Write permission is restored before the check so that ScratchFolder can remove the folder
  // afterwards.
  ASSERT_EQ(::chmod(m_folder.path().c_str(), 0700), 0);
  EXPECT_EQ(readFileText(path()), "[A]\nk=old\n");
}

TEST_F(ProfileFileTest, FailedRenameLeavesNoTemporaryFile) {
  // A folder stands where the file should be, so the final rename onto that path fails.
  ASSERT_EQ(::mkdir(path().c_str(), 0700), 0);  // a folder where the file should be
  ProfileFile file(path());
  file.setString("A", "k", "new");
  EXPECT_FALSE(file.save());
  // Only the blocking folder remains, so the file written for the rename was removed after the
  // failure.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(ProfileFileTest, UnreadableFileIsNeverOverwritten) {
  ASSERT_EQ(::mkdir(path().c_str(), 0700), 0);
  const ProfileFile file(path());
  EXPECT_FALSE(file.wasRead());
  // A path that exists but cannot be read as a file counts as unreadable. A path that does not
  // exist does not.
  EXPECT_TRUE(file.unreadable());
  EXPECT_FALSE(ProfileFile(m_folder / "missing.ini").unreadable());
}

TEST_F(ProfileFileTest, SymlinkedFileIsUpdatedThroughTheLink) {
  const std::string real = m_folder / "real.ini";
  writeFileText(real, "[A]\nk=old\n");
  ASSERT_EQ(::symlink(real.c_str(), path().c_str()), 0);
  ProfileFile file(path());
  file.setString("A", "k", "new");
  // Save writes through the symlink into the target, and the link itself stays a link.
  ASSERT_TRUE(file.save());
  EXPECT_EQ(readFileText(real), "[A]\nk=new\n");
  struct stat link {};
  ASSERT_EQ(::lstat(path().c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
}

TEST(ProfileNameKey, FoldsAsciiLettersOfWholeCharactersOnly) {
  // Only ASCII letters are lowered. Multibyte characters pass through unchanged.
  EXPECT_EQ(wb::profileNameKey("/DeMo"), "/demo");
  EXPECT_EQ(wb::profileNameKey("/中文A"), "/中文a");
  // GBK "\x81\x41" and "\x81\x61" are two different characters whose second
  // bytes are the codes of "A" and "a".
  const wb::ScopedCodePage gbk(wb::CodePage::gbk());
  // Under a multibyte code page, a trailing byte that equals an ASCII letter code is not folded.
  // The lowering resumes at the next whole character, as "Z" becoming "z" shows.
  EXPECT_NE(wb::profileNameKey("\x81\x41"), wb::profileNameKey("\x81\x61"));
  EXPECT_EQ(wb::profileNameKey("\x81\x41Z"), "\x81\x41z");
}

// Leading zeros are plain decimal ("007" is 7). A "0x" prefix needs at least one digit and a minus
// sign needs a digit after it. INT64_MAX is accepted and one more is rejected, not wrapped.
TEST(ParseProfileInteger, Forms) {
  EXPECT_EQ(wb::parseProfileInteger("0x10"), 16);
  EXPECT_EQ(wb::parseProfileInteger("-12"), -12);
  EXPECT_EQ(wb::parseProfileInteger("007"), 7);
  EXPECT_EQ(wb::parseProfileInteger("0x"), std::nullopt);
  EXPECT_EQ(wb::parseProfileInteger("-"), std::nullopt);
  EXPECT_EQ(wb::parseProfileInteger("1.5"), std::nullopt);
  EXPECT_EQ(wb::parseProfileInteger("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(wb::parseProfileInteger("9223372036854775808"), std::nullopt);
}

}  // namespace
