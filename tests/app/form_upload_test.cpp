// SPDX-License-Identifier: MIT
// Upload forms end to end below HTTP: multipart body in, files in the folder.
#include "app/form_upload.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>

#include <gtest/gtest.h>

#include "tests/app/private_tmpfs.h"
#include "tests/platform/scratch_folder.h"

namespace wb {
namespace {

using Method = UploadTarget::Method;
using wb::testing::readFileText;
using wb::testing::ScratchFolder;
using wb::testing::writeFileText;
const auto entriesOf = wb::testing::folderEntries;

// Builds one file part with boundary "B" and field name "files". The trailing CRLF belongs to the
// delimiter that follows, not to the data.
std::string filePart(const std::string& fileName, const std::string& data) {
  return "--B\r\nContent-Disposition: form-data; name=\"files\"; filename=\"" + fileName +
         "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data + "\r\n";
}

// A plain form field. The sink stores nothing for it.
std::string fieldPart(const std::string& name, const std::string& value) {
  return "--B\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

// The closing delimiter that ends the body.
const std::string kEnd = "--B--\r\n";

// Each test runs once for every UploadTarget::Method listed in INSTANTIATE_TEST_SUITE_P below.
class FormUploadTest : public ::testing::TestWithParam<Method> {
 protected:
  // The sink creates files relative to this directory descriptor. m_folder is declared before
  // m_dir, so the folder already exists when open runs.
  FormUploadTest() : m_dir(::open(m_folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

  // Reads body into the folder, `piece` bytes at a time; gives the reader's
  // final state.
  MultipartReader::State upload(FormUploadSink& sink, std::string_view body, std::size_t piece) {
    // Boundary "B" matches the parts built by filePart and fieldPart.
    MultipartReader reader("B", sink);
    // substr clamps the last piece, so a body that is not a multiple of piece is still fed whole.
    for (std::size_t pos = 0; pos < body.size(); pos += piece) reader.feed(body.substr(pos, piece));
    // finish gives Done only once the closing delimiter has arrived.
    return reader.finish();
  }
  std::vector<std::string> entries() const { return entriesOf(m_folder.path()); }

  ScratchFolder m_folder;
  UniqueFd m_dir;
};

TEST_P(FormUploadTest, StoresEveryFileUnderAFreeName) {
  const std::string big(30000, 'x');
  // The preamble is skipped. The second a.txt carries CRLF and "-B", which only look like a
  // delimiter. The part with an empty filename is not stored. The empty archive.tar.gz is stored
  // with size 0.
  const std::string body = "preamble\r\n" + filePart("a.txt", "first") +
                           fieldPart("note", "dropped") + filePart("a.txt", "second\r\n-B\r") +
                           filePart("报告.pdf", big) + filePart("", "") +
                           filePart("archive.tar.gz", "") + kEnd;
  // The whole body at once, one byte at a time, and an odd piece size, so part borders fall at
  // every position.
  for (std::size_t piece : {body.size(), std::size_t{1}, std::size_t{4093}}) {
    SCOPED_TRACE(piece);
    // Each pass empties the folder and re-creates the two old files, so the same name clashes
    // happen again.
    for (const std::string& name : entries()) std::filesystem::remove(m_folder / name);
    writeFileText(m_folder / "a.txt", "old");
    writeFileText(m_folder / "archive.tar.gz", "old");

    FormUploadSink sink(m_dir.get(), CodePage::utf8(), GetParam());
    ASSERT_EQ(upload(sink, body, piece), MultipartReader::State::Done);
    EXPECT_EQ(sink.stop(), FormUploadStop::None);
    EXPECT_TRUE(sink.stopText().empty());
    // Four files: the field and the nameless part are not counted.
    ASSERT_EQ(sink.stored().size(), 4u);
    // A clash puts " (n)" before the whole suffix, so archive.tar.gz becomes archive (1).tar.gz.
    // The existing files keep their old content.
    const std::pair<const char*, std::uint64_t> expected[] = {
        {"a (1).txt", 5}, {"a (2).txt", 11}, {"报告.pdf", big.size()}, {"archive (1).tar.gz", 0}};
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(sink.stored()[i].name, expected[i].first);
      EXPECT_EQ(sink.stored()[i].size, expected[i].second);
    }
    EXPECT_EQ(entries(),
              (std::vector<std::string>{"a (1).txt", "a (2).txt", "a.txt", "archive (1).tar.gz",
                                        "archive.tar.gz", "报告.pdf"}));
    EXPECT_EQ(readFileText(m_folder / "a.txt"), "old");
    EXPECT_EQ(readFileText(m_folder / "a (1).txt"), "first");
    EXPECT_EQ(readFileText(m_folder / "a (2).txt"), "second\r\n-B\r");
    EXPECT_EQ(readFileText(m_folder / "报告.pdf"), big);
  }
}

TEST_P(FormUploadTest, ARefusedNameStopsBeforeItsBytes) {
  // A parent escape, a leading dot, a backslash and ".." are each refused.
  for (const char* bad : {"../escape.txt", ".hidden", "a\\b", ".."}) {
    SCOPED_TRACE(bad);
    for (const std::string& name : entries()) std::filesystem::remove(m_folder / name);
    FormUploadSink sink(m_dir.get(), CodePage::utf8(), GetParam());
    const std::string body =
        filePart("ok.txt", "fine") + filePart(bad, "evil") + filePart("later.txt", "never") + kEnd;
    // The refusal stops the reader. ok.txt stays, later.txt is never written, and no file for the
    // bad part appears.
    EXPECT_EQ(upload(sink, body, 3), MultipartReader::State::Stopped);
    EXPECT_EQ(sink.stop(), FormUploadStop::BadName);
    EXPECT_EQ(sink.stoppedName(), bad);
    EXPECT_NE(sink.nameFault(), UploadNameFault::Ok);
    EXPECT_EQ(sink.stopText(), uploadNameFaultText(sink.nameFault()));
    ASSERT_EQ(sink.stored().size(), 1u);
    EXPECT_EQ(entries(), std::vector<std::string>{"ok.txt"});
  }
}

TEST_P(FormUploadTest, ACutUploadLeavesOnlyTheCompleteFiles) {
  // The second part's data is cut short: its CRLF is dropped and 50000 bytes follow with no
  // delimiter.
  const std::string body = filePart("done.txt", "complete") + filePart("cut.bin", "");
  const std::string cutBody = body.substr(0, body.size() - 2) + std::string(50000, 'p');
  {
    FormUploadSink sink(m_dir.get(), CodePage::utf8(), GetParam());
    MultipartReader reader("B", sink);
    // With no delimiter seen, feed keeps Reading and only finish reports the cut as Truncated.
    EXPECT_EQ(reader.feed(cutBody), MultipartReader::State::Reading);
    EXPECT_EQ(reader.finish(), MultipartReader::State::Failed);
    EXPECT_EQ(reader.error(), MultipartReader::Error::Truncated);
    // Only done.txt counts as stored while cut.bin is still being written.
    ASSERT_EQ(sink.stored().size(), 1u);
  }  // the connection's end destroys the sink
  // Once the sink is gone, only the complete file is left in the folder.
  EXPECT_EQ(entries(), std::vector<std::string>{"done.txt"});
}

TEST_P(FormUploadTest, AFullDiskStopsAndRemovesThePartialFile) {
  const std::string folder = m_folder.path();
  const Method method = GetParam();
  // inPrivateTmpfs runs the lambda with a 64k tmpfs over the folder. Each check returns its own
  // nonzero code, so result tells which step failed.
  const int result = wb::testing::inPrivateTmpfs(folder, "64k", [&] {
    // Opened inside the lambda so that it refers to the mounted file system, not the folder under
    // it.
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    FormUploadSink sink(dir.get(), CodePage::utf8(), method);
    // small.txt fits in 64k, but 200000 bytes cannot.
    const std::string body = filePart("small.txt", "fits") +
                             filePart("huge.bin", std::string(200000, 'h')) +
                             filePart("after.txt", "never") + kEnd;
    if (upload(sink, body, 8192) != MultipartReader::State::Stopped) return 1;
    if (sink.stop() != FormUploadStop::NoSpace || sink.error() != ENOSPC) return 2;
    if (sink.stoppedName() != "huge.bin" || sink.stopText() != "磁盘空间不足") return 3;
    if (sink.stored().size() != 1) return 4;
    if (entriesOf(folder) != std::vector<std::string>{"small.txt"}) return 5;
    return 0;
  });
  // Without permission to mount, the test is skipped rather than failed.
  if (result == wb::testing::kNoPrivateTmpfs) GTEST_SKIP() << "no permission to mount a tmpfs";
  EXPECT_EQ(result, 0) << "failed step";
}

INSTANTIATE_TEST_SUITE_P(Methods, FormUploadTest,
                         ::testing::Values(Method::Auto, Method::HiddenName), [](const auto& info) {
                           return info.param == Method::Auto ? "Auto" : "HiddenName";
                         });

}  // namespace
}  // namespace wb
