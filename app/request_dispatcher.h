// SPDX-License-Identifier: MIT
// The application's answer to every request the engine hands over: virtual
// documents, files below the web root (whole, ranges, HEAD, 304), folder default
// documents and listings, refusals; each answer leaves one log line.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/beneath_open.h"
#include "app/basic_auth.h"
#include "app/path_failure.h"
#include "app/zip_archive.h"

class THtHTTPRequestInfo;
class THtHTTPResponseInfo;
class THtMimeTable;
class THtPeerThread;

namespace wb {

// The steps of answering a request that a window may replace. The
// dispatcher calls each next step through this interface, so a window whose
// own virtual operations implement it (calling back into the dispatcher's
// standard versions where it keeps them) sits between every two steps.
// Every step runs on the connection's thread.
class RequestSteps {
 public:
  virtual ~RequestSteps() = default;

  // Answers a path listed as a virtual document; identifier is the
  // application identifier of its settings line.
  virtual void AnswerVirtualDocument(THtPeerThread& thread, THtHTTPRequestInfo& request,
                                     THtHTTPResponseInfo& response, const std::string& logPrefix,
                                     const std::string& identifier) = 0;
  // Checks and maps the request path, then answers with a file, a folder
  // listing, a redirect or a refusal.
  virtual void AnswerDocument(THtPeerThread& thread, THtHTTPRequestInfo& request,
                              THtHTTPResponseInfo& response, const std::string& logPrefix) = 0;
  // Answers a folder without a default document; localPath ends with "/".
  virtual void AnswerFolderListing(THtPeerThread& thread, THtHTTPRequestInfo& request,
                                   THtHTTPResponseInfo& response, const std::string& logPrefix,
                                   const std::string& localPath) = 0;
  // Answers one existing regular file.
  virtual void AnswerFile(THtPeerThread& thread, THtHTTPRequestInfo& request,
                          THtHTTPResponseInfo& response, const std::string& logPrefix,
                          const std::string& localPath) = 0;
};

// The request handler of the server application. Configure it on the
// window's thread while the service is stopped (setSettings, setSteps); while
// it runs, any number of connection threads may call CommandGet and
// CommandOther at once: the dispatcher itself holds no per-request state.
//
// Outcomes (log text after the prefix "<ip>:<port> <method> <path>，"):
// With a password for every request, before any of these:
//   no credentials          401 WWW-Authenticate           401 需要密码
//   wrong credentials       401 WWW-Authenticate           401 密码错误 (always)
//   paused after failures   429 Retry-After: N             429 尝试次数过多，N 秒后再试 (always)
//   virtual document        200 page (HEAD: header only)   从应用传送 N 字节
//   path refused            403                            403 拒绝存取 (always)
//   nothing found           404                            404 该文档不存在 (always)
//   folder without "/"      301 Location: path + "/"      301 重定向到 <location>
//   folder listing          200 page (HEAD: header only)   传送目录列表 N 字节
//   GET/HEAD, copy current  304 validators, no body        304 文档未改变
//   GET file                200 whole / 206 range          传送文档 N 字节(共 M 字节)
//   GET, unsatisfiable      416 bytes */size               416 错误的请求，上下界不正确 (always)
//   HEAD file               200 header only                200 响应文档类型及大小
//   POST file or listing    405                            405 方法不允许 (always)
// With uploads allowed (a password for uploads only is checked first):
//   PUT stored              201 Location                   上传文件 <name>，N 字节 (always)
//   form POST to a folder   303 Location: the folder       上传文件 <name>，N 字节 per file
//   (always) upload refused          400/403/409/413/500/507        <status> 拒绝上传
//   <name>，<reason> (always)
// With ZIP allowed and listings on, GET or HEAD of "<folder>/?zip":
//   archive                 200 application/zip            传送文件夹压缩包 N 字节
//   archive cut short       connection ends                压缩包传送中断，<reason> (always)
class RequestDispatcher : public RequestSteps {
 public:
  // WriteLog(text, always): text in the system code page; always for
  // refusals and errors. Called on connection threads, so it must be
  // thread-safe.
  using LogFunction = std::function<void(const std::string& text, bool always)>;
  // The application identifier of the virtual document named path (name
  // compared ignoring letter case), empty when path is none. Called on
  // connection threads concurrently, so it must be safe for readers.
  using VirtualDocumentLookup = std::function<std::string(const std::string& path)>;

  struct Settings {
    std::string siteRoot;                   // the web root folder
    bool fileBrow = false;                  // list folders without a default document
    VirtualDocumentLookup virtualDocument;  // absent: no virtual documents
    bool followLinksOutside = false;        // serve links that lead out of the web root
    // The access password: absent, every request goes on; present, the
    // requests of authScope need Basic credentials it grants.
    std::shared_ptr<BasicAuthGate> passwordGate = nullptr;
    AuthScope authScope = AuthScope::EveryRequest;
    // PUT and form uploads into folders below the web root.
    bool allowUpload = false;
    // Folders as one ZIP archive ("<folder>/?zip"), where listings are allowed.
    bool allowZip = false;
  };
  // The realm of the password's challenge.
  static constexpr std::string_view kPasswordRealm = "HTTP 服务器";

  static constexpr std::string_view kDefaultDocuments[] = {"index.htm", "index.html"};
  static constexpr std::string_view kFileCacheControl = "max-age=86400";
  // The Allow field of a 405 (RFC 9110 15.5.6).
  static constexpr std::string_view kAllowedMethods = "GET, HEAD";

  // mimeTypes must outlive the dispatcher and stay unchanged while it runs.
  RequestDispatcher(const THtMimeTable& mimeTypes, LogFunction writeLog);

  // Replaces the settings. Window's thread, service stopped.
  void setSettings(Settings settings);
  const Settings& settings() const { return m_settings; }
  // Where CommandGet and the steps send the next step; nullptr (the
  // default) means this dispatcher's own steps. Window's thread, stopped.
  void setSteps(RequestSteps* steps);
  // Closes the web root the settings opened. Owner thread, service stopped.
  void closeRoot() { m_root = BeneathRoot(); }
  // Whether request, by its method and header lines, uploads files: a PUT,
  // or a POST of a multipart/form-data form, with uploads allowed. The
  // server leaves such a body for CommandGet to read. Any thread.
  bool IsUpload(const THtHTTPRequestInfo& request) const;

  // The entry for GET, POST and HEAD: turns RequestPath into its lookup form
  // (requestPathForLookup; the record keeps the new form), builds the log
  // prefix, then answers a virtual document or the document. The client port
  // is the peer port of response.PeerConnection. Failures (a file that
  // cannot be opened, a connection that broke) go to the caller.
  void CommandGet(THtPeerThread& thread, THtHTTPRequestInfo& request,
                  THtHTTPResponseInfo& response);
  // The entry for every other method: logs "<ip>:<port> 不能识别的请求，
  // 命令=<command> 数据=<data> 版本=<version>" (always) and sends nothing.
  void CommandOther(const std::string& clientIP, int clientPort, const std::string& command,
                    const std::string& data, const std::string& version);

  // The standard steps (see RequestSteps and the table above).
  void AnswerVirtualDocument(THtPeerThread& thread, THtHTTPRequestInfo& request,
                             THtHTTPResponseInfo& response, const std::string& logPrefix,
                             const std::string& identifier) override;
  void AnswerDocument(THtPeerThread& thread, THtHTTPRequestInfo& request,
                      THtHTTPResponseInfo& response, const std::string& logPrefix) override;
  void AnswerFolderListing(THtPeerThread& thread, THtHTTPRequestInfo& request,
                           THtHTTPResponseInfo& response, const std::string& logPrefix,
                           const std::string& localPath) override;
  void AnswerFile(THtPeerThread& thread, THtHTTPRequestInfo& request, THtHTTPResponseInfo& response,
                  const std::string& logPrefix, const std::string& localPath) override;

  // "<ip>:<port> <method> <path>，" with the client's texts escaped for the
  // log (control bytes as %XX). Any thread.
  static std::string LogPrefix(std::string_view clientIP, int clientPort, std::string_view method,
                               std::string_view path);

 private:
  RequestSteps& steps() { return m_steps ? *m_steps : *this; }
  // Answers a failed file-system step by the failure table.
  void answerFailure(THtHTTPResponseInfo& response, const std::string& logPrefix, PathStep step,
                     int err, std::string_view message) const;
  // A path with a "." or ".." segment: answers 403, logs, returns true.
  bool refusedPath(THtHTTPResponseInfo& response, const std::string& logPrefix,
                   const std::string& path) const;
  // 405 with the methods a document allows.
  void answerMethodNotAllowed(THtHTTPResponseInfo& response, const std::string& logPrefix) const;
  void log(const std::string& logPrefix, std::string_view utf8Text, bool always) const;
  // As log, for a text already in the system code page.
  void logSystemText(const std::string& logPrefix, std::string_view text, bool always) const;
  // Stores a PUT's file or a form's files (see the table above).
  void answerUpload(THtHTTPRequestInfo& request, THtHTTPResponseInfo& response,
                    const std::string& logPrefix);
  // Sends the folder of the request path as a ZIP archive.
  void answerZip(THtHTTPRequestInfo& request, THtHTTPResponseInfo& response,
                 const std::string& logPrefix);
  // Checks the request's credentials against the password; when they do
  // not pass, answers 401 or 429, logs, and returns false. The request's
  // copy of the password is wiped either way.
  bool admitted(THtHTTPRequestInfo& request, THtHTTPResponseInfo& response,
                const std::string& logPrefix);

  const THtMimeTable& m_mimeTypes;
  LogFunction m_writeLog;
  Settings m_settings;
  BeneathRoot m_root;                         // the web root, open while the service runs
  std::unique_ptr<ZipLinkPolicy> m_zipLinks;  // which links an archive follows
  RequestSteps* m_steps = nullptr;
};

}  // namespace wb
