// SPDX-License-Identifier: MIT
// TComAppPeerThread, what the service keeps for one connection.
#pragma once

#include <string>

#include "platform/peer_thread.h"
#include "http/file_facts.h"

// The thread object of one connection: the peer announced at connect time
// (the socket may be gone by the time of the disconnect line), and the
// document the existence test opened, which travels with the connection to
// the step that sends it. Everything here runs on the connection's thread.
class TComAppPeerThread : public THtPeerThread {
 public:
  std::string ConnectIP;
  int ConnectPort = 0;

  // The file AnswerDocument found for `FoundPath`, still open: the
  // existence test and the answer share one open.
  std::string FoundPath;
  wb::OpenedFile FoundFile;

  // The found file when it is path's (the caller then owns it), else path
  // opened afresh (throws EHtFileOpenError).
  wb::OpenedFile TakeFile(const std::string& path);
  // Closes a found file nobody took.
  void DropFoundFile();

 protected:
  // No apartment exists here; the hooks keep their place in the order of a
  // connection (before OnConnect, after OnDisconnect) for derived classes.
  void StartHook() override;
  void EndHook() override;
};
