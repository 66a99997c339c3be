// SPDX-License-Identifier: MIT
// Listening, the accept thread and the worker pool of the TCP server.
#include "platform/tcp_server.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

struct THtTCPServer::Worker {
  THtTCPServer* server;
  pthread_t id;
};

namespace {

// Fills `addr` for binding `ip` ("" = all IPv4 addresses) and `port`.
socklen_t bindAddress(const std::string& ip, int port, sockaddr_storage& addr) {
  addr = {};
  if (ip.empty() || ip.find(':') == std::string::npos) {
    auto* in = reinterpret_cast<sockaddr_in*>(&addr);
    in->sin_family = AF_INET;
    in->sin_port = htons(static_cast<uint16_t>(port));
    if (ip.empty()) {
      in->sin_addr.s_addr = htonl(INADDR_ANY);
    } else if (::inet_pton(AF_INET, ip.c_str(), &in->sin_addr) != 1) {
      throw EHtSocketError(EINVAL, "Invalid IP address \"" + ip + "\".");
    }
    return sizeof(sockaddr_in);
  }
  auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr);
  in6->sin6_family = AF_INET6;
  in6->sin6_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET6, ip.c_str(), &in6->sin6_addr) != 1)
    throw EHtSocketError(EINVAL, "Invalid IP address \"" + ip + "\".");
  return sizeof(sockaddr_in6);
}

THtSocketBinding boundAddress(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  THtSocketBinding result;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw EHtSocketError::fromErrno(errno);
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    result.Port = ntohs(in6->sin6_port);
  } else {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    result.Port = ntohs(in->sin_port);
  }
  result.IP = text;
  return result;
}

template <class F>
void dropFailures(F&& f) {
  try {
    f();
  } catch (...) {
  }
}

}  // namespace

THtTCPServer::THtTCPServer() : m_listenQueue(SOMAXCONN) {}

THtTCPServer::~THtTCPServer() { deactivateAndWait(); }

void THtTCPServer::deactivateAndWait() noexcept {
  if (!m_active) return;
  try {
    setActive(false);
  } catch (...) {
    // Workers still use this object: wait for them without limit.
    stopAcceptThread();
    std::unique_lock<std::mutex> lock(m_mutex);
    for (int fd : m_queue) ::close(fd);
    m_queue.clear();
    for (int fd : m_openSockets) ::shutdown(fd, SHUT_RDWR);
    m_connectionsChanged.wait(lock, [this] { return m_openSockets.empty(); });
    lock.unlock();
    closeListeners();
    stopWorkers();
    m_active = false;
  }
}

int THtTCPServer::ConnectionCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return static_cast<int>(m_queue.size() + m_openSockets.size());
}

bool THtTCPServer::ServeConnection(THtPeerThread& thread) {
  thread.Connection().DropConnection();
  return false;
}

void THtTCPServer::setActive(bool active) {
  if (active == m_active) return;
  if (active) {
    startListening();
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stopWorkers = false;
    }
    startAcceptThread();
    m_active = true;
    return;
  }
  stopAcceptThread();
  if (!stopConnections()) {
    startAcceptThread();
    throw EHtTerminateThreadTimeout("Terminate Thread Timeout");
  }
  closeListeners();
  stopWorkers();
  m_active = false;
}

// ---------------------------------------------------------------- listening

void THtTCPServer::startListening() {
  std::vector<THtSocketBinding> wanted = m_bindings;
  if (wanted.empty()) wanted.push_back({std::string(), m_defaultPort});
  std::vector<THtSocketBinding> bound;
  try {
    for (const THtSocketBinding& binding : wanted) {
      sockaddr_storage addr;
      const socklen_t len = bindAddress(binding.IP, binding.Port, addr);
      const int fd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (fd < 0) throw EHtSocketError::fromErrno(errno);
      m_listenFds.push_back(fd);
      const int one = 1;
      ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0) {
        if (errno == EADDRINUSE)
          throw EHtCouldNotBindSocket("Could not bind socket. Address and port are already in use.");
        throw EHtSocketError::fromErrno(errno);
      }
      if (::listen(fd, m_listenQueue) != 0) throw EHtSocketError::fromErrno(errno);
      bound.push_back(boundAddress(fd));
    }
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) throw EHtSocketError::fromErrno(errno);
  } catch (...) {
    closeListeners();
    throw;
  }
  m_bindings = std::move(bound);
}

void THtTCPServer::closeListeners() {
  for (int fd : m_listenFds) ::close(fd);
  m_listenFds.clear();
  if (m_wakeFd >= 0) ::close(m_wakeFd);
  m_wakeFd = -1;
}

void THtTCPServer::startAcceptThread() {
  uint64_t drained;
  while (::read(m_wakeFd, &drained, sizeof drained) > 0) {
  }
  m_accepting = true;
  m_acceptThread = std::thread([this] { acceptLoop(); });
}

void THtTCPServer::stopAcceptThread() {
  if (!m_acceptThread.joinable()) return;
  m_accepting = false;
  const uint64_t one = 1;
  while (::write(m_wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
  }
  m_acceptThread.join();
}

void THtTCPServer::reportListenFailure(const std::exception& e) {
  if (OnListenException) dropFailures([&] { OnListenException(e); });
}

void THtTCPServer::acceptLoop() {
  std::vector<pollfd> fds;
  for (int fd : m_listenFds) fds.push_back({fd, POLLIN, 0});
  fds.push_back({m_wakeFd, POLLIN, 0});
  int timeout = kWorkerLingerMs;
  while (m_accepting) {
    const int ready = ::poll(fds.data(), fds.size(), timeout);
    timeout = kWorkerLingerMs;
    if (!m_accepting) break;
    if (ready <= 0) {
      std::unique_lock<std::mutex> lock(m_mutex);
      reapFinishedWorkers(lock);
      continue;
    }
    for (size_t i = 0; i + 1 < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      // Take every pending connection of this socket before polling again.
      for (;;) {
        const int fd = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
          const int err = errno;
          if (err == EAGAIN || err == EWOULDBLOCK) break;
          if (err == EINTR || err == ECONNABORTED || err == EPROTO) continue;
          reportListenFailure(EHtSocketError::fromErrno(err));
          timeout = 100;  // out of descriptors: give the workers time to free some
          break;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        dispatch(fd);
      }
    }
  }
}

// ---------------------------------------------------------------- workers

void THtTCPServer::dispatch(int fd) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_maxConnections > 0 &&
      m_queue.size() + m_openSockets.size() >= static_cast<size_t>(m_maxConnections)) {
    ::close(fd);
    return;
  }
  m_queue.push_back(fd);
  if (static_cast<size_t>(m_idleWorkers) >= m_queue.size()) {
    m_workAvailable.notify_one();
    return;
  }
  reapFinishedWorkers(lock);
  auto* worker = new Worker{this, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kWorkerStackSize);
  const int rc = pthread_create(&worker->id, &attr, &THtTCPServer::workerMain, worker);
  pthread_attr_destroy(&attr);
  if (rc == 0) {
    m_workers.push_back(worker);
    return;
  }
  delete worker;
  m_queue.pop_back();
  ::close(fd);
  lock.unlock();
  reportListenFailure(EHtSocketError::fromErrno(rc));
}

void* THtTCPServer::workerMain(void* arg) {
  auto* self = static_cast<Worker*>(arg);
  self->server->workerLoop(self);
  return nullptr;
}

void THtTCPServer::workerLoop(Worker* self) {
  THtTCPConnection connection;
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    if (m_queue.empty() && !m_stopWorkers) {
      ++m_idleWorkers;
      const bool woken = m_workAvailable.wait_for(
          lock, std::chrono::milliseconds(kWorkerLingerMs),
          [this] { return !m_queue.empty() || m_stopWorkers; });
      --m_idleWorkers;
      if (!woken) break;
    }
    if (m_queue.empty()) break;  // stopping
    const int fd = m_queue.front();
    m_queue.pop_front();
    m_openSockets.push_back(fd);
    lock.unlock();
    connection.Attach(fd);
    runConnection(connection);
    lock.lock();
    // Forget the socket before closing it, so that a stop never shuts down a
    // descriptor number that has been reused.
    m_openSockets.erase(std::find(m_openSockets.begin(), m_openSockets.end(), fd));
    m_connectionsChanged.notify_all();
    lock.unlock();
    connection.Release();
    lock.lock();
  }
  m_workers.erase(std::find(m_workers.begin(), m_workers.end(), self));
  m_finished.push_back(self);
  m_connectionsChanged.notify_all();
}

void THtTCPServer::serveSocket(int fd) {
  THtTCPConnection connection;
  connection.Attach(fd);
  runConnection(connection);
}

void THtTCPServer::runConnection(THtTCPConnection& connection) {
  std::unique_ptr<THtPeerThread> thread;
  try {
    thread = m_factory ? m_factory() : std::make_unique<THtPeerThread>();
  } catch (const std::exception& e) {
    reportListenFailure(e);
    return;
  }
  thread->m_connection = &connection;
  thread->m_server = this;
  auto reportFailure = [&](const std::exception& e) {
    if (OnException) dropFailures([&] { OnException(*thread, e); });
  };
  try {
    thread->StartHook();
  } catch (const std::exception& e) {
    reportFailure(e);
    connection.DropConnection();
    return;
  } catch (...) {
    reportFailure(EHtException("Unknown failure."));
    connection.DropConnection();
    return;
  }
  try {
    if (OnConnect) OnConnect(*thread);
    ServeConnection(*thread);
  } catch (const std::exception& e) {
    reportFailure(e);
  } catch (...) {
    reportFailure(EHtException("Unknown failure."));
  }
  connection.DropConnection();
  if (OnDisconnect) dropFailures([&] { OnDisconnect(*thread); });
  dropFailures([&] { thread->EndHook(); });
}

void THtTCPServer::reapFinishedWorkers(std::unique_lock<std::mutex>& lock) {
  if (m_finished.empty()) return;
  std::vector<Worker*> finished;
  finished.swap(m_finished);
  lock.unlock();
  for (Worker* worker : finished) {
    pthread_join(worker->id, nullptr);
    delete worker;
  }
  lock.lock();
}

bool THtTCPServer::stopConnections() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (int fd : m_queue) ::close(fd);
  m_queue.clear();
  for (int fd : m_openSockets) ::shutdown(fd, SHUT_RDWR);
  for (int waited = 0; !m_openSockets.empty(); waited += kTerminateCheckInterval) {
    if (waited >= m_terminateWaitTime) return false;
    m_connectionsChanged.wait_for(lock, std::chrono::milliseconds(kTerminateCheckInterval),
                                  [this] { return m_openSockets.empty(); });
  }
  return true;
}

void THtTCPServer::stopWorkers() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_stopWorkers = true;
  m_workAvailable.notify_all();
  m_connectionsChanged.wait(lock, [this] { return m_workers.empty(); });
  reapFinishedWorkers(lock);
}
