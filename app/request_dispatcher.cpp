// SPDX-License-Identifier: MIT
// The application's answer to every request the engine hands over.
#include "app/request_dispatcher.h"

#include <cerrno>
#include <fcntl.h>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/code_page.h"
#include "platform/peer_thread.h"
#include "platform/tcp_connection.h"
#include "http/file_facts.h"
#include "http/header_records.h"
#include "http/mime_table.h"
#include "http/response_info.h"
#include "http/text_routines.h"
#include "app/byte_range.h"
#include "app/listing_page.h"
#include "app/multipart_reader.h"
#include "app/log_text.h"
#include "app/password_hash.h"
#include "app/path_failure.h"
#include "app/path_mapping.h"
#include "app/revalidation.h"
#include "app/site_peer_thread.h"
#include "app/upload_request.h"
#include "app/virtual_page.h"
#include "app/web_text.h"
#include "app/zip_names.h"

namespace wb {
namespace {

int clientPortOf(const THtHTTPResponseInfo& response) {
  // The port is 0 when the response has no peer connection.
  return response.PeerConnection ? response.PeerConnection->PeerPort() : 0;
}

// A list field sent on several lines is one list (RFC 9110 section 5.3).
std::string listField(const THtHTTPRequestInfo& request, std::string_view name) {
  // Every header line's values are collected and joined with ", ". No such header yields an empty
  // string.
  std::vector<std::string> values;
  request.HeaderLines.CollectValues(name, &values);
  std::string joined;
  for (const std::string& value : values) {
    if (!joined.empty()) joined += ", ";
    joined += value;
  }
  return joined;
}

}  // namespace

RequestDispatcher::RequestDispatcher(const THtMimeTable& mimeTypes, LogFunction writeLog)
    : m_mimeTypes(mimeTypes), m_writeLog(std::move(writeLog)) {}

void RequestDispatcher::setSettings(Settings settings) {
  // The settings are stored first, since the root and the link policy below are both built from
  // them.
  m_settings = std::move(settings);
  // Held open while the service runs: every lookup resolves below it, so a
  // link can lead out of the root only where the settings allow it.
  m_root = BeneathRoot(m_settings.siteRoot,
                       m_settings.followLinksOutside ? LinkReach::Anywhere : LinkReach::BelowRoot);
  // An archive follows the links a listing shows.
  m_zipLinks = m_settings.followLinksOutside
                   ? std::unique_ptr<ZipLinkPolicy>(std::make_unique<ZipLinksAnywhere>())
                   : std::make_unique<ZipLinksBelow>(m_settings.siteRoot);
}

bool RequestDispatcher::IsUpload(const THtHTTPRequestInfo& request) const {
  // PUT is always an upload when uploads are on. POST counts only with a valid multipart/form-data
  // boundary. Any other POST takes the document path, whose GET/HEAD checks answer 405.
  if (!m_settings.allowUpload) return false;
  if (sameText(request.RequestMethod, "PUT")) return true;
  return sameText(request.RequestMethod, "POST") &&
         multipartBoundary(request.ContentType).has_value();
}

void RequestDispatcher::setSteps(RequestSteps* steps) { m_steps = steps; }

std::string RequestDispatcher::LogPrefix(std::string_view clientIP, int clientPort,
                                         std::string_view method, std::string_view path) {
  std::string prefix;
  prefix.reserve(clientIP.size() + method.size() + path.size() + 16);
  prefix.append(clientIP).append(":").append(std::to_string(clientPort)).append(" ");
  prefix.append(logSafeText(method)).append(" ").append(logSafeText(path));
  appendSystemCodePageText(prefix, "，");
  return prefix;
}

void RequestDispatcher::log(const std::string& logPrefix, std::string_view utf8Text,
                            bool always) const {
  if (!m_writeLog) return;
  // One line per answer: the thread keeps its room.
  thread_local std::string line;
  line.assign(logPrefix);
  appendSystemCodePageText(line, utf8Text);
  m_writeLog(line, always);
}

void RequestDispatcher::logSystemText(const std::string& logPrefix, std::string_view text,
                                      bool always) const {
  // The text must already be in the system code page. It is appended without conversion, unlike
  // log().
  if (m_writeLog) m_writeLog(logPrefix + std::string(text), always);
}

void RequestDispatcher::CommandGet(THtPeerThread& thread, THtHTTPRequestInfo& request,
                                   THtHTTPResponseInfo& response) {
  // The path is rewritten before the log prefix is built, so the log shows the lookup form. A
  // refused path names nothing in the test, so it is converted and later rejected by refusedPath.
  request.RequestPath = requestPathForLookup(request.RequestPath, requestPathExistsBelow(m_root));
  const std::string logPrefix = LogPrefix(request.ClientIP, clientPortOf(response),
                                          request.RequestMethod, request.RequestPath);
  const bool upload = IsUpload(request);
  // With the EveryRequest scope every request is checked; otherwise only uploads are. The check
  // runs before virtual documents, uploads and files.
  if (m_settings.passwordGate && (m_settings.authScope == AuthScope::EveryRequest || upload) &&
      !admitted(request, response, logPrefix))
    return;
  // A non-empty identifier from the virtual-document hook takes the request ahead of uploads and
  // files.
  const std::string identifier =
      m_settings.virtualDocument ? m_settings.virtualDocument(request.RequestPath) : std::string();
  if (!identifier.empty()) {
    steps().AnswerVirtualDocument(thread, request, response, logPrefix, identifier);
  } else if (upload) {
    answerUpload(request, response, logPrefix);
  } else {
    steps().AnswerDocument(thread, request, response, logPrefix);
  }
}

bool RequestDispatcher::admitted(THtHTTPRequestInfo& request, THtHTTPResponseInfo& response,
                                 const std::string& logPrefix) {
  const AuthDecision decision = m_settings.passwordGate->authorize(
      request.HasAuthorization, request.BasicUser, request.BasicPassword, request.ClientIP);
  // The password is wiped right after the decision, whatever its outcome, so later steps never see
  // it.
  wipeSecret(request.BasicPassword);
  switch (decision.outcome) {
    case AuthOutcome::Granted: return true;
    case AuthOutcome::Missing:
    case AuthOutcome::Refused:
      // RFC 7617 section 2: the challenge names the realm and the charset
      // of the credentials.
      response.SetStatusCode(401);
      response.CustomHeaders.AddHeader("WWW-Authenticate", basicChallenge(kPasswordRealm));
      // A first request without credentials logs a line that is not forced; a wrong password
      // always logs.
      if (decision.outcome == AuthOutcome::Missing) {
        log(logPrefix, "401 需要密码", false);
      } else {
        log(logPrefix, "401 密码错误", true);
      }
      return false;
    case AuthOutcome::TooMany: {
      // RFC 6585 section 4.
      const std::string seconds = std::to_string(decision.retryAfterSeconds);
      response.SetStatusCode(429);
      response.CustomHeaders.AddHeader("Retry-After", seconds);
      log(logPrefix, "429 尝试次数过多，" + seconds + " 秒后再试", true);
      return false;
    }
  }
  // This is reached only for an outcome outside the listed ones, which is refused.
  return false;
}

void RequestDispatcher::CommandOther(const std::string& clientIP, int clientPort,
                                     const std::string& command, const std::string& data,
                                     const std::string& version) {
  // Every field of the unrecognised request passes through logSafeText, and the line is always
  // shown.
  if (!m_writeLog) return;
  std::string line = clientIP + ":" + std::to_string(clientPort);
  line += systemCodePageText(" 不能识别的请求，命令=") + logSafeText(command);
  line += systemCodePageText(" 数据=") + logSafeText(data);
  line += systemCodePageText(" 版本=") + logSafeText(version);
  m_writeLog(line, true);
}

void RequestDispatcher::AnswerVirtualDocument(THtPeerThread&, THtHTTPRequestInfo& request,
                                              THtHTTPResponseInfo& response,
                                              const std::string& logPrefix,
                                              const std::string& identifier) {
  // The page is built in full even for HEAD, so that its length can go in Content-Length. The same
  // length is logged either way.
  std::string page = buildVirtualPage(request.RequestMethod, request.RequestPath, request.QueryText,
                                      identifier, htmlCharsetName());
  const auto length = static_cast<std::int64_t>(page.size());
  if (sameText(request.RequestMethod, "HEAD")) {
    response.ContentLength = length;
  } else {
    response.BodyText = std::move(page);
  }
  log(logPrefix, "从应用传送 " + std::to_string(length) + " 字节", false);
}

namespace {

// Hands the file the existence test opened to the connection's thread
// object for the AnswerFile step, and closes it on every way out if that
// step (or a replaced one) did not take it.
class FoundFileHandOver {
 public:
  FoundFileHandOver(THtPeerThread& thread, const std::string& path, OpenedFile file)
      : m_peer(dynamic_cast<TComAppPeerThread*>(&thread)) {
    if (!m_peer) return;  // a plain connection object: AnswerFile opens afresh
    m_peer->FoundPath = path;
    m_peer->FoundFile = std::move(file);
  }
  ~FoundFileHandOver() {
    // DropFoundFile runs on every way out, whether or not AnswerFile took the file.
    if (m_peer) m_peer->DropFoundFile();
  }
  FoundFileHandOver(const FoundFileHandOver&) = delete;
  FoundFileHandOver& operator=(const FoundFileHandOver&) = delete;

 private:
  TComAppPeerThread* m_peer;
};

OpenedFile takeFoundFile(THtPeerThread& thread, const std::string& path) {
  // The connection object's TakeFile is given the path; a plain connection opens it afresh with
  // openWithFacts.
  if (auto* peer = dynamic_cast<TComAppPeerThread*>(&thread)) return peer->TakeFile(path);
  return openWithFacts(path);
}

}  // namespace

void RequestDispatcher::answerFailure(THtHTTPResponseInfo& response, const std::string& logPrefix,
                                      PathStep step, int err, std::string_view message) const {
  const FailureAnswer answer = answerForFailure(step, err);
  // Only errorBody rows send the failure's message as the body. The others set the status alone,
  // and an empty logText writes no line.
  if (answer.errorBody) {
    response.SetErrorAnswer(answer.status, std::string(message));
  } else {
    response.SetStatusCode(answer.status);
  }
  if (!answer.logText.empty()) log(logPrefix, answer.logText, true);
}

bool RequestDispatcher::refusedPath(THtHTTPResponseInfo& response, const std::string& logPrefix,
                                    const std::string& path) const {
  if (!isRefusedRequestPath(path)) return false;
  response.SetStatusCode(403);
  log(logPrefix, "403 拒绝存取", true);
  return true;
}

void RequestDispatcher::answerMethodNotAllowed(THtHTTPResponseInfo& response,
                                               const std::string& logPrefix) const {
  response.SetStatusCode(405);
  // A 405 carries the Allow header listing kAllowedMethods.
  response.Allow = std::string(kAllowedMethods);
  log(logPrefix, "405 方法不允许", true);
}

void RequestDispatcher::AnswerDocument(THtPeerThread& thread, THtHTTPRequestInfo& request,
                                       THtHTTPResponseInfo& response,
                                       const std::string& logPrefix) {
  const std::string& path = request.RequestPath;
  // The refusal rules run before any lookup, so no dot segment reaches probePathBelow.
  if (refusedPath(response, logPrefix, path)) return;
  std::string localPath = localPathFor(m_settings.siteRoot, path);
  // The probe resolves the request path below the held-open root. localPath only names the file
  // for AnswerFile and the log.
  PathProbe found = probePathBelow(m_root, path);
  switch (found.kind) {
    case PathKind::File: {
      // The hand-over lives until return, so the descriptor stays open through AnswerFile and is
      // dropped afterwards.
      const FoundFileHandOver handOver(thread, localPath, std::move(found.file));
      steps().AnswerFile(thread, request, response, logPrefix, localPath);
      return;
    }
    case PathKind::None: break;
    case PathKind::Folder: {
      if (localPath.back() != '/') localPath += '/';
      std::optional<std::string> document;
      // Default documents are tried in order, and the first regular file wins. Each probe
      // overwrites `found`, so after the loop `found.file` is the chosen document's when there is
      // one.
      for (std::string_view name : kDefaultDocuments) {
        std::string candidate = localPath + std::string(name);
        found = probePathBelow(m_root, withTrailingSlash(path) + std::string(name));
        if (found.kind == PathKind::File) {
          document = std::move(candidate);
          break;
        }
      }
      // Closes the document's descriptor on every way out.
      const FoundFileHandOver handOver(thread, document ? *document : localPath,
                                       std::move(found.file));
      // A folder with neither a default document nor listing answers 404 even without its trailing
      // "/", so no redirect reveals that it exists.
      if (!document && !m_settings.fileBrow) {
        answerFailure(response, logPrefix, PathStep::Probe, ENOENT, {});
        return;
      }
      // Example: "/docs?zip" redirects to "/docs/?zip", with path and query percent-encoded again.
      if (path.back() != '/') {
        // Relative links of the folder's page resolve against the request
        // path, so the client must ask again with the "/".
        std::string location = percentEncodedPath(withTrailingSlash(path));
        if (!request.QueryText.empty()) location += "?" + percentEncodedQuery(request.QueryText);
        response.SetStatusCode(301);
        response.Location = location;
        log(logPrefix, "301 重定向到 " + location, false);
        return;
      }
      // The exact query "zip" asks for the archive; it is checked ahead of the default document.
      if (m_settings.allowZip && m_settings.fileBrow && request.QueryText == "zip") {
        answerZip(request, response, logPrefix);
      } else if (document) {
        steps().AnswerFile(thread, request, response, logPrefix, *document);
      } else {
        steps().AnswerFolderListing(thread, request, response, logPrefix, localPath);
      }
      return;
    }
  }
  // This is reached for PathKind::None. The probe's errno picks the row, and Probe answers 404 for
  // any errno.
  answerFailure(response, logPrefix, PathStep::Probe, found.error, {});
}

void RequestDispatcher::AnswerFolderListing(
    THtPeerThread&, THtHTTPRequestInfo& request, THtHTTPResponseInfo& response,
    const std::string& logPrefix, const std::string& /*localPath: read below the root instead*/) {
  const bool head = sameText(request.RequestMethod, "HEAD");
  if (!head && !sameText(request.RequestMethod, "GET")) {
    answerMethodNotAllowed(response, logPrefix);
    return;
  }
  const std::string linkBase = withTrailingSlash(request.RequestPath);
  // The last argument is true for every folder except the root.
  const auto entries = readFolderEntries(m_root, request.RequestPath, linkBase != "/");
  if (!entries) {
    // The errno left by the failed read selects the answer; ListFolder gives 403 for any errno.
    answerFailure(response, logPrefix, PathStep::ListFolder, errno, {});
    return;
  }
  const ListingExtras extras{m_settings.allowUpload, m_settings.allowZip};
  std::string page = buildListingPage(linkBase, *entries, htmlCharsetName(), extras);
  const auto length = static_cast<std::int64_t>(page.size());
  // Content-Length is set for HEAD and GET alike; only GET gets the body.
  response.ContentLength = length;
  if (!head) response.BodyText = std::move(page);
  log(logPrefix, "传送目录列表 " + std::to_string(length) + " 字节", false);
}

void RequestDispatcher::AnswerFile(THtPeerThread& thread, THtHTTPRequestInfo& request,
                                   THtHTTPResponseInfo& response, const std::string& logPrefix,
                                   const std::string& localPath) {
  const std::string& method = request.RequestMethod;
  const bool head = sameText(method, "HEAD");
  if (!head && !sameText(method, "GET")) {
    answerMethodNotAllowed(response, logPrefix);
    return;
  }
  // One open for size, time and contents.
  OpenedFile opened;
  try {
    // The file the probe opened is taken when the connection holds one. A failure to open throws,
    // and the OpenFile row answers 500 with the exception's text as body.
    opened = takeFoundFile(thread, localPath);
  } catch (const EHtFileOpenError& e) {
    answerFailure(response, logPrefix, PathStep::OpenFile, e.ErrorCode(), e.what());
    return;
  }
  const FileFacts& facts = opened.facts;
  // The stream receives the size only for a regular file.
  THtFileStream file(std::move(opened.fd), localPath,
                     opened.regular ? std::optional(facts.size) : std::nullopt);
  const std::int64_t size = facts.size;
  // The tag is derived from modification time and size, so changing either gives a new tag.
  const std::string entityTag = entityTagFor(facts.modifiedUtc, size);
  // Every answer with the file, or about it, names its version:
  // Last-Modified, then ETag.
  const auto setValidators = [&] {
    response.LastModified = facts.modified;
    response.LastModifiedUtc = facts.modifiedUtc;
    response.CustomHeaders.AddHeader("ETag", entityTag);
  };
  // Conditions come before any range (RFC 9110 section 13.2.2).
  if (answersNotModified(method, listField(request, "If-None-Match"),
                         request.HeaderLines.HeaderValue("If-Modified-Since"), entityTag,
                         facts.modifiedUtc, dateTimeFromUnix(std::time(nullptr)))) {
    response.SetStatusCode(304);
    setValidators();
    response.ContentType.clear();
    response.SuppressBody = true;  // a 304 never has a body (section 15.4.5)
    log(logPrefix, "304 文档未改变", false);
    return;
  }
  // HEAD answers from the facts alone: type, length and validators, without reading the file.
  if (head) {
    response.SetStatusCode(200);
    response.ContentType = m_mimeTypes.TypeOfFile(localPath);
    response.ContentLength = size;
    setValidators();
    log(logPrefix, "200 响应文档类型及大小", false);
    return;
  }
  // For a suffix range, the start field holds the kSuffixRange marker, so 0 is passed as the start
  // together with the suffix flag.
  const bool suffix = request.ContentRangeStart == THtEntityHeaderInfo::kSuffixRange;
  // A range of a file that changed since the client's copy would splice two
  // versions: If-Range that does not hold means the whole file.
  const RangeDecision range = ifRangeHolds(request.IfRange, facts.modifiedUtc, entityTag)
                                  ? decideRange(suffix ? 0 : request.ContentRangeStart,
                                                request.ContentRangeEnd, suffix, size)
                                  : RangeDecision{};
  std::int64_t sent = 0;
  switch (range.answer) {
    case RangeAnswer::Unsatisfiable:
      // A 416 reports the file's full size through ContentRangeTotal.
      response.SetStatusCode(416);
      response.ContentRangeTotal = size;
      log(logPrefix, "416 错误的请求，上下界不正确", true);
      return;
    case RangeAnswer::WholeFile:
      response.CacheControl = std::string(kFileCacheControl);
      // The content type is cleared before SendFile, which is given the MIME table.
      response.ContentType.clear();
      setValidators();
      sent = response.SendFile(file, m_mimeTypes);
      break;
    case RangeAnswer::Partial:
      response.SetStatusCode(206);
      response.ContentType = m_mimeTypes.TypeOfFile(localPath);
      setValidators();
      // The range bounds go to SendFileRange as decided, and the bytes it reports are what the log
      // shows.
      sent = response.SendFileRange(file, range.first, range.last);
      break;
  }
  log(logPrefix, "传送文档 " + std::to_string(sent) + " 字节(共 " + std::to_string(size) + " 字节)",
      false);
}

namespace {

// The last element of a path, without the "/" that may end it.
std::string_view lastPathElement(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // Example: "/a/b/" trims to "/a/b" and gives "b", while "/" gives an empty name.
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Why an archive stopped short, for the log.
std::string_view zipCutReason(int err) {
  // The error code carried by the archive's exception selects the reason text.
  switch (err) {
    case EAGAIN: return "文件在传送中改变了大小";
    case ENOENT: return "文件在传送中消失";
    default: return "读取失败";
  }
}

}  // namespace

void RequestDispatcher::answerUpload(THtHTTPRequestInfo& request, THtHTTPResponseInfo& response,
                                     const std::string& logPrefix) {
  const std::string& path = request.RequestPath;
  if (refusedPath(response, logPrefix, path)) return;
  // A PUT names its file; a form is posted to its folder.
  const bool put = sameText(request.RequestMethod, "PUT");
  // PUT "/a/b.txt" gives folder "/a/" and name "b.txt". A form POST treats the whole path as the
  // folder.
  const size_t slash = path.rfind('/');
  const std::string folderPath = put ? path.substr(0, slash + 1) : path;
  const std::string name = put ? path.substr(slash + 1) : std::string();
  // The folder is opened below the root as a directory, and the stores below write relative to
  // this descriptor.
  BeneathOpen folder = m_root.open(folderPath, O_RDONLY | O_DIRECTORY);
  if (!folder.fd.valid()) {
    // A form posted to a file answers 405, while a PUT whose folder part fails takes the Probe
    // row, which is 404.
    if (!put && folder.error == ENOTDIR) {  // a form posted to a file
      answerMethodNotAllowed(response, logPrefix);
      return;
    }
    answerFailure(response, logPrefix, PathStep::Probe, folder.error, {});
    return;
  }
  const UploadOutcome outcome =
      put ? storePutUpload(folder.fd.get(), name, request.Body)
          : storeFormUpload(folder.fd.get(), request.ContentType, request.Body);
  // Each stored file is logged, including those stored before a refusal stopped the upload.
  for (const FormUploadSink::Stored& file : outcome.stored) {
    logSystemText(logPrefix,
                  systemCodePageText("上传文件 ") + logSafeText(file.name) +
                      systemCodePageText("，" + std::to_string(file.size) + " 字节"),
                  true);
  }
  // The outcome's status is set before the refusal check, so a refused upload answers with that
  // status.
  response.SetStatusCode(outcome.status);
  if (outcome.refused()) {
    std::string text = std::to_string(outcome.status) + systemCodePageText(" 拒绝上传 ");
    if (!outcome.refusedName.empty())
      text += logSafeText(outcome.refusedName) + systemCodePageText("，");
    logSystemText(logPrefix, text + systemCodePageText(outcome.reason), true);
    return;
  }
  // RFC 9110 15.3.2: a created file's URL; 15.4.4: a form's answer sends
  // the browser back to the folder with GET.
  response.Location = put ? percentEncodedPath(folderPath + outcome.stored.front().name)
                          : percentEncodedPath(withTrailingSlash(folderPath));
}

void RequestDispatcher::answerZip(THtHTTPRequestInfo& request, THtHTTPResponseInfo& response,
                                  const std::string& logPrefix) {
  const bool head = sameText(request.RequestMethod, "HEAD");
  if (!head && !sameText(request.RequestMethod, "GET")) {
    answerMethodNotAllowed(response, logPrefix);
    return;
  }
  // The archive opens the folder afresh below the root; a failure here takes the ListFolder row,
  // which is 403.
  BeneathOpen folder = m_root.open(request.RequestPath, O_RDONLY | O_DIRECTORY);
  if (!folder.fd.valid()) {
    answerFailure(response, logPrefix, PathStep::ListFolder, folder.error, {});
    return;
  }
  ZipPlan plan;
  try {
    // The plan fixes the archive's exact length before any byte is sent; a failure while planning
    // is also answered as 403.
    plan = planZipArchive(std::move(folder.fd), *m_zipLinks);
  } catch (const EZipError& e) {
    answerFailure(response, logPrefix, PathStep::ListFolder, e.ErrorCode(), {});
    return;
  }
  std::string_view folderName = lastPathElement(request.RequestPath);
  // The root's request path "/" has no last element, so the site root's own name is used for the
  // archive.
  if (folderName.empty()) folderName = lastPathElement(m_settings.siteRoot);
  response.SetStatusCode(200);
  response.ContentType = "application/zip";
  // The planned length is set for HEAD and GET alike, so both see the same headers.
  response.ContentLength = static_cast<std::int64_t>(plan.length);
  response.CustomHeaders.AddHeader("Content-Disposition", zipContentDisposition(folderName));
  if (head) {
    log(logPrefix, "200 响应文档类型及大小", false);
    return;
  }
  // Headers are sent explicitly before the archive streams straight into the connection.
  response.SendHeader();
  ZipConnectionSink sink(*response.PeerConnection);
  try {
    streamZipArchive(plan, sink, *m_zipLinks);
  } catch (const EZipError& e) {
    // The length is out already: only a cut connection tells the client
    // that the archive is not whole.
    response.SetCloseAfterReply(true);
    log(logPrefix, "压缩包传送中断，" + std::string(zipCutReason(e.ErrorCode())), true);
    return;
  }
  // The planned length is logged as the bytes sent, which holds only when streaming finished
  // without an exception.
  log(logPrefix, "传送文件夹压缩包 " + std::to_string(plan.length) + " 字节", false);
}

}  // namespace wb
