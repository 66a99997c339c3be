// SPDX-License-Identifier: MIT
// LogInbox: log lines handed from any thread to the window's thread in
// batches.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <QObject>
#include <QTimer>

namespace wb {

// Lines one after another in one text, with where each ends and whether it
// is an important one (a refusal or failure): a posting thread copies its
// line in and keeps (and frees) its own memory.
struct LogBatch {
  std::string text;
  std::vector<std::size_t> ends;
  std::vector<bool> important;  // one per line
  bool empty() const { return ends.empty(); }
  std::size_t size() const { return ends.size(); }
  std::string_view line(std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends[i - 1];
    return std::string_view(text).substr(begin, ends[i] - begin);
  }
  void clear() {
    text.clear();
    ends.clear();
    important.clear();
  }
};

// Collects posted lines for a receiver on the thread the inbox was made on
// (the GUI thread). It is not a widget: connection threads call post on it
// and never touch the list that shows the lines.
class LogInbox : public QObject {
 public:
  static constexpr int kBatchIntervalMs = 40;
  // Takes a non-empty batch on the GUI thread; it may keep it (moving it
  // out) or leave it, and the inbox reuses what it leaves.
  using Receiver = std::function<void(LogBatch& batch)>;

  explicit LogInbox(Receiver receiver, QObject* parent = nullptr);

  // Queues one line. Any thread; never waits for the GUI thread. On the GUI
  // thread the line (and any queued before it) reaches the receiver before
  // the call returns; from other threads the lines arrive in one batch by a
  // queued call. While lines keep coming from other threads, batches follow
  // each other at most every kBatchIntervalMs, so a busy service costs the
  // GUI thread one update per interval rather than one per line.
  // `important` marks a refusal or failure line.
  void post(std::string_view line, bool important = false);

  // Hands the room of a batch the receiver kept and is done with back to
  // the inbox. GUI thread.
  void recycle(LogBatch batch);

 private:
  // fromQueue: the queued call or the batch timer (not a direct post).
  void flush(bool fromQueue);

  Receiver m_receiver;
  QTimer m_batchTimer;
  std::thread::id m_guiThread;
  std::mutex m_mutex;
  LogBatch m_pending;          // guarded by m_mutex
  bool m_flushQueued = false;  // guarded by m_mutex
  LogBatch m_spare;            // GUI thread: an emptied batch, kept for its room
};

}  // namespace wb
