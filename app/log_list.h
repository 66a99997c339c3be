// SPDX-License-Identifier: MIT
// The main window's log list: a capped list of log lines, its row drawing and
// a feed that connection threads may call without waiting for the window.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

#include <QAbstractListModel>
#include <QListView>
#include <QString>
#include <QStringList>

namespace wb {

// The lines of the log list, oldest first, at most `capacity` of them.
// GUI thread only.
class LogLineModel : public QAbstractListModel {
  Q_OBJECT
 public:
  explicit LogLineModel(std::size_t capacity, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  // Appends `lines` at the end, first dropping the oldest lines so that no
  // more than the capacity remain. Emits one removal and one insertion.
  void append(const QStringList& lines);

  std::size_t capacity() const { return m_capacity; }

 private:
  std::size_t m_capacity;
  std::deque<QString> m_lines;
};

// The log list control: rows of fixed height, text 2 pixels from the left,
// vertically centred, on one line. The newest line is selected; the
// horizontal extent grows to the widest line seen plus 18 and never shrinks.
class LogList : public QListView {
  Q_OBJECT
 public:
  static constexpr std::size_t kMaxLines = 3000;
  static constexpr int kRowHeight = 16;
  static constexpr int kExtentMargin = 18;

  explicit LogList(QWidget* parent = nullptr);

  // Queues one line for the list. Any thread; never waits for the GUI
  // thread. On the GUI thread the line (and any queued before it) is in the
  // list when the call returns; from other threads the lines are added in
  // one batch by a queued call on the GUI thread.
  void post(QString line);

  // Adds lines at once. GUI thread only.
  void addLines(const QStringList& lines);

  // The lines as shown, oldest first. GUI thread only.
  int lineCount() const;
  QString line(int row) const;
  // The horizontal scroll extent in pixels. GUI thread only.
  int scrollWidth() const { return m_scrollWidth; }
  // The text a row draws for `line` (a TAB is drawn as blanks).
  static QString displayText(const QString& line);

 private:
  void flushPending();

  LogLineModel* m_model;
  int m_scrollWidth = 0;
  std::mutex m_pendingMutex;
  QStringList m_pending;
  bool m_flushQueued = false;
};

}  // namespace wb
