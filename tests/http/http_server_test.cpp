// SPDX-License-Identifier: MIT
// The request cycle seen from a client on loopback, and Base64.
#include "http/http_server.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "http/base64.h"
#include "tests/platform/tcp_test_client.h"

namespace {

using namespace std::chrono_literals;
using wb::testing::TestClient;

// What a handler saw of the request.
struct Seen {
  std::string method, path, version, query, param, form, host, user, password;
  bool hasBody = false;
  bool hasAuthorization = false;
  std::vector<std::string> cookies;
};

// An HTTP server on 127.0.0.1 and a port the system chose, with the
// settings of the application, recording its events.
class HttpServerTest : public ::testing::Test {
 protected:
  // Binds port 0 so the system picks a free port, and installs every event before any test calls
  // start(); tests may set `handler` first, because the GET event reads it on each request.
  HttpServerTest() {
    server.Bindings().push_back({"127.0.0.1", 0});
    server.setServerSoftware("QVXE HTTPServer");
    server.setParseParams(false);
    // The request is copied into a Seen and recorded before `handler` runs, so a handler that
    // throws still leaves its record.
    server.OnCommandGet = [this](THtPeerThread& thread, THtHTTPRequestInfo& request,
                                 THtHTTPResponseInfo& response) {
      // Positional initialization: the values must stay in the same order as the fields of Seen.
      Seen seen{request.RequestMethod,
                request.RequestPath,
                request.RequestVersion,
                request.QueryText,
                request.ParamText,
                request.FormText,
                request.Host,
                request.BasicUser,
                request.BasicPassword,
                request.RequestBody != nullptr,
                request.HasAuthorization,
                {}};
      // Each received cookie becomes one entry, so "Cookie: a=1; b=2" plus "Cookie: c=3" gives
      // three.
      for (int64_t i = 0; i < request.ReceivedCookies.Count(); ++i)
        seen.cookies.push_back(request.ReceivedCookies.Items(i).CookieText);
      // `this->seen` names the member vector; plain `seen` here is the local copy being pushed.
      record([&] { this->seen.push_back(seen); });
      // An empty handler leaves the response untouched, which yields exactly kDefaultHeader.
      if (handler) handler(thread, request, response);
    };
    // Recorded as "command|target|version", the form compared in
    // OtherMethodsRaiseTheOtherEventAndGetNoBytes.
    server.OnCommandOther = [this](THtPeerThread&, const std::string& command,
                                   const std::string& data, const std::string& version) {
      record([&] { other.push_back(command + "|" + data + "|" + version); });
    };
    // Recorded as "class name: message", the form the refusal cases compare against.
    server.OnException = [this](THtPeerThread&, const std::exception& e) {
      record([&] { failures.push_back(wb::exceptionClassName(e) + ": " + e.what()); });
    };
    // The disconnect count is what exchange() and the tests wait on to know that a connection's
    // events have all run.
    server.OnDisconnect = [this](THtPeerThread&) { record([&] { ++disconnects; }); };
  }

  // The real port exists only after activation, because port 0 was requested.
  void start() {
    server.setActive(true);
    port = server.Bindings()[0].Port;
  }

  // Sends `request` (at once or byte by byte), half-closes when asked, and
  // returns all the server sent; then waits until the connection's events
  // have run.
  std::string exchange(const std::string& request, bool byteByByte = false,
                       bool halfClose = false) {
    // Taken before connecting, so the wait below targets exactly this connection's disconnect.
    const int before = disconnectCount();
    std::string reply;
    {
      // The client is scoped so that it is closed before the wait for the disconnect.
      TestClient client(port);
      try {
        if (byteByByte)
          client.sendByteByByte(request);
        else
          client.send(request);
      } catch (const std::exception&) {  // the server may close early
      }
      // Half-closing lets a server that is still waiting for bytes see end of input, as in the
      // "closed mid-request" case.
      if (halfClose) client.shutdownWrite();
      // Reads until the server closes its side.
      reply = client.readAll();
    }
    // After this, the event vectors are no longer written for this connection, so tests read them
    // without the lock.
    waitForDisconnects(before + 1);
    return reply;
  }

  int disconnectCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return disconnects;
  }
  void waitForDisconnects(int count) {
    std::unique_lock<std::mutex> lock(mutex);
    // If 10 s pass first, the result is ignored and the test carries on, failing on its own
    // checks.
    changed.wait_for(lock, 10s, [&] { return disconnects >= count; });
  }
  template <class F>
  void record(F&& f) {
    std::lock_guard<std::mutex> lock(mutex);
    f();
    changed.notify_all();
  }

  std::mutex mutex;
  std::condition_variable changed;
  // One entry per GET-event call, in arrival order.
  std::vector<Seen> seen;
  std::vector<std::string> other;
  std::vector<std::string> failures;
  int disconnects = 0;
  // Optional per-test behaviour; the server's response is left as built when it is empty.
  THtHTTPGetEvent handler;
  // Declared after the fields its events touch, so it is destroyed first and stops calling events
  // before the mutex and vectors go away.
  THtHTTPServer server;
  int port = 0;
};

// The answer to a request whose response the handler leaves untouched: no body is set, so there is
// no Content-Length line.
const std::string kDefaultHeader =
    "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/html\r\nServer: QVXE "
    "HTTPServer\r\n\r\n";

TEST_F(HttpServerTest, UntouchedResponseIsStatusLineAndThreeHeaderLines) {
  start();
  // Even a HTTP/1.0 request gets a HTTP/1.1 status line.
  EXPECT_EQ(kDefaultHeader, exchange("GET / HTTP/1.0\r\n\r\n"));
  EXPECT_TRUE(failures.empty());
}

// Keep-alive is off on this server, so the request's "Keep-alive" still gets "Connection: close";
// Content-Length 3 is the size of "abc".
TEST_F(HttpServerTest, TextBodyCarriesItsLengthAndKeepAliveIsStillClosed) {
  handler = [](THtPeerThread&, THtHTTPRequestInfo&, THtHTTPResponseInfo& response) {
    response.BodyText = "abc";
  };
  start();
  EXPECT_EQ(
      "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/html\r\nContent-Length: 3\r\n"
      "Server: QVXE HTTPServer\r\n\r\nabc",
      exchange("GET / HTTP/1.1\r\nConnection: Keep-alive\r\n\r\n"));
}

// HEAD reports the 5 bytes of "hello" as the length but sends none of them.
TEST_F(HttpServerTest, HeadAnswersWithTheLengthButNoBody) {
  handler = [](THtPeerThread&, THtHTTPRequestInfo&, THtHTTPResponseInfo& response) {
    response.BodyText = "hello";
  };
  start();
  EXPECT_EQ(
      "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/html\r\nContent-Length: 5\r\n"
      "Server: QVXE HTTPServer\r\n\r\n",
      exchange("HEAD / HTTP/1.1\r\n\r\n"));
}

// The handler's exception turns into a 500 whose body is the message ("boom!", length 5) and is
// not reported to OnException.
TEST_F(HttpServerTest, HandlerFailureBecomes500WithTheMessage) {
  handler = [](THtPeerThread&, THtHTTPRequestInfo&, THtHTTPResponseInfo&) -> void {
    throw std::runtime_error("boom!");
  };
  start();
  EXPECT_EQ(
      "HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\nContent-Type: text/html\r\n"
      "Content-Length: 5\r\nServer: QVXE HTTPServer\r\n\r\nboom!",
      exchange("GET / HTTP/1.1\r\n\r\n"));
  EXPECT_TRUE(failures.empty());
}

// Once the header has gone out, no 500 can follow: the reply ends at the header's blank line and
// the exception goes to OnException instead.
TEST_F(HttpServerTest, HandlerFailureAfterTheHeaderEndsTheConnection) {
  handler = [](THtPeerThread&, THtHTTPRequestInfo&, THtHTTPResponseInfo& response) -> void {
    response.ContentLength = 10;
    response.SendHeader();
    throw std::runtime_error("late");
  };
  start();
  const std::string reply = exchange("GET / HTTP/1.1\r\n\r\n");
  // The reply is expected to be at least four bytes long, since it holds the sent header.
  EXPECT_EQ("\r\n\r\n", reply.substr(reply.size() - 4)) << "no error text after the header";
  ASSERT_EQ(1u, failures.size());
  EXPECT_EQ("std::runtime_error: late", failures[0]);
}

// The trailing fields default to empty, so each case lists only the fields it expects to be set.
struct Expected {
  Expected(std::string method, std::string path, std::string version, std::string query = "",
           std::string param = "", std::string form = "", std::string host = "")
      : method(std::move(method)),
        path(std::move(path)),
        version(std::move(version)),
        query(std::move(query)),
        param(std::move(param)),
        form(std::move(form)),
        host(std::move(host)) {}
  std::string method, path, version, query, param, form, host;
};

struct RequestCase {
  const char* label;
  std::string request;
  Expected expected;
};

// Among the cases: "GET /" takes "/" as the version and leaves the path empty; a POST's param text
// is the form followed by "&" and the query ("a=1&b=2&q=3"); an absolute target gives the host
// without its port, and a Host header replaces it.
TEST_F(HttpServerTest, RequestLineTargetAndBodyReachTheHandler) {
  const std::vector<RequestCase> cases = {
      {"plain", "GET / HTTP/1.1\r\n\r\n", {"GET", "/", "HTTP/1.1"}},
      {"lower-case method, escaped blank",
       "get /a%20b HTTP/1.0\r\n\r\n",
       {"GET", "/a b", "HTTP/1.0"}},
      {"raw blank in the target", "GET /a b HTTP/1.0\r\n\r\n", {"GET", "/a b", "HTTP/1.0"}},
      {"two words", "GET /\r\n\r\n", {"GET", "", "/"}},
      {"query", "GET /a?x=1&y=2 HTTP/1.1\r\n\r\n", {"GET", "/a", "HTTP/1.1", "x=1&y=2", "x=1&y=2"}},
      {"asterisk", "GET * HTTP/1.1\r\n\r\n", {"GET", "*", "HTTP/1.1"}},
      {"params stay encoded",
       "GET /dir/a%20b=c%20d HTTP/1.1\r\n\r\n",
       {"GET", "/dir/a b=c%20d", "HTTP/1.1"}},
      {"post body and query",
       "POST /f?q=3 HTTP/1.1\r\nContent-Length: 7\r\n\r\na=1&b=2",
       {"POST", "/f", "HTTP/1.1", "q=3", "a=1&b=2&q=3", "a=1&b=2"}},
      {"absolute target sets the host",
       "GET http://example.com:8080/x/y.htm HTTP/1.1\r\n\r\n",
       {"GET", "/x/y.htm", "HTTP/1.1", "", "", "", "example.com"}},
      {"host header wins",
       "GET http://a.b/x HTTP/1.1\r\nHost: c.d\r\n\r\n",
       {"GET", "/x", "HTTP/1.1", "", "", "", "c.d"}},
  };
  start();
  // Each case runs twice, sent whole and sent byte by byte, so parsing must not depend on how the
  // bytes are split into reads.
  for (bool byteByByte : {false, true}) {
    for (const RequestCase& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (byteByByte ? " (byte by byte)" : " (at once)"));
      // The previous exchange already waited for its disconnect, so no event writes to `seen`
      // while it is cleared.
      seen.clear();
      EXPECT_EQ(kDefaultHeader, exchange(c.request, byteByByte));
      ASSERT_EQ(1u, seen.size());
      const Seen& s = seen[0];
      EXPECT_EQ(c.expected.method, s.method);
      EXPECT_EQ(c.expected.path, s.path);
      EXPECT_EQ(c.expected.version, s.version);
      EXPECT_EQ(c.expected.query, s.query);
      EXPECT_EQ(c.expected.param, s.param);
      EXPECT_EQ(c.expected.form, s.form);
      EXPECT_EQ(c.expected.host, s.host);
      EXPECT_FALSE(s.hasBody) << "the cycle's own body stream is gone before the handler";
    }
  }
  EXPECT_TRUE(failures.empty());
}

// The credentials are split at the first colon only, so the password keeps its own colon.
TEST_F(HttpServerTest, CookiesAndBasicCredentials) {
  start();
  const std::string credentials = wb::base64Encode("user:pa:ss");
  exchange("GET / HTTP/1.1\r\nCookie: a=1; b=2\r\nCookie: c=3\r\nAuthorization: basic " +
           credentials + "\r\n\r\n");
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ((std::vector<std::string>{"a=1", "b=2", "c=3"}), seen[0].cookies);
  EXPECT_TRUE(seen[0].hasAuthorization);
  EXPECT_EQ("user", seen[0].user);
  EXPECT_EQ("pa:ss", seen[0].password);
}

struct RefusalCase {
  const char* label;
  std::string request;
  std::string failure;  // class name and message on the exception event
};

// Each request is sent with a half-close so the server sees end of input. It must get an empty
// reply and exactly one exception event.
TEST_F(HttpServerTest, BrokenRequestsGetNothingAndReachTheExceptionEvent) {
  const std::vector<RefusalCase> cases = {
      {"one word", "GET\r\n\r\n", "EHtHTTPErrorParsingCommand: Error in parsing command."},
      {"empty line", "\r\n", "EHtHTTPErrorParsingCommand: Error in parsing command."},
      {"other scheme", "GET / HTTP/1.1\r\nAuthorization: Digest x\r\n\r\n",
       "EHtHTTPUnsupportedAuthorisationScheme: Unsupported authorization scheme."},
      {"header line of 16384 bytes", "GET / HTTP/1.1\r\nX: " + std::string(16381, 'v') + "\r\n\r\n",
       "EHtReadLnMaxLineLengthExceeded: Max line length exceeded."},
      {"closed mid-request", "GET / HTTP/1.1\r\nHost: x\r\n",
       "EHtConnClosedGracefully: Connection Closed Gracefully."},
      {"body shorter than announced", "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc",
       "EHtConnClosedGracefully: Connection Closed Gracefully."},
  };
  start();
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.label);
    failures.clear();
    EXPECT_EQ("", exchange(c.request, false, /*halfClose=*/true));
    ASSERT_EQ(1u, failures.size());
    EXPECT_EQ(c.failure, failures[0]);
  }
  // None of these requests reached the GET event.
  EXPECT_TRUE(seen.empty());
}

TEST_F(HttpServerTest, HeaderLineOf16383BytesPasses) {
  start();
  EXPECT_EQ(kDefaultHeader,
            exchange("GET / HTTP/1.1\r\nX: " + std::string(16380, 'v') + "\r\n\r\n"));
  EXPECT_EQ(1u, seen.size());
}

// PUT is not accepted on this server, so it goes to the other-command event along with OPTIONS,
// and the client gets no bytes at all.
TEST_F(HttpServerTest, OtherMethodsRaiseTheOtherEventAndGetNoBytes) {
  start();
  EXPECT_EQ("", exchange("PUT /x HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc"));
  EXPECT_EQ("", exchange("OPTIONS * HTTP/1.1\r\n\r\n"));
  EXPECT_EQ((std::vector<std::string>{"PUT|/x|HTTP/1.1", "OPTIONS|*|HTTP/1.1"}), other);
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(failures.empty());
}

TEST_F(HttpServerTest, PostWithoutLengthHasAnEmptyBodyAndIsAnswered) {
  start();
  // The bytes after the header block are not waited for; the answer comes
  // while the client still has its side open.
  EXPECT_EQ(kDefaultHeader, exchange("POST /p HTTP/1.1\r\n\r\nx=1"));
  ASSERT_EQ(1u, seen.size());
  // With no length and no chunked coding the body counts as empty, so "x=1" is never read as form
  // text.
  EXPECT_EQ("", seen[0].form);
  EXPECT_TRUE(failures.empty());
}

// The status-only answer used for refusals: Content-Length 0 and no body.
std::string refusalOf(const std::string& status) {
  return "HTTP/1.1 " + status +
         "\r\nConnection: close\r\nContent-Type: text/html\r\nContent-Length: 0\r\nServer: "
         "QVXE HTTPServer\r\n\r\n";
}

TEST_F(HttpServerTest, OversizedBodiesAreRefusedWith413) {
  start();
  const std::string refusal = refusalOf("413 Request Entity To Long");
  // The announced length alone exceeds the bound, so the refusal comes without waiting for the
  // body.
  EXPECT_EQ(refusal, exchange("POST / HTTP/1.1\r\nContent-Length: 100000000\r\n\r\nabc"));

  // Chunks are counted as they come; the one that passes the bound is
  // refused before its data is read.
  const int before = disconnectCount();
  {
    TestClient client(port);
    // The body is sent from its own thread because the server stops reading once it refuses, and a
    // blocked send must not keep the refusal from being read.
    std::thread sender([&] {
      try {
        client.send("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n");
        const std::string chunk(1024 * 1024, 'x');
        // Each chunk header "100000" is hex for 1048576, the size of `chunk`; nine of them make
        // 9437184 bytes.
        for (int i = 0; i < 9; ++i) client.send("100000\r\n" + chunk + "\r\n");
        client.send("0\r\n\r\n");
      } catch (const std::exception&) {
      }
    });
    EXPECT_EQ(refusal, client.readAll());
    sender.join();
  }
  waitForDisconnects(before + 1);
  EXPECT_TRUE(seen.empty());
  // The first failure is from the Content-Length request above; the second is from the chunked
  // one.
  ASSERT_EQ(2u, failures.size());
  EXPECT_EQ("EHtHTTPRequestEntityTooLarge: Request entity too large.", failures[1]);
}

struct BodyCase {
  const char* label;
  std::string request;
  std::string form;  // what the handler sees as FormText
};

// The cases cover a chunk extension (";x") that is skipped, trailers that are dropped, chunked
// taking precedence over Content-Length, a repeated equal length ("3, 3"), and a GET that has a
// chunked body.
TEST_F(HttpServerTest, ChunkedAndListedLengthsAreReadToTheirEnd) {
  const std::vector<BodyCase> cases = {
      {"chunked",
       "POST /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\na=1\r\n4;x\r\n&b=2\r\n0\r\n\r\n",
       "a=1&b=2"},
      {"chunked with trailers",
       "POST /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nz\r\n0\r\nT: 1\r\n\r\n", "z"},
      {"chunked beats a length",
       "POST /c HTTP/1.1\r\nContent-Length: 2\r\nTransfer-Encoding: "
       "chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       "hello"},
      {"a length listed twice", "POST /c HTTP/1.1\r\nContent-Length: 3, 3\r\n\r\nabc", "abc"},
      {"chunked GET", "GET /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
       "ok"},
  };
  start();
  for (bool byteByByte : {false, true}) {
    for (const BodyCase& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (byteByByte ? " (byte by byte)" : " (at once)"));
      seen.clear();
      EXPECT_EQ(kDefaultHeader, exchange(c.request, byteByByte));
      ASSERT_EQ(1u, seen.size());
      EXPECT_EQ(c.form, seen[0].form);
    }
  }
  EXPECT_TRUE(failures.empty());
}

TEST_F(HttpServerTest, BodiesThatCannotBeFramedAreRefusedAndClosed) {
  const std::vector<RefusalCase> cases = {
      {"last coding not chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\nabc",
       "EHtHTTPBadFraming: Request body framing is invalid."},
      {"differing lengths", "POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd",
       "EHtHTTPBadFraming: Request body framing is invalid."},
      {"length no number", "POST / HTTP/1.1\r\nContent-Length: 3x\r\n\r\nabc",
       "EHtHTTPBadFraming: Request body framing is invalid."},
      {"broken chunk", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcdef\r\n",
       "EHtHTTPBadFraming: Request body framing is invalid."},
      {"unknown coding", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n",
       "EHtHTTPUnknownCoding: Transfer coding not implemented."},
  };
  start();
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.label);
    failures.clear();
    // An unknown coding is answered 501, and every other framing fault is answered 400.
    const std::string status =
        c.failure.starts_with("EHtHTTPUnknownCoding") ? "501 Not Implemented" : "400 Bad Request";
    // The client keeps its side open: the server's close must come anyway.
    EXPECT_EQ(refusalOf(status), exchange(c.request));
    ASSERT_EQ(1u, failures.size());
    EXPECT_EQ(c.failure, failures[0]);
  }
  EXPECT_TRUE(seen.empty());
}

// Three requests are sent in one go. The first is kept alive. The second has both framings and is
// answered, but its connection is then closed, so the third is never served and `seen` holds two
// entries.
TEST_F(HttpServerTest, ChunkedBesideALengthClosesEvenAKeptAliveConnection) {
  server.setKeepAlive(true);
  start();
  const std::string kept =
      "GET /a HTTP/1.1\r\nConnection: Keep-alive\r\nContent-Length: 1\r\n\r\nx";
  const int before = disconnectCount();
  std::string reply;
  {
    TestClient client(port);
    client.send(kept +
                "GET /b HTTP/1.1\r\nConnection: Keep-alive\r\nContent-Length: 1\r\n"
                "Transfer-Encoding: chunked\r\n\r\n1\r\ny\r\n0\r\n\r\n" +
                kept);
    reply = client.readAll();
  }
  waitForDisconnects(before + 1);
  EXPECT_EQ(2u, seen.size());
  EXPECT_NE(std::string::npos, reply.find("Connection: keep-alive\r\n"));
  EXPECT_NE(std::string::npos, reply.find("Connection: close\r\n"));
  // The last "Connection:" header in the reply is the close one, so no answer follows it.
  EXPECT_EQ(reply.find("Connection: close\r\n"), reply.rfind("Connection: "));
}

TEST_F(HttpServerTest, ExpectContinueIsAnsweredBeforeTheBodyIsRead) {
  start();
  const std::string proceed = "HTTP/1.1 100 Continue\r\n\r\n";
  // Runs once with Content-Length framing and once with chunked framing; `framing[0] == 'C'` picks
  // the matching body below.
  for (const char* framing : {"Content-Length: 3\r\n", "Transfer-Encoding: chunked\r\n"}) {
    SCOPED_TRACE(framing);
    seen.clear();
    const int before = disconnectCount();
    {
      TestClient client(port);
      client.send(std::string("POST / HTTP/1.1\r\nExpect: 100-Continue\r\n") + framing + "\r\n");
      // Nothing of the body is sent until the server asks for it.
      EXPECT_EQ(proceed, client.read(proceed.size()));
      client.send(framing[0] == 'C' ? "abc" : "3\r\nabc\r\n0\r\n\r\n");
      EXPECT_EQ(kDefaultHeader, client.readAll());
    }
    waitForDisconnects(before + 1);
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ("abc", seen[0].form);
  }

  // No body, HTTP/1.0, or a final answer already known: no 100.
  EXPECT_EQ(kDefaultHeader, exchange("POST / HTTP/1.1\r\nExpect: 100-continue\r\n\r\n"));
  EXPECT_EQ(kDefaultHeader,
            exchange("POST / HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 1\r\n\r\nx"));
  EXPECT_EQ(refusalOf("413 Request Entity To Long"),
            exchange("POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 9000000\r\n\r\n"));
}

// A peer that pipelines a second request while a large answer is on its way
// must get the whole answer: a close with the request unread would reset the
// connection and drop what the peer had not read yet.
TEST_F(HttpServerTest, AnswerLeavingInputUnreadArrivesWhole) {
  const std::string body(4 * 1024 * 1024, 'b');
  handler = [&](THtPeerThread&, THtHTTPRequestInfo&, THtHTTPResponseInfo& response) {
    response.BodyText = body;
  };
  start();
  const int before = disconnectCount();
  std::string reply;
  {
    TestClient client(port);
    client.send("GET /big HTTP/1.1\r\n\r\n");
    // Waiting for the first byte means the answer has started before the pipelined second request
    // is sent.
    reply = client.read(1);
    client.send("GET /second HTTP/1.1\r\n\r\n");
    reply += client.readAll();
  }
  waitForDisconnects(before + 1);
  // The reply must be longer than the body, since it also carries the header, and it must end with
  // the whole body.
  ASSERT_GT(reply.size(), body.size());
  EXPECT_EQ(body, reply.substr(reply.size() - body.size()));
  EXPECT_EQ(1u, seen.size());
  EXPECT_TRUE(failures.empty());
}

// A body the handler takes through request.Body: collected here as it is
// written, piece by piece.
class CollectingStream : public THtStream {
 public:
  // Read always yields nothing and Seek ignores its arguments and returns the current size; only
  // Write matters to the handler.
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* buffer, int64_t count) override {
    text.append(static_cast<const char*>(buffer), static_cast<size_t>(count));
    return count;
  }
  int64_t Seek(int64_t, THtSeekOrigin) override { return static_cast<int64_t>(text.size()); }
  int64_t Size() override { return static_cast<int64_t>(text.size()); }
  std::string text;
};

TEST_F(HttpServerTest, StreamedBodiesReachTheHandlerUnread) {
  server.setKeepAlive(true);
  server.setAcceptPut(true);
  // Only PUT bodies are left unread for the handler through request.Body.
  server.OnStreamBody = [](const THtHTTPRequestInfo& request) {
    return request.RequestMethod == "PUT";
  };
  std::vector<std::string> bodies;
  std::vector<int64_t> declared;
  handler = [&](THtPeerThread&, THtHTTPRequestInfo& request, THtHTTPResponseInfo& response) {
    if (!request.Body) return;
    // The length is recorded before reading: 3, then -1 for the chunked body, then the large size,
    // then 6.
    declared.push_back(request.Body->DeclaredLength());
    // Nothing was read for the handler, and the record holds no copy.
    EXPECT_TRUE(request.FormText.empty());
    // This body is not read, so the server answers it and then ends the connection.
    if (request.RequestPath == "/unread") return;
    CollectingStream sink;
    const int64_t length = request.Body->ReadInto(sink);
    EXPECT_EQ(static_cast<int64_t>(sink.text.size()), length);
    EXPECT_TRUE(request.Body->Complete());
    bodies.push_back(sink.text);
    response.SetStatusCode(201);
  };
  start();
  const std::string large(3 * 1024 * 1024,
                          'L');  // beyond no bound: a handler's sink takes any size
  const std::string kept = "Connection: Keep-alive\r\n";
  const int before = disconnectCount();
  std::string reply;
  {
    TestClient client(port);
    client.send("PUT /a HTTP/1.1\r\n" + kept + "Content-Length: 3\r\n\r\nabc" +
                "PUT /b HTTP/1.1\r\n" + kept +
                "Transfer-Encoding: chunked\r\n\r\n2\r\nde\r\n1;x=y\r\nf\r\n0\r\nT: t\r\n\r\n" +
                "PUT /c HTTP/1.1\r\n" + kept + "Content-Length: " + std::to_string(large.size()) +
                "\r\n\r\n" + large +
                // Left unread: answered, then the connection ends (its bytes
                // cannot be told from a next request).
                "PUT /unread HTTP/1.1\r\n" + kept + "Content-Length: 6\r\n\r\nGET /x" +
                "GET /never HTTP/1.1\r\n\r\n");
    reply = client.readAll();
  }
  waitForDisconnects(before + 1);
  EXPECT_EQ((std::vector<std::string>{"abc", "def", large}), bodies);
  EXPECT_EQ((std::vector<int64_t>{3, -1, static_cast<int64_t>(large.size()), 6}), declared);
  // Four PUTs were served; "/never" follows the unread body and gets no answer.
  ASSERT_EQ(4u, seen.size());  // "/never" was not served
  EXPECT_EQ("/unread", seen[3].path);
  // Only the last answer says the connection ends.
  const size_t closeAt = reply.find("Connection: close\r\n");
  ASSERT_NE(std::string::npos, closeAt);
  EXPECT_EQ(closeAt, reply.rfind("Connection: "));
  // Counts status lines. The 201 answers carry no body, so each "HTTP/1.1 " found in the reply is
  // one answer.
  EXPECT_EQ(4, [&] {
    int n = 0;
    for (size_t at = reply.find("HTTP/1.1 "); at != std::string::npos;
         at = reply.find("HTTP/1.1 ", at + 1))
      ++n;
    return n;
  }());
  EXPECT_TRUE(failures.empty());
}

TEST_F(HttpServerTest, StreamedBodyWaitsForTheHandlerBeforeContinue) {
  server.setAcceptPut(true);
  server.OnStreamBody = [](const THtHTTPRequestInfo&) { return true; };
  bool refuse = true;
  // The handler runs before any "100 Continue" is sent, so a refusal here means the body is never
  // asked for. `refuse` is changed only between connections, after exchange() has waited.
  handler = [&](THtPeerThread&, THtHTTPRequestInfo& request, THtHTTPResponseInfo& response) {
    if (refuse) {
      response.SetStatusCode(409);  // refused before the body: no "100 Continue"
      return;
    }
    CollectingStream sink;
    request.Body->ReadInto(sink);
    response.BodyText = sink.text;
  };
  start();
  const std::string head = "PUT /f HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n";
  const std::string refused = exchange(head);
  EXPECT_EQ(0u, refused.find("HTTP/1.1 409 "));
  EXPECT_EQ(std::string::npos, refused.find("100 Continue"));

  refuse = false;
  const int before = disconnectCount();
  {
    TestClient client(port);
    client.send(head);
    const std::string proceed = "HTTP/1.1 100 Continue\r\n\r\n";
    EXPECT_EQ(proceed, client.read(proceed.size()));
    client.send("xyz");
    const std::string reply = client.readAll();
    // The handler echoes the three streamed bytes as its answer body.
    EXPECT_EQ("xyz", reply.substr(reply.size() - 3));
  }
  waitForDisconnects(before + 1);

  // A malformed chunked body is answered 400 by the server, not by the
  // handler, and the connection ends.
  const std::string bad = exchange("PUT /f HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n");
  EXPECT_EQ(0u, bad.find("HTTP/1.1 400 "));
  EXPECT_EQ(bad.find("HTTP/1.1 "), bad.rfind("HTTP/1.1 "));
}

TEST_F(HttpServerTest, ResetByPeerEndsQuietly) {
  start();
  const int before = disconnectCount();
  {
    TestClient client(port);
    client.send("GET / HTTP/1.1\r\n");
    // The request is left unfinished and the connection is reset; the test expects no exception
    // event for this.
    client.reset();
  }
  waitForDisconnects(before + 1);
  EXPECT_TRUE(failures.empty());
}

TEST_F(HttpServerTest, SessionStateCannotChangeWhileActive) {
  // A session time-out of 0 combined with sessions switched on makes activation switch sessions
  // off.
  server.setSessionTimeOut(0);
  server.setSessionState(true);
  start();
  EXPECT_FALSE(server.SessionState()) << "activation with no time-out switches sessions off";
  EXPECT_THROW(server.setSessionState(true), EHtHTTPCannotSwitchSessionStateWhenActive);
}

// The rows check padding for 1, 2 and 3 input bytes, and bytes above 0x7F.
TEST(Base64, RoundTripsAndDecodesLeniently) {
  struct Case {
    const char* label;
    std::string plain;
    std::string encoded;
  };
  for (const Case& c :
       {Case{"empty", "", ""}, Case{"one byte", "f", "Zg=="}, Case{"two bytes", "fo", "Zm8="},
        Case{"three bytes", "foo", "Zm9v"}, Case{"six bytes", "foobar", "Zm9vYmFy"},
        Case{"high bytes", "\xff\xfe\x80", "//6A"}}) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.encoded, wb::base64Encode(c.plain));
    EXPECT_EQ(c.plain, wb::base64Decode(c.encoded));
  }
  // Decoding is lenient: whitespace and line breaks are skipped, missing padding is accepted,
  // anything after padding is ignored, and a single leftover character yields nothing.
  EXPECT_EQ("foobar", wb::base64Decode(" Zm9v\r\nYmFy "));
  EXPECT_EQ("fo", wb::base64Decode("Zm8"));
  EXPECT_EQ("f", wb::base64Decode("Zg==Zm9v"));
  EXPECT_EQ("", wb::base64Decode("Z"));
}

}  // namespace
