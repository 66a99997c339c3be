// SPDX-License-Identifier: MIT
// The main window's log list: a capped list of log lines, its row drawing and
// a feed that connection threads may call without waiting for the window.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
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
class QMenu;

namespace wb {

// The lines of the log list, oldest first, at most `capacity` of them, each
// marked whether it is an important one (a refusal or failure: the lines
// shown even when ordinary lines are not). GUI thread only.
class LogLineModel : public QAbstractListModel {
  Q_OBJECT
 public:
  // data() of this role is true for an important line.
  static constexpr int kImportantRole = Qt::UserRole + 1;

  explicit LogLineModel(std::size_t capacity, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  // DisplayRole: the line; kImportantRole: whether it is important;
  // ForegroundRole: the important lines' colour (importantColor), for the
  // background `base` given by setBase.
  QVariant data(const QModelIndex& index, int role) const override;

  // Appends `lines` at the end, first dropping the oldest lines so that no
  // more than the capacity remain. `important` holds one flag per line, or
  // is empty when none is important. Emits one removal and one insertion.
  void append(const QStringList& lines, const std::vector<bool>& important = {});
  // Drops every line.
  void clear();

  // The colour of important lines on the list background `base`: a dark
  // red on a light background, a light red on a dark one, each at least
  // 4.5:1 against it.
  static QColor importantColor(const QColor& base);
  void setBase(const QColor& base) { m_importantColor = importantColor(base); }

  std::size_t capacity() const { return m_capacity; }

 private:
  struct Line {
    QString text;
    bool important = false;
  };
  std::size_t m_capacity;
  std::deque<Line> m_lines;
  QColor m_importantColor;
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
// vertically centred, on one line; important lines in their own colour. The
// newest line is selected unless the user selected other lines; the
// horizontal extent grows to the widest line seen plus 18 and never shrinks.
// A list scrolled to its end stays there when it is resized, shown again or
// restored. The user may select several lines (Shift, Ctrl) and copy them
// (Ctrl+C or the context menu: 复制, 全部复制; lines end with "\n"), clear the
// list (清除) and, when the window gives a way, open the log folder
// (打开日志目录). While the list is hidden, lines posted to it wait as the
// system's text (no more than the list keeps) and are decoded and measured
// only when it is shown or its lines are asked for, so a server in the tray
// spends next to nothing on them.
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
  // Adds one line at once (with any still waiting in the inbox); `important`
  // marks a refusal or failure line. GUI thread.
  void post(std::string_view line, bool important = false) { m_inbox->post(line, important); }

  // Adds lines at once. GUI thread only.
  void addLines(const QStringList& lines, bool important = false);

  // What 打开日志目录 does; without one (the default, and while the log
  // is not written to a file) the entry is not offered. GUI thread only.
  void setOpenLogFolder(std::function<void()> open) { m_openLogFolder = std::move(open); }

  // The selected lines (oldest first), or all lines, as copied: each line
  // followed by "\n". GUI thread only.
  QString selectedText();
  QString allText();
  // Puts the selected lines on the clipboard (nothing when none is
  // selected), or all of them. GUI thread only.
  void copySelection();
  void copyAll();
  // Empties the list (and what waits for it while hidden). GUI thread only.
  void clearLines();
  // The context menu as it would open now (caller owns it). GUI thread only.
  QMenu* createContextMenu();
  // Whether the list is scrolled to its end (and stays there). GUI thread.
  bool atBottom() const { return m_stickToBottom; }

  // The lines as shown, oldest first. GUI thread only.
  int lineCount();
  QString line(int row);
  // The horizontal scroll extent in pixels. GUI thread only.
  int scrollWidth() const;
  // The text a row draws for `line` (a TAB is drawn as blanks).
  static QString displayText(const QString& line);

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Takes a batch from the inbox (GUI thread).
  void receive(LogBatch& batch);
  // Widens the extent for the newest lines not measured yet; whether it grew.
  bool measureNewLines() const;
  // Puts the lines posted while hidden into the list.
  void takeBacklog();
  void append(const QStringList& lines, const std::vector<bool>& important = {});
  QString modelLine(int row) const;
  QString textOfRows(const std::vector<int>& rows) const;
  void setClipboardText(const QString& text);
  // Whether the selection is the list's own (nothing, or the newest line
  // only), which new lines move on; a user's own selection stays.
  bool ownSelection() const;
  void scrollToEnd();
  void followPalette();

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
  std::function<void()> m_openLogFolder;
  // The view is at its end and keeps to it when its size or range changes.
  bool m_stickToBottom = true;
};

}  // namespace wb
