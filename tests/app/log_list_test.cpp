// SPDX-License-Identifier: MIT
// The window's log list: the line cap, the selected newest line, the scroll
// extent and lines posted from other threads.
#include "app/log_list.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>

namespace wb {
namespace {

QStringList numbered(int from, int count) {
  QStringList lines;
  // The end is exclusive, so a count of 0 gives an empty list.
  for (int i = from; i < from + count; ++i)
    lines << QStringLiteral("2024-01-02 03:04:05\tline %1").arg(i);
  return lines;
}

// 2999 lines and then 1 more fill the cap exactly; only the line after that pushes the oldest out.
TEST(LogList, KeepsTheNewest3000LinesAndSelectsTheLast) {
  LogList list;
  list.addLines(numbered(1, 2999));
  list.addLines(numbered(3000, 1));
  ASSERT_EQ(list.lineCount(), 3000);
  EXPECT_TRUE(list.line(0).endsWith("line 1"));

  list.addLines(numbered(3001, 1));
  ASSERT_EQ(list.lineCount(), 3000);
  EXPECT_TRUE(list.line(0).endsWith("line 2"));
  EXPECT_TRUE(list.line(2999).endsWith("line 3001"));
  // The current row follows the newest line, row 2999, and it is the only selected row.
  EXPECT_EQ(list.currentIndex().row(), 2999);
  EXPECT_EQ(list.selectionModel()->selectedRows().size(), 1);
}

TEST(LogList, ABatchLargerThanTheCapKeepsItsNewestLines) {
  LogList list;
  list.addLines(numbered(1, 10));
  list.addLines(numbered(11, 3005));
  ASSERT_EQ(list.lineCount(), 3000);
  EXPECT_TRUE(list.line(0).endsWith("line 16"));
  EXPECT_TRUE(list.line(2999).endsWith("line 3015"));
}

// The extent is the widest line's advance plus 18 pixels. It grows when a wider line comes and
// stays put for narrower ones.
TEST(LogList, ScrollExtentGrowsWithTheWidestLineAndNeverShrinks) {
  LogList list;
  const QFontMetrics metrics(list.font());
  // The wide line is measured through LogList::displayText, not the raw string, so the expected
  // width follows what the list draws for a line with a time stamp and TAB.
  const QString wide = QStringLiteral("2024-01-02 03:04:05\t") + QString(80, QLatin1Char('W'));
  list.addLines({QStringLiteral("short")});
  // "short" has no TAB, so its advance is taken as is, and 18 is added on top.
  EXPECT_EQ(list.scrollWidth(), metrics.horizontalAdvance("short") + 18);
  list.addLines({wide});
  const int widest = metrics.horizontalAdvance(LogList::displayText(wide)) + 18;
  EXPECT_EQ(list.scrollWidth(), widest);
  // "x" is narrower than the widest line, so the extent stays where it was.
  list.addLines({QStringLiteral("x")});
  EXPECT_EQ(list.scrollWidth(), widest);
}

TEST(LogList, LinesAddedWhileHiddenWidenTheRowsWhenShown) {
  LogList list;
  list.resize(120, 80);
  const QString wide = QStringLiteral("2024-01-02 03:04:05\t") + QString(80, QLatin1Char('W'));
  list.addLines({QStringLiteral("x")});
  list.show();
  // The first show must be laid out before the hide. Otherwise the wide line would be added before
  // the view ever had a layout pass.
  QCoreApplication::processEvents();
  list.hide();  // in the tray
  // This line arrives while the list is hidden, so the new row width has to be applied when the
  // list is shown again.
  list.addLines({wide});
  list.show();
  QCoreApplication::processEvents();
  const int widest = QFontMetrics(list.font()).horizontalAdvance(LogList::displayText(wide)) + 18;
  // The row rectangle takes the full extent, and the horizontal scroll range covers exactly the
  // part wider than the viewport.
  EXPECT_EQ(list.visualRect(list.model()->index(0, 0)).width(), widest);
  EXPECT_EQ(list.horizontalScrollBar()->maximum(), widest - list.viewport()->width());
}

// post on the GUI thread adds the line at once. inbox().post on other threads only queues it.
TEST(LogList, LinesFromOtherThreadsArriveInOrderWithoutWaiting) {
  LogList list;
  list.post("first");  // the GUI thread adds at once
  EXPECT_EQ(list.lineCount(), 1);

  std::vector<std::thread> writers;
  // 4 writers × 250 lines = 1000 queued lines. Each has the form "t<thread> <index>".
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&list, t] {
      for (int i = 0; i < 250; ++i)
        list.inbox().post("t" + std::to_string(t) + " " + std::to_string(i));
    });
  // The joins return before any event processing, so posting from a thread never waits for the GUI
  // thread.
  for (auto& w : writers) w.join();  // returns although the GUI thread never ran
  // Nothing queued has been delivered yet; only "first" is in the list.
  EXPECT_EQ(list.lineCount(), 1);

  // Processing events delivers the queue: 1 + 1000 = 1001 lines.
  QCoreApplication::processEvents();
  ASSERT_EQ(list.lineCount(), 1001);
  // Each writer's lines keep their order.
  std::vector<int> next(4, 0);
  // Row 0 is "first", so the check starts at row 1.
  for (int row = 1; row < list.lineCount(); ++row) {
    // "t2 17" loses its "t" to mid(1) and splits into thread 2, index 17.
    const QStringList parts = list.line(row).mid(1).split(' ');
    const int t = parts[0].toInt();
    // Threads may interleave, but each thread's indices must come as 0, 1, 2, … in row order.
    EXPECT_EQ(parts[1].toInt(), next[t]++) << list.line(row).toStdString();
  }
  // The newest of the 1001 lines, row 1000, is current.
  EXPECT_EQ(list.currentIndex().row(), 1000);
}

TEST(LogList, LinesPostedWhileHiddenKeepTheirOrderAndTheCap) {
  LogList list;
  for (int i = 1; i <= 3005; ++i) list.post("line " + std::to_string(i));
  list.addLines({QStringLiteral("added")});
  ASSERT_EQ(list.lineCount(), 3000);
  EXPECT_EQ(list.line(0), "line 7");
  // The added line comes after every posted line, so addLines keeps the order of the posted
  // backlog.
  EXPECT_EQ(list.line(2998), "line 3005");
  EXPECT_EQ(list.line(2999), "added");
  EXPECT_EQ(list.currentIndex().row(), 2999);
}

TEST(LogList, BatchesFromOtherThreadsWhileHiddenKeepTheNewest3000) {
  LogList list;
  int next = 1;
  // Batches of other threads' lines: the cap falls inside the oldest kept
  // batch, then a single batch larger than the cap.
  const auto postBatch = [&list, &next](int count) {
    // Each batch comes from its own thread and is joined before the next one. All its lines are
    // queued before the GUI thread runs, and `next` is never touched by two threads at once.
    std::thread([&list, &next, count] {
      for (int i = 0; i < count; ++i) list.inbox().post("line " + std::to_string(next++));
    }).join();
    // Past the batch timer: all of it arrives as one batch.
    std::this_thread::sleep_for(std::chrono::milliseconds(LogList::kBatchIntervalMs * 3 / 2));
    // After waiting 1.5 × kBatchIntervalMs, one processEvents delivers the whole batch.
    QCoreApplication::processEvents();
  };
  // 1200 + 1500 + 900 = 3600 lines. The newest 3000 are 601..3600, so the cap cuts 600 lines out
  // of the first batch.
  for (int count : {1200, 1500, 900}) postBatch(count);  // 3600 lines
  ASSERT_EQ(list.lineCount(), 3000);
  EXPECT_EQ(list.line(0), "line 601");
  EXPECT_EQ(list.line(2999), "line 3600");

  // 10 lines (3601..3610), then 3500 lines (3611..7110). The newest 3000 are 4111..7110, so the
  // 3500-line batch loses its own first 500 lines as well as everything before it.
  postBatch(10);
  postBatch(3500);
  ASSERT_EQ(list.lineCount(), 3000);
  EXPECT_EQ(list.line(0), "line 4111");
  EXPECT_EQ(list.line(2999), "line 7110");
}

// While the list is hidden, a posted line is held back and the model stays empty. Showing it and
// processing events moves the line in and makes row 0 current.
TEST(LogList, ShowingTheListBringsInWhatWasPostedWhileHidden) {
  LogList list;
  list.post("while hidden");
  EXPECT_EQ(list.model()->rowCount(), 0);
  list.show();
  QCoreApplication::processEvents();
  ASSERT_EQ(list.model()->rowCount(), 1);
  EXPECT_EQ(list.currentIndex().row(), 0);
  list.post("while shown");
  // Once the list is shown, a GUI-thread post reaches the model at once, with no event processing.
  EXPECT_EQ(list.model()->rowCount(), 2);
}

// The worker's line is still queued when the GUI thread posts. The queued line goes in first, so
// the order holds.
TEST(LogList, ALineFromTheGuiThreadFollowsLinesStillQueued) {
  LogList list;
  std::thread([&list] { list.inbox().post("from worker"); }).join();
  list.post("from window");
  ASSERT_EQ(list.lineCount(), 2);
  EXPECT_EQ(list.line(0), "from worker");
  EXPECT_EQ(list.line(1), "from window");
  QCoreApplication::processEvents();
  // The queued line was already taken in by the GUI-thread post, so processing events adds no
  // second copy.
  EXPECT_EQ(list.lineCount(), 2);
}

// Relative luminance and contrast ratio as WCAG 2 defines them.
double luminance(const QColor& c) {
  // Converts a 0–255 channel to linear light. Values up to 0.03928 are divided by 12.92; larger
  // ones go through the 2.4 power curve.
  auto channel = [](double v) {
    v /= 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  // Green weighs most and blue least; white gives 0.2126 + 0.7152 + 0.0722 = 1.
  return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}
double contrast(const QColor& a, const QColor& b) {
  const double la = luminance(a), lb = luminance(b);
  // The lighter luminance goes over the darker one, each plus 0.05, so the ratio runs from 1 to
  // 21. White on black gives 1.05 / 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(LogList, ImportantLinesHaveAColourThatReadsOnTheBackground) {
  // Both post and addLines take the important flag. The rows come out as ordinary, important,
  // important, plain.
  LogList list;
  list.post("ordinary");
  list.post("refused", true);
  list.addLines({QStringLiteral("failed")}, true);
  list.addLines({QStringLiteral("plain")});
  const QAbstractItemModel* model = list.model();
  const bool expected[] = {false, true, true, false};
  for (int row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(model->index(row, 0).data(LogLineModel::kImportantRole).toBool(), expected[row]);
    // Only important rows carry their own foreground colour. Ordinary rows give no ForegroundRole
    // and are drawn in the palette's text colour.
    EXPECT_EQ(model->index(row, 0).data(Qt::ForegroundRole).isValid(), expected[row]);
  }
  const QColor base = list.palette().color(QPalette::Base);
  const QColor text = list.palette().color(QPalette::Text);
  const QColor own = model->index(1, 0).data(Qt::ForegroundRole).value<QColor>();
  // The important colour must differ from the normal text colour and reach the 4.5:1 minimum that
  // WCAG 2 sets for normal text against the list's Base colour.
  EXPECT_NE(own, text);
  EXPECT_GE(contrast(own, base), 4.5);
  // Whatever the background: white (the skin), the face colour, a dark theme.
  for (const QColor& background : {QColor(Qt::white), QColor(0xE9, 0xE9, 0xE9),
                                   QColor(0x20, 0x20, 0x20), QColor(0x3A, 0x3F, 0x46)}) {
    // importantColor is worked out from each background, so the same 4.5:1 has to hold on light
    // and dark backgrounds alike.
    SCOPED_TRACE(background.name().toStdString());
    EXPECT_GE(contrast(LogLineModel::importantColor(background), background), 4.5);
  }
}

// Lines posted from another thread keep their important flag through the queue. They also keep it
// through the hidden backlog that a later GUI-thread post brings in.
TEST(LogList, ImportantMarksSurviveTheHiddenBacklogAndOtherThreads) {
  LogList list;
  std::thread([&list] {
    list.post("a");
    list.post("b", true);
  }).join();
  QCoreApplication::processEvents();  // hidden: kept as a backlog
  list.post("c", true);
  ASSERT_EQ(list.lineCount(), 3);
  const QAbstractItemModel* model = list.model();
  EXPECT_FALSE(model->index(0, 0).data(LogLineModel::kImportantRole).toBool());
  EXPECT_TRUE(model->index(1, 0).data(LogLineModel::kImportantRole).toBool());
  EXPECT_TRUE(model->index(2, 0).data(LogLineModel::kImportantRole).toBool());
}

TEST(LogList, CopiesTheSelectedLinesOrAllAndClears) {
  LogList list;
  list.resize(300, 200);
  list.show();
  list.addLines(numbered(1, 5));
  // The clipboard is cleared so the check below can only see this copy.
  QGuiApplication::clipboard()->clear();

  // The user picks lines 2 and 4 (Ctrl-click); Ctrl+C copies them in order.
  const QAbstractItemModel* model = list.model();
  list.selectionModel()->select(model->index(3, 0), QItemSelectionModel::ClearAndSelect);
  list.selectionModel()->select(model->index(1, 0), QItemSelectionModel::Select);
  QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
  QApplication::sendEvent(&list, &copy);
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            QStringLiteral("2024-01-02 03:04:05\tline 2\n2024-01-02 03:04:05\tline 4\n"));

  // A new line leaves the user's selection alone.
  list.addLines(numbered(6, 1));
  // Both rows the user picked are still selected. The new line did not take the selection.
  EXPECT_EQ(list.selectionModel()->selectedRows().size(), 2);

  // The caller owns the returned menu, and its entries are found by object name.
  std::unique_ptr<QMenu> menu(list.createContextMenu());
  auto entry = [&menu](const char* name) { return menu->findChild<QAction*>(name); };
  ASSERT_NE(entry("acLogCopy"), nullptr);
  EXPECT_EQ(entry("acLogCopy")->text(), QStringLiteral("复制"));
  EXPECT_EQ(entry("acLogCopyAll")->text(), QStringLiteral("全部复制"));
  EXPECT_EQ(entry("acLogClear")->text(), QStringLiteral("清除"));
  // No open-folder callback has been set on this list, so the entry is left out.
  EXPECT_EQ(entry("acLogOpenFolder"), nullptr);  // not logging to a file

  entry("acLogCopyAll")->trigger();
  // Copy all ignores the selection and takes all 6 lines, each ending in a newline.
  EXPECT_EQ(QGuiApplication::clipboard()->text().count(QLatin1Char('\n')), 6);
  EXPECT_TRUE(QGuiApplication::clipboard()->text().endsWith("line 6\n"));

  entry("acLogClear")->trigger();
  EXPECT_EQ(list.lineCount(), 0);
  // Entries are enabled when the menu is built, so a new menu is needed to see the state after the
  // clear.
  menu.reset(list.createContextMenu());
  // With no lines, both copy entries are disabled.
  EXPECT_FALSE(entry("acLogCopy")->isEnabled());
  EXPECT_FALSE(entry("acLogCopyAll")->isEnabled());
  // After a clear the newest line is followed again.
  list.addLines(numbered(7, 2));
  // Of the two new lines, row 1 is the newest. It becomes current and is the only selected row.
  EXPECT_EQ(list.currentIndex().row(), 1);
  EXPECT_EQ(list.selectionModel()->selectedRows().size(), 1);
}

TEST(LogList, OffersTheLogFolderWhenTheWindowGivesAWay) {
  LogList list;
  int opened = 0;
  // The callback is only stored. It runs once each time the entry is triggered.
  list.setOpenLogFolder([&opened] { ++opened; });
  std::unique_ptr<QMenu> menu(list.createContextMenu());
  QAction* folder = menu->findChild<QAction*>("acLogOpenFolder");
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->text(), QStringLiteral("打开日志目录"));
  folder->trigger();
  EXPECT_EQ(opened, 1);
  // An empty function removes the entry from menus built afterwards.
  list.setOpenLogFolder({});
  menu.reset(list.createContextMenu());
  EXPECT_EQ(menu->findChild<QAction*>("acLogOpenFolder"), nullptr);
}

// The newest line is the last row inside the viewport.
bool newestLineInView(LogList& list) {
  // On an empty model this index is invalid, and so is its rectangle, so the result is false.
  const QModelIndex last = list.model()->index(list.model()->rowCount() - 1, 0);
  const QRect row = list.visualRect(last);
  // The whole row must lie inside the viewport; a row that is only partly visible does not count.
  return row.isValid() && list.viewport()->rect().contains(row);
}

TEST(LogList, AtTheEndItStaysThereWhenShrunkHiddenAndShownAgain) {
  LogList list;
  list.resize(300, 400);
  list.show();
  // 200 lines in a 400-pixel-high list, followed to the end.
  list.addLines(numbered(1, 200));
  QCoreApplication::processEvents();
  ASSERT_TRUE(newestLineInView(list));
  ASSERT_TRUE(list.atBottom());

  // Shrinking while at the end keeps the newest line in view.
  list.resize(300, 120);
  QCoreApplication::processEvents();
  EXPECT_TRUE(newestLineInView(list));
  // A resize while hidden must still leave the newest line in view once the list is shown again.
  list.hide();
  list.resize(300, 60);
  list.show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(newestLineInView(list));

  // Scrolled up by the user, with a line of their own chosen: a resize
  // leaves the view where they put it.
  list.selectionModel()->setCurrentIndex(list.model()->index(10, 0),
                                         QItemSelectionModel::ClearAndSelect);
  // With row 10 current and the view scrolled to 10, the list is no longer at the bottom.
  list.verticalScrollBar()->setValue(10);
  EXPECT_FALSE(list.atBottom());
  list.resize(300, 200);
  QCoreApplication::processEvents();
  // Growing the list keeps the scroll value at 10, and the newest line is not brought into view.
  EXPECT_EQ(list.verticalScrollBar()->value(), 10);
  EXPECT_FALSE(newestLineInView(list));
}

TEST(LogList, ScrollBarThumbStandsOutFromItsTrack) {
  LogList list;
  // The form recolours its controls to the face and window colours.
  QPalette p = list.palette();
  // Window and Button both get the same grey and Base gets white. A thumb in the grey Button
  // colour would have a ratio of 1.0 against Window.
  p.setColor(QPalette::Window, QColor(0xE9, 0xE9, 0xE9));
  p.setColor(QPalette::Button, QColor(0xE9, 0xE9, 0xE9));
  p.setColor(QPalette::Base, Qt::white);
  list.setPalette(p);
  const QPalette bar = list.verticalScrollBar()->palette();
  // The bar's Button colour must reach 1.5:1 against white and 1.3:1 against the grey. The bar
  // therefore needs a colour of its own, not the one the form set.
  EXPECT_GE(contrast(bar.color(QPalette::Button), Qt::white), 1.5);
  EXPECT_GE(contrast(bar.color(QPalette::Button), QColor(0xE9, 0xE9, 0xE9)), 1.3);
}

}  // namespace
}  // namespace wb
