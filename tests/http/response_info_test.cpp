// SPDX-License-Identifier: MIT
// Tests of the response record's writer over a real connection on a socket
// pair: status line, header line order, bodies, files, ranges, failures.
#include "http/response_info.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/tcp_connection.h"
#include "http/file_facts.h"
#include "http/mime_table.h"
#include "tests/http/scoped_time_zone.h"
#include "tests/platform/tcp_test_client.h"

namespace {

// A connection whose peer end is read by a thread until the connection
// closes; received() closes it and returns every byte the peer got.
class ResponseWire : public ::testing::Test {
 protected:
  // Attaches one end of the socket pair to the connection under test and starts a thread that
  // drains the other end into m_received. The loop stops when read returns 0 (the connection was
  // released) or an error. The reader has to run alongside the test, because a large body such as
  // 100000 or 300000 bytes would stall the writer once the socket buffer filled.
  void SetUp() override {
    wb::testing::SocketPair pair = wb::testing::socketPair();
    ASSERT_TRUE(pair.first.valid());
    m_connection.Attach(std::move(pair.first));
    m_peer = std::move(pair.second);
    m_reader = std::thread([this] {
      char buffer[65536];
      for (;;) {
        const ssize_t n = ::read(m_peer.get(), buffer, sizeof buffer);
        if (n <= 0) break;
        m_received.append(buffer, static_cast<std::size_t>(n));
      }
    });
  }

  // Releasing the connection first ends the stream, so the reader's read returns 0 and the join
  // can finish. The joinable check skips the join when received() has already joined. remove_all
  // also deletes the folder that FileFailuresComeBeforeAnyByte makes in place of a file.
  void TearDown() override {
    m_connection.Release();
    if (m_reader.joinable()) m_reader.join();
    m_peer.reset();
    for (const auto& path : m_files) std::filesystem::remove_all(path);
  }

  // Call this at most once per test, because it joins the reader. m_received is safe to read only
  // after that join, since the reader thread is its only writer until then.
  std::string received() {
    m_connection.Release();
    m_reader.join();
    return m_received;
  }

  // A file of `size` bytes 0, 1, 2, ... (mod 251) in the temp folder.
  std::string makeFile(const std::string& name, std::int64_t size) {
    // The process id in the name keeps test processes that run in parallel from sharing a file.
    // Each path goes into m_files for TearDown. For example, size 3 writes bytes 0, 1, 2, and byte
    // index 251 wraps back to 0.
    const auto path = std::filesystem::temp_directory_path() /
                      ("wb-resp-" + std::to_string(::getpid()) + "-" + name);
    std::ofstream out(path, std::ios::binary);
    for (std::int64_t i = 0; i < size; ++i) out.put(static_cast<char>(i % 251));
    m_files.push_back(path);
    return path.string();
  }

  // Rebuilds the expected contents of a makeFile file from offset first. For example,
  // fileBytes(40000, 60000) begins with 40000 % 251 = 91.
  static std::string fileBytes(std::int64_t first, std::int64_t count) {
    std::string bytes;
    for (std::int64_t i = first; i < first + count; ++i) bytes += static_cast<char>(i % 251);
    return bytes;
  }

  // The connection under test; TearDown and received() end it with Release().
  THtTCPConnection m_connection;
  wb::UniqueFd m_peer;
  std::thread m_reader;
  // Written only by the reader thread and read only after that thread is joined.
  std::string m_received;
  std::vector<std::filesystem::path> m_files;
};

// Splits a response into its head (up to the empty line) and its body.
struct Split {
  std::string head;
  std::string body;
};
// The head keeps its closing blank line (end + 4). A wire with no blank line, such as the empty
// wire of FileFailuresComeBeforeAnyByte, becomes all head with an empty body.
Split split(const std::string& wire) {
  const auto end = wire.find("\r\n\r\n");
  if (end == std::string::npos) return {wire, ""};
  return {wire.substr(0, end + 4), wire.substr(end + 4)};
}

// With close requested and a server name set, the head is the status line, Connection,
// Content-Type (text/html by default), Server and the blank line. There is no Content-Length
// because no body was given.
TEST_F(ResponseWire, UntouchedResponseAsTheCycleSendsIt) {
  THtHTTPResponseInfo response(&m_connection);
  response.SetCloseAfterReply(true);
  response.Server = "QVXE HTTPServer";
  response.SendHeader();
  EXPECT_EQ(received(),
            "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/html\r\n"
            "Server: QVXE HTTPServer\r\n\r\n");
}

// The reason phrase comes from the status table, and 299 is not in it. Setting 299 leaves
// close-after-reply off, while setting 404 after keep-alive switches it on and Connection to
// close. 24 is the length of "HTTP/1.1 404 Not Found\r\n" (8+1+3+1+9+2).
TEST_F(ResponseWire, StatusCodeSetsTextAndCloses) {
  THtHTTPResponseInfo response(&m_connection);
  EXPECT_EQ(response.StatusText, "OK");
  EXPECT_FALSE(response.CloseAfterReply());
  response.SetStatusCode(299);
  EXPECT_EQ(response.StatusText, "Unknown Response Code");
  EXPECT_FALSE(response.CloseAfterReply());
  response.SetCloseAfterReply(false);
  EXPECT_EQ(response.Connection, "keep-alive");
  response.SetStatusCode(404);
  EXPECT_EQ(response.StatusText, "Not Found");
  EXPECT_TRUE(response.CloseAfterReply());
  EXPECT_EQ(response.Connection, "close");
  response.SendHeader();
  EXPECT_EQ(split(received()).head.substr(0, 24), "HTTP/1.1 404 Not Found\r\n");
}

// The second SendHeader throws and writes nothing, so the wire holds exactly one head. The head
// also shows the defaults: no Connection line when close-after-reply was never set, and Server
// "HttpEngine/1.0".
TEST_F(ResponseWire, SecondHeaderFailsAndSendsNothing) {
  THtHTTPResponseInfo response(&m_connection);
  response.SendHeader();
  try {
    response.SendHeader();
    ADD_FAILURE() << "no failure";
  } catch (const EHtHTTPHeaderAlreadyWritten& e) {
    EXPECT_STREQ(e.what(), "Header has already been written.");
  }
  EXPECT_EQ(received(),
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
            "Server: HttpEngine/1.0\r\n\r\n");
}

// Pins the order of every header line. CST-8 puts local time at UTC+8, so a LastModified encoded
// as 16:49:37 local is sent as 08:49:37 GMT. Content-Range is built from start, end and total as
// "bytes 10-19/100", and Cache-control is sent with that casing.
TEST_F(ResponseWire, HeaderLineOrderWithEveryField) {
  const wb::test::ScopedTimeZone zone("CST-8");
  THtHTTPResponseInfo response(&m_connection);
  response.SetCloseAfterReply(true);
  response.SetStatusCode(206);
  response.ContentType = "image/gif";
  response.ContentLength = 10;
  response.ContentRangeStart = 10;
  response.ContentRangeEnd = 19;
  response.ContentRangeTotal = 100;
  response.CacheControl = "max-age=86400";
  ASSERT_TRUE(wb::tryEncodeDateTime(1994, 11, 6, 16, 49, 37, 0, response.LastModified));
  response.Pragma = "no-cache";
  response.CustomHeaders.add("X-Custom: 1");
  response.Server = "QVXE HTTPServer";
  response.Location = "/elsewhere";
  response.SendHeader();
  EXPECT_EQ(received(),
            "HTTP/1.1 206 Partial Content\r\n"
            "Connection: close\r\n"
            "Content-Type: image/gif\r\n"
            "Content-Length: 10\r\n"
            "Content-Range: bytes 10-19/100\r\n"
            "Cache-control: max-age=86400\r\n"
            "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
            "Pragma: no-cache\r\n"
            "X-Custom: 1\r\n"
            "Server: QVXE HTTPServer\r\n"
            "Location: /elsewhere\r\n"
            "\r\n");
}

// Allow is written after Location, and only because it was set here.
TEST_F(ResponseWire, AllowFollowsLocationOnlyWhenSet) {
  THtHTTPResponseInfo response(&m_connection);
  response.SetStatusCode(405);
  response.Allow = "GET, HEAD";
  response.Location = "/x";
  response.SendHeader();
  EXPECT_EQ(received(),
            "HTTP/1.1 405 Method not allowed\r\n"
            "Content-Type: text/html\r\n"
            "Server: HttpEngine/1.0\r\n"
            "Location: /x\r\n"
            "Allow: GET, HEAD\r\n\r\n");
}

TEST_F(ResponseWire, UnsatisfiableRangeNamesTheTotal) {
  THtHTTPResponseInfo response(&m_connection);
  response.SetStatusCode(416);
  response.ContentRangeTotal = 100;
  response.SendHeader();
  EXPECT_EQ(received(),
            "HTTP/1.1 416 Requested Range Not Satisfiable\r\n"
            "Content-Type: text/html\r\n"
            "Content-Range: bytes */100\r\n"
            "Server: HttpEngine/1.0\r\n\r\n");
}

// All three range values are set, yet a 200 gets no Content-Range line.
TEST_F(ResponseWire, NoContentRangeWithoutTotalOrFor200) {
  THtHTTPResponseInfo response(&m_connection);
  response.ContentRangeStart = 10;
  response.ContentRangeEnd = 19;
  response.ContentRangeTotal = 100;  // but status 200
  response.SendHeader();
  EXPECT_EQ(received().find("Content-Range"), std::string::npos);
}

// Each row uses its own connection and reads the peer after Release, with no thread; this is
// enough because a 3-byte body and its head fit in the socket buffer. A ContentLength of -1 means
// the length is taken from BodyText (3). A handler's 10 is sent as it stands, even though only 3
// bytes follow.
TEST_F(ResponseWire, TextBodyLengths) {
  const struct {
    const char* label;
    std::int64_t contentLength;
    const char* lengthLine;
  } rows[] = {
      {"length from the text", -1, "Content-Length: 3\r\n"},
      {"length set by the handler wins", 10, "Content-Length: 10\r\n"},
  };
  for (const auto& row : rows) {
    THtTCPConnection connection;
    wb::testing::SocketPair pair = wb::testing::socketPair();
    ASSERT_TRUE(pair.first.valid());
    connection.Attach(std::move(pair.first));
    {
      THtHTTPResponseInfo response(&connection);
      response.BodyText = "abc";
      response.ContentLength = row.contentLength;
      response.SendBody();
      EXPECT_TRUE(response.BodyText.empty()) << row.label;
    }
    // Releasing before the read loop makes read return 0 at the end of the data, so the loop
    // stops.
    connection.Release();
    char buffer[4096];
    std::string wire;
    for (ssize_t n; (n = ::read(pair.second.get(), buffer, sizeof buffer)) > 0;)
      wire.append(buffer, n);
    const Split parts = split(wire);
    EXPECT_NE(parts.head.find(row.lengthLine), std::string::npos) << row.label << "\n" << wire;
    EXPECT_EQ(parts.body, "abc") << row.label;
  }
}

// Calling SendHeader explicitly still takes Content-Length from BodyText. The later SendBody then
// sends only the body, with no second head.
TEST_F(ResponseWire, TextBodyAfterAnExplicitHeader) {
  THtHTTPResponseInfo response(&m_connection);
  response.BodyText = std::string(100000, 'x');  // beyond what joins the header
  response.SendHeader();
  response.SendBody();
  const Split parts = split(received());
  EXPECT_NE(parts.head.find("Content-Length: 100000\r\n"), std::string::npos);
  EXPECT_EQ(parts.body, std::string(100000, 'x'));
}

// A string stream that reports its destruction.
class WatchedStream : public THtStringStream {
 public:
  // Sets the caller's flag when destroyed, so a test can tell whether the response freed the
  // stream. The flag must outlive the stream.
  WatchedStream(std::string text, bool& destroyed)
      : THtStringStream(std::move(text)), m_destroyed(destroyed) {}
  ~WatchedStream() override { m_destroyed = true; }

 private:
  bool& m_destroyed;
};

// The position of 2 is ignored: the whole stream is sent from its start, so Content-Length is 5,
// not 3. Afterwards the owned stream is destroyed and BodyStream() returns null.
TEST_F(ResponseWire, OwnedStreamIsSentWholeAndFreed) {
  bool destroyed = false;
  THtHTTPResponseInfo response(&m_connection);
  auto stream = std::make_unique<WatchedStream>("12345", destroyed);
  stream->SetPosition(2);
  response.SetBodyStream(std::move(stream));
  response.SendBody();
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(response.BodyStream(), nullptr);
  const Split parts = split(received());
  EXPECT_NE(parts.head.find("Content-Length: 5\r\n"), std::string::npos);
  EXPECT_EQ(parts.body, "12345");
}

// Passing false lends the stream: the response drops its pointer after sending but does not
// destroy the stream, which can still be rewound and read.
TEST_F(ResponseWire, BorrowedStreamSurvivesSending) {
  bool destroyed = false;
  WatchedStream stream("12345", destroyed);
  {
    THtHTTPResponseInfo response(&m_connection);
    response.SetBodyStream(&stream, false);
    response.SendBody();
    EXPECT_EQ(response.BodyStream(), nullptr);
  }
  EXPECT_FALSE(destroyed);
  stream.SetPosition(0);
  char first = 0;
  EXPECT_EQ(stream.Read(&first, 1), 1);
  EXPECT_EQ(first, '1');
  EXPECT_EQ(split(received()).body, "12345");
}

// An owned stream that is never sent is destroyed along with the response.
TEST_F(ResponseWire, DestructorFreesAnUnsentOwnedStream) {
  bool destroyed = false;
  {
    THtHTTPResponseInfo response(&m_connection);
    response.SetBodyStream(std::make_unique<WatchedStream>("x", destroyed));
  }
  EXPECT_TRUE(destroyed);
}

// SetErrorAnswer destroys the owned stream at once and drops the content type, range, cache, date,
// custom header, Location, Allow and realm that the handler set. It keeps the Connection choice
// and Server. The body becomes the given text, so Content-Length is 9 for "disk gone".
TEST_F(ResponseWire, ErrorAnswerDropsWhatTheHandlerSet) {
  bool destroyed = false;
  THtHTTPResponseInfo response(&m_connection);
  response.SetCloseAfterReply(false);
  response.Server = "QVXE HTTPServer";
  // A handler that prepared a file answer and then failed.
  response.SetStatusCode(206);
  response.ContentType = "image/png";
  response.ContentLength = 5000;
  response.ContentRangeStart = 1;
  response.ContentRangeEnd = 5000;
  response.ContentRangeTotal = 9000;
  response.CacheControl = "max-age=86400";
  response.LastModifiedUtc = 45000;
  response.CustomHeaders.add("X-Part: 1");
  response.Location = "/x";
  response.Allow = "GET";
  response.BasicRealm = "r";
  response.SetBodyStream(std::make_unique<WatchedStream>("file", destroyed));

  response.SetErrorAnswer(500, "disk gone");
  EXPECT_TRUE(destroyed);
  response.SendBody();
  EXPECT_EQ(received(),
            "HTTP/1.1 500 Internal Server Error\r\n"
            "Connection: keep-alive\r\n"
            "Content-Type: text/html\r\n"
            "Content-Length: 9\r\n"
            "Server: QVXE HTTPServer\r\n\r\n"
            "disk gone");
}

// When no body is set, a 404 sends a built-in page. Its Content-Length matches that page's 48
// bytes.
TEST_F(ResponseWire, DefaultPageCarriesItsLength) {
  THtHTTPResponseInfo response(&m_connection);
  response.SetStatusCode(404);
  response.SendBody();
  const std::string page = "<HTML><BODY><B>404 Not Found</B></BODY></HTML>\r\n";
  const Split parts = split(received());
  EXPECT_NE(parts.head.find("Content-Length: " + std::to_string(page.size()) + "\r\n"),
            std::string::npos);
  EXPECT_EQ(parts.body, page);
}

// SuppressBody, as for a HEAD answer, still announces the 12 bytes of "virtual page" but sends
// none of them.
TEST_F(ResponseWire, SuppressedBodyKeepsItsLength) {
  THtHTTPResponseInfo response(&m_connection);
  response.SuppressBody = true;
  response.BodyText = "virtual page";
  response.SendBody();
  const Split parts = split(received());
  EXPECT_NE(parts.head.find("Content-Length: 12\r\n"), std::string::npos);
  EXPECT_EQ(parts.body, "");
}

// A CR or LF inside a value becomes a blank. The "\r\n" in Location shows up as two spaces, so no
// injected line can start.
TEST_F(ResponseWire, ValuesCannotAddLines) {
  THtHTTPResponseInfo response(&m_connection);
  response.Location = "/a\r\nSet-Cookie: evil=1";
  response.CustomHeaders.add("X-A: b\nX-Injected: 1");
  response.SendHeader();
  const std::string wire = received();
  EXPECT_EQ(wire.find("\r\nSet-Cookie"), std::string::npos) << wire;
  EXPECT_EQ(wire.find("\nX-Injected"), std::string::npos) << wire;
  EXPECT_NE(wire.find("Location: /a  Set-Cookie: evil=1\r\n"), std::string::npos) << wire;
}

// Each size gets its own connection and reader thread, because 100000 bytes can exceed what the
// socket buffers. With ContentType cleared and a MIME file path that does not exist, the
// upper-case .GIF extension still gives image/gif. SendFile returns the bytes sent.
TEST_F(ResponseWire, SendFileWhole) {
  const THtMimeTable mime(true, "/nonexistent/wb-mime.types");
  for (const std::int64_t size : {std::int64_t{0}, std::int64_t{1234}, std::int64_t{100000}}) {
    SCOPED_TRACE(size);
    THtTCPConnection connection;
    wb::testing::SocketPair pair = wb::testing::socketPair();
    ASSERT_TRUE(pair.first.valid());
    connection.Attach(std::move(pair.first));
    std::string wire;
    std::thread reader([&] {
      char buffer[65536];
      for (ssize_t n; (n = ::read(pair.second.get(), buffer, sizeof buffer)) > 0;)
        wire.append(buffer, n);
    });
    const std::string path = makeFile("whole" + std::to_string(size) + ".GIF", size);
    {
      THtHTTPResponseInfo response(&connection);
      response.ContentType.clear();
      EXPECT_EQ(response.SendFile(path, mime), size);
      EXPECT_TRUE(response.HeaderSent);
    }
    connection.Release();
    reader.join();
    const Split parts = split(wire);
    EXPECT_NE(parts.head.find("Content-Type: image/gif\r\n"), std::string::npos);
    EXPECT_NE(parts.head.find("Content-Length: " + std::to_string(size) + "\r\n"),
              std::string::npos);
    EXPECT_EQ(parts.body, fileBytes(0, size));
  }
}

// A ContentType that is already set is kept. With SuppressBody, SendFile returns 0 but still
// announces the file's 1234 bytes.
TEST_F(ResponseWire, SendFileKeepsAGivenTypeAndSuppressesBodyForHead) {
  const THtMimeTable mime(true, "/nonexistent/wb-mime.types");
  const std::string path = makeFile("head.gif", 1234);
  THtHTTPResponseInfo response(&m_connection);
  response.ContentType = "text/x-own";
  response.SuppressBody = true;
  EXPECT_EQ(response.SendFile(path, mime), 0);
  const Split parts = split(received());
  EXPECT_NE(parts.head.find("Content-Type: text/x-own\r\n"), std::string::npos);
  EXPECT_NE(parts.head.find("Content-Length: 1234\r\n"), std::string::npos);
  EXPECT_EQ(parts.body, "");
}

// The range 40000..99999 is inclusive: 99999 - 40000 + 1 = 60000 bytes. The total of 100000 comes
// from the file size, and Content-Length comes directly before Content-Range.
TEST_F(ResponseWire, SendFileRangeSendsOnlyTheRange) {
  const std::string path = makeFile("range.bin", 100000);
  THtHTTPResponseInfo response(&m_connection);
  response.SetStatusCode(206);
  response.ContentType = "application/octet-stream";
  EXPECT_EQ(response.SendFileRange(path, 40000, 99999), 60000);
  const Split parts = split(received());
  EXPECT_NE(parts.head.find("Content-Length: 60000\r\nContent-Range: bytes 40000-99999/100000\r\n"),
            std::string::npos)
      << parts.head;
  EXPECT_EQ(parts.body, fileBytes(40000, 60000));
}

TEST_F(ResponseWire, AFileStreamWithItsOpenedSizeIsSentAtThatSize) {
  // The size read with the open is announced and sent, even when the file
  // has grown since; a stream without one is measured when sent.
  const THtMimeTable mime(false, "/nonexistent/wb-mime.types");
  const std::string path = makeFile("growing.txt", 100);
  wb::OpenedFile opened = wb::openWithFacts(path);
  ASSERT_TRUE(opened.regular);
  THtFileStream file(std::move(opened.fd), path, opened.facts.size);
  // Grows the file to 150 bytes after its size of 100 was taken at open.
  std::ofstream(path, std::ios::binary | std::ios::app) << std::string(50, 'x');

  THtHTTPResponseInfo response(&m_connection);
  EXPECT_EQ(response.SendFile(file, mime), 100);
  const Split parts = split(received());
  EXPECT_NE(parts.head.find("Content-Length: 100\r\n"), std::string::npos) << parts.head;
  EXPECT_EQ(parts.body, fileBytes(0, 100));
}

// Every failure throws before the head is written, so the peer receives nothing at all. For
// ranges, a last of 100 is one past the final byte 99 of a 100-byte file, and a last before first
// or a negative first is also refused.
TEST_F(ResponseWire, FileFailuresComeBeforeAnyByte) {
  const THtMimeTable mime(false, "/nonexistent/wb-mime.types");
  const std::string path = makeFile("small.txt", 100);
  const std::string folder = makeFile("folder", 0);
  // makeFile only registers the path here, so TearDown removes the folder that replaces it.
  std::filesystem::remove(folder);
  std::filesystem::create_directory(folder);

  THtHTTPResponseInfo missing(&m_connection);
  EXPECT_THROW(missing.SendFile(path + ".missing", mime), EHtFileNotFound);
  EXPECT_FALSE(missing.HeaderSent);

  THtHTTPResponseInfo directory(&m_connection);
  EXPECT_THROW(directory.SendFile(folder, mime), EHtFileOpenError);
  EXPECT_FALSE(directory.HeaderSent);

  const struct {
    const char* label;
    std::int64_t first, last;
  } rows[] = {{"last at the size", 0, 100}, {"last before first", 50, 20}, {"negative", -1, 5}};
  for (const auto& row : rows) {
    THtHTTPResponseInfo ranged(&m_connection);
    EXPECT_THROW(ranged.SendFileRange(path, row.first, row.last), EHtNoDataToRead) << row.label;
    EXPECT_FALSE(ranged.HeaderSent) << row.label;
  }
  EXPECT_EQ(received(), "");
}

// With the peer shut down, writing 300000 bytes fails with an exception. HeaderSent is still true
// afterwards, so a retried SendHeader throws rather than writing a second head.
TEST_F(ResponseWire, WriteToAClosedPeerFails) {
  ::shutdown(m_peer.get(), SHUT_RDWR);
  THtHTTPResponseInfo response(&m_connection);
  response.BodyText = std::string(300000, 'x');
  EXPECT_THROW(response.SendBody(), EHtException);
  EXPECT_TRUE(response.HeaderSent);
  EXPECT_THROW(response.SendHeader(), EHtHTTPHeaderAlreadyWritten);
}

}  // namespace
