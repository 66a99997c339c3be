// SPDX-License-Identifier: MIT
// The window's log list: the line cap, the selected newest line, the scroll
// extent and lines posted from other threads.
#include "app/log_list.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QFontMetrics>
#include <QItemSelectionModel>
#include <QScrollBar>

namespace wb {
namespace {

QStringList numbered(int from, int count) {
  QStringList lines;
  for (int i = from; i < from + count; ++i)
    lines << QStringLiteral("2024-01-02 03:04:05\tline %1").arg(i);
  return lines;
}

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

TEST(LogList, ScrollExtentGrowsWithTheWidestLineAndNeverShrinks) {
  LogList list;
  const QFontMetrics metrics(list.font());
  const QString wide = QStringLiteral("2024-01-02 03:04:05\t") + QString(80, QLatin1Char('W'));
  list.addLines({QStringLiteral("short")});
  EXPECT_EQ(list.scrollWidth(), metrics.horizontalAdvance("short") + 18);
  list.addLines({wide});
  const int widest = metrics.horizontalAdvance(LogList::displayText(wide)) + 18;
  EXPECT_EQ(list.scrollWidth(), widest);
  list.addLines({QStringLiteral("x")});
  EXPECT_EQ(list.scrollWidth(), widest);
}

TEST(LogList, LinesAddedWhileHiddenWidenTheRowsWhenShown) {
  LogList list;
  list.resize(120, 80);
  const QString wide = QStringLiteral("2024-01-02 03:04:05\t") + QString(80, QLatin1Char('W'));
  list.addLines({QStringLiteral("x")});
  list.show();
  QCoreApplication::processEvents();
  list.hide();  // in the tray
  list.addLines({wide});
  list.show();
  QCoreApplication::processEvents();
  const int widest = QFontMetrics(list.font()).horizontalAdvance(LogList::displayText(wide)) + 18;
  EXPECT_EQ(list.visualRect(list.model()->index(0, 0)).width(), widest);
  EXPECT_EQ(list.horizontalScrollBar()->maximum(), widest - list.viewport()->width());
}

TEST(LogList, LinesFromOtherThreadsArriveInOrderWithoutWaiting) {
  LogList list;
  list.post("first");  // the GUI thread adds at once
  EXPECT_EQ(list.lineCount(), 1);

  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&list, t] {
      for (int i = 0; i < 250; ++i)
        list.inbox().post("t" + std::to_string(t) + " " + std::to_string(i));
    });
  for (auto& w : writers) w.join();  // returns although the GUI thread never ran
  EXPECT_EQ(list.lineCount(), 1);

  QCoreApplication::processEvents();
  ASSERT_EQ(list.lineCount(), 1001);
  // Each writer's lines keep their order.
  std::vector<int> next(4, 0);
  for (int row = 1; row < list.lineCount(); ++row) {
    const QStringList parts = list.line(row).mid(1).split(' ');
    const int t = parts[0].toInt();
    EXPECT_EQ(parts[1].toInt(), next[t]++) << list.line(row).toStdString();
  }
  EXPECT_EQ(list.currentIndex().row(), 1000);
}

TEST(LogList, LinesPostedWhileHiddenKeepTheirOrderAndTheCap) {
  LogList list;
  for (int i = 1; i <= 3005; ++i) list.post("line " + std::to_string(i));
  list.addLines({QStringLiteral("added")});
  ASSERT_EQ(list.lineCount(), 3000);
  EXPECT_EQ(list.line(0), "line 7");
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
    std::thread([&list, &next, count] {
      for (int i = 0; i < count; ++i) list.inbox().post("line " + std::to_string(next++));
    }).join();
    // Past the batch timer: all of it arrives as one batch.
    std::this_thread::sleep_for(std::chrono::milliseconds(LogList::kBatchIntervalMs * 3 / 2));
    QCoreApplication::processEvents();
  };
  for (int count : {1200, 1500, 900}) postBatch(count);  // 3600 lines
  ASSERT_EQ(list.lineCount(), 3000);
  EXPECT_EQ(list.line(0), "line 601");
  EXPECT_EQ(list.line(2999), "line 3600");

  postBatch(10);
  postBatch(3500);
  ASSERT_EQ(list.lineCount(), 3000);
  EXPECT_EQ(list.line(0), "line 4111");
  EXPECT_EQ(list.line(2999), "line 7110");
}

TEST(LogList, ShowingTheListBringsInWhatWasPostedWhileHidden) {
  LogList list;
  list.post("while hidden");
  EXPECT_EQ(list.model()->rowCount(), 0);
  list.show();
  QCoreApplication::processEvents();
  ASSERT_EQ(list.model()->rowCount(), 1);
  EXPECT_EQ(list.currentIndex().row(), 0);
  list.post("while shown");
  EXPECT_EQ(list.model()->rowCount(), 2);
}

TEST(LogList, ALineFromTheGuiThreadFollowsLinesStillQueued) {
  LogList list;
  std::thread([&list] { list.inbox().post("from worker"); }).join();
  list.post("from window");
  ASSERT_EQ(list.lineCount(), 2);
  EXPECT_EQ(list.line(0), "from worker");
  EXPECT_EQ(list.line(1), "from window");
  QCoreApplication::processEvents();
  EXPECT_EQ(list.lineCount(), 2);
}

}  // namespace
}  // namespace wb
