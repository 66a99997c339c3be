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

namespace wb::testing {

// A client socket on 127.0.0.1. Reads give up after 10 s so that a faulty
// server fails a test instead of hanging it.
class TestClient {
 public:
  explicit TestClient(int port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval timeout{10, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      throw std::runtime_error("connect failed");
  }
  ~TestClient() { close(); }
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  int fd() const { return m_fd; }
  int localPort() const {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
  }
  void send(const std::string& data) const {
    size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = ::send(m_fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send failed");
      done += static_cast<size_t>(n);
    }
  }
  // Sends one byte per write, so that the reader sees the data in pieces.
  void sendByteByByte(const std::string& data) const {
    for (char c : data) send(std::string(1, c));
  }
  void shutdownWrite() const { ::shutdown(m_fd, SHUT_WR); }
  // Everything until the peer closes (or the 10 s read limit).
  std::string readAll() const {
    std::string all;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
      if (n <= 0) return all;
      all.append(buffer, static_cast<size_t>(n));
    }
  }
  // Exactly `count` bytes, or fewer when the peer closes first.
  std::string read(size_t count) const {
    std::string data;
    char buffer[65536];
    while (data.size() < count) {
      const ssize_t n = ::recv(m_fd, buffer, std::min(sizeof buffer, count - data.size()), 0);
      if (n <= 0) break;
      data.append(buffer, static_cast<size_t>(n));
    }
    return data;
  }
  // Closes with a reset (SO_LINGER 0) instead of an orderly close.
  void reset() {
    linger l{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close();
  }
  void close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

 private:
  int m_fd = -1;
};

// A listening socket on 127.0.0.1 and a port the system chose.
class TestListener {
 public:
  TestListener() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(m_fd, 16);
    socklen_t len = sizeof addr;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
  }
  ~TestListener() { ::close(m_fd); }
  TestListener(const TestListener&) = delete;
  TestListener& operator=(const TestListener&) = delete;

  int port() const { return m_port; }
  int accept() const { return ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC); }

 private:
  int m_fd = -1;
  int m_port = 0;
};

}  // namespace wb::testing
