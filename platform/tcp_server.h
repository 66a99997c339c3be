// SPDX-License-Identifier: MIT
// The TCP server: listening sockets and a pool of worker threads that accept
// and serve one connection at a time.
//
// Thread model
// - The owner thread (the window's thread in the application) calls every
//   public operation below: bindings, settings, setActive. Settings and the
//   event members are set while the server is inactive and only read while it
//   is active.
// - setActive(true) binds and listens on every binding and starts one worker
//   per listening socket. Workers accept for themselves, so a connection is
//   never handed from thread to thread: the worker that accepts it serves it
//   (TCP_NODELAY is set once on the listening socket, and accepted sockets
//   inherit it). Of a socket's idle workers one, the acceptor, sleeps in
//   poll; the others park. A worker that finishes a connection takes the next
//   queued one at once, and only when none is queued becomes the acceptor or
//   parks. When the acceptor takes a connection it hands its part to a
//   parked worker, or starts a new one, so that accepting never pauses.
//   A connection beyond ConnectionCap, or one for which no thread can be
//   started, gets BusyAnswer from the worker that accepted it, which stays
//   the acceptor, and is closed. Failures of accept and of thread starts
//   make the acceptor pause, doubling from 10 ms to 1 s while they last;
//   they, and refusals, reach OnListenException on the accepting worker
//   once when a run of them starts and once, with their count, when it
//   ends.
// - A worker serves a connection wholly on its own thread, in this order:
//   the peer thread's StartHook, OnConnect, ServeConnection, OnException (when
//   anything of it failed), OnDisconnect, EndHook; then the socket is closed
//   and the peer-thread object freed, and the worker looks for the next one.
//   Workers have small 256 KiB stacks; one parked for WorkerLinger ms ends,
//   so an idle server keeps one thread (the acceptor) per listening socket.
//   The linger spans the pauses between bursts of traffic: starting a few
//   hundred workers again for every burst costs more than keeping them.
// - setActive(false) first stops serving: from then on accepted connections
//   are closed unserved. It then shuts down (shutdown(2), SHUT_RDWR) every
//   open connection's socket, which wakes a worker blocked in recv/send: the
//   read fails as a closed connection and the cycle ends. It waits for the
//   connections to end, checking every 250 ms for at most TerminateWaitTime
//   ms. On success it shuts the listening sockets down (waking the
//   acceptors), wakes the parked workers, waits for every worker to end,
//   closes the sockets and the server is inactive. On time-out it serves again, stays active and
//   throws EHtTerminateThreadTimeout ("Terminate Thread Timeout"); a later setActive(false) tries
//   again.
// - Descriptors: the server owns the listening sockets and closes them only
//   after every worker has been joined. An accepted socket belongs to the
//   worker that accepted it (to its connection object once served), and
//   that worker alone closes it; a stop only shuts it down, through the
//   number the worker shows while serving, and the worker clears that number
//   before it closes the socket.
// - The destructor runs deactivateAndWait(): when connections outlive
//   TerminateWaitTime there, it waits for them without limit, since workers
//   use the server. A class that overrides ServeConnection must call it in
//   its own destructor, before its part of the object is gone.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <pthread.h>

#include "platform/exception.h"
#include "platform/failure_burst.h"
#include "platform/peer_thread.h"
#include "platform/tcp_connection.h"
#include "platform/unique_fd.h"

// "Could not bind socket. Address and port are already in use."
WB_DECLARE_EXCEPTION(EHtCouldNotBindSocket, EHtException);
// "Terminate Thread Timeout": connections did not end in time on deactivation.
WB_DECLARE_EXCEPTION(EHtTerminateThreadTimeout, EHtException);
// "Too many connections: refused with the busy answer.": a connection over
// the cap, or one for which no thread could be started.
WB_DECLARE_EXCEPTION(EHtServerBusy, EHtException);

// One listening endpoint. IP empty means all local IPv4 addresses; after
// activation IP and Port hold what was bound ("0.0.0.0", the port the system
// chose for 0).
struct THtSocketBinding {
  std::string IP;
  int Port = 0;
};

class THtTCPServer {
 public:
  static constexpr int kDefaultTerminateWaitTime = 5000;  // ms
  static constexpr int kTerminateCheckInterval = 250;     // ms
  static constexpr int kDefaultWorkerLinger = 10000;      // ms
  static constexpr size_t kWorkerStackSize = 256 * 1024;

  THtTCPServer();
  virtual ~THtTCPServer();
  THtTCPServer(const THtTCPServer&) = delete;
  THtTCPServer& operator=(const THtTCPServer&) = delete;

  // The listening endpoints; change them only while inactive. With no
  // binding, activation listens on all addresses at DefaultPort.
  std::vector<THtSocketBinding>& Bindings() { return m_bindings; }
  const std::vector<THtSocketBinding>& Bindings() const { return m_bindings; }

  int DefaultPort() const { return m_defaultPort; }
  void setDefaultPort(int port) { m_defaultPort = port; }
  // Simultaneous connections allowed; 0 means as many as the descriptor
  // limit leaves room for (see ConnectionCap).
  int MaxConnections() const { return m_maxConnections; }
  void setMaxConnections(int count) { m_maxConnections = count; }
  // Descriptors kept for the program itself when the cap is derived.
  static constexpr int kReservedDescriptors = 64;
  // The cap in force, fixed on activation: MaxConnections, or when that is
  // 0 (soft RLIMIT_NOFILE - kReservedDescriptors) / 2, leaving one
  // descriptor per connection for the file it sends.
  int ConnectionCap() const { return m_connectionCap; }
  // The bytes sent to a connection refused for want of room before it is
  // closed (empty: closed at once). Set it while inactive.
  void setBusyAnswer(std::string bytes) { m_busyAnswer = std::move(bytes); }
  // Backlog of each listening socket (SOMAXCONN by default).
  int ListenQueue() const { return m_listenQueue; }
  void setListenQueue(int count) { m_listenQueue = count; }
  int TerminateWaitTime() const { return m_terminateWaitTime; }
  void setTerminateWaitTime(int ms) { m_terminateWaitTime = ms; }
  // The nice value worker threads take when they start; unset, they keep
  // the one of the thread that starts them. Set it while inactive.
  void setWorkerNice(std::optional<int> nice) { m_workerNice = nice; }
  // How long a parked worker waits to be needed before it ends (ms). Set
  // it while inactive.
  int WorkerLinger() const { return m_workerLinger; }
  void setWorkerLinger(int ms) { m_workerLinger = ms; }

  // Time-outs of every connection, in ms (0: none): a request must arrive
  // within ReadTimeout of the connection or the previous answer, and a body
  // make progress every ReadTimeout; an answer must make progress every
  // SendTimeout (see THtTCPConnection). Set them while inactive.
  int ReadTimeout() const { return m_readTimeout; }
  void setReadTimeout(int ms) { m_readTimeout = ms; }
  int SendTimeout() const { return m_sendTimeout; }
  void setSendTimeout(int ms) { m_sendTimeout = ms; }

  // The peer-thread class: a factory making one object per connection.
  // Default: plain THtPeerThread.
  void setPeerThreadFactory(THtPeerThreadFactory factory) { m_factory = std::move(factory); }
  template <class T>
  void setPeerThreadClass() {
    m_factory = [] { return std::make_unique<T>(); };
  }

  // true: binds and listens on every binding and starts accepting. Throws
  // EHtCouldNotBindSocket when an address and port are taken, EHtSocketError
  // for other failures; the sockets opened so far are closed and the server
  // stays inactive. false: see the thread model above; throws
  // EHtTerminateThreadTimeout and stays active when connections do not end
  // in time. Owner thread only; setting the current state does nothing.
  virtual void setActive(bool active);
  bool isActive() const { return m_active; }

  // Serves the connected socket `fd` on the calling thread as a worker
  // would (hooks, events, ServeConnection), then closes it. Works whether
  // or not the server is active; for tools that feed connections without a
  // listener, such as a fuzzer.
  void serveSocket(wb::UniqueFd fd);

  // Open connections (accepted and not yet closed). Any thread.
  int ConnectionCount() const;

  // Events, run on the threads the thread model names. Failures thrown by
  // the event handlers themselves are dropped.
  std::function<void(THtPeerThread& thread)> OnConnect;
  std::function<void(THtPeerThread& thread)> OnDisconnect;
  std::function<void(THtPeerThread& thread, const std::exception& failure)> OnException;
  std::function<void(const std::exception& failure)> OnListenException;

 protected:
  // Serves one connection on its worker thread. Failures thrown here reach
  // OnException. The default drops the connection at once. Returns whether
  // the connection was served.
  virtual bool ServeConnection(THtPeerThread& thread);
  // Deactivates; when connections do not end within TerminateWaitTime, waits
  // for them without limit instead of failing. For destructors.
  void deactivateAndWait() noexcept;

 private:
  struct Worker;
  struct Listener;
  void startListening();
  int startWorker(Listener& listener, bool asAcceptor);  // 0 or the error number
  void refuseBusy(wb::UniqueFd accepted);
  void failureBurstEnded(wb::FailureBurst& burst);
  static void* workerMain(void* arg);
  void workerLoop(Worker* self);
  bool becomeIdle(Worker* self);
  bool handOverAccepting(Worker* self);
  void serveAccepted(Worker* self, THtTCPConnection& connection, wb::UniqueFd accepted,
                     const sockaddr_storage& peer, socklen_t peerLen);
  void connectionEnded();
  void runConnection(THtTCPConnection& connection);
  void shutdownOpenConnections();
  bool stopConnections();
  void stopWorkers();
  void reportListenFailure(const std::exception& e);

  std::vector<THtSocketBinding> m_bindings;
  int m_defaultPort = 80;
  int m_maxConnections = 0;
  int m_listenQueue;
  int m_terminateWaitTime = kDefaultTerminateWaitTime;
  std::optional<int> m_workerNice;
  int m_workerLinger = kDefaultWorkerLinger;
  int m_readTimeout = 0;
  int m_sendTimeout = 0;
  int m_connectionCap = 0;
  std::string m_busyAnswer;
  THtPeerThreadFactory m_factory;
  bool m_active = false;

  // Owns the listening sockets; closed (cleared) only once every worker
  // that uses them has been joined.
  std::vector<std::unique_ptr<Listener>> m_listeners;
  // false while a stop waits for the connections: accepted ones are closed.
  std::atomic<bool> m_serving{false};
  std::atomic<bool> m_stopWorkers{false};
  // Written by every connection: on a line of its own, so that the flags
  // above, read by every connection, stay cached.
  alignas(64) std::atomic<int> m_connections{0};  // accepted and not yet closed

  alignas(64) mutable std::mutex m_mutex;  // guards the two lists below
  std::condition_variable m_changed;       // a connection or a worker ended
  std::vector<Worker*> m_workers;          // running workers
  std::vector<Worker*> m_finished;         // ended, waiting to be joined

  // Runs of failures, each reported at its start and its end.
  wb::FailureBurst m_acceptFailures;
  wb::FailureBurst m_threadFailures;
  wb::FailureBurst m_refusals;
};
