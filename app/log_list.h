// SPDX-License-Identifier: MIT
// The main window's log list: a capped list of log lines, its row drawing and
// a feed that connection threads may call without waiting for the window.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include <QAbstractListModel>
#include <QFont>
#include <QHash>
#include <QListView>
#include <QString>
#include <QStringList>

#include "app/log_inbox.h"

class QFontMetrics;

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

// Pixel widths of log lines. Lines of one kind differ mostly in their
// numbers (time, port, sizes), so the width is cached under the line with
// its digits turned into "0" -- only where that cannot change the width:
// the font's digits all have one advance and none kerns with a digit or
// with the characters that stand around numbers (checked once per font);
// a digit next to any other character stays as it is in the key.
// GUI thread only.
class LineWidthCache {
 public:
  // The width of a log line as shown (LogList::displayText) as metrics (of
  // `font`) measure it.
  int width(const QFont& font, const QFontMetrics& metrics, const QString& line);

 private:
  void reset(const QFont& font);
  QString keyOf(const QString& text) const;

  static constexpr int kMaxEntries = 4096;
  QFont m_font;
  bool m_ready = false;
  bool m_digitsUniform = false;
  QHash<QString, int> m_widths;
};

// The log list control: rows of fixed height, text 2 pixels from the left,
// vertically centred, on one line. The newest line is selected; the
// horizontal extent grows to the widest line seen plus 18 and never shrinks.
// While the list is hidden, lines posted to it wait as the system's text
// (no more than the list keeps) and are decoded and measured only when it is
// shown or its lines are asked for, so a server in the tray spends next to
// nothing on them.
class LogList : public QListView {
  Q_OBJECT
 public:
  static constexpr std::size_t kMaxLines = 3000;
  static constexpr int kRowHeight = 16;
  static constexpr int kExtentMargin = 18;
  static constexpr int kBatchIntervalMs = LogInbox::kBatchIntervalMs;

  // Turns a posted line into the text shown; runs on the GUI thread.
  using Decoder = QString (*)(std::string_view line);

  explicit LogList(QWidget* parent = nullptr);

  // How posted lines are decoded (UTF-8 by default). Set it before lines
  // are posted.
  void setDecoder(Decoder decoder) { m_decode = decoder; }

  // Where other threads post lines for the list (see LogInbox): they reach
  // it in batches, decoded only on the GUI thread. Any thread.
  LogInbox& inbox() { return *m_inbox; }
  // Adds one line at once (with any still waiting in the inbox). GUI thread.
  void post(std::string_view line) { m_inbox->post(line); }

  // Adds lines at once. GUI thread only.
  void addLines(const QStringList& lines);

  // The lines as shown, oldest first. GUI thread only.
  int lineCount();
  QString line(int row);
  // The horizontal scroll extent in pixels. GUI thread only.
  int scrollWidth() const;
  // The text a row draws for `line` (a TAB is drawn as blanks).
  static QString displayText(const QString& line);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Takes a batch from the inbox (GUI thread).
  void receive(LogBatch& batch);
  // Widens the extent for the newest lines not measured yet; whether it grew.
  bool measureNewLines() const;
  // Puts the lines posted while hidden into the list.
  void takeBacklog();
  void append(const QStringList& lines);
  QString modelLine(int row) const;

  LogLineModel* m_model;
  Decoder m_decode;
  mutable int m_scrollWidth = 0;
  mutable int m_unmeasured = 0;  // newest lines not yet in m_scrollWidth
  mutable LineWidthCache m_widths;
  // Keeps a batch posted while the list is hidden.
  void keepHidden(LogBatch batch);

  LogInbox* m_inbox;
  // Lines posted while hidden (GUI thread), kept in the batches they came in
  // rather than copied line by line: the newest `lines` of them count, the
  // first `skip` lines of the oldest batch are dropped.
  struct Backlog {
    std::deque<LogBatch> batches;
    std::size_t skip = 0;
    std::size_t lines = 0;
  };
  Backlog m_backlog;
};

}  // namespace wb
