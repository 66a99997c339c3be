// SPDX-License-Identifier: MIT
// The request cycle of the HTTP server.
#include "http/http_server.h"

#include <vector>

#include "platform/tcp_connection.h"
#include "http/base64.h"
#include "http/body_framing.h"
#include "http/chunked_body.h"
#include "http/text_routines.h"
#include "http/uri.h"

namespace {

// Parameters of "a=1&b=x+y" as decoded texts ("a=1", "b=x y").
std::vector<std::string> decodeParams(std::string text) {
  std::vector<std::string> params;
  while (!text.empty()) {
    std::string piece = TakeToken(text, "&");
    if (piece.empty()) continue;
    for (char& c : piece)
      if (c == '+') c = ' ';
    params.push_back(THtURI::PercentDecode(piece));
  }
  return params;
}

// Each "Cookie" value splits at ";" into cookie texts, in order; empty
// pieces between two ";" are kept.
void readRequestCookies(THtHTTPRequestInfo& request) {
  std::vector<std::string> values;
  request.HeaderLines.CollectValues("cookie", &values);
  for (std::string& value : values) {
    while (TextPos(";", value) > 0) {
      const std::string cookie = TakeToken(value, ";");
      request.ReceivedCookies.AddFromText(cookie);
      value = wb::trimText(value);
    }
    if (!value.empty()) request.ReceivedCookies.AddFromText(value);
  }
}

void readAuthorization(THtHTTPRequestInfo& request) {
  std::string value = request.HeaderLines.HeaderValue("Authorization");
  request.HasAuthorization = !value.empty();
  if (value.empty()) return;
  const std::string scheme = TakeToken(value, " ");
  if (!wb::sameText(scheme, "Basic"))
    throw EHtHTTPUnsupportedAuthorisationScheme("Unsupported authorization scheme.");
  std::string decoded = wb::base64Decode(value);
  request.BasicUser = TakeToken(decoded, ":");
  request.BasicPassword = decoded;
}

}  // namespace

THtCustomHTTPServer::THtCustomHTTPServer()
    : m_mimeTypes(std::make_unique<THtMimeTable>(true)), m_bodyBudget(kDefaultBodyBudget) {
  setDefaultPort(80);
}

THtCustomHTTPServer::~THtCustomHTTPServer() {
  // Workers call ServeConnection of this class: they must end first.
  deactivateAndWait();
}

void THtCustomHTTPServer::setSessionState(bool on) {
  if (isActive() && on != m_sessionState)
    throw EHtHTTPCannotSwitchSessionStateWhenActive(
        "Cannot change session state when the server is active.");
  m_sessionState = on;
}

void THtCustomHTTPServer::setActive(bool active) {
  if (active && !isActive() && m_sessionTimeOut == 0) m_sessionState = false;
  // RFC 9110 15.6.4: 503 with Retry-After for a connection over the cap.
  if (active && !isActive()) {
    std::string busy =
        "HTTP/1.1 503 Service Unavailable\r\nRetry-After: " + std::to_string(kBusyRetryAfter) +
        "\r\nContent-Length: 0\r\nConnection: close\r\n";
    if (!wb::trimText(m_serverSoftware).empty()) busy += "Server: " + m_serverSoftware + "\r\n";
    setBusyAnswer(busy + "\r\n");
  }
  THtTCPServer::setActive(active);
}

int64_t THtCustomHTTPServer::SendFile(THtPeerThread&, THtHTTPResponseInfo& response,
                                      const std::string& fileName) {
  return response.SendFile(fileName, MimeTypes());
}

void THtCustomHTTPServer::HandleOtherCommand(THtPeerThread& thread, const std::string& command,
                                             const std::string& data, const std::string& version) {
  if (OnCommandOther) OnCommandOther(thread, command, data, version);
}

void THtCustomHTTPServer::HandleGetCommand(THtPeerThread& thread, THtHTTPRequestInfo& request,
                                           THtHTTPResponseInfo& response) {
  if (OnCommandGet) OnCommandGet(thread, request, response);
}

void THtCustomHTTPServer::ProvidePostStream(THtPeerThread& thread,
                                            std::unique_ptr<THtStream>& stream) {
  if (OnCreatePostStream) OnCreatePostStream(thread, stream);
}

bool THtCustomHTTPServer::ServeConnection(THtPeerThread& thread) {
  THtTCPConnection& connection = thread.Connection();
  try {
    bool close = !m_keepAlive;
    do {
      close = serveExchange(thread) || close;
    } while (!close);
  } catch (const EHtSocketError& e) {
    connection.DropConnection();
    if (e.ErrorCode() != kSocketErrorConnReset) throw;
  } catch (const EHtClosedSocket&) {
    connection.DropConnection();
  } catch (...) {
    connection.DropConnection();
    throw;
  }
  // An answer that left input unread (a pipelined request, a body not
  // taken) must not be lost to the reset a plain close would cause.
  connection.LingeringDrop();
  return true;
}

namespace {

// Room for the header lines of most requests and answers at once.
constexpr std::size_t kUsualHeaderLines = 16;

}  // namespace

class THtCustomHTTPServer::StreamedBody final : public THtRequestBody {
 public:
  static constexpr int64_t kStreamedReadBytes = 256 * 1024;

  StreamedBody(THtCustomHTTPServer& server, THtTCPConnection& connection,
               const std::string& version)
      : m_server(server), m_connection(connection), m_version(version) {}

  void frame(const THtHTTPRequestInfo& request) {
    m_request = &request;
    m_length = request.ContentLength;
  }
  int64_t DeclaredLength() const override { return m_length; }
  bool Complete() const override { return m_complete; }

  int64_t ReadInto(THtStream& sink) override {
    if (m_started) throw EHtException("The request body was read already.");
    m_started = true;
    m_server.answerExpectation(m_connection, *m_request, m_version);
    int64_t size = m_length;
    if (m_length >= 0) {
      // Large reads: an upload streams at the disk's speed, not the
      // syscalls'. The room lives only while the body is read.
      const size_t room = static_cast<size_t>(std::min<int64_t>(m_length, kStreamedReadBytes));
      const auto scratch = std::make_unique_for_overwrite<char[]>(room);
      m_connection.ReadIntoStream(sink, m_length, scratch.get(), room);
    } else {
      size = m_server.readChunkedBody(m_connection, sink, -1);  // the sink takes any size
    }
    m_complete = true;
    return size;
  }

 private:
  THtCustomHTTPServer& m_server;
  THtTCPConnection& m_connection;
  const std::string& m_version;
  const THtHTTPRequestInfo* m_request = nullptr;
  int64_t m_length = 0;
  bool m_started = false;
  bool m_complete = false;
};

bool THtCustomHTTPServer::serveExchange(THtPeerThread& thread) {
  THtTCPConnection& connection = thread.Connection();
  // The whole request line and header block must arrive within ReadTimeout.
  connection.StartRequestDeadline();

  // Request line: the version follows the last blank, the method precedes
  // the first, so blanks inside the target survive.
  std::string raw = connection.ReadLine();
  const int64_t lastBlank = LastPosOf(" ", raw);
  if (lastBlank == 0) throw EHtHTTPErrorParsingCommand("Error in parsing command.");
  const std::string_view rest = std::string_view(raw).substr(0, static_cast<size_t>(lastBlank - 1));
  const int64_t firstBlank = TextPos(" ", rest);
  const std::string version = raw.substr(static_cast<size_t>(lastBlank));
  const std::string method =
      wb::upperAscii(firstBlank > 0 ? rest.substr(0, static_cast<size_t>(firstBlank - 1)) : rest);
  std::string target(firstBlank > 0 ? rest.substr(static_cast<size_t>(firstBlank))
                                    : std::string_view());

  const bool handled =
      method == "GET" || method == "POST" || method == "HEAD" || (m_acceptPut && method == "PUT");
  if (!handled || !OnCommandGet) {
    connection.EndRequestDeadline();
    HandleOtherCommand(thread, method, target, version);
    return !m_keepAlive;
  }

  THtHTTPRequestInfo request;
  request.RequestLine = std::move(raw);
  request.ClientIP = connection.PeerIP();
  request.RequestMethod = method;
  std::vector<std::string> lines;
  lines.reserve(kUsualHeaderLines);
  connection.ReadHeaderBlock(lines);
  connection.EndRequestDeadline();  // a body needs only to keep coming
  request.HeaderLines.assignLines(std::move(lines));
  request.ParseHeaders();

  StreamedBody streamed(*this, connection, version);
  const bool closeAfter = readBody(thread, request, version, streamed);

  const int64_t question = TextPos("?", target);
  if (question > 0) {
    request.QueryText = target.substr(static_cast<size_t>(question));
    target.resize(static_cast<size_t>(question - 1));
  }
  if (!request.QueryText.empty())
    request.ParamText.empty() ? void(request.ParamText = request.QueryText)
                              : void(request.ParamText.append(1, '&').append(request.QueryText));
  if (m_parseParams)
    request.DecodedParams =
        decodeParams(wb::lowerAscii(request.ContentType) == "application/x-www-form-urlencoded"
                         ? request.ParamText
                         : request.QueryText);
  readRequestCookies(request);
  request.RequestVersion = version;
  if (target == "*") {
    request.RequestPath = "*";
  } else {
    const THtURI uri(target);
    request.RequestPath =
        THtURI::PercentDecode(uri.UriPath) + THtURI::PercentDecode(uri.UriDocument) + uri.UriParams;
    if (!uri.UriHost.empty() && request.Host.empty()) request.Host = uri.UriHost;
  }
  readAuthorization(request);

  THtHTTPResponseInfo response(&connection);
  response.SetCloseAfterReply(closeAfter || !m_keepAlive ||
                              !wb::sameText(request.Connection, "Keep-alive"));
  if (!wb::trimText(m_serverSoftware).empty()) response.Server = m_serverSoftware;
  // A HEAD answer carries the header of the body it would have had.
  response.SuppressBody = method == "HEAD";

  try {
    HandleGetCommand(thread, request, response);
  } catch (const EHtSocketError&) {
    throw;
  } catch (const EHtHTTPBadFraming&) {
    throw;  // a streamed body's fault: answered and closed already
  } catch (const std::exception& e) {
    // Once the header is out, an error page would corrupt the body the
    // header announced: the failure ends the connection instead.
    if (response.HeaderSent) throw;
    response.SetErrorAnswer(500, e.what());
  }
  // A body the handler left unread, wholly or in part, cannot be told from
  // the next request: the connection ends after the answer.
  if (request.Body && !request.Body->Complete()) response.SetCloseAfterReply(true);
  if (!response.HeaderSent) response.SendHeader();
  if (!response.BodyText.empty() || response.BodyStream()) response.SendBody();
  return response.CloseAfterReply() || (request.Body && !request.Body->Complete());
}

bool THtCustomHTTPServer::readBody(THtPeerThread& thread, THtHTTPRequestInfo& request,
                                   const std::string& version, StreamedBody& streamed) {
  THtTCPConnection& connection = thread.Connection();
  const RequestFraming framing = requestFraming(request.HeaderLines, version);
  if (framing.kind == BodyFraming::Unframable) refuseBody(connection, 400);
  if (framing.kind == BodyFraming::UnknownCoding) refuseBody(connection, 501);
  const bool chunked = framing.kind == BodyFraming::Chunked;
  // The length the body is read by; "Transfer-Encoding" overrides any.
  request.ContentLength = framing.kind == BodyFraming::Length ? framing.length : -1;
  if ((request.ContentLength > 0 || chunked) && OnStreamBody && OnStreamBody(request)) {
    streamed.frame(request);
    request.Body = &streamed;
    return framing.closeAfter;
  }
  std::unique_ptr<THtStream> body;
  ProvidePostStream(thread, body);
  const bool own = !body;
  const bool lengthGiven = request.ContentLength > 0;
  // Without a body to read, our own stream would only be read back empty.
  if (own && !lengthGiven && !chunked) return framing.closeAfter;
  if (own) body = std::make_unique<THtStringStream>();
  auto* text = dynamic_cast<THtStringStream*>(body.get());
  // Memory is bounded; a stream the application supplied takes any size.
  const int64_t limit = text ? kMaxRequestBody : -1;
  if (text) reserveBodyMemory(connection, request, *text, lengthGiven, limit);
  if (lengthGiven || chunked) answerExpectation(connection, request, version);
  if (lengthGiven) {
    connection.ReadIntoStream(*body, request.ContentLength);
  } else if (chunked) {
    readChunkedBody(connection, *body, limit);
  }
  if (text) {
    // Held twice from here on: the body text and the parameter text.
    request.BodyMemory.resize(2 * text->Size());
    request.FormText = text->TakeDataString();
    request.ParamText = request.FormText;
  }
  if (!own) request.RequestBody = std::move(body);
  return framing.closeAfter;
}

void THtCustomHTTPServer::answerExpectation(THtTCPConnection& connection,
                                            const THtHTTPRequestInfo& request,
                                            const std::string& version) {
  // RFC 9110 section 10.1.1: an HTTP/1.1 client may wait for this before it
  // sends the body; the final answers known earlier went out instead.
  if (version == "HTTP/1.1" &&
      wb::sameText(request.HeaderLines.HeaderValue("Expect"), "100-continue"))
    connection.WriteText("HTTP/1.1 100 Continue\r\n\r\n");
}

int64_t THtCustomHTTPServer::readChunkedBody(THtTCPConnection& connection, THtStream& body,
                                             int64_t limit) {
  ChunkedBodyDecoder decoder(limit);
  connection.ReadThrough([&](std::string_view bytes, size_t& used) {
    used = decoder.feed(bytes, body);
    return decoder.state() == ChunkedBodyDecoder::State::Reading;
  });
  if (decoder.state() == ChunkedBodyDecoder::State::TooLarge) refuseBody(connection, 413);
  if (decoder.state() == ChunkedBodyDecoder::State::Malformed) refuseBody(connection, 400);
  return decoder.bodySize();
}

void THtCustomHTTPServer::reserveBodyMemory(THtTCPConnection& connection,
                                            THtHTTPRequestInfo& request, THtStringStream& text,
                                            bool lengthGiven, int64_t limit) {
  // Refused before a byte of the body is read: 413 for a length over the
  // bound, 503 (RFC 9110 15.6.4) when the bodies held by all connections
  // leave no room; a body without a length is counted at the bound.
  if (lengthGiven && request.ContentLength > limit) refuseBody(connection, 413);
  const int64_t size = lengthGiven ? request.ContentLength : limit + 1;
  if (!request.BodyMemory.hold(m_bodyBudget, 2 * size)) refuseBody(connection, 503);
  // Exactly the room needed: a growing text would double its memory. A
  // chunked body grows as it comes, within what the lease holds.
  if (lengthGiven) text.Reserve(size);
}

void THtCustomHTTPServer::refuseBody(THtTCPConnection& connection, int status) {
  {
    THtHTTPResponseInfo response(&connection);
    response.SetStatusCode(status);
    response.SetCloseAfterReply(true);
    response.ContentLength = 0;
    if (status == 503)
      response.CustomHeaders.AddHeader("Retry-After", std::to_string(kBusyRetryAfter));
    if (!wb::trimText(m_serverSoftware).empty()) response.Server = m_serverSoftware;
    response.SendHeader();
  }
  // The body not read yet may be on its way.
  connection.LingeringDrop(THtTCPConnection::Linger::Always);
  if (status == 400) throw EHtHTTPBadFraming("Request body framing is invalid.");
  if (status == 501) throw EHtHTTPUnknownCoding("Transfer coding not implemented.");
  if (status == 503) throw EHtHTTPServiceUnavailable("No memory for the request body.");
  throw EHtHTTPRequestEntityTooLarge("Request entity too large.");
}
