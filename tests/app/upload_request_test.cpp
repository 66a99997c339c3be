// SPDX-License-Identifier: MIT
// Upload requests below HTTP: a body in, files (or nothing) in the folder,
// and the answer each outcome calls for.
#include "app/upload_request.h"

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>

#include <gtest/gtest.h>

#include "http/request_body.h"
#include "tests/app/private_tmpfs.h"
#include "tests/platform/scratch_folder.h"

namespace wb {
namespace {

using Method = UploadTarget::Method;
using wb::testing::readFileText;
using wb::testing::ScratchFolder;
using wb::testing::writeFileText;
// This copies a pointer to the helper so the fixture and the full-disk lambda can call it by a
// short name.
const auto entriesOf = wb::testing::folderEntries;

// A body handed over in pieces of `piece` bytes; with cutAfter >= 0 the
// client "leaves" after that many bytes (ReadInto throws, as a closed
// connection does).
class FakeBody final : public THtRequestBody {
 public:
  // A declared value of -2 means "use the data's size". -1 stands for a chunked body with no
  // length. A cutAfter of -1 means the body is never cut.
  explicit FakeBody(std::string data, int64_t declared = -2, size_t piece = 4096,
                    int64_t cutAfter = -1)
      : m_data(std::move(data)),
        m_declared(declared == -2 ? static_cast<int64_t>(m_data.size()) : declared),
        m_piece(piece),
        m_cutAfter(cutAfter) {}
  int64_t DeclaredLength() const override { return m_declared; }
  // started is set before anything is written, so tests can prove a handler refused without
  // reading. The cut is checked before each piece is delivered. With pieces of 4096 and cutAfter
  // 50000, 12 pieces (49152 bytes) go through, and the 13th would reach 53248 and throws instead.
  int64_t ReadInto(THtStream& sink) override {
    started = true;
    for (size_t pos = 0; pos < m_data.size(); pos += m_piece) {
      const size_t n = std::min(m_piece, m_data.size() - pos);
      if (m_cutAfter >= 0 && static_cast<int64_t>(pos + n) > m_cutAfter)
        throw std::runtime_error("Connection Closed Gracefully.");
      sink.Write(m_data.data() + pos, static_cast<int64_t>(n));
    }
    // This is reached only when every piece was delivered, so a cut body never reports itself
    // complete.
    m_complete = true;
    return static_cast<int64_t>(m_data.size());
  }
  bool Complete() const override { return m_complete; }
  bool started = false;

 private:
  std::string m_data;
  int64_t m_declared;
  size_t m_piece;
  int64_t m_cutAfter;
  bool m_complete = false;
};

// Each part uses field "file" and the name and data exactly as given. The body ends with the
// closing delimiter, so parsers can tell a whole form from a truncated one.
std::string formBody(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string body;
  for (const auto& [name, data] : files)
    body += "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name +
            "\"\r\n\r\n" + data + "\r\n";
  return body + "--B--\r\n";
}

// The boundary must match the "B" that formBody writes.
const char* const kFormType = "multipart/form-data; boundary=B";

class UploadRequestTest : public ::testing::TestWithParam<Method> {
 protected:
  // Members are initialised in declaration order, so m_folder must stay above m_dir or the folder
  // would not exist when it is opened.
  UploadRequestTest()
      : m_dir(::open(m_folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  // Both helpers pass the suite's Method parameter, so every test runs once for each way of
  // creating the target.
  UploadOutcome put(std::string_view name, FakeBody* body) {
    return storePutUpload(m_dir.get(), name, body, CodePage::utf8(), GetParam());
  }
  UploadOutcome form(FakeBody* body, std::string_view type = kFormType) {
    return storeFormUpload(m_dir.get(), type, body, CodePage::utf8(), GetParam());
  }
  std::vector<std::string> entries() const { return entriesOf(m_folder.path()); }

  ScratchFolder m_folder;
  UniqueFd m_dir;
};

TEST_P(UploadRequestTest, PutStoresOnceAndRefusesATakenNameBeforeReading) {
  const std::string data(200000, 'p');
  FakeBody body(data, -1);  // chunked: no declared length
  UploadOutcome outcome = put("照片.jpg", &body);
  EXPECT_EQ(201, outcome.status);
  ASSERT_EQ(1u, outcome.stored.size());
  EXPECT_EQ("照片.jpg", outcome.stored[0].name);
  EXPECT_EQ(data.size(), outcome.stored[0].size);
  EXPECT_EQ(data, readFileText(m_folder.path() + "/照片.jpg"));

  FakeBody again("other");
  // A taken name gives 409 before the body is touched, and the stored file keeps its first
  // content.
  outcome = put("照片.jpg", &again);
  EXPECT_EQ(409, outcome.status);
  EXPECT_FALSE(again.started);  // the client never has to send it
  EXPECT_EQ("文件已存在", outcome.reason);
  EXPECT_EQ(data, readFileText(m_folder.path() + "/照片.jpg"));

  // No body at all is an empty file.
  EXPECT_EQ(201, put("empty", nullptr).status);
  EXPECT_EQ("", readFileText(m_folder.path() + "/empty"));
}

TEST_P(UploadRequestTest, RefusedNamesWriteNothingAndReadNothing) {
  // There is one name per kind of refusal: empty, leading dot, dot name, separator, control byte,
  // trailing dot, and bytes that are not UTF-8. Each must give 403 with a reason, without reading
  // the body or creating anything.
  const struct {
    const char* name;
    int status;
  } cases[] = {{"", 403},      {".env", 403}, {"..", 403},      {"a\\b", 403},
               {"a\x01", 403}, {"end.", 403}, {"\xff\xfe", 403}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBody body("data");
    const UploadOutcome outcome = put(c.name, &body);
    EXPECT_EQ(c.status, outcome.status);
    EXPECT_TRUE(outcome.refused());
    EXPECT_FALSE(outcome.reason.empty());
    EXPECT_FALSE(body.started);
  }
  EXPECT_TRUE(entries().empty());
}

// A declared length of 2^62 exceeds any free space, so both PUT and form are refused with 413 from
// the header alone.
TEST_P(UploadRequestTest, ADeclaredLengthBeyondTheFreeSpaceIsRefusedBeforeReading) {
  FakeBody body("small", int64_t{1} << 62);
  EXPECT_EQ(413, put("huge.bin", &body).status);
  EXPECT_FALSE(body.started);
  FakeBody formed(formBody({{"a", "b"}}), int64_t{1} << 62);
  EXPECT_EQ(413, form(&formed).status);
  EXPECT_FALSE(formed.started);
  EXPECT_TRUE(entries().empty());
}

TEST_P(UploadRequestTest, CutUploadsLeaveNothingBehind) {
  const std::string data(100000, 'c');
  // The cut falls halfway through 100000 bytes. The body's own exception reaches the caller, and
  // no partial file may stay.
  FakeBody cutPut(data, -2, 4096, 50000);
  EXPECT_THROW(put("cut.bin", &cutPut), std::runtime_error);
  // A form cut inside its second file keeps the first, which was whole.
  const std::string body = formBody({{"one.txt", "first"}, {"two.bin", data}});
  // Pieces of 1000 bytes cut at 60000 bytes end inside the second part's data, after the first
  // part was whole.
  FakeBody cutForm(body, -2, 1000, 60000);
  EXPECT_THROW(form(&cutForm), std::runtime_error);
  EXPECT_EQ((std::vector<std::string>{"one.txt"}), entries());
}

TEST_P(UploadRequestTest, FormStoresEveryFileUnderAFreeName) {
  writeFileText(m_folder.path() + "/a.txt", "old");
  // "a.txt" already exists and is sent twice. Pieces of 7 bytes split delimiters and headers
  // across reads. The duplicates take "(1)" and "(2)" in form order, while "b.txt" is free.
  FakeBody body(formBody({{"a.txt", "new one"}, {"b.txt", "bee"}, {"a.txt", "new two"}}), -1, 7);
  const UploadOutcome outcome = form(&body);
  EXPECT_EQ(303, outcome.status);
  EXPECT_FALSE(outcome.refused());
  ASSERT_EQ(3u, outcome.stored.size());
  EXPECT_EQ("a (1).txt", outcome.stored[0].name);
  EXPECT_EQ("a (2).txt", outcome.stored[2].name);
  EXPECT_EQ("old", readFileText(m_folder.path() + "/a.txt"));
  EXPECT_EQ("new two", readFileText(m_folder.path() + "/a (2).txt"));
  EXPECT_TRUE(body.Complete());  // the epilogue was read too
}

TEST_P(UploadRequestTest, FormRefusals) {
  // A form call with a non-multipart type is refused with 400 before any reading.
  FakeBody noForm("x=1");
  EXPECT_EQ(400, form(&noForm, "application/x-www-form-urlencoded").status);
  EXPECT_FALSE(noForm.started);

  // A refused name stops the form; the files before it stay.
  FakeBody badName(formBody({{"ok.txt", "ok"}, {".hidden", "no"}, {"later.txt", "no"}}));
  UploadOutcome outcome = form(&badName);
  // The refused part's name is reported. The part after it, "later.txt", is never stored.
  EXPECT_EQ(403, outcome.status);
  EXPECT_EQ(".hidden", outcome.refusedName);
  ASSERT_EQ(1u, outcome.stored.size());

  // A body that ends before the closing delimiter.
  FakeBody truncated(
      "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"t\"\r\n\r\nhalf");
  outcome = form(&truncated);
  EXPECT_EQ(400, outcome.status);
  EXPECT_EQ((std::vector<std::string>{"ok.txt"}), entries());
}

// The disk fills during an upload: 507, and the partial file is gone.
TEST_P(UploadRequestTest, FullDiskGives507AndRemovesThePartialFile) {
  const Method method = GetParam();
  // The lambda reports by step number, with 0 meaning success, because only its int result comes
  // back from inPrivateTmpfs.
  const int result = wb::testing::inPrivateTmpfs(m_folder.path(), "64k", [&] {
    // The folder is opened again inside the lambda. m_dir was opened before the tmpfs was mounted
    // over the path, so it still refers to the folder underneath.
    const UniqueFd dir(::open(m_folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A 1 MiB chunked body cannot be refused from a declared length, so the 64k tmpfs must fail
    // during the writes.
    FakeBody body(std::string(1 << 20, 'f'), -1);
    const UploadOutcome outcome =
        storePutUpload(dir.get(), "full.bin", &body, CodePage::utf8(), method);
    if (outcome.status != 507) return 1;
    if (!entriesOf(m_folder.path()).empty()) return 2;
    FakeBody formBodyOnFullDisk(formBody({{"f.bin", std::string(1 << 20, 'g')}}), -1);
    if (storeFormUpload(dir.get(), kFormType, &formBodyOnFullDisk, CodePage::utf8(), method)
            .status != 507)
      return 3;
    return entriesOf(m_folder.path()).empty() ? 0 : 4;
  });
  // Without permission to mount, the check cannot run, so it is skipped rather than failed.
  if (result == wb::testing::kNoPrivateTmpfs)
    GTEST_SKIP() << "no permission to mount a tmpfs in a private namespace";
  EXPECT_EQ(0, result) << "failed step";
}

// The suffix function names each instance after its method, so failures show which way of creating
// files broke.
INSTANTIATE_TEST_SUITE_P(Methods, UploadRequestTest,
                         ::testing::Values(Method::Auto, Method::HiddenName), [](const auto& info) {
                           return info.param == Method::Auto ? "Auto" : "HiddenName";
                         });

}  // namespace
}  // namespace wb
