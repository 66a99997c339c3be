// SPDX-License-Identifier: MIT
// Request dispatch over a temporary web root: every outcome as it reaches
// a client on a loopback connection, and the log line it leaves.
#include "app/request_dispatcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/code_page.h"
#include "platform/peer_thread.h"
#include "platform/tcp_connection.h"
#include "http/header_records.h"
#include "http/mime_table.h"
#include "http/response_info.h"
#include "app/password_hash.h"

namespace wb {
namespace {

namespace fs = std::filesystem;

// One message passed to the dispatcher's log callback, together with its flag. Per the tests, the
// flag is true for errors and refusals and false for ordinary answers, including 304 and a 401
// with no credentials.
struct LogLine {
  std::string text;
  bool always;
};

// What a client received.
struct Reply {
  // statusLine is the first line without its CRLF. headers is keyed by the exact name as sent, so
  // lookups are case-sensitive ("Cache-control"), and a repeated header keeps its last value.
  std::string statusLine;
  std::map<std::string, std::string> headers;
  std::string body;
  bool has(const std::string& name) const { return headers.count(name) != 0; }
  // Returns an empty string for an absent header, so comparing with "" covers both absent and
  // empty.
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// rangeStart and rangeEnd are copied into the request's content range. The default of 0,0 reaches
// the dispatcher as no range, as the Ranges rows show.
struct RequestArgs {
  RequestArgs(std::string m, std::string p, std::string q = {}, std::int64_t start = 0,
              std::int64_t end = 0)
      : method(std::move(m)),
        path(std::move(p)),
        query(std::move(q)),
        rangeStart(start),
        rangeEnd(end) {}
  std::string method;
  std::string path;
  std::string query;
  std::int64_t rangeStart;
  std::int64_t rangeEnd;
  // If-Range is also taken from these lines, inside exchange.
  std::vector<std::string> headerLines;                            // "Name: value"
  // When set, the request is marked as carrying Basic authorization with these already-decoded
  // values.
  std::optional<std::pair<std::string, std::string>> credentials;  // Basic user, password
};

// Text cycling a to z, so any slice can be checked by position. For example, byte 70 is 'a' + 70 %
// 26 = 's'.
std::string content(size_t size) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

// Each test gets a fresh temporary web root holding fixed files, with a dispatcher set on that
// root while the code page is UTF-8.
class RequestDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs the string's writable buffer; the
    // result becomes the root.
    std::string pattern = (fs::temp_directory_path() / "wb-root-XXXXXX").string();
    m_root = mkdtemp(pattern.data());
    file("docs/a.txt", content(100));
    file("docs/empty.txt", "");
    file("docs/sub/inner.txt", "x");
    file("site/index.htm", "htm");
    file("site/index.html", "html");
    file("only/index.html", "html only");
    // The same name is looked up by both the UTF-8 and GBK request tests and appears in the root
    // listing.
    file("\xE4\xB8\xAD\xE6\x96\x87.txt", "zh");  // 中文.txt
    // The resolver gives an application id only for "/demo"; an empty id for every other path
    // leaves those paths to the file steps.
    m_dispatcher.setSettings({m_root.string(), false, [](const std::string& path) {
                                return path == "/demo" ? std::string("Demo.App") : std::string();
                              }});
  }
  // remove_all also deletes anything a test added below the root.
  void TearDown() override { fs::remove_all(m_root); }

  void file(const std::string& name, const std::string& text) {
    // Parent folders are created first, so nested names need no separate step; binary mode writes
    // the bytes exactly.
    fs::create_directories((m_root / name).parent_path());
    std::ofstream(m_root / name, std::ios::binary) << text;
  }
  // The settings are read, changed and written back whole, so the resolver and any password gate
  // stay as they were.
  void setFileBrow(bool on) {
    RequestDispatcher::Settings settings = m_dispatcher.settings();
    settings.fileBrow = on;
    m_dispatcher.setSettings(settings);
  }

  // Runs one exchange over a loopback TCP connection: the dispatcher, then
  // what the request cycle sends after the handler, then the client reads.
  Reply exchange(const RequestArgs& args) {
    // Clearing the log here lets expectOneLog see only this exchange's lines.
    m_logs.clear();
    // Zero-initialized addr leaves port 0, so bind lets the kernel choose a free loopback port,
    // and getsockname reads it back for connect.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(listen(listener, 1), 0);
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    // connect completes against the listen backlog before accept is called, which is why one
    // thread is enough.
    EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const timeval timeout{5, 0};
    // A five-second receive timeout keeps the read loop below from hanging if the connection is
    // never closed.
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in local{};
    len = sizeof local;
    getsockname(client, reinterpret_cast<sockaddr*>(&local), &len);
    // The client's own port appears in every log line; prefix rebuilds it.
    m_clientPort = ntohs(local.sin_port);

    THtTCPConnection connection;
    // The accepted socket goes to the connection. The listener is closed at once, since each
    // exchange uses exactly one connection.
    connection.Attach(wb::UniqueFd(accept(listener, nullptr, nullptr)));
    close(listener);
    {
      // The inner scope ends the thread, request and response objects before the connection is
      // dropped.
      THtPeerThread thread;
      THtHTTPRequestInfo request;
      request.RequestMethod = args.method;
      request.RequestPath = args.path;
      request.QueryText = args.query;
      request.ClientIP = "127.0.0.1";
      request.ContentRangeStart = args.rangeStart;
      request.ContentRangeEnd = args.rangeEnd;
      request.HeaderLines.assignLines(std::vector<std::string>(args.headerLines));
      // The test builds the request by hand, so IfRange is filled from the header lines here.
      request.IfRange = request.HeaderLines.HeaderValue("If-Range");
      if (args.credentials) {
        request.HasAuthorization = true;
        request.BasicUser = args.credentials->first;
        request.BasicPassword = args.credentials->second;
      }
      THtHTTPResponseInfo response(&connection);
      // Close-after-reply makes the server side end the connection once answered.
      response.SetCloseAfterReply(true);
      response.Server = "QVXE HTTPServer";
      m_dispatcher.CommandGet(thread, request, response);
      // After CommandGet, the test mimics the request cycle: it sends the header if the handler
      // has not, then the body if text or a stream was set.
      if (!response.HeaderSent) response.SendHeader();
      if (!response.BodyText.empty() || response.BodyStream()) response.SendBody();
      // Read back after dispatch, because the lookup may rewrite the path to the name found on
      // disk.
      m_requestPath = request.RequestPath;
    }
    // The connection is dropped before the client reads, so the loop below ends at end of stream
    // rather than at the timeout.
    connection.DropConnection();
    connection.Release();

    std::string raw;
    char buffer[65536];
    // Stops at end of stream (0) or on error, including the timeout's -1.
    for (ssize_t n; (n = read(client, buffer, sizeof buffer)) > 0;) raw.append(buffer, n);
    close(client);
    return parse(raw);
  }

  // Splits at the first blank line and keeps everything after it as the body. Each earlier line
  // after the status line splits at the first ": ", so "Content-Length: 100" becomes key
  // "Content-Length" and value "100".
  static Reply parse(const std::string& raw) {
    Reply reply;
    const size_t end = raw.find("\r\n\r\n");
    EXPECT_NE(end, std::string::npos) << raw;
    if (end == std::string::npos) return reply;
    reply.body = raw.substr(end + 4);
    size_t at = 0;
    // The condition is <= end because the last header's CRLF starts exactly at end. The next
    // search then begins at end + 2 and finds a CRLF past end, which stops the loop.
    for (size_t eol; (eol = raw.find("\r\n", at)) <= end; at = eol + 2) {
      const std::string line = raw.substr(at, eol - at);
      if (at == 0) {
        reply.statusLine = line;
        continue;
      }
      const size_t colon = line.find(": ");
      reply.headers[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return reply;
  }

  std::string prefix(const std::string& method, const std::string& path) const {
    return "127.0.0.1:" + std::to_string(m_clientPort) + " " + method + " " + path + "，";
  }
  // A failed ASSERT returns from this helper only; the calling test keeps running.
  void expectOneLog(const std::string& text, bool always) {
    ASSERT_EQ(m_logs.size(), 1u);
    EXPECT_EQ(m_logs[0].text, text);
    EXPECT_EQ(m_logs[0].always, always);
  }

  // Declared first, so UTF-8 is in force before the dispatcher is built and stays until after it
  // is destroyed, since members are destroyed in reverse order.
  ScopedCodePage m_utf8{CodePage::utf8()};
  fs::path m_root;
  // The mime table points at a file that does not exist, yet the tests expect text/plain and
  // text/html, so those types come from the table without that file.
  THtMimeTable m_mimeTypes{true, "/nonexistent-mime.types"};
  std::vector<LogLine> m_logs;
  // Must follow m_mimeTypes, which it receives. The callback records each line together with its
  // flag.
  RequestDispatcher m_dispatcher{m_mimeTypes, [this](const std::string& text, bool always) {
                                   m_logs.push_back({text, always});
                                 }};
  int m_clientPort = 0;
  std::string m_requestPath;
};

// A whole file gets 200 with length, one-day caching and Last-Modified, but no Content-Range. The
// log line gives bytes sent out of the total.
TEST_F(RequestDispatch, WholeFile) {
  const Reply r = exchange({"GET", "/docs/a.txt"});
  EXPECT_EQ(r.statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(r.header("Content-Type"), "text/plain");
  EXPECT_EQ(r.header("Content-Length"), "100");
  EXPECT_EQ(r.header("Cache-control"), "max-age=86400");
  EXPECT_TRUE(r.has("Last-Modified"));
  EXPECT_FALSE(r.has("Content-Range"));
  EXPECT_EQ(r.body, content(100));
  expectOneLog(prefix("GET", "/docs/a.txt") + "传送文档 100 字节(共 100 字节)", false);
}

// An empty file is still a 200 with Content-Length 0.
TEST_F(RequestDispatch, EmptyFile) {
  const Reply r = exchange({"GET", "/docs/empty.txt"});
  EXPECT_EQ(r.statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(r.header("Content-Length"), "0");
  EXPECT_EQ(r.body, "");
  expectOneLog(prefix("GET", "/docs/empty.txt") + "传送文档 0 字节(共 0 字节)", false);
}

// An end of 0 means to the end of the file, and an end past the last byte is cut to 99. The suffix
// marker takes the last end bytes, e.g. 30 gives 70-99. Both 0-0 and an end below the start are
// served whole as 200. The cache header appears on 200 only.
TEST_F(RequestDispatch, Ranges) {
  struct Row {
    const char* label;
    std::int64_t start, end;
    int status;
    const char* contentRange;
    size_t first, count;
  };
  const std::int64_t suffix = THtEntityHeaderInfo::kSuffixRange;
  const Row rows[] = {
      {"from 10 to the end", 10, 0, 206, "bytes 10-99/100", 10, 90},
      {"bytes 10-19", 10, 19, 206, "bytes 10-19/100", 10, 10},
      {"end cut to the last byte", 50, 100, 206, "bytes 50-99/100", 50, 50},
      {"last 30 bytes", suffix, 30, 206, "bytes 70-99/100", 70, 30},
      {"suffix longer than the file", suffix, 500, 206, "bytes 0-99/100", 0, 100},
      {"bytes=0-0 is no range", 0, 0, 200, "", 0, 100},
      {"end below start is ignored", 50, 20, 200, "", 0, 100},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const Reply r = exchange({"GET", "/docs/a.txt", "", row.start, row.end});
    // substr(9, 3) takes the status code after "HTTP/1.1 ".
    EXPECT_EQ(r.statusLine.substr(9, 3), std::to_string(row.status));
    EXPECT_EQ(r.header("Content-Range"), row.contentRange);
    EXPECT_EQ(r.header("Content-Length"), std::to_string(row.count));
    EXPECT_EQ(r.body, content(100).substr(row.first, row.count));
    EXPECT_EQ(r.header("Cache-control"), row.status == 200 ? "max-age=86400" : "");
    expectOneLog(prefix("GET", "/docs/a.txt") + "传送文档 " + std::to_string(row.count) +
                     " 字节(共 100 字节)",
                 false);
  }
}

TEST_F(RequestDispatch, UnsatisfiableRanges) {
  struct Row {
    const char* label;
    const char* path;
    std::int64_t start, end;
    const char* contentRange;
  };
  const std::int64_t suffix = THtEntityHeaderInfo::kSuffixRange;
  const Row rows[] = {
      {"start at the end", "/docs/a.txt", 100, 0, "bytes */100"},
      {"start past the end", "/docs/a.txt", 150, 160, "bytes */100"},
      {"suffix of 0", "/docs/a.txt", suffix, 0, "bytes */100"},
      {"empty file", "/docs/empty.txt", 1, 0, "bytes */0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const Reply r = exchange({"GET", row.path, "", row.start, row.end});
    EXPECT_EQ(r.statusLine, "HTTP/1.1 416 Requested Range Not Satisfiable");
    EXPECT_EQ(r.header("Content-Range"), row.contentRange);
    EXPECT_EQ(r.body, "");
    expectOneLog(prefix("GET", row.path) + "416 错误的请求，上下界不正确", true);
  }
}

// HEAD gets GET's headers without a body and logs 200 rather than a byte count; POST on a file is
// 405.
TEST_F(RequestDispatch, HeadAndPostOnAFile) {
  Reply r = exchange({"HEAD", "/docs/a.txt"});
  EXPECT_EQ(r.statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(r.header("Content-Type"), "text/plain");
  EXPECT_EQ(r.header("Content-Length"), "100");
  EXPECT_TRUE(r.has("Last-Modified"));
  EXPECT_EQ(r.body, "");
  expectOneLog(prefix("HEAD", "/docs/a.txt") + "200 响应文档类型及大小", false);

  r = exchange({"POST", "/docs/a.txt"});
  EXPECT_EQ(r.statusLine, "HTTP/1.1 405 Method not allowed");
  EXPECT_EQ(r.body, "");
  expectOneLog(prefix("POST", "/docs/a.txt") + "405 方法不允许", true);
}

// The tag ends in the size in hex, and 100 is 0x64, hence "-64\"". HEAD and a 206 part carry the
// same tag; the 416 and 405 answers carry none.
TEST_F(RequestDispatch, FileAnswersCarryAnEntityTag) {
  const Reply whole = exchange({"GET", "/docs/a.txt"});
  const std::string tag = whole.header("ETag");
  // Strong, "<mtime hex>-<size hex>".
  ASSERT_GE(tag.size(), 6u);
  EXPECT_EQ(tag.front(), '"');
  EXPECT_TRUE(tag.ends_with("-64\""));
  EXPECT_EQ(exchange({"HEAD", "/docs/a.txt"}).header("ETag"), tag);
  EXPECT_EQ(exchange({"GET", "/docs/a.txt", "", 10, 19}).header("ETag"), tag);
  // Not on what is no file answer.
  EXPECT_FALSE(exchange({"GET", "/docs/a.txt", "", 150, 160}).has("ETag"));
  EXPECT_FALSE(exchange({"POST", "/docs/a.txt"}).has("ETag"));
}

// If-None-Match matches the current tag, its weak form, "*", or the tag on any of several lines.
// If-Modified-Since gives 304 only for the exact Last-Modified date; older, future and unreadable
// dates get the whole file. A non-matching tag decides even when the date matches.
TEST_F(RequestDispatch, NotModified) {
  const Reply first = exchange({"GET", "/docs/a.txt"});
  const std::string tag = first.header("ETag");
  const std::string date = first.header("Last-Modified");
  struct Row {
    const char* label;
    const char* method;
    std::vector<std::string> lines;
    int status;
  };
  const Row rows[] = {
      {"the tag", "GET", {"If-None-Match: " + tag}, 304},
      {"the tag on HEAD", "HEAD", {"If-None-Match: " + tag}, 304},
      {"the weak tag", "GET", {"If-None-Match: W/" + tag}, 304},
      {"star", "GET", {"If-None-Match: *"}, 304},
      {"the tag on a second line", "GET", {"If-None-Match: \"x\"", "If-None-Match: " + tag}, 304},
      {"another tag", "GET", {"If-None-Match: \"1-1\""}, 200},
      {"the date", "GET", {"If-Modified-Since: " + date}, 304},
      {"an old date", "GET", {"If-Modified-Since: Mon, 01 Jan 1990 00:00:00 GMT"}, 200},
      {"a future date", "GET", {"If-Modified-Since: Fri, 01 Jan 2100 00:00:00 GMT"}, 200},
      {"an unreadable date", "GET", {"If-Modified-Since: soon"}, 200},
      {"another tag wins over the date",
       "GET",
       {"If-None-Match: \"1-1\"", "If-Modified-Since: " + date},
       200},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    RequestArgs args{row.method, "/docs/a.txt"};
    args.headerLines = row.lines;
    const Reply r = exchange(args);
    EXPECT_EQ(r.statusLine.substr(9, 3), std::to_string(row.status));
    // Both 304 and 200 keep ETag and Last-Modified; 304 drops the length, the type and the body.
    EXPECT_EQ(r.header("ETag"), tag);
    EXPECT_EQ(r.header("Last-Modified"), date);
    if (row.status == 304) {
      EXPECT_EQ(r.statusLine, "HTTP/1.1 304 Not Modified");
      EXPECT_EQ(r.body, "");
      EXPECT_FALSE(r.has("Content-Length"));
      EXPECT_FALSE(r.has("Content-Type"));
      expectOneLog(prefix(row.method, "/docs/a.txt") + "304 文档未改变", false);
    } else {
      EXPECT_EQ(r.body, content(100));
    }
  }
}

// If-Range with the current tag keeps the range (206); any other tag sends the whole file (200).
TEST_F(RequestDispatch, IfRangeTakesTheEntityTag) {
  const std::string tag = exchange({"GET", "/docs/a.txt"}).header("ETag");
  RequestArgs args{"GET", "/docs/a.txt", "", 10, 19};
  args.headerLines = {"If-Range: " + tag};
  EXPECT_EQ(exchange(args).statusLine.substr(9, 3), "206");
  args.headerLines = {"If-Range: \"1-1\""};
  const Reply whole = exchange(args);
  EXPECT_EQ(whole.statusLine.substr(9, 3), "200");
  EXPECT_EQ(whole.body, content(100));
}

// With the gate covering every request, a missing password gets a 401 challenge with the
// dispatcher's realm and UTF-8 charset, logged without the flag. Correct credentials get the file.
// A wrong password is logged with the flag, and a wrong user also fails.
TEST_F(RequestDispatch, PasswordOnEveryRequest) {
  RequestDispatcher::Settings settings = m_dispatcher.settings();
  AuthFailureTracker::Policy policy;
  policy.pauseAfter = 2;
  settings.passwordGate = std::make_shared<BasicAuthGate>(
      hashPassword("pw", PasswordHashCost::minimal()), "user", policy);
  m_dispatcher.setSettings(settings);
  const std::string path = "/docs/a.txt";

  Reply r = exchange({"GET", path});
  EXPECT_EQ(r.statusLine, "HTTP/1.1 401 Unauthorized");
  const auto challenge = parseBasicChallenge(r.header("WWW-Authenticate"));
  ASSERT_TRUE(challenge);
  EXPECT_EQ(challenge->realm, RequestDispatcher::kPasswordRealm);
  EXPECT_EQ(challenge->charset, "UTF-8");
  // The 401 body must not contain the protected file's text.
  EXPECT_EQ(r.body.find(content(100)), std::string::npos);
  expectOneLog(prefix("GET", path) + "401 需要密码", false);

  RequestArgs good{"GET", path};
  good.credentials = {{"user", "pw"}};
  r = exchange(good);
  EXPECT_EQ(r.statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(r.body, content(100));

  RequestArgs bad{"GET", path};
  bad.credentials = {{"user", "wrong-secret"}};
  r = exchange(bad);
  EXPECT_EQ(r.statusLine, "HTTP/1.1 401 Unauthorized");
  EXPECT_TRUE(r.has("WWW-Authenticate"));
  expectOneLog(prefix("GET", path) + "401 密码错误", true);
  RequestArgs otherUser{"GET", path};
  otherUser.credentials = {{"someone", "pw"}};
  EXPECT_EQ(exchange(otherUser).statusLine, "HTTP/1.1 401 Unauthorized");

  // The second failure in a row pauses the address, even for the right
  // password; the pause is no failed attempt.
  r = exchange(good);
  // pauseAfter = 2, so the two failures in a row pause this address, and even correct credentials
  // get 429. The Retry-After value of at least 1 second is repeated in the log, which never
  // contains the submitted password.
  EXPECT_EQ(r.statusLine, "HTTP/1.1 429 Too Many Requests");
  const std::string seconds = r.header("Retry-After");
  ASSERT_FALSE(seconds.empty());
  EXPECT_GE(std::stoi(seconds), 1);
  expectOneLog(prefix("GET", path) + "429 尝试次数过多，" + seconds + " 秒后再试", true);
  EXPECT_EQ(m_logs[0].text.find("wrong-secret"), std::string::npos);
}

// With UploadsOnly, a GET needs no credentials even though a gate (here with an empty user name)
// is set.
TEST_F(RequestDispatch, PasswordForUploadsOnlyLeavesDownloadsOpen) {
  RequestDispatcher::Settings settings = m_dispatcher.settings();
  settings.passwordGate =
      std::make_shared<BasicAuthGate>(hashPassword("pw", PasswordHashCost::minimal()), "");
  settings.authScope = AuthScope::UploadsOnly;
  m_dispatcher.setSettings(settings);
  const Reply r = exchange({"GET", "/docs/a.txt"});
  EXPECT_EQ(r.statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(r.body, content(100));
}

// Each refused path gets 403 with an empty body, logged with the flag; the dispatcher applies the
// same rule as isRefusedRequestPath.
TEST_F(RequestDispatch, RefusedPaths) {
  for (const char* path : {"/a/../b", "/a/./b", "/a/.", "/docs/..", "/../etc/passwd", "*", ""}) {
    SCOPED_TRACE(path);
    const Reply r = exchange({"GET", path});
    EXPECT_EQ(r.statusLine, "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(r.body, "");
    expectOneLog(prefix("GET", path) + "403 拒绝存取", true);
  }
}

// Browsing is off and docs has no default document, so both "/docs" and "/docs/" are 404. A file
// path with a trailing slash is 404 too.
TEST_F(RequestDispatch, NotFound) {
  // Neither a named pipe nor a device is a document; the pipe's open must
  // not wait for a writer.
  ASSERT_EQ(mkfifo((m_root / "pipe").c_str(), 0600), 0);
  for (const char* path : {"/missing.txt", "/docs/a.txt/", "/docs/", "/docs", "/pipe"}) {
    SCOPED_TRACE(path);
    const Reply r = exchange({"GET", path});
    EXPECT_EQ(r.statusLine, "HTTP/1.1 404 Not Found");
    expectOneLog(prefix("GET", path) + "404 该文档不存在", true);
  }
}

// With both present, index.htm is chosen over index.html; index.html is used when it is alone.
// Both are served as text/html.
TEST_F(RequestDispatch, DefaultDocuments) {
  file("index.htm", "root page");
  struct Row {
    const char* path;
    const char* body;
  };
  for (const Row& row : {Row{"/", "root page"}, Row{"/site/", "htm"}, Row{"/only/", "html only"}}) {
    SCOPED_TRACE(row.path);
    const Reply r = exchange({"GET", row.path});
    EXPECT_EQ(r.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(r.header("Content-Type"), "text/html");
    EXPECT_EQ(r.body, row.body);
  }
}

// The redirect adds the slash and keeps the query after "?". Existing escapes stay, while a space
// becomes %20. In the path, a space, "#" and "?" are escaped so they are not read as delimiters.
TEST_F(RequestDispatch, FolderWithoutSlashIsRedirected) {
  struct Row {
    const char* path;
    const char* query;
    const char* location;
  };
  setFileBrow(true);
  const Row rows[] = {
      {"/site", "", "/site/"},
      {"/docs", "a=1&b=%20", "/docs/?a=1&b=%20"},
      {"/docs/sub", "x y", "/docs/sub/?x%20y"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    const Reply r = exchange({"GET", row.path, row.query});
    EXPECT_EQ(r.statusLine, "HTTP/1.1 301 Moved Permanently");
    EXPECT_EQ(r.header("Location"), row.location);
    expectOneLog(prefix("GET", row.path) + "301 重定向到 " + row.location, false);
  }
  file("a b#?/index.htm", "x");
  const Reply r = exchange({"GET", "/a b#?"});
  EXPECT_EQ(r.header("Location"), "/a%20b%23%3F/");
}

// The caption shows the folder path, and ".." links to the parent folder. Files show their size
// and folders the word 目录. The charset follows the code page. HEAD reports the same length with no
// body, and POST is 405.
TEST_F(RequestDispatch, FolderListing) {
  setFileBrow(true);
  Reply r = exchange({"GET", "/docs/"});
  EXPECT_EQ(r.statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(r.header("Content-Type"), "text/html");
  EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
  EXPECT_NE(r.body.find("<caption>/docs/</caption>"), std::string::npos);
  EXPECT_NE(r.body.find("<a href=\"/\">..</a>"), std::string::npos);
  EXPECT_NE(r.body.find("<a href=\"/docs/a.txt\">a.txt</a></td><td align=\"right\">100<"),
            std::string::npos);
  EXPECT_NE(r.body.find("<a href=\"/docs/sub/\">sub</a></td><td align=\"right\">目录<"),
            std::string::npos);
  EXPECT_NE(r.body.find("charset=utf-8"), std::string::npos);
  expectOneLog(prefix("GET", "/docs/") + "传送目录列表 " + std::to_string(r.body.size()) + " 字节",
               false);
  const std::string page = r.body;

  r = exchange({"HEAD", "/docs/"});
  EXPECT_EQ(r.statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(r.header("Content-Length"), std::to_string(page.size()));
  EXPECT_EQ(r.body, "");
  expectOneLog(prefix("HEAD", "/docs/") + "传送目录列表 " + std::to_string(page.size()) + " 字节",
               false);

  r = exchange({"POST", "/docs/"});
  EXPECT_EQ(r.statusLine, "HTTP/1.1 405 Method not allowed");
  expectOneLog(prefix("POST", "/docs/") + "405 方法不允许", true);
}

// The root has no parent row. Names are percent-encoded from their UTF-8 bytes in href but shown
// raw as link text.
TEST_F(RequestDispatch, RootListingHasNoParentRow) {
  setFileBrow(true);
  const Reply r = exchange({"GET", "/"});
  EXPECT_EQ(r.body.find(">..<"), std::string::npos);
  EXPECT_NE(r.body.find("<a href=\"/%E4%B8%AD%E6%96%87.txt\">中文.txt</a>"), std::string::npos);
}

// The page echoes method, path, query and application id, with the query as sent, undecoded. For a
// GET body of length L, HEAD reports L - 3 + 4 = L + 1, because "HEAD" is one byte longer than
// "GET".
TEST_F(RequestDispatch, VirtualDocument) {
  Reply r = exchange({"GET", "/demo", "x=1"});
  EXPECT_EQ(r.statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(r.header("Content-Type"), "text/html");
  EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
  EXPECT_NE(r.body.find("<p>命令：GET</p><p>文档：/demo</p><p>参数：x=1</p><p>应用：Demo.App</p>"),
            std::string::npos);
  expectOneLog(prefix("GET", "/demo") + "从应用传送 " + std::to_string(r.body.size()) + " 字节",
               false);
  const size_t length = r.body.size();

  r = exchange({"HEAD", "/demo", "x=1"});
  EXPECT_EQ(r.header("Content-Length"), std::to_string(length - 3 + 4));  // HEAD for GET
  EXPECT_EQ(r.body, "");

  r = exchange({"POST", "/demo", "a%20b"});
  EXPECT_NE(r.body.find("<p>命令：POST</p>"), std::string::npos);
  EXPECT_NE(r.body.find("<p>参数：a%20b</p>"), std::string::npos);
}

// Both spellings reach the file named in UTF-8, and the request path is rewritten to that name.
TEST_F(RequestDispatch, ChineseNameFoundFromUtf8AndGbk) {
  for (const char* path : {"/\xE4\xB8\xAD\xE6\x96\x87.txt", "/\xD6\xD0\xCE\xC4.txt"}) {
    const Reply r = exchange({"GET", path});
    EXPECT_EQ(r.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(r.body, "zh");
    EXPECT_EQ(m_requestPath, "/\xE4\xB8\xAD\xE6\x96\x87.txt");
  }
}

// The inner ScopedCodePage overrides the fixture's UTF-8 until the test ends. Both spellings then
// reach the GBK-named file, and the path is rewritten to GBK. The log line and the listing text
// are GBK bytes, the listing declares gb2312, and href escapes the GBK bytes.
TEST_F(RequestDispatch, GbkSystemFindsGbkNameFromUtf8AndGbk) {
  ScopedCodePage gbk(CodePage::gbk());
  file("\xD6\xD0\xCE\xC4.txt", "gbk");  // 中文.txt named in GBK
  setFileBrow(true);
  for (const char* path : {"/\xE4\xB8\xAD\xE6\x96\x87.txt", "/\xD6\xD0\xCE\xC4.txt"}) {
    const Reply r = exchange({"GET", path});
    EXPECT_EQ(r.body, "gbk");
    EXPECT_EQ(m_requestPath, "/\xD6\xD0\xCE\xC4.txt");
    ASSERT_EQ(m_logs.size(), 1u);
    EXPECT_EQ(m_logs[0].text, "127.0.0.1:" + std::to_string(m_clientPort) +
                                  " GET /\xD6\xD0\xCE\xC4.txt\xA3\xAC\xB4\xAB\xCB\xCD\xCE\xC4"
                                  "\xB5\xB5 3 \xD7\xD6\xBD\xDA(\xB9\xB2 3 \xD7\xD6\xBD\xDA)");
  }
  const Reply listing = exchange({"GET", "/"});
  EXPECT_NE(listing.body.find("charset=gb2312"), std::string::npos);
  EXPECT_NE(listing.body.find("<a href=\"/%D6%D0%CE%C4.txt\">\xD6\xD0\xCE\xC4.txt</a>"),
            std::string::npos);
}

// Control bytes and DEL in the method and path are logged as %XX, e.g. ESC as %1B and CR LF as
// %0D%0A, so a request cannot split a log line. CommandOther escapes tab and 0x01 the same way and
// sets the flag.
TEST_F(RequestDispatch, LogLinesCarryNoControlBytes) {
  exchange({"GET\x1b", "/a\r\nb\x7f.txt"});
  ASSERT_EQ(m_logs.size(), 1u);
  EXPECT_EQ(m_logs[0].text, prefix("GET%1B", "/a%0D%0Ab%7F.txt") + "404 该文档不存在");

  m_logs.clear();
  m_dispatcher.CommandOther("127.0.0.1", 4321, "OPTIONS", "/x\ty", "HTTP/1.1\x01");
  expectOneLog("127.0.0.1:4321 不能识别的请求，命令=OPTIONS 数据=/x%09y 版本=HTTP/1.1%01", true);
}

// A window that keeps its own step in between, as the main window does.
class RecordingSteps : public RequestSteps {
 public:
  // Forwards every step to the dispatcher except AnswerFile.
  explicit RecordingSteps(RequestDispatcher& standard) : m_standard(standard) {}
  void AnswerVirtualDocument(THtPeerThread& t, THtHTTPRequestInfo& rq, THtHTTPResponseInfo& rs,
                             const std::string& p, const std::string& id) override {
    m_standard.AnswerVirtualDocument(t, rq, rs, p, id);
  }
  void AnswerDocument(THtPeerThread& t, THtHTTPRequestInfo& rq, THtHTTPResponseInfo& rs,
                      const std::string& p) override {
    m_standard.AnswerDocument(t, rq, rs, p);
  }
  void AnswerFolderListing(THtPeerThread& t, THtHTTPRequestInfo& rq, THtHTTPResponseInfo& rs,
                           const std::string& p, const std::string& local) override {
    m_standard.AnswerFolderListing(t, rq, rs, p, local);
  }
  // Records the local path and sets the body text, which exchange then sends in place of the file.
  void AnswerFile(THtPeerThread&, THtHTTPRequestInfo&, THtHTTPResponseInfo& rs, const std::string&,
                  const std::string& local) override {
    files.push_back(local);
    rs.BodyText = "replaced";
  }
  std::vector<std::string> files;

 private:
  RequestDispatcher& m_standard;
};

// POSIX open returns the lowest unused descriptor, so this number rises if an exchange leaves a
// file open.
int nextDescriptor() {
  const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  close(fd);
  return fd;
}

// The default document for "/site/" reaches AnswerFile with the local path of index.htm. The
// dispatcher must close the file it found even though the step never read it. The replacement is
// cleared before steps goes out of scope.
TEST_F(RequestDispatch, ReplacedStepIsCalledWithTheLocalPath) {
  RecordingSteps steps(m_dispatcher);
  m_dispatcher.setSteps(&steps);
  const int before = nextDescriptor();
  const Reply r = exchange({"GET", "/site/"});
  EXPECT_EQ(r.body, "replaced");
  exchange({"GET", "/docs/a.txt"});
  ASSERT_EQ(steps.files.size(), 2u);
  EXPECT_EQ(steps.files[0], (m_root / "site/index.htm").string());
  EXPECT_EQ(steps.files[1], (m_root / "docs/a.txt").string());
  EXPECT_EQ(nextDescriptor(), before) << "a found file the step did not use stayed open";
  m_dispatcher.setSteps(nullptr);
}

// Found files must be closed on every kind of answer. Here a folder named index.htm is passed over
// for index.html, and the test also covers a redirect, HEAD, 405 and 416.
TEST_F(RequestDispatch, FoundFilesAreClosedOnEveryAnswer) {
  setFileBrow(true);
  fs::create_directories(m_root / "odd/index.htm");  // a folder is no default document
  file("odd/index.html", "second");
  const int before = nextDescriptor();
  EXPECT_EQ(exchange({"GET", "/odd/"}).body, "second");
  EXPECT_EQ(exchange({"GET", "/site"}).statusLine, "HTTP/1.1 301 Moved Permanently");
  EXPECT_EQ(exchange({"HEAD", "/docs/a.txt"}).header("Content-Length"), "100");
  EXPECT_EQ(exchange({"POST", "/docs/a.txt"}).statusLine, "HTTP/1.1 405 Method not allowed");
  EXPECT_EQ(exchange({"GET", "/docs/a.txt", "", 500, 600}).statusLine,
            "HTTP/1.1 416 Requested Range Not Satisfiable");
  EXPECT_EQ(nextDescriptor(), before);
}

}  // namespace
}  // namespace wb
