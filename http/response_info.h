// SPDX-License-Identifier: MIT
// THtHTTPResponseInfo: the response record of one exchange and the writer
// that puts it on the wire (status line, header lines, body or file).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/exception.h"
#include "platform/stream.h"
#include "http/cookies.h"
#include "http/header_records.h"

class THtMimeTable;
class THtTCPConnection;

// "Header has already been written.": a second SendHeader.
WB_DECLARE_EXCEPTION(EHtHTTPHeaderAlreadyWritten, EHtException);

// The response record. Created by the request cycle just before the handler
// runs and used by that connection's thread only. Writes go to
// PeerConnection; they throw what the connection throws
// (EHtConnClosedGracefully, EHtNotConnected, EHtSocketError).
//
// On the wire, each line only when its field is set:
//   HTTP/1.1 <StatusCode> <StatusText>
//   Connection / Content-Type / Content-Length / Content-Range /
//   Cache-control / Last-Modified / <CustomHeaders> / Server / Location /
//   Allow
//   <empty line>
//   <body>
class THtHTTPResponseInfo : public THtResponseHeaderInfo {
 public:
  // Status 200 "OK", ContentType "text/html", Server "HttpEngine/1.0",
  // no body, writing to connection (which must outlive the record).
  explicit THtHTTPResponseInfo(THtTCPConnection* connection);
  ~THtHTTPResponseInfo() override;

  // Sets StatusCode and its StatusText; 404 also sets CloseAfterReply.
  void SetStatusCode(int code);
  int StatusCode() const { return m_statusCode; }
  // Sets Connection to "close" (true) or "keep-alive" (false).
  void SetCloseAfterReply(bool close);
  bool CloseAfterReply() const { return m_closeAfterReply; }

  // The body as a stream: owned (freed after sending and with the record)
  // or borrowed (only forgotten; the caller keeps it alive until sent).
  void SetBodyStream(std::unique_ptr<THtStream> stream);
  void SetBodyStream(THtStream* stream, bool owns);
  THtStream* BodyStream() const { return m_bodyStream; }
  bool OwnsBodyStream() const { return m_ownsBodyStream; }
  // Frees an owned BodyStream, forgets a borrowed one.
  void ReleaseBodyStream();

  // Turns the record into a bare error answer before its header is sent:
  // StatusCode code, BodyText text, and nothing left of what a handler set
  // for the answer it did not finish (type, length, ranges, dates, cache
  // lines, custom lines, Location, Allow, realm, body stream), so the type
  // and length sent are the error page's own. Connection, Server, cookies
  // and SuppressBody stay.
  void SetErrorAnswer(int code, std::string text);

  // The entity lines, then Server, Content-Type, Location, Allow,
  // Content-Length (when 0 or more) and Last-Modified rewritten in place or
  // appended, and
  // "Content-Range" right after "Content-Length" when ContentRangeTotal is
  // known: "bytes first-last/total" for a 206, "bytes */total" for a 416.
  void ComposeHeaders() override;

  // Sends the status line ("HTTP/1.1", whatever the request said), the
  // header lines and the empty line in one write. ContentLength -1 is first
  // taken from BodyText or BodyStream. Throws EHtHTTPHeaderAlreadyWritten
  // (sending nothing) when called a second time; HeaderSent is set before
  // anything is composed, so a failed call is not repeated either.
  void SendHeader();
  // Sends the header if not yet sent, then BodyText, else the whole
  // BodyStream (from its start), else a small HTML page naming the status;
  // then drops the body. With SuppressBody no body bytes are written.
  void SendBody();
  // Answers with a whole file: ContentType from mimeTypes when empty,
  // ContentLength the file's size, the header, then the file through
  // sendfile(2). Returns the body bytes sent (0 with SuppressBody). Throws
  // EHtFileNotFound / EHtStreamError / EHtFileOpenError (not a regular
  // file) before anything is sent when the file cannot be opened.
  std::int64_t SendFile(const std::string& fileName, const THtMimeTable& mimeTypes);
  // Answers with bytes first..last of a file as set by the handler (usually
  // StatusCode 206 and ContentType): sets ContentRangeStart/End, the total
  // (the file's size) and ContentLength, sends the header, then the bytes.
  // Returns the body bytes sent. Throws as SendFile, and EHtNoDataToRead
  // (before sending) when the range does not lie within the file.
  std::int64_t SendFileRange(const std::string& fileName, std::int64_t first, std::int64_t last);
  // As SendFile and SendFileRange, with a file the caller has already opened.
  std::int64_t SendFile(THtFileStream& file, const THtMimeTable& mimeTypes);
  std::int64_t SendFileRange(THtFileStream& file, std::int64_t first, std::int64_t last);

  std::string BasicRealm;
  THtTCPConnection* PeerConnection;
  THtServerCookies OutgoingCookies;
  std::string BodyText;
  bool HeaderSent = false;
  std::string StatusText;
  // Set for an answer to HEAD: SendBody, SendFile and SendFileRange send
  // the header with the Content-Length the body would have had, and no body.
  bool SuppressBody = false;

 private:
  void sendHeaderWith(std::string_view body);
  std::string headerText() const;
  std::string contentRangeLine() const;
  std::int64_t sendOpenFile(THtStream& file, std::int64_t first, std::int64_t count);

  int m_statusCode = 200;
  bool m_closeAfterReply = false;
  THtStream* m_bodyStream = nullptr;
  bool m_ownsBodyStream = true;
};
