// SPDX-License-Identifier: MIT
// The HTTP server: the request cycle run once on every accepted connection,
// on top of the TCP server.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/exception.h"
#include "platform/stream.h"
#include "platform/tcp_server.h"
#include "http/body_memory.h"
#include "http/header_records.h"
#include "http/mime_table.h"
#include "http/response_info.h"

// "Error in parsing command.": a request line without a blank.
WB_DECLARE_EXCEPTION(EHtHTTPErrorParsingCommand, EHtException);
// "Unsupported authorization scheme.": an "Authorization" other than Basic.
WB_DECLARE_EXCEPTION(EHtHTTPUnsupportedAuthorisationScheme, EHtException);
// "Cannot change session state when the server is active."
WB_DECLARE_EXCEPTION(EHtHTTPCannotSwitchSessionStateWhenActive, EHtException);
// "Request entity too large.": a body beyond kMaxRequestBody, refused with 413.
WB_DECLARE_EXCEPTION(EHtHTTPRequestEntityTooLarge, EHtException);
// "Request body framing is invalid.": refused with 400 (a "Transfer-Encoding"
// not ending in chunked, a bad chunk, differing or broken "Content-Length").
WB_DECLARE_EXCEPTION(EHtHTTPBadFraming, EHtException);
// "Transfer coding not implemented.": chunked over another coding, 501.
WB_DECLARE_EXCEPTION(EHtHTTPUnknownCoding, EHtException);
// "No memory for the request body.": the bodies held at once would pass
// BodyBudget; refused with 503 before the body is read.
WB_DECLARE_EXCEPTION(EHtHTTPServiceUnavailable, EHtException);

using THtHTTPGetEvent = std::function<void(THtPeerThread& AThread, THtHTTPRequestInfo& ARequestInfo,
                                           THtHTTPResponseInfo& AResponseInfo)>;
using THtHTTPOtherEvent =
    std::function<void(THtPeerThread& Thread, const std::string& asCommand,
                       const std::string& asData, const std::string& asVersion)>;
// The handler may store a stream in VPostStream; the request record then
// owns it and hands it to OnCommandGet as RequestBody.
using TOnCreatePostStream =
    std::function<void(THtPeerThread& ASender, std::unique_ptr<THtStream>& VPostStream)>;

// Whether the handler reads this request's body itself (through its Body)
// rather than have the server read it into FormText first: called after the
// header block of a request whose header lines announce a body.
using THtHTTPBodyChoice = std::function<bool(const THtHTTPRequestInfo& ARequestInfo)>;

// The HTTP server. Settings and events are set while inactive (owner
// thread); the request cycle runs on each connection's worker thread and
// only reads them. The thread model is the TCP server's.
class THtCustomHTTPServer : public THtTCPServer {
 public:
  // The largest request body read into memory; a longer "Content-Length",
  // or chunks adding up to more, is answered with 413.
  static constexpr int64_t kMaxRequestBody = 8 * 1024 * 1024;
  // What the bodies held in memory by all connections at once may take.
  static constexpr int64_t kDefaultBodyBudget = 64 * 1024 * 1024;
  // Seconds a client refused for want of room is asked to wait.
  static constexpr int kBusyRetryAfter = 5;

  THtCustomHTTPServer();
  ~THtCustomHTTPServer() override;

  bool AutoStartSession() const { return m_autoStartSession; }
  void setAutoStartSession(bool on) { m_autoStartSession = on; }
  bool KeepAlive() const { return m_keepAlive; }
  void setKeepAlive(bool on) { m_keepAlive = on; }
  bool ParseParams() const { return m_parseParams; }
  void setParseParams(bool on) { m_parseParams = on; }
  // PUT goes to OnCommandGet like POST; otherwise (the default) it is one
  // of the methods OnCommandOther hears of.
  bool AcceptPut() const { return m_acceptPut; }
  void setAcceptPut(bool on) { m_acceptPut = on; }
  const std::string& ServerSoftware() const { return m_serverSoftware; }
  void setServerSoftware(std::string text) { m_serverSoftware = std::move(text); }
  // Sessions are never used by this server; the switch exists for its
  // settings. Throws EHtHTTPCannotSwitchSessionStateWhenActive while active.
  bool SessionState() const { return m_sessionState; }
  void setSessionState(bool on);
  int32_t SessionTimeOut() const { return m_sessionTimeOut; }
  void setSessionTimeOut(int32_t ms) { m_sessionTimeOut = ms; }
  // The memory budget of request bodies (see kDefaultBodyBudget); each
  // body counts twice, as FormText and ParamText. Set it while inactive.
  int64_t BodyBudgetBytes() const { return m_bodyBudget.limit(); }
  void setBodyBudgetBytes(int64_t bytes) { m_bodyBudget.setLimit(bytes); }
  // Bytes of the budget held now. Any thread.
  int64_t BodyBytesHeld() const { return m_bodyBudget.held(); }
  // Extension-to-type table, filled on construction; read-only while active.
  THtMimeTable& MimeTypes() { return *m_mimeTypes; }
  const THtMimeTable& MimeTypes() const { return *m_mimeTypes; }

  // Activation with SessionTimeOut 0 switches sessions off first.
  void setActive(bool active) override;

  // Answers with a whole file: the response's SendFile with MimeTypes.
  // Returns the body bytes sent. Connection thread.
  virtual int64_t SendFile(THtPeerThread& thread, THtHTTPResponseInfo& response,
                           const std::string& fileName);

  THtHTTPGetEvent OnCommandGet;
  THtHTTPOtherEvent OnCommandOther;
  TOnCreatePostStream OnCreatePostStream;
  // Unset: the server reads every body before OnCommandGet.
  THtHTTPBodyChoice OnStreamBody;

 protected:
  // The request cycle: reads one request (line, header block, body unless
  // OnStreamBody leaves it to the handler), builds the records, runs
  // OnCommandGet (GET, POST, HEAD, and PUT with AcceptPut) or OnCommandOther
  // (anything else: nothing is sent), sends what the handler left unsent and
  // closes the connection, lingering when input was left unread (see
  // THtTCPConnection::LingeringDrop). Failures other than a reset by the peer or an
  // already closed socket leave it after the connection is dropped and so
  // reach OnException. Returns true.
  bool ServeConnection(THtPeerThread& thread) override;

  virtual void HandleOtherCommand(THtPeerThread& thread, const std::string& command,
                                  const std::string& data, const std::string& version);
  virtual void HandleGetCommand(THtPeerThread& thread, THtHTTPRequestInfo& request,
                                THtHTTPResponseInfo& response);
  virtual void ProvidePostStream(THtPeerThread& thread, std::unique_ptr<THtStream>& stream);

 private:
  // The body of a request OnStreamBody chose, read by the handler.
  class StreamedBody;
  // One exchange; returns whether the connection is to be closed after it.
  bool serveExchange(THtPeerThread& thread);
  // Reads the body as framed by its header lines (answering 400, 413, 501
  // or 503 and throwing where it cannot be read); returns whether the
  // connection must close after the answer.
  bool readBody(THtPeerThread& thread, THtHTTPRequestInfo& request, const std::string& version,
                StreamedBody& streamed);
  // "100 Continue" when the client waits for it before sending the body.
  void answerExpectation(THtTCPConnection& connection, const THtHTTPRequestInfo& request,
                         const std::string& version);
  // Returns the body's length.
  int64_t readChunkedBody(THtTCPConnection& connection, THtStream& body, int64_t limit);
  void reserveBodyMemory(THtTCPConnection& connection, THtHTTPRequestInfo& request,
                         THtStringStream& text, bool lengthGiven, int64_t limit);
  // Answers `status` (400, 413, 501 or 503), ends the connection and throws.
  [[noreturn]] void refuseBody(THtTCPConnection& connection, int status);

  bool m_autoStartSession = false;
  bool m_keepAlive = false;
  bool m_acceptPut = false;
  bool m_parseParams = true;
  std::string m_serverSoftware;
  bool m_sessionState = false;
  int32_t m_sessionTimeOut = 0;
  std::unique_ptr<THtMimeTable> m_mimeTypes;
  BodyBudget m_bodyBudget;
};

// The component the application places on its main window.
class THtHTTPServer : public THtCustomHTTPServer {};
