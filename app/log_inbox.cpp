// SPDX-License-Identifier: MIT
// LogInbox: batching posted log lines for the GUI thread.
#include "app/log_inbox.h"

#include <utility>

namespace wb {

LogInbox::LogInbox(Receiver receiver, QObject* parent)
    : QObject(parent), m_receiver(std::move(receiver)), m_guiThread(std::this_thread::get_id()) {
  m_batchTimer.setSingleShot(true);
  m_batchTimer.setInterval(kBatchIntervalMs);
  connect(&m_batchTimer, &QTimer::timeout, this, [this] { flush(true); });
}

void LogInbox::post(std::string_view line, bool important) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pending.text.append(line);
    m_pending.ends.push_back(m_pending.text.size());
    m_pending.important.push_back(important);
    // Not QThread::currentThread(): it would adopt every connection thread.
    if (std::this_thread::get_id() != m_guiThread) {
      // One queued call carries every line that arrives before it runs.
      if (m_flushQueued) return;
      m_flushQueued = true;
      QMetaObject::invokeMethod(
          this, [this] { flush(true); }, Qt::QueuedConnection);
      return;
    }
  }
  flush(false);
}

void LogInbox::recycle(LogBatch batch) {
  batch.clear();
  m_spare = std::move(batch);
}

void LogInbox::flush(bool fromQueue) {
  // The emptied room of an earlier batch goes back to the posting threads.
  LogBatch batch = std::exchange(m_spare, {});
  bool more = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::swap(batch, m_pending);
    // A direct flush leaves the flag alone: the queued call or the timer
    // still to come finds nothing and clears it.
    if (fromQueue) more = m_flushQueued = !batch.empty();
  }
  // Lines keep coming: the next batch waits for the timer, and until then
  // posting threads queue nothing.
  if (more) m_batchTimer.start();
  if (!batch.empty() && m_receiver) m_receiver(batch);
  recycle(std::move(batch));
}

}  // namespace wb
