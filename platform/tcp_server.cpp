// SPDX-License-Identifier: MIT
// Listening and the accepting worker threads of the TCP server.
#include "platform/tcp_server.h"

#include <algorithm>
#include <climits>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/resource_limits.h"

struct THtTCPServer::Listener {
  // Non-blocking: free workers take queued connections in passing. Closed
  // with the listener, after its workers have ended; a stop wakes them with
  // shutdown(2) first.
  wb::UniqueFd fd;
  std::mutex mutex;  // guards the two fields below and Worker::promoted
  // A worker is waiting in poll for this socket (or about to): it is the only
  // one the system wakes for a new connection.
  bool acceptorPresent = false;
  std::vector<Worker*> parked;  // idle workers, the latest idle last
};

struct THtTCPServer::Worker {
  Worker(THtTCPServer* owner, Listener* socket, bool asAcceptor)
      : server(owner), listener(socket), acceptor(asAcceptor) {}
  THtTCPServer* server;
  Listener* listener;
  pthread_t id{};
  bool acceptor;                 // worker's own thread only
  bool promoted = false;         // under listener->mutex
  std::condition_variable wake;  // with listener->mutex: promoted or stopping
  // The number of the socket being served, -1 when none; a stop shuts it
  // down. Not an owner: the worker owns the socket and closes it only after
  // clearing this under slotMutex, so that a stop never shuts down a
  // descriptor number that has been closed and reused.
  std::mutex slotMutex;
  int fd = -1;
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

const std::string kBusyMessage = "Too many connections: refused with the busy answer.";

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
    m_serving = false;
    shutdownOpenConnections();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_connections == 0; });
    lock.unlock();
    stopWorkers();
    m_active = false;
  }
}

int THtTCPServer::ConnectionCount() const { return m_connections; }

bool THtTCPServer::ServeConnection(THtPeerThread& thread) {
  thread.Connection().DropConnection();
  return false;
}

void THtTCPServer::setActive(bool active) {
  if (active == m_active) return;
  if (active) {
    m_connectionCap = m_maxConnections > 0
                          ? m_maxConnections
                          : static_cast<int>(std::clamp<long>(
                                (wb::descriptorLimit() - kReservedDescriptors) / 2, 1, INT_MAX));
    startListening();
    m_stopWorkers = false;
    m_serving = true;
    for (const auto& listener : m_listeners) {
      listener->acceptorPresent = true;
      if (const int err = startWorker(*listener, true); err != 0)
        reportListenFailure(EHtSocketError::fromErrno(err));
    }
    m_active = true;
    return;
  }
  m_serving = false;
  if (!stopConnections()) {
    m_serving = true;
    throw EHtTerminateThreadTimeout("Terminate Thread Timeout");
  }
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
      wb::UniqueFd listening(
          ::socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      if (!listening) throw EHtSocketError::fromErrno(errno);
      m_listeners.push_back(std::make_unique<Listener>());
      m_listeners.back()->fd = std::move(listening);
      const int fd = m_listeners.back()->fd.get();
      const int one = 1;
      ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      // Accepted sockets inherit TCP_NODELAY from the listener, which saves
      // a setsockopt per connection.
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      // So are the time-outs.
      if (m_readTimeout > 0 || m_sendTimeout > 0)
        wb::setSocketTimeouts(fd, m_readTimeout, m_sendTimeout);
      if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0) {
        if (errno == EADDRINUSE)
          throw EHtCouldNotBindSocket(
              "Could not bind socket. Address and port are already in use.");
        throw EHtSocketError::fromErrno(errno);
      }
      if (::listen(fd, m_listenQueue) != 0) throw EHtSocketError::fromErrno(errno);
      bound.push_back(boundAddress(fd));
    }
  } catch (...) {
    m_listeners.clear();  // closes the sockets opened so far
    throw;
  }
  m_bindings = std::move(bound);
}

void THtTCPServer::reportListenFailure(const std::exception& e) {
  if (OnListenException) dropFailures([&] { OnListenException(e); });
}

// ---------------------------------------------------------------- workers

int THtTCPServer::startWorker(Listener& listener, bool asAcceptor) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_stopWorkers) return ESHUTDOWN;
  auto* worker = new Worker(this, &listener, asAcceptor);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kWorkerStackSize);
  const int rc = pthread_create(&worker->id, &attr, &THtTCPServer::workerMain, worker);
  pthread_attr_destroy(&attr);
  if (rc == 0)
    m_workers.push_back(worker);
  else
    delete worker;
  return rc;
}

void* THtTCPServer::workerMain(void* arg) {
  auto* self = static_cast<Worker*>(arg);
  // A worker runs in short bursts between blocking calls; as a batch thread
  // it does not preempt a running thread when its connection wakes it, which
  // saves context switches under load (the policy keeps the nice value).
  sched_param param{};
  pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
  // On Linux this sets the calling thread's nice value only.
  if (self->server->m_workerNice) ::setpriority(PRIO_PROCESS, 0, *self->server->m_workerNice);
  self->server->workerLoop(self);
  return nullptr;
}

// Workers take turns: one, the acceptor, sleeps in poll on the listening
// socket; a worker that finishes a connection takes the next queued one
// without sleeping, and only when none is queued becomes the acceptor or
// parks. So under load connections rarely wait for a thread to wake, and the
// system wakes at most one thread per socket at a time.
void THtTCPServer::workerLoop(Worker* self) {
  Listener& listener = *self->listener;
  THtTCPConnection connection;
  connection.setTimeouts(m_readTimeout, m_sendTimeout);
  while (!m_stopWorkers) {
    // The peer address comes with the accept, saving a getpeername.
    sockaddr_storage peer{};
    socklen_t peerLen = sizeof peer;
    wb::UniqueFd accepted(
        ::accept4(listener.fd.get(), reinterpret_cast<sockaddr*>(&peer), &peerLen, SOCK_CLOEXEC));
    if (!accepted) {
      const int err = errno;
      if (m_stopWorkers) break;
      if (err == EAGAIN || err == EWOULDBLOCK) {
        if (!self->acceptor && !becomeIdle(self)) break;
        pollfd wait{listener.fd.get(), POLLIN, 0};
        ::poll(&wait, 1, -1);
        continue;
      }
      if (err == EINTR || err == ECONNABORTED || err == EPROTO) continue;
      // Out of descriptors or memory: give the other workers time to free
      // some, longer the longer it lasts.
      if (m_acceptFailures.failed(err)) reportListenFailure(EHtSocketError::fromErrno(err));
      std::this_thread::sleep_for(std::chrono::milliseconds(m_acceptFailures.pauseMs()));
      continue;
    }
    failureBurstEnded(m_acceptFailures);
    if (m_serving && m_connections.load(std::memory_order_relaxed) >= m_connectionCap) {
      if (m_refusals.failed()) reportListenFailure(EHtServerBusy(kBusyMessage));
      refuseBusy(std::move(accepted));
      continue;
    }
    // Never leave the socket without a waiting worker.
    if (self->acceptor && !handOverAccepting(self)) {
      // No thread to take over accepting: this one stays the acceptor, and
      // the connection is refused rather than left without one.
      refuseBusy(std::move(accepted));
      std::this_thread::sleep_for(std::chrono::milliseconds(m_threadFailures.pauseMs()));
      continue;
    }
    serveAccepted(self, connection, std::move(accepted), peer, peerLen);
  }
  std::vector<Worker*> finished;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_workers.erase(std::find(m_workers.begin(), m_workers.end(), self));
    finished.swap(m_finished);
    m_finished.push_back(self);  // joined by the next worker to end, or the stop
    m_changed.notify_all();
  }
  for (Worker* worker : finished) {
    pthread_join(worker->id, nullptr);
    delete worker;
  }
}

bool THtTCPServer::becomeIdle(Worker* self) {
  Listener& listener = *self->listener;
  std::unique_lock<std::mutex> lock(listener.mutex);
  if (!listener.acceptorPresent) {
    listener.acceptorPresent = true;
    self->acceptor = true;
    return true;
  }
  listener.parked.push_back(self);
  self->promoted = false;
  // A surplus worker ends after lingering without being needed.
  self->wake.wait_for(lock, std::chrono::milliseconds(m_workerLinger),
                      [&] { return self->promoted || m_stopWorkers; });
  if (self->promoted) {
    self->acceptor = true;
    return !m_stopWorkers;
  }
  listener.parked.erase(std::find(listener.parked.begin(), listener.parked.end(), self));
  return false;
}

bool THtTCPServer::handOverAccepting(Worker* self) {
  Listener& listener = *self->listener;
  std::unique_lock<std::mutex> lock(listener.mutex);
  if (!listener.parked.empty()) {
    // The latest idle worker, whose stack is most likely still cached.
    Worker* next = listener.parked.back();
    listener.parked.pop_back();
    next->promoted = true;
    // Under the lock: once it is released, a stopping worker may end and be
    // freed.
    next->wake.notify_one();
    self->acceptor = false;
    return true;
  }
  lock.unlock();
  const int err = startWorker(listener, true);
  if (err == 0) {
    self->acceptor = false;
    failureBurstEnded(m_threadFailures);
    return true;
  }
  if (m_stopWorkers) {  // stopping: the connection is closed unserved
    self->acceptor = false;
    return true;
  }
  if (m_threadFailures.failed(err)) reportListenFailure(EHtSocketError::fromErrno(err));
  return false;
}

void THtTCPServer::refuseBusy(wb::UniqueFd accepted) {
  const int fd = accepted.get();
  // What the request has sent so far is read first: closing a socket with
  // unread bytes resets the connection, which may destroy the answer before
  // the peer has read it.
  char scratch[4096];
  while (::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT) > 0) {
  }
  if (!m_busyAnswer.empty())
    ::send(fd, m_busyAnswer.data(), m_busyAnswer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_WR);
}

void THtTCPServer::failureBurstEnded(wb::FailureBurst& burst) {
  const int more = burst.succeeded();
  if (more == 0) return;
  const std::string count = " (" + std::to_string(more) + " more times)";
  if (&burst == &m_refusals) {
    reportListenFailure(EHtServerBusy(kBusyMessage + count));
    return;
  }
  const EHtSocketError failure = EHtSocketError::fromErrno(burst.code());
  reportListenFailure(EHtSocketError(failure.ErrorCode(), failure.what() + count));
}

void THtTCPServer::serveAccepted(Worker* self, THtTCPConnection& connection, wb::UniqueFd accepted,
                                 const sockaddr_storage& peer, socklen_t peerLen) {
  {
    std::lock_guard<std::mutex> slot(self->slotMutex);
    self->fd = accepted.get();
  }
  // Counted and visible in the slot before m_serving is read: a stop that
  // clears m_serving afterwards finds the socket and shuts it down.
  ++m_connections;
  if (m_serving) {
    failureBurstEnded(m_refusals);
    connection.Attach(std::move(accepted), reinterpret_cast<const sockaddr*>(&peer), peerLen);
    runConnection(connection);
  }
  {
    std::lock_guard<std::mutex> slot(self->slotMutex);
    self->fd = -1;
  }
  // Only now that no stop can find its number is the socket closed: by the
  // connection when it was served, else here, unserved.
  connection.Release();
  accepted.reset();
  connectionEnded();
}

void THtTCPServer::connectionEnded() {
  if (--m_connections == 0 && !m_serving) {
    // A stop may be waiting for the last connection.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_changed.notify_all();
  }
}

void THtTCPServer::serveSocket(wb::UniqueFd fd) {
  THtTCPConnection connection;
  connection.setTimeouts(m_readTimeout, m_sendTimeout);
  if (m_readTimeout > 0 || m_sendTimeout > 0)
    wb::setSocketTimeouts(fd.get(), m_readTimeout, m_sendTimeout);
  connection.Attach(std::move(fd));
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

void THtTCPServer::shutdownOpenConnections() {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (Worker* worker : m_workers) {
    std::lock_guard<std::mutex> slot(worker->slotMutex);
    if (worker->fd >= 0) ::shutdown(worker->fd, SHUT_RDWR);
  }
}

bool THtTCPServer::stopConnections() {
  shutdownOpenConnections();
  std::unique_lock<std::mutex> lock(m_mutex);
  for (int waited = 0; m_connections != 0; waited += kTerminateCheckInterval) {
    if (waited >= m_terminateWaitTime) return false;
    m_changed.wait_for(lock, std::chrono::milliseconds(kTerminateCheckInterval),
                       [this] { return m_connections == 0; });
  }
  return true;
}

void THtTCPServer::stopWorkers() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_stopWorkers = true;
  // Shutting a listening socket down wakes its acceptor.
  for (const auto& listener : m_listeners) {
    ::shutdown(listener->fd.get(), SHUT_RDWR);
    std::lock_guard<std::mutex> parking(listener->mutex);
    for (Worker* worker : listener->parked) worker->wake.notify_one();
  }
  m_changed.wait(lock, [this] { return m_workers.empty(); });
  std::vector<Worker*> finished;
  finished.swap(m_finished);
  lock.unlock();
  for (Worker* worker : finished) {
    pthread_join(worker->id, nullptr);
    delete worker;
  }
  m_listeners.clear();  // no worker uses the sockets any more: close them
}
