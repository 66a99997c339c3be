// SPDX-License-Identifier: MIT
// The response record's header composition and its writing to the
// connection: status line and header in one write, then text, stream or file.
#include "http/response_info.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include <sys/stat.h>

#include "platform/tcp_connection.h"
#include "http/file_facts.h"
#include "http/mime_table.h"
#include "http/status_codes.h"
#include "http/text_routines.h"

namespace {

// A text body up to this size leaves in the same write as the header.
constexpr std::size_t kJoinedBodyLimit =
    static_cast<std::size_t>(THtTCPConnection::kSendBufferSize);

// A CR or LF inside a value would end the line early and let the rest pass
// as a header line or body of its own.
void appendLine(std::string& out, std::string_view line) {
  const std::size_t start = out.size();
  out.append(line);
  if (wb::hasLineBreak(line)) {
    for (std::size_t i = start; i < out.size(); ++i)
      if (out[i] == '\r' || out[i] == '\n') out[i] = ' ';
  }
  out += "\r\n";
}

std::string setCookieValue(const THtNetscapeCookie& cookie) {
  std::string value = cookie.CookieName + "=" + cookie.CookieValue;
  if (!cookie.Expires.empty()) value += "; expires=" + cookie.Expires;
  if (cookie.MaxAge >= 0) value += "; max-age=" + std::to_string(cookie.MaxAge);
  if (!cookie.Path.empty()) value += "; path=" + cookie.Path;
  if (!cookie.Domain.empty()) value += "; domain=" + cookie.Domain;
  if (cookie.Secure) value += "; secure";
  return value;
}

// Opens a file to send and returns its size; folders and other non-regular
// files are refused before anything is written.
std::int64_t regularFileSize(const THtFileStream& file) {
  if (const auto known = file.KnownRegularSize()) return *known;
  struct stat st {};
  if (::fstat(file.FileHandle(), &st) != 0) {
    throw EHtFileOpenError("Cannot open file \"" + file.FileName() + "\". " + std::strerror(errno));
  }
  if (!S_ISREG(st.st_mode)) {
    throw EHtFileOpenError("Cannot open file \"" + file.FileName() + "\". " +
                           std::strerror(EISDIR));
  }
  return st.st_size;
}

std::string defaultPage(int code, const std::string& text) {
  return "<HTML><BODY><B>" + std::to_string(code) + " " + text + "</B></BODY></HTML>";
}

}  // namespace

THtHTTPResponseInfo::THtHTTPResponseInfo(THtTCPConnection* connection)
    : PeerConnection(connection) {
  HeaderLines.FoldOnSet = false;
  Server = "HttpEngine/1.0";
  SetStatusCode(200);
}

THtHTTPResponseInfo::~THtHTTPResponseInfo() { ReleaseBodyStream(); }

void THtHTTPResponseInfo::SetStatusCode(int code) {
  m_statusCode = code;
  StatusText = std::string(wb::statusText(code));
  if (code == 404) SetCloseAfterReply(true);
}

void THtHTTPResponseInfo::SetCloseAfterReply(bool close) {
  Connection = close ? "close" : "keep-alive";
  m_closeAfterReply = close;
}

void THtHTTPResponseInfo::SetBodyStream(std::unique_ptr<THtStream> stream) {
  ReleaseBodyStream();
  m_bodyStream = stream.release();
  m_ownsBodyStream = true;
}

void THtHTTPResponseInfo::SetBodyStream(THtStream* stream, bool owns) {
  if (stream == m_bodyStream) {
    m_ownsBodyStream = owns;
    return;
  }
  ReleaseBodyStream();
  m_bodyStream = stream;
  m_ownsBodyStream = owns;
}

void THtHTTPResponseInfo::ReleaseBodyStream() {
  if (m_ownsBodyStream) delete m_bodyStream;
  m_bodyStream = nullptr;
  m_ownsBodyStream = true;
}

void THtHTTPResponseInfo::SetErrorAnswer(int code, std::string text) {
  const std::string server = std::move(Server);
  const bool close = m_closeAfterReply;
  THtResponseHeaderInfo::ResetFields();
  CacheControl.clear();
  Pragma.clear();
  CustomHeaders.clear();
  BasicRealm.clear();
  ReleaseBodyStream();
  Server = server;
  SetCloseAfterReply(close);
  SetStatusCode(code);
  BodyText = std::move(text);
}

// "Content-Range: bytes first-last/total" for a 206, "bytes */total" for a
// 416; empty when neither applies. One allocation.
std::string THtHTTPResponseInfo::contentRangeLine() const {
  if (ContentRangeTotal < 0) return {};
  const bool unsatisfiable = m_statusCode == 416;
  if (!unsatisfiable &&
      !(m_statusCode == 206 && ContentRangeStart >= 0 && ContentRangeStart <= ContentRangeEnd &&
        ContentRangeEnd < ContentRangeTotal))
    return {};
  std::string line;
  line.reserve(64);
  line.append("Content-Range: bytes ");
  const auto number = [&line](std::int64_t value) {
    char digits[20];
    line.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
  };
  if (unsatisfiable) {
    line.push_back('*');
  } else {
    number(ContentRangeStart);
    line.push_back('-');
    number(ContentRangeEnd);
  }
  line.push_back('/');
  number(ContentRangeTotal);
  return line;
}

void THtHTTPResponseInfo::ComposeHeaders() {
  // The entity part already wrote Content-Type, Content-Length and
  // Last-Modified from the same fields; only the response's own lines are
  // left to add.
  THtResponseHeaderInfo::ComposeHeaders();
  if (!Server.empty()) HeaderLines.SetHeaderValue("Server", Server);
  if (!Location.empty()) HeaderLines.SetHeaderValue("Location", Location);
  if (!Allow.empty()) HeaderLines.SetHeaderValue("Allow", Allow);

  // RFC 7233 section 4.2; placed where a reader of the header expects it,
  // next to the length.
  if (std::string line = contentRangeLine(); !line.empty()) {
    std::int64_t at = HeaderLines.IndexOfHeader("Content-Length");
    if (at < 0) at = HeaderLines.IndexOfHeader("Content-Type");
    HeaderLines.insert(at + 1, std::move(line));
  }

  if (!BasicRealm.empty()) {
    SetStatusCode(401);
    HeaderLines.SetHeaderValue("WWW-Authenticate", "Basic realm=\"" + BasicRealm + "\"");
  }
}

std::string THtHTTPResponseInfo::headerText() const {
  std::size_t size = 32 + StatusText.size();
  for (const std::string& line : HeaderLines.lines()) size += line.size() + 2;
  std::string text;
  text.reserve(size);
  text.append("HTTP/1.1 ").append(std::to_string(m_statusCode)).append(1, ' ').append(StatusText);
  text.append("\r\n");
  for (const std::string& line : HeaderLines.lines()) appendLine(text, line);
  for (std::int64_t i = 0; i < OutgoingCookies.Count(); ++i) {
    appendLine(text, "Set-Cookie: " + setCookieValue(OutgoingCookies.Items(i)));
  }
  text += "\r\n";
  return text;
}

void THtHTTPResponseInfo::SendHeader() { sendHeaderWith({}); }

void THtHTTPResponseInfo::sendHeaderWith(std::string_view body) {
  if (HeaderSent) throw EHtHTTPHeaderAlreadyWritten("Header has already been written.");
  HeaderSent = true;
  if (ContentLength == -1) {
    if (!BodyText.empty()) {
      ContentLength = static_cast<std::int64_t>(BodyText.size());
    } else if (m_bodyStream != nullptr) {
      ContentLength = m_bodyStream->Size();
    }
  }
  ComposeHeaders();
  // Through a write batch: the connection then holds the header back for
  // the first body piece, so both can leave in one segment.
  PeerConnection->OpenWriteBatch();
  try {
    PeerConnection->WriteText(headerText());
    PeerConnection->WriteText(body);
  } catch (...) {
    try {
      PeerConnection->CloseWriteBatch();
    } catch (...) {
    }
    throw;
  }
  PeerConnection->CloseWriteBatch();
}

void THtHTTPResponseInfo::SendBody() {
  std::string page;
  if (BodyText.empty() && m_bodyStream == nullptr) {
    // Counted when the header is still to be sent, so that the announced
    // length never contradicts the body.
    page = defaultPage(m_statusCode, StatusText) + "\r\n";
    if (!HeaderSent && ContentLength == -1) ContentLength = static_cast<std::int64_t>(page.size());
  }
  const std::string& text = BodyText.empty() ? page : BodyText;
  bool bodyDone = SuppressBody;
  if (!HeaderSent) {
    // A small text body leaves in the same write as the header.
    const bool join = !bodyDone && !text.empty() && text.size() <= kJoinedBodyLimit;
    sendHeaderWith(join ? std::string_view(text) : std::string_view());
    bodyDone = bodyDone || join;
  }
  if (!bodyDone) {
    if (!text.empty()) {
      PeerConnection->WriteText(text);
    } else if (m_bodyStream != nullptr) {
      PeerConnection->WriteFromStream(*m_bodyStream);
    }
  }
  BodyText.clear();
  ReleaseBodyStream();
}

std::int64_t THtHTTPResponseInfo::sendOpenFile(THtStream& file, std::int64_t first,
                                               std::int64_t count) {
  SendHeader();
  if (SuppressBody || count == 0) return 0;
  if (file.FileHandle() >= 0) {
    // By offset: no seeks around the transfer.
    PeerConnection->WriteFileHandleRange(file.FileHandle(), first, count);
    return count;
  }
  file.SetPosition(first);
  PeerConnection->WriteFromStream(file, count);
  return count;
}

std::int64_t THtHTTPResponseInfo::SendFile(const std::string& fileName,
                                           const THtMimeTable& mimeTypes) {
  // One open for size and contents: the header can never announce another
  // length than the bytes that follow, even while the file changes.
  THtFileStream file(fileName, THtFileStream::Mode::Read);
  return SendFile(file, mimeTypes);
}

std::int64_t THtHTTPResponseInfo::SendFile(THtFileStream& file, const THtMimeTable& mimeTypes) {
  const std::int64_t size = regularFileSize(file);
  if (ContentType.empty()) ContentType = mimeTypes.TypeOfFile(file.FileName());
  ContentLength = size;
  return sendOpenFile(file, 0, size);
}

std::int64_t THtHTTPResponseInfo::SendFileRange(const std::string& fileName, std::int64_t first,
                                                std::int64_t last) {
  THtFileStream file(fileName, THtFileStream::Mode::Read);
  return SendFileRange(file, first, last);
}

std::int64_t THtHTTPResponseInfo::SendFileRange(THtFileStream& file, std::int64_t first,
                                                std::int64_t last) {
  const std::int64_t size = regularFileSize(file);
  if (first < 0 || last < first || last >= size) throw EHtNoDataToRead("No data to read.");
  ContentRangeStart = first;
  ContentRangeEnd = last;
  ContentRangeTotal = size;
  ContentLength = last - first + 1;
  return sendOpenFile(file, first, ContentLength);
}
