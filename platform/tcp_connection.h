// SPDX-License-Identifier: MIT
// One accepted TCP connection: buffered line and block reads, direct and
// batched writes, file sending with sendfile(2), and the socket failures.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sys/socket.h>

#include "platform/exception.h"
#include "platform/stream.h"
#include "platform/unique_fd.h"

// The socket error number for a connection reset by the peer. Socket failures
// carry errno values, except ECONNRESET, which is reported as this number so
// that callers can tell a reset (which ends a request quietly) from the rest.
inline constexpr int kSocketErrorConnReset = 10054;

// A failure of the socket layer; ErrorCode() is the errno value, or
// kSocketErrorConnReset for a reset.
class EHtSocketError : public EHtException {
 public:
  EHtSocketError(int errorCode, const std::string& message)
      : EHtException(message), m_errorCode(errorCode) {}
  const char* className() const noexcept override { return "EHtSocketError"; }
  int ErrorCode() const noexcept { return m_errorCode; }

  // Builds the failure for errno value `err` ("Socket Error # 104: ..." style
  // text from strerror).
  static EHtSocketError fromErrno(int err);

 private:
  int m_errorCode;
};

// "Connection Closed Gracefully.": the peer closed its side.
WB_DECLARE_EXCEPTION(EHtConnClosedGracefully, EHtException);
// "Not Connected": a write after the connection was dropped.
WB_DECLARE_EXCEPTION(EHtNotConnected, EHtException);
// "Max line length exceeded.": a line or a header block too long.
WB_DECLARE_EXCEPTION(EHtReadLnMaxLineLengthExceeded, EHtException);
// "No data to read.": a stream ended before the amount to send.
WB_DECLARE_EXCEPTION(EHtNoDataToRead, EHtException);
// An operation on a connection whose socket is already closed.
WB_DECLARE_EXCEPTION(EHtClosedSocket, EHtException);
// "Read timed out.": a request (line and header block) did not arrive in
// time, or its body stopped coming.
WB_DECLARE_EXCEPTION(EHtReadTimeout, EHtException);
// "Send timed out.": the peer took no answer bytes for too long.
WB_DECLARE_EXCEPTION(EHtSendTimeout, EHtException);

namespace wb {
// Sets SO_RCVTIMEO and SO_SNDTIMEO of socket `fd` to `readMs` and `sendMs`
// (0: wait without limit). Sockets accepted from a listening socket inherit
// both, which spares a call per connection.
void setSocketTimeouts(int fd, int readMs, int sendMs);
}  // namespace wb

// A connection owned by the server's worker thread that serves it. All
// operations block and are called from that thread only. The connection owns
// its socket and is the only one to close it (Release); to stop, the server
// shuts the socket down from its own thread, without closing it, which wakes
// a blocked read or write (it then fails as if the peer had closed).
class THtTCPConnection {
 public:
  static constexpr int64_t kDefaultMaxLineLength = 16384;
  // Header blocks (after the request line) are bounded so that a peer cannot
  // grow memory without limit one short line at a time.
  static constexpr int kMaxHeaderLines = 100;
  static constexpr int64_t kMaxHeaderBlockBytes = 64 * 1024;
  static constexpr int64_t kSendBufferSize = 32768;
  // sendfile(2) moves file pages without a buffer of ours; larger pieces
  // mean fewer calls and fuller segments on fast links.
  static constexpr int64_t kSendFilePiece = 2 * 1024 * 1024;

  THtTCPConnection();
  ~THtTCPConnection();
  THtTCPConnection(const THtTCPConnection&) = delete;
  THtTCPConnection& operator=(const THtTCPConnection&) = delete;

  // Takes the connected socket `fd` (closing any previous one) and reads
  // the peer address. The object is reused for many connections.
  void Attach(wb::UniqueFd fd);
  // As Attach(fd), with the peer address `peer` (`peerLen` bytes) that
  // accept(2) already gave.
  void Attach(wb::UniqueFd fd, const sockaddr* peer, socklen_t peerLen);
  // Closes the socket (if any) and forgets it. Called by the owner when the
  // connection is done; also by the destructor.
  void Release();

  // --- reading -------------------------------------------------------------

  // Returns the bytes up to the next LF, without the LF and without a CR
  // directly before it. Throws EHtReadLnMaxLineLengthExceeded when more than
  // MaxLineLength() bytes (a CR included) precede the LF or arrive without
  // one; EHtConnClosedGracefully when the peer closes first.
  std::string ReadLine();
  // Reads lines until an empty one (not stored), appending each to `lines`;
  // a line starting with ".." is stored without its first full stop. Throws
  // as ReadLine, and EHtReadLnMaxLineLengthExceeded when the block exceeds
  // kMaxHeaderLines lines or kMaxHeaderBlockBytes bytes.
  void ReadHeaderBlock(std::vector<std::string>& lines);
  // Reads exactly `count` bytes into `stream`. When the peer closes first,
  // the bytes received are written and EHtConnClosedGracefully is thrown.
  void ReadIntoStream(THtStream& stream, int64_t count);
  // As above, receiving what is not buffered yet straight into `scratch`
  // (scratchSize bytes, the caller's): long bodies in few large reads.
  void ReadIntoStream(THtStream& stream, int64_t count, char* scratch, size_t scratchSize);
  // Reads into `stream` until the peer closes (not an error; the connection
  // counts as closed afterwards) or until more than `limit` bytes arrived
  // (limit < 0: no limit). Returns the number of bytes written to `stream`,
  // which exceeds `limit` (by one byte) exactly when the limit stopped the
  // read; at most limit + 1 bytes are written.
  int64_t ReadIntoStreamUntilClose(THtStream& stream, int64_t limit = -1);
  // Offers the buffered bytes, then each arriving piece, to `take`, which
  // sets `used` to the number of them it consumed (the rest stay buffered
  // for later reads) and returns whether it wants more (then it must have
  // consumed them all). Throws
  // EHtConnClosedGracefully when the peer closes while more is wanted.
  void ReadThrough(const std::function<bool(std::string_view bytes, size_t& used)>& take);

  int64_t MaxLineLength() const { return m_maxLineLength; }
  void setMaxLineLength(int64_t length) { m_maxLineLength = length; }

  // --- time-outs -----------------------------------------------------------
  // A blocked read fails with EHtReadTimeout after ReadTimeout ms without
  // bytes, a blocked write with EHtSendTimeout after SendTimeout ms in which
  // the socket took none or the peer acknowledged none (0: no limit). The waits themselves are the
  // socket's SO_RCVTIMEO and SO_SNDTIMEO, set on the listening socket (or
  // with wb::setSocketTimeouts); these values serve the request deadline.
  void setTimeouts(int readMs, int sendMs);
  // The longest a single send call waits (SO_SNDTIMEO) when SendTimeout is
  // longer: one call can otherwise wait many times over as the socket's
  // buffer grows a little at a time.
  static constexpr int kSendSliceMs = 1000;
  int ReadTimeout() const { return m_readTimeoutMs; }
  int SendTimeout() const { return m_sendTimeoutMs; }
  // From now on, reads must bring a whole request (line and header block)
  // within ReadTimeout ms in total, so that a peer dribbling bytes is ended
  // too; EndRequestDeadline lifts it once the header block is in.
  void StartRequestDeadline();
  void EndRequestDeadline() { m_deadlineActive = false; }

  // --- writing -------------------------------------------------------------
  // Writes throw EHtNotConnected after DropConnection, EHtConnClosedGracefully
  // when the peer has closed, EHtSocketError for other socket failures.

  // Sends the bytes of `text` as they are; an empty text sends nothing.
  void WriteText(std::string_view text);
  // Sends `text` followed by CR LF.
  void WriteLine(std::string_view text);
  // count < 0: sends `stream` from its start to its end. Otherwise sends
  // `count` bytes from its current position. Pieces of at most
  // kSendBufferSize; EHtNoDataToRead when the stream ends too early.
  void WriteFromStream(THtStream& stream, int64_t count = -1);
  // Sends the file whole with sendfile(2); returns its size. Throws
  // EHtFileNotFound (File "<name>" not found) when it does not exist.
  int64_t WriteFileContents(const std::string& fileName);
  // Sends `count` bytes of the file from byte `offset`; returns `count`.
  // Throws as WriteFileContents, and EHtNoDataToRead when the file holds
  // fewer bytes than asked for.
  int64_t WriteFileRange(const std::string& fileName, int64_t offset, int64_t count);
  // Sends `count` bytes from byte `offset` of the open file `fd` (not
  // closed here); EHtNoDataToRead when the file holds fewer bytes.
  void WriteFileHandleRange(int fd, int64_t offset, int64_t count);
  // From now on writes are collected in memory instead of being sent.
  void OpenWriteBatch();
  // Sends everything collected in one write and returns to direct sending.
  // The bytes are held back briefly (MSG_MORE) so that the first body piece
  // written next joins them in the same segment.
  void CloseWriteBatch();
  bool WriteBatchOpen() const { return m_batching; }

  // --- connection ----------------------------------------------------------

  // Closes the connection for both directions (the peer sees the end).
  // Further reads and writes fail; safe to call more than once.
  void DropConnection();
  // When the lingering close of LingeringDrop applies.
  enum class Linger {
    IfUnread,  // only when input is left unread (buffered, or in the socket)
    Always,    // input is known to be on its way (a refused request body)
  };
  // Ends the connection when the peer may still be sending: shuts down the
  // sending side, then reads and discards what arrives for at most
  // `timeoutMs` ms or `maxBytes` bytes, then drops (RFC 9112 section 9.6).
  // Closing with unread data would reset the connection and could destroy
  // the answer before the peer has read it. With Linger::IfUnread and
  // nothing left unread it is DropConnection, after one FIONREAD at most.
  void LingeringDrop(Linger when = Linger::IfUnread, int timeoutMs = 2000,
                     int64_t maxBytes = 1 << 20);
  // Whether the peer sent bytes not read yet: buffered here, or waiting in
  // the socket. False once the peer has closed (nothing more can come).
  bool HasUnreadInput() const;
  // True while the socket is open and neither side has ended the connection.
  bool Connected() const;
  // The peer's address text ("127.0.0.1") and port, read when attached.
  const std::string& PeerIP() const { return m_peerIP; }
  int PeerPort() const { return m_peerPort; }
  // The socket descriptor, -1 when none; it stays the connection's.
  int Socket() const { return m_fd.get(); }

 private:
  bool fillBuffer();  // false when the peer closed
  // One receive of at most size bytes into `into` under the read time-outs;
  // 0 when the peer closed.
  size_t receive(char* into, size_t size);
  void setPeer(const sockaddr* addr, socklen_t len);  // m_peerIP, m_peerPort
  void sendAll(const char* data, size_t size, int flags);
  void write(const char* data, size_t size);
  void checkWritable() const;
  void sendFileRange(int fd, int64_t offset, int64_t count);
  void waitForRequestBytes();  // within the request deadline, or throws
  // Counts `sent` bytes of a send call begun at `callStart`; throws
  // EHtSendTimeout when the peer has acknowledged nothing for SendTimeout.
  void checkSendProgress(std::chrono::steady_clock::time_point callStart, int64_t sent);
  static constexpr int kSendWaitNoticed = 20;  // ms a send call must wait to be checked

  wb::UniqueFd m_fd;
  bool m_dropped = false;
  bool m_peerClosed = false;
  bool m_batching = false;
  bool m_moreQueued = false;
  int64_t m_maxLineLength = kDefaultMaxLineLength;
  std::unique_ptr<char[]> m_buffer;  // read buffer, kept across connections
  size_t m_begin = 0;
  size_t m_end = 0;
  std::string m_batch;
  std::unique_ptr<char[]> m_sendBuffer;  // for WriteFromStream, made on demand
  std::string m_peerIP;
  int m_peerPort = 0;
  int m_readTimeoutMs = 0;
  int m_sendTimeoutMs = 0;
  bool m_deadlineActive = false;
  bool m_deadlineBytes = false;  // bytes of this request have arrived
  std::chrono::steady_clock::time_point m_deadline;
  int64_t m_bytesSent = 0;     // on this connection
  int64_t m_acknowledged = 0;  // by the peer, when last checked
  std::chrono::steady_clock::time_point m_acknowledgedAt;
};
