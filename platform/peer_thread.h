// SPDX-License-Identifier: MIT
// The per-connection thread object: one is created for every accepted
// connection and carries the start and end hooks around its service.
#pragma once

#include <functional>
#include <memory>

class THtTCPConnection;
class THtTCPServer;

// One connection's thread. The server creates an object of this class (or of
// a derived class, through its factory) for every accepted connection, runs
// the whole connection on one worker thread and frees the object afterwards.
// The worker's OS thread is pooled; the object, and so its fields and hooks,
// live for exactly one connection. Everything here runs on that thread.
class THtPeerThread {
 public:
  virtual ~THtPeerThread() = default;

  // The connection being served; valid from the start hook to the end hook.
  THtTCPConnection& Connection() const { return *m_connection; }
  // The server that accepted the connection.
  THtTCPServer& Server() const { return *m_server; }

 protected:
  // Runs once before the connection is served (before OnConnect). A failure
  // here is reported to OnException and the connection is closed unserved;
  // OnConnect, OnDisconnect and the end hook do not run then.
  virtual void StartHook() {}
  // Runs once after OnDisconnect, when the connection's work has ended.
  // Failures are dropped.
  virtual void EndHook() {}

 private:
  friend class THtTCPServer;
  THtTCPConnection* m_connection = nullptr;
  THtTCPServer* m_server = nullptr;
};

// Makes the peer-thread object for a new connection.
using THtPeerThreadFactory = std::function<std::unique_ptr<THtPeerThread>()>;
