// SPDX-License-Identifier: MIT
// TComAppPeerThread: the peer and the found document of one connection.
#include "app/site_peer_thread.h"

#include <utility>

void TComAppPeerThread::StartHook() { THtPeerThread::StartHook(); }
void TComAppPeerThread::EndHook() { THtPeerThread::EndHook(); }

wb::OpenedFile TComAppPeerThread::TakeFile(const std::string& path) {
  if (FoundFile.fd && FoundPath == path) {
    FoundPath.clear();
    return std::move(FoundFile);
  }
  return wb::openWithFacts(path);
}

void TComAppPeerThread::DropFoundFile() {
  FoundPath.clear();
  FoundFile = {};
}
