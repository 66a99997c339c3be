// SPDX-License-Identifier: MIT
// Loopback TCP helpers for tests: a blocking client with bounded reads and
// a connected socket pair.
#pragma once

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "platform/unique_fd.h"

namespace wb::testing {

// A client socket on 127.0.0.1. Reads give up after 10 s so that a faulty
// server fails a test instead of hanging it.
class TestClient {
 public:
  explicit TestClient(int port) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    timeval timeout{10, 0};
    ::setsockopt(fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      throw std::runtime_error("connect failed");
  }

  int fd() const { return m_fd.get(); }
  int localPort() const {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ::getsockname(fd(), reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
  }
  void send(const std::string& data) const {
    size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = ::send(fd(), data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send failed");
      done += static_cast<size_t>(n);
    }
  }
  // Sends one byte per write, so that the reader sees the data in pieces.
  void sendByteByByte(const std::string& data) const {
    for (char c : data) send(std::string(1, c));
  }
  void shutdownWrite() const { ::shutdown(fd(), SHUT_WR); }
  // Everything until the peer closes (or the 10 s read limit).
  std::string readAll() const {
    std::string all;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::recv(fd(), buffer, sizeof buffer, 0);
      if (n <= 0) return all;
      all.append(buffer, static_cast<size_t>(n));
    }
  }
  // Exactly `count` bytes, or fewer when the peer closes first.
  std::string read(size_t count) const {
    std::string data;
    char buffer[65536];
    while (data.size() < count) {
      const ssize_t n = ::recv(fd(), buffer, std::min(sizeof buffer, count - data.size()), 0);
      if (n <= 0) break;
      data.append(buffer, static_cast<size_t>(n));
    }
    return data;
  }
  // Closes with a reset (SO_LINGER 0) instead of an orderly close.
  void reset() {
    linger l{1, 0};
    ::setsockopt(fd(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
    m_fd.reset();
  }

 private:
  UniqueFd m_fd;
};

// A listening socket on 127.0.0.1 and a port the system chose.
class TestListener {
 public:
  TestListener() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(m_fd.get(), 16);
    socklen_t len = sizeof addr;
    ::getsockname(m_fd.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
  }

  int port() const { return m_port; }
  UniqueFd accept() const {
    return UniqueFd(::accept4(m_fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
  }

 private:
  UniqueFd m_fd;
  int m_port = 0;
};

// The two ends of a connected AF_UNIX stream socket pair; both invalid when
// the system refuses one.
struct SocketPair {
  UniqueFd first;
  UniqueFd second;
};
inline SocketPair socketPair() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return {};
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// A socket listening on a port of 127.0.0.1 the system chose; invalid (and
// port 0) when the system refuses one.
struct LoopbackListener {
  UniqueFd socket;
  int port = 0;
};
inline LoopbackListener listenOnLoopback() {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd.get(), 1) != 0 ||
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return {};
  return {std::move(fd), ntohs(address.sin_port)};
}

}  // namespace wb::testing
