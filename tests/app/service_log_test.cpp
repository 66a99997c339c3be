// SPDX-License-Identifier: MIT
#include "app/service_log.h"

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/unique_fd.h"
#include "tests/platform/scratch_folder.h"

namespace {

using wb::LocalTime;
using wb::ServiceLog;
using wb::testing::readFileText;

// A log with a settable clock and a sink that records what the list gets.
class ServiceLogTest : public ::testing::Test {
 protected:
  // The clock returns m_now, so a test sets the time by assigning m_now before a write. The sink
  // records each shown line and its flag in two parallel vectors. In setOptions, the first flag
  // shows ordinary lines in the list and the second writes files into the folder.
  ServiceLogTest() : m_log([this] { return m_now; }) {
    m_log.setLineSink([this](std::string_view line, bool always) {
      m_shown.emplace_back(line);
      m_always.push_back(always);
    });
    // The folder is made before setOptions, because a missing folder leaves the file unwritten, as
    // the missing-folder test shows.
    std::filesystem::create_directory(logFolder());
    m_log.setOptions(true, true, logFolder());
  }
  std::string logFolder() const { return m_folder / "Log"; }
  std::string fileOf(const char* day) const { return logFolder() + "/" + day; }

  // The start time is the last second of a month, so one step of the clock crosses midnight and
  // the month.
  LocalTime m_now{2024, 3, 31, 23, 59, 59};
  // m_folder is declared before m_log, so it is destroyed after it, and the folder outlives every
  // write.
  wb::testing::ScratchFolder m_folder;
  ServiceLog m_log;
  std::vector<std::string> m_shown;
  std::vector<bool> m_always;  // per shown line: written as `always`
};

// Stamps read year-month-day hour:minute:second with zero padding. File names keep only two digits
// each of year, month and day, so 2100 gives "00".
TEST(ServiceLogFormat, StampAndFileName) {
  const LocalTime t{2009, 1, 2, 3, 4, 5};
  EXPECT_EQ(wb::logTimeStamp(t), "2009-01-02 03:04:05");
  EXPECT_EQ(wb::logFileName(t), "090102");
  EXPECT_EQ(wb::logFileName({2100, 12, 31, 0, 0, 0}), "001231");
  // Only a loose check of the real clock: a year from 2024 on and a month within 1 to 12.
  const LocalTime now = wb::currentLocalTime();
  EXPECT_GE(now.year, 2024);
  EXPECT_TRUE(now.month >= 1 && now.month <= 12);
}

// The first flag gates only ordinary lines in the list, and always lines are shown regardless. The
// second flag gates the file, which gets every line whatever the first flag says. Each line is the
// stamp, a tab and the text, and file lines end in CR LF.
TEST_F(ServiceLogTest, ShowLogDecidesTheListTheFileGetsEverything) {
  m_log.writeLog("ordinary", false);
  m_log.writeLog("important", true);
  m_log.setOptions(false, true, logFolder());
  m_log.writeLog("hidden ordinary", false);
  m_log.writeLog("shown anyway", true);
  m_log.setOptions(false, false, logFolder());
  m_log.writeLog("nowhere", false);
  m_log.writeLog("list only", true);

  EXPECT_EQ(m_shown, (std::vector<std::string>{
                         "2024-03-31 23:59:59\tordinary", "2024-03-31 23:59:59\timportant",
                         "2024-03-31 23:59:59\tshown anyway", "2024-03-31 23:59:59\tlist only"}));
  // The list learns which lines are refusals and failures.
  EXPECT_EQ(m_always, (std::vector<bool>{false, true, true, true}));
  EXPECT_EQ(readFileText(fileOf("240331")),
            "2024-03-31 23:59:59\tordinary\r\n"
            "2024-03-31 23:59:59\timportant\r\n"
            "2024-03-31 23:59:59\thidden ordinary\r\n"
            "2024-03-31 23:59:59\tshown anyway\r\n");
}

TEST_F(ServiceLogTest, DaySwitchAtMidnight) {
  // The file name follows the day of each line's stamp, so the first line after midnight opens
  // 240401.
  m_log.writeLog("last of the day", false);
  m_now = {2024, 4, 1, 0, 0, 1};
  m_log.writeLog("first of the next", false);
  EXPECT_EQ(readFileText(fileOf("240331")), "2024-03-31 23:59:59\tlast of the day\r\n");
  EXPECT_EQ(readFileText(fileOf("240401")), "2024-04-01 00:00:01\tfirst of the next\r\n");

  // A clock set back keeps the current file.
  m_now = {2024, 3, 31, 23, 0, 0};
  // The line lands in 240401 although its stamp still reads the 31st, so a stamp and its file can
  // disagree.
  m_log.writeLog("clock set back", false);
  EXPECT_EQ(readFileText(fileOf("240331")), "2024-03-31 23:59:59\tlast of the day\r\n");
  EXPECT_NE(readFileText(fileOf("240401")).find("clock set back"), std::string::npos);
}

TEST_F(ServiceLogTest, StopAndStartAppendToTheSameFile) {
  m_log.writeLog("before stop", true);
  EXPECT_TRUE(m_log.logFileOpen());
  // The next write reopens the same day's file and appends to it rather than truncating.
  m_log.closeLogFile();
  EXPECT_FALSE(m_log.logFileOpen());
  m_log.writeLog("after start", true);
  EXPECT_EQ(readFileText(fileOf("240331")),
            "2024-03-31 23:59:59\tbefore stop\r\n2024-03-31 23:59:59\tafter start\r\n");
}

TEST_F(ServiceLogTest, MissingFolderIsRetriedOnlyAfterCloseOrNextDay) {
  // Lines still reach the list while no file can be opened.
  const std::string missing = m_folder / "NoLog";
  m_log.setOptions(true, true, missing);
  m_log.writeLog("no folder", false);
  EXPECT_EQ(m_shown.size(), 1u);  // the list is unaffected
  EXPECT_FALSE(m_log.logFileOpen());

  std::filesystem::create_directory(missing);
  // After one failed open on a day, later writes do not try again, even once the folder exists.
  m_log.writeLog("same day, not retried", false);
  EXPECT_FALSE(std::filesystem::exists(missing + "/240331"));

  m_log.closeLogFile();  // as a stop or a failed start does
  // The close clears the failure, so this write opens the file.
  m_log.writeLog("after close", false);
  EXPECT_EQ(readFileText(missing + "/240331"), "2024-03-31 23:59:59\tafter close\r\n");

  std::filesystem::remove_all(missing);
  // A write after the close fails once more, which marks the day as failed again. The change of
  // day alone makes the later write try again.
  m_log.closeLogFile();
  m_log.writeLog("gone again", false);
  std::filesystem::create_directory(missing);
  m_now = {2024, 4, 1, 0, 0, 0};
  m_log.writeLog("next day", false);
  EXPECT_EQ(readFileText(missing + "/240401"), "2024-04-01 00:00:00\tnext day\r\n");
  // Five writes reached the list, whether or not they reached a file.
  EXPECT_EQ(m_shown.size(), 5u);
}

TEST_F(ServiceLogTest, FolderWithTrailingSlash) {
  // A folder given with a trailing slash still yields the day's file inside that folder.
  m_log.setOptions(true, true, logFolder() + "/");
  m_log.writeLog("x", false);
  EXPECT_TRUE(std::filesystem::exists(fileOf("240331")));
}

TEST_F(ServiceLogTest, FileHeldByAnotherWriterIsLeftAlone) {
  // Another descriptor holds an exclusive flock on the day's file. The write then leaves the file
  // empty and shows the line only, without waiting for the lock.
  const wb::UniqueFd other(::open(fileOf("240331").c_str(), O_WRONLY | O_CREAT, 0644));
  ASSERT_TRUE(other.valid());
  ASSERT_EQ(::flock(other.get(), LOCK_EX), 0);
  m_log.writeLog("not in the file", true);
  EXPECT_EQ(m_shown.size(), 1u);
  EXPECT_EQ(readFileText(fileOf("240331")), "");
}

TEST_F(ServiceLogTest, LinksAndSpecialFilesAreNotWritten) {
  const std::string victim = m_folder / "victim";
  wb::testing::writeFileText(victim, "keep\n");
  // The day's file name is a symlink to another file, and after the write the target still holds
  // only its own text.
  std::filesystem::create_symlink(victim, fileOf("240331"));
  m_log.writeLog("redirected?", true);
  EXPECT_EQ(readFileText(victim), "keep\n");

  // A FIFO must not block the writer.
  m_now = {2024, 4, 1, 0, 0, 0};
  // Opening a FIFO with no reader for writing would wait for a reader. Here the write returns, no
  // file stays open, and the line still reaches the list.
  ASSERT_EQ(::mkfifo(fileOf("240401").c_str(), 0600), 0);
  m_log.writeLog("fifo", true);
  EXPECT_FALSE(m_log.logFileOpen());
  EXPECT_EQ(m_shown.size(), 2u);
}

TEST_F(ServiceLogTest, SinkFailureReleasesTheLock) {
  // The sink's exception passes out of writeLog to the caller.
  m_log.setLineSink([](std::string_view, bool) { throw std::runtime_error("sink"); });
  EXPECT_THROW(m_log.writeLog("x", true), std::runtime_error);
  // nullptr removes the sink, so the next line goes to the file only.
  m_log.setLineSink(nullptr);
  m_log.writeLog("still works", true);  // would deadlock if the lock were held
  EXPECT_NE(readFileText(fileOf("240331")).find("still works"), std::string::npos);
}

// Points the stderr descriptor at a file for as long as it lives.
class StderrToFile {
 public:
  // The original stderr is duplicated before redirecting and put back by the destructor. The
  // opened file can close at the end of the constructor because dup2 has already copied it onto
  // descriptor 2.
  explicit StderrToFile(const std::string& path) : m_saved(::dup(STDERR_FILENO)) {
    const wb::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ::dup2(file.get(), STDERR_FILENO);
  }
  ~StderrToFile() { ::dup2(m_saved.get(), STDERR_FILENO); }
  // Copying is deleted so that only one object puts stderr back.
  StderrToFile(const StderrToFile&) = delete;
  StderrToFile& operator=(const StderrToFile&) = delete;

 private:
  wb::UniqueFd m_saved;
};

// A clock that advances a second per line, so the stamps also show the order.
ServiceLog::Clock tickingClock(std::atomic<int>& tick) {
  // tick is taken by reference and must outlive the clock. Each call takes the next whole second
  // on 2024-05-06, so t = 3661 gives 01:01:01, and the hour wraps to 0 after 86400 calls.
  return [&tick] {
    const int t = tick++;
    return LocalTime{2024, 5, 6, t / 3600 % 24, t / 60 % 60, t % 60};
  };
}

// Records the shown lines; a line that reaches the sink with the wrong
// `always` flag (every shown line here says "shown" when it is an `always`
// one) is recorded with "wrong flag: " in front.
ServiceLog::LineSink recordInto(std::vector<std::string>& shown) {
  return [&shown](std::string_view line, bool always) {
    // A line counts as important when its text starts with "shown" right after the stamp's tab.
    const bool important = line.find("\tshown") != std::string_view::npos;
    shown.push_back((always == important ? "" : "wrong flag: ") + std::string(line));
  };
}

// Splits text at each end marker and keeps no empty piece after the last one. For example,
// "a\r\nb\r\n" with "\r\n" gives {"a", "b"}. The expectation fails when text follows the last
// marker.
std::vector<std::string> splitLines(const std::string& text, const std::string& end) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(end, start)) != std::string::npos; start = at + end.size())
    lines.push_back(text.substr(start, at - start));
  EXPECT_EQ(start, text.size()) << "text after the last line end";
  return lines;
}

// With the echo on, the sink gets its lines from the echo thread: the same
// lines as stderr, in the order of the file, and lines written after the
// echo is switched off come after all of them.
TEST(ServiceLogEcho, ShownLinesReachStderrAndTheSinkInTheOrderOfTheFile) {
  wb::testing::ScratchFolder folder;
  std::atomic<int> tick{0};
  ServiceLog log(tickingClock(tick));
  std::vector<std::string> shown;
  log.setLineSink(recordInto(shown));
  log.setOptions(false, true, folder.path());  // only `always` lines are shown
  const std::string echoPath = folder / "echo";
  {
    // The capture puts stderr back at the end of this block, before the files are read.
    StderrToFile capture(echoPath);
    // The echo is switched on inside the capture, so every echoed line lands in the echo file.
    log.setEchoToStderr(true);
    // The line feed inside the text does not split it in the file, which splits only at CR LF, so
    // this still counts as one line.
    log.writeLog("shown: one line\nwith a line feed inside", true);
    std::vector<std::thread> threads;
    for (int t = 0; t < 50; ++t) {
      threads.emplace_back([&log, t] {
        for (int n = 0; n < 20; ++n) {
          // A line is always when t + n is divisible by 3, which over 50 threads of 20 lines gives
          // 333 always lines.
          const bool always = (t + n) % 3 == 0;
          log.writeLog((always ? "shown: thread " : "hidden: thread ") + std::to_string(t) +
                           " line " + std::to_string(n),
                       always);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    // The line written after the echo is off reaches the sink but not stderr, and the sink must
    // get it after all echoed lines.
    log.setEchoToStderr(false);
    log.writeLog("shown: after the echo", true);
  }

  const std::vector<std::string> written = splitLines(readFileText(folder / "240506"), "\r\n");
  // The first line, the 1000 thread lines and the last line are all counted, because the file
  // takes hidden lines too.
  ASSERT_EQ(written.size(), 1u + 50 * 20 + 1);
  std::vector<std::string> expected;
  std::string echoed;
  for (const std::string& line : written) {
    if (line.find("\tshown: ") == std::string::npos) continue;
    expected.push_back(line);
    // The expected echo is every shown line except the last, each ended by a plain line feed
    // rather than CR LF.
    if (line.find("after the echo") == std::string::npos) echoed += line + "\n";
  }
  EXPECT_EQ(expected.size(), 1u + 333 + 1);
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(readFileText(echoPath), echoed);
}

TEST(ServiceLogConcurrency, EveryLineWholeOnceAndInTheSameOrder) {
  wb::testing::ScratchFolder folder;
  std::atomic<int> tick{0};
  ServiceLog log(tickingClock(tick));
  std::vector<std::string> shown;
  log.setLineSink([&shown](std::string_view line, bool) { shown.emplace_back(line); });
  log.setOptions(true, true, folder.path());

  constexpr int kThreads = 200;
  constexpr int kLinesEach = 5;
  // 300 bytes of padding make each line long, so writes of two threads mixing within one line
  // would show as a broken line.
  const std::string padding(300, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&log, &padding, t] {
      for (int n = 0; n < kLinesEach; ++n)
        log.writeLog("thread " + std::to_string(t) + " line " + std::to_string(n) + " " + padding,
                     n % 2 == 0);
    });
  }
  for (std::thread& thread : threads) thread.join();

  const std::vector<std::string> lines = splitLines(readFileText(folder / "240506"), "\r\n");
  ASSERT_EQ(lines.size(), std::size_t{kThreads * kLinesEach});
  // The list gets its lines in the same order as the file.
  EXPECT_EQ(lines, shown);  // the list and the file in the same order

  std::map<int, int> nextOfThread;
  std::string previousStamp;
  for (const std::string& line : lines) {
    ASSERT_GT(line.size(), 20u) << line;
    // The text starts after the 19-character stamp and the tab at index 19.
    std::istringstream in(line.substr(20));
    std::string word1, word3, rest;
    int t = -1, n = -1;
    in >> word1 >> t >> word3 >> n >> rest;
    EXPECT_EQ(line[19], '\t') << line;
    EXPECT_EQ(word1 + word3, "threadline") << line;
    EXPECT_EQ(rest, padding) << line;
    // nextOfThread[t] starts at 0 for a new t and each line's n must equal it, so each thread's
    // lines appear in the order it wrote them.
    EXPECT_EQ(n, nextOfThread[t]++) << line;  // each thread's lines in its order
    // The ticking clock gives each call a new second, so stamps rising strictly in file order show
    // that a line's stamp and its place in the file are taken together.
    EXPECT_GT(line.substr(0, 19), previousStamp);
    previousStamp = line.substr(0, 19);
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(nextOfThread[t], kLinesEach) << t;
}

}  // namespace
