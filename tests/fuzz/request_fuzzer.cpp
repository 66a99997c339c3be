// SPDX-License-Identifier: MIT
// libFuzzer target: arbitrary bytes as one client's side of a connection,
// through the whole request cycle (request line, header block, header
// records, cookies, URI, Basic credentials, body, response).
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

#include "platform/unique_fd.h"
#include "http/http_server.h"

namespace {

THtHTTPServer& server() {
  static THtHTTPServer* instance = [] {
    auto* s = new THtHTTPServer;
    s->setServerSoftware("QVXE HTTPServer");
    s->setParseParams(true);
    s->OnCommandGet = [](THtPeerThread&, THtHTTPRequestInfo& request,
                         THtHTTPResponseInfo& response) {
      // Touch what the handlers of the application read.
      std::string text = request.RequestMethod + " " + request.RequestPath + " " + request.Host +
                         " " + request.BasicUser + ":" + request.BasicPassword + " " +
                         request.ParamText;
      for (int64_t i = 0; i < request.ReceivedCookies.Count(); ++i)
        text += request.ReceivedCookies.Items(i).CookieName + "=" +
                request.ReceivedCookies.Items(i).CookieValue;
      for (const std::string& param : request.DecodedParams) text += param;
      if (request.RequestPath == "/fail") throw EHtException("handler failure");
      response.BodyText = text.substr(0, 4096);
    };
    s->OnCommandOther = [](THtPeerThread&, const std::string&, const std::string&,
                           const std::string&) {};
    s->OnException = [](THtPeerThread&, const std::exception&) {};
    return s;
  }();
  return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  const wb::UniqueFd client(fds[0]);
  wb::UniqueFd served(fds[1]);
  // The socket buffer must hold the whole input: the cycle runs on this
  // thread only after everything has been written.
  const int bufferSize = 1 << 20;
  ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
  ::setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::send(fds[0], data + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::shutdown(fds[0], SHUT_WR);
  server().serveSocket(std::move(served));
  return 0;
}
