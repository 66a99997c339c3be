// SPDX-License-Identifier: MIT
// Buffered reads, batched writes and sendfile(2) on one TCP connection.
#include "platform/tcp_connection.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <utility>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Large enough for a typical request in one recv; lines longer than the
// buffer are assembled across refills.
constexpr size_t kReadBufferSize = 16 * 1024;

wb::UniqueFd openForSending(const std::string& fileName) {
  wb::UniqueFd fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd) return fd;
  const int err = errno;
  if (err == ENOENT || err == ENOTDIR) throw EHtFileNotFound("File \"" + fileName + "\" not found");
  throw EHtStreamError("Cannot open file \"" + fileName + "\": " + std::strerror(err));
}

// Holds a long body back into full segments (TCP_CORK) while it lasts; the
// end of the scope lets the rest go.
class CorkedSocket {
 public:
  CorkedSocket(int fd, bool cork) : m_fd(cork ? fd : -1) { set(1); }
  ~CorkedSocket() { set(0); }
  CorkedSocket(const CorkedSocket&) = delete;
  CorkedSocket& operator=(const CorkedSocket&) = delete;

 private:
  void set(int on) {
    if (m_fd >= 0) ::setsockopt(m_fd, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
  }
  int m_fd;
};

bool sendSliceOver(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

[[noreturn]] void throwWriteFailure(int err) {
  if (err == EPIPE) throw EHtConnClosedGracefully("Connection Closed Gracefully.");
  throw EHtSocketError::fromErrno(err);
}

timeval timeoutValue(int ms) {
  timeval value{};
  value.tv_sec = ms / 1000;
  value.tv_usec = static_cast<suseconds_t>(ms % 1000) * 1000;
  return value;
}

}  // namespace

void wb::setSocketTimeouts(int fd, int readMs, int sendMs) {
  const timeval read = timeoutValue(std::max(readMs, 0));
  // Sends wait in slices, after each of which the connection checks what
  // the peer has acknowledged (see THtTCPConnection::checkSendProgress).
  const timeval send =
      timeoutValue(sendMs > 0 ? std::min(sendMs, THtTCPConnection::kSendSliceMs) : 0);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &read, sizeof read);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send, sizeof send);
}

EHtSocketError EHtSocketError::fromErrno(int err) {
  const int code = err == ECONNRESET ? kSocketErrorConnReset : err;
  return EHtSocketError(code,
                        "Socket Error # " + std::to_string(code) + " " + std::strerror(err) + ".");
}

THtTCPConnection::THtTCPConnection() : m_buffer(new char[kReadBufferSize]) {}

THtTCPConnection::~THtTCPConnection() { Release(); }

void THtTCPConnection::Attach(wb::UniqueFd fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getpeername(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) len = 0;
  Attach(std::move(fd), reinterpret_cast<const sockaddr*>(&addr), len);
}

void THtTCPConnection::Attach(wb::UniqueFd fd, const sockaddr* peer, socklen_t peerLen) {
  m_fd = std::move(fd);
  m_dropped = m_peerClosed = m_batching = m_moreQueued = false;
  m_deadlineActive = false;
  m_bytesSent = m_acknowledged = 0;
  m_acknowledgedAt = {};
  m_begin = m_end = 0;
  m_batch.clear();
  m_peerIP.clear();
  m_peerPort = 0;
  setPeer(peer, peerLen);
}

void THtTCPConnection::setPeer(const sockaddr* addr, socklen_t len) {
  if (!addr || len < sizeof(sa_family_t)) return;
  char text[INET6_ADDRSTRLEN] = {};
  if (addr->sa_family == AF_INET && len >= sizeof(sockaddr_in)) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(addr);
    // Dotted quad by hand: inet_ntop costs more than the rest of this call.
    const auto* octets = reinterpret_cast<const unsigned char*>(&in->sin_addr);
    char* out = text;
    for (int i = 0; i < 4; ++i) {
      if (i > 0) *out++ = '.';
      const unsigned value = octets[i];
      if (value >= 100) *out++ = static_cast<char>('0' + value / 100);
      if (value >= 10) *out++ = static_cast<char>('0' + value / 10 % 10);
      *out++ = static_cast<char>('0' + value % 10);
    }
    m_peerPort = ntohs(in->sin_port);
  } else if (addr->sa_family == AF_INET6 && len >= sizeof(sockaddr_in6)) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(addr);
    ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    m_peerPort = ntohs(in6->sin6_port);
  }
  m_peerIP = text;
}

void THtTCPConnection::Release() { m_fd.reset(); }

bool THtTCPConnection::Connected() const { return m_fd && !m_dropped && !m_peerClosed; }

void THtTCPConnection::DropConnection() {
  if (!m_fd || m_dropped) return;
  // Shut down, not closed: the server's worker closes the socket (Release)
  // only after a concurrent stop can no longer find its number, so that a
  // stop never shuts down a reused descriptor.
  ::shutdown(m_fd.get(), SHUT_RDWR);
  m_dropped = true;
  m_batching = false;
  m_batch.clear();
}

bool THtTCPConnection::HasUnreadInput() const {
  if (!m_fd || m_dropped || m_peerClosed) return false;
  if (m_begin != m_end) return true;
  int waiting = 0;
  return ::ioctl(m_fd.get(), FIONREAD, &waiting) == 0 && waiting > 0;
}

void THtTCPConnection::LingeringDrop(Linger when, int timeoutMs, int64_t maxBytes) {
  if (!m_fd || m_dropped) return;
  if (when == Linger::IfUnread && !HasUnreadInput()) {
    DropConnection();
    return;
  }
  ::shutdown(m_fd.get(), SHUT_WR);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int64_t drained = 0;
  while (!m_peerClosed && drained < maxBytes) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) break;
    pollfd p{m_fd.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t n = ::recv(m_fd.get(), m_buffer.get(), kReadBufferSize, MSG_DONTWAIT);
    if (n == 0) m_peerClosed = true;
    if (n < 0 && errno != EINTR && errno != EAGAIN) break;
    if (n > 0) drained += n;
  }
  DropConnection();
}

// ---------------------------------------------------------------- reading

void THtTCPConnection::setTimeouts(int readMs, int sendMs) {
  m_readTimeoutMs = std::max(readMs, 0);
  m_sendTimeoutMs = std::max(sendMs, 0);
}

void THtTCPConnection::StartRequestDeadline() {
  m_deadlineActive = m_readTimeoutMs > 0;
  m_deadlineBytes = m_begin != m_end;
  if (m_deadlineActive)
    m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_readTimeoutMs);
}

void THtTCPConnection::waitForRequestBytes() {
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(m_deadline - std::chrono::steady_clock::now())
            .count();
    if (left <= 0) throw EHtReadTimeout("Read timed out.");
    pollfd p{m_fd.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready > 0) return;
    if (ready < 0 && errno != EINTR) throw EHtSocketError::fromErrno(errno);
  }
}

bool THtTCPConnection::fillBuffer() {
  const size_t n = receive(m_buffer.get(), kReadBufferSize);
  if (n == 0) return false;
  m_begin = 0;
  m_end = n;
  return true;
}

size_t THtTCPConnection::receive(char* into, size_t size) {
  if (!m_fd || m_dropped) throw EHtClosedSocket("Socket is closed.");
  if (m_peerClosed) return 0;
  if (m_moreQueued) {
    // Data held back by MSG_MORE would wait for the cork timer while we wait
    // for the peer; setting TCP_NODELAY pushes it out.
    const int one = 1;
    ::setsockopt(m_fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_moreQueued = false;
  }
  // A fresh connection is usually served before its request has arrived;
  // giving the CPU away once (often to the client about to send) is far
  // cheaper than sleeping in recv and being woken again.
  int flags = MSG_DONTWAIT;
  for (;;) {
    const ssize_t n = ::recv(m_fd.get(), into, size, flags);
    if (n < 0 && flags != 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      flags = 0;
      // The first wait of a request is bounded by SO_RCVTIMEO, which is the
      // whole deadline then; later ones (a peer sending in pieces) wait only
      // for what is left of it.
      if (m_deadlineActive && m_deadlineBytes)
        waitForRequestBytes();
      else
        sched_yield();
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      throw EHtReadTimeout("Read timed out.");  // SO_RCVTIMEO ran out
    if (n > 0) {
      m_deadlineBytes = true;
      return static_cast<size_t>(n);
    }
    if (n == 0) {
      m_peerClosed = true;
      return 0;
    }
    if (errno != EINTR) throw EHtSocketError::fromErrno(errno);
  }
}

std::string THtTCPConnection::ReadLine() {
  std::string line;
  for (;;) {
    if (m_begin == m_end && !fillBuffer())
      throw EHtConnClosedGracefully("Connection Closed Gracefully.");
    const char* start = m_buffer.get() + m_begin;
    const size_t avail = m_end - m_begin;
    const auto* lf = static_cast<const char*>(std::memchr(start, '\n', avail));
    const size_t take = lf ? static_cast<size_t>(lf - start) : avail;
    if (static_cast<int64_t>(line.size() + take) > m_maxLineLength)
      throw EHtReadLnMaxLineLengthExceeded("Max line length exceeded.");
    line.append(start, take);
    if (lf) {
      m_begin += take + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    m_begin = m_end;
  }
}

void THtTCPConnection::ReadHeaderBlock(std::vector<std::string>& lines) {
  int count = 0;
  int64_t bytes = 0;
  for (;;) {
    std::string line = ReadLine();
    if (line.empty()) return;
    bytes += static_cast<int64_t>(line.size()) + 1;
    if (++count > kMaxHeaderLines || bytes > kMaxHeaderBlockBytes)
      throw EHtReadLnMaxLineLengthExceeded("Max line length exceeded.");
    if (line.size() >= 2 && line[0] == '.' && line[1] == '.') line.erase(0, 1);
    lines.push_back(std::move(line));
  }
}

void THtTCPConnection::ReadIntoStream(THtStream& stream, int64_t count, char* scratch,
                                      size_t scratchSize) {
  // What is buffered already goes first; the rest comes straight into the
  // caller's larger room, a few syscalls per megabyte.
  const auto buffered =
      static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(m_end - m_begin)));
  if (buffered > 0) {
    stream.Write(m_buffer.get() + m_begin, static_cast<int64_t>(buffered));
    m_begin += buffered;
    count -= static_cast<int64_t>(buffered);
  }
  while (count > 0) {
    const size_t n = receive(
        scratch, static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(scratchSize))));
    if (n == 0) throw EHtConnClosedGracefully("Connection Closed Gracefully.");
    stream.Write(scratch, static_cast<int64_t>(n));
    count -= static_cast<int64_t>(n);
  }
}

void THtTCPConnection::ReadIntoStream(THtStream& stream, int64_t count) {
  while (count > 0) {
    if (m_begin == m_end && !fillBuffer())
      throw EHtConnClosedGracefully("Connection Closed Gracefully.");
    const auto n =
        static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(m_end - m_begin)));
    stream.Write(m_buffer.get() + m_begin, static_cast<int64_t>(n));
    m_begin += n;
    count -= static_cast<int64_t>(n);
  }
}

int64_t THtTCPConnection::ReadIntoStreamUntilClose(THtStream& stream, int64_t limit) {
  int64_t total = 0;
  for (;;) {
    if (m_begin == m_end && !fillBuffer()) return total;
    // One byte past the limit tells that it was passed; no more is taken.
    size_t n = m_end - m_begin;
    if (limit >= 0)
      n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), limit + 1 - total));
    stream.Write(m_buffer.get() + m_begin, static_cast<int64_t>(n));
    m_begin += n;
    total += static_cast<int64_t>(n);
    if (limit >= 0 && total > limit) return total;
  }
}

void THtTCPConnection::ReadThrough(
    const std::function<bool(std::string_view bytes, size_t& used)>& take) {
  for (;;) {
    if (m_begin == m_end && !fillBuffer())
      throw EHtConnClosedGracefully("Connection Closed Gracefully.");
    size_t used = 0;
    const bool more = take(std::string_view(m_buffer.get() + m_begin, m_end - m_begin), used);
    m_begin += std::min(used, m_end - m_begin);
    if (!more) return;
  }
}

// ---------------------------------------------------------------- writing

void THtTCPConnection::checkWritable() const {
  if (!m_fd) throw EHtClosedSocket("Socket is closed.");
  if (m_dropped) throw EHtNotConnected("Not Connected");
  if (m_peerClosed) throw EHtConnClosedGracefully("Connection Closed Gracefully.");
}

void THtTCPConnection::checkSendProgress(std::chrono::steady_clock::time_point callStart,
                                         int64_t sent) {
  m_bytesSent += sent;
  if (m_sendTimeoutMs <= 0) return;
  const auto now = std::chrono::steady_clock::now();
  // A call that did not wait says the peer is taking bytes.
  if (sent > 0 && now - callStart < std::chrono::milliseconds(kSendWaitNoticed)) return;
  // The socket keeps taking bytes for a while from a peer that reads
  // nothing (its buffer grows to megabytes): progress is what the peer
  // acknowledged, the bytes sent less those still queued.
  int queued = 0;
  if (::ioctl(m_fd.get(), SIOCOUTQ, &queued) != 0) return;
  const int64_t acknowledged = m_bytesSent - queued;
  if (m_acknowledgedAt == decltype(m_acknowledgedAt)()) {
    m_acknowledged = acknowledged;  // the first wait: measured from its start
    m_acknowledgedAt = callStart;
  } else if (acknowledged > m_acknowledged) {
    m_acknowledged = acknowledged;
    m_acknowledgedAt = now;
    return;
  }
  if (now - m_acknowledgedAt >= std::chrono::milliseconds(m_sendTimeoutMs))
    throw EHtSendTimeout("Send timed out.");
}

void THtTCPConnection::sendAll(const char* data, size_t size, int flags) {
  while (size > 0) {
    const auto start = std::chrono::steady_clock::now();
    const ssize_t n = ::send(m_fd.get(), data, size, flags | MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (!sendSliceOver(errno)) throwWriteFailure(errno);
    }
    checkSendProgress(start, std::max<ssize_t>(n, 0));
    if (n < 0) continue;
    data += n;
    size -= static_cast<size_t>(n);
  }
  m_moreQueued = (flags & MSG_MORE) != 0;
}

void THtTCPConnection::write(const char* data, size_t size) {
  checkWritable();
  if (size == 0) return;
  if (m_batching) {
    m_batch.append(data, size);
    return;
  }
  sendAll(data, size, 0);
}

void THtTCPConnection::WriteText(std::string_view text) { write(text.data(), text.size()); }

void THtTCPConnection::WriteLine(std::string_view text) {
  checkWritable();
  if (m_batching) {
    m_batch.append(text);
    m_batch.append("\r\n");
    return;
  }
  std::string line;
  line.reserve(text.size() + 2);
  line.append(text).append("\r\n");
  sendAll(line.data(), line.size(), 0);
}

void THtTCPConnection::OpenWriteBatch() {
  checkWritable();
  m_batching = true;
  m_batch.clear();
}

void THtTCPConnection::CloseWriteBatch() {
  if (!m_batching) return;
  m_batching = false;
  if (m_batch.empty()) return;
  // Clear first: a failed send must not leave the bytes for a later write.
  std::string pending;
  pending.swap(m_batch);
  checkWritable();
  sendAll(pending.data(), pending.size(), MSG_MORE);
  pending.clear();
  m_batch.swap(pending);  // keep the capacity for the next connection
}

void THtTCPConnection::WriteFromStream(THtStream& stream, int64_t count) {
  checkWritable();
  if (count < 0) {
    stream.SetPosition(0);
    count = stream.Size();
  }
  if (count <= 0) return;
  const int fd = stream.FileHandle();
  if (fd >= 0 && !m_batching) {
    const int64_t position = stream.Position();
    sendFileRange(fd, position, count);
    stream.SetPosition(position + count);
    return;
  }
  if (!m_sendBuffer) m_sendBuffer.reset(new char[kSendBufferSize]);
  while (count > 0) {
    const int64_t n = stream.Read(m_sendBuffer.get(), std::min(count, kSendBufferSize));
    if (n <= 0) throw EHtNoDataToRead("No data to read.");
    write(m_sendBuffer.get(), static_cast<size_t>(n));
    count -= n;
  }
}

void THtTCPConnection::sendFileRange(int fd, int64_t offset, int64_t count) {
  bool useSendfile = !m_batching;
  // A short body leaves at once anyway; corking it would cost two calls.
  const CorkedSocket corked(m_fd.get(), useSendfile && count > kSendBufferSize);
  while (count > 0) {
    const auto piece =
        static_cast<size_t>(std::min(count, useSendfile ? kSendFilePiece : kSendBufferSize));
    ssize_t n;
    if (useSendfile) {
      off_t position = offset;
      const auto start = std::chrono::steady_clock::now();
      n = ::sendfile(m_fd.get(), fd, &position, piece);
      if (n < 0 && (errno == EINVAL || errno == ENOSYS)) {
        useSendfile = false;  // a descriptor sendfile cannot read from
        continue;
      }
      if (n < 0 && errno != EINTR && !sendSliceOver(errno)) throwWriteFailure(errno);
      if (n != 0 && (n > 0 || errno != EINTR)) checkSendProgress(start, std::max<ssize_t>(n, 0));
      m_moreQueued = false;
    } else {
      // Through the send buffer: into a write batch, or where sendfile fails.
      if (!m_sendBuffer) m_sendBuffer.reset(new char[kSendBufferSize]);
      n = ::pread(fd, m_sendBuffer.get(), piece, offset);
      if (n < 0 && errno != EINTR)
        throw EHtStreamError(std::string("Cannot read file: ") + std::strerror(errno));
      if (n > 0) write(m_sendBuffer.get(), static_cast<size_t>(n));
    }
    if (n < 0) continue;  // EINTR
    if (n == 0) throw EHtNoDataToRead("No data to read.");
    offset += n;
    count -= n;
  }
}

void THtTCPConnection::WriteFileHandleRange(int fd, int64_t offset, int64_t count) {
  checkWritable();
  if (offset < 0 || count < 0) throw EHtNoDataToRead("No data to read.");
  sendFileRange(fd, offset, count);
}

int64_t THtTCPConnection::WriteFileContents(const std::string& fileName) {
  checkWritable();
  const wb::UniqueFd fd = openForSending(fileName);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0)
    throw EHtStreamError("Cannot read the size of file \"" + fileName +
                         "\": " + std::strerror(errno));
  sendFileRange(fd.get(), 0, st.st_size);
  return st.st_size;
}

int64_t THtTCPConnection::WriteFileRange(const std::string& fileName, int64_t offset,
                                         int64_t count) {
  checkWritable();
  const wb::UniqueFd fd = openForSending(fileName);
  if (offset < 0 || count < 0) throw EHtNoDataToRead("No data to read.");
  sendFileRange(fd.get(), offset, count);
  return count;
}
