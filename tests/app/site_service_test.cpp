// SPDX-License-Identifier: MIT
// The site service without a window: what its observer learns, a request
// answered end to end, and a derived service replacing a step.
#include "app/site_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/code_page.h"
#include "http/http_server.h"
#include "tests/platform/tcp_test_client.h"

namespace wb {
namespace {

namespace fs = std::filesystem;

// Keeps what the service reports; log lines may come on any thread.
class RecordingObserver : public SiteObserver {
 public:
  void siteLogLine(std::string_view line, bool) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Without the time stamp and its TAB.
    const auto tab = line.find('\t');
    // A line without a TAB is kept whole.
    m_lines.emplace_back(tab == std::string_view::npos ? line : line.substr(tab + 1));
  }
  void siteStateChanged(const SiteState& state) override { states.push_back(state); }

  // Returns a copy so callers read without the lock while lines keep arriving.
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
  }
  // Waits (briefly) for a line containing `part`: the disconnect line comes
  // after the client has read the answer.
  bool sawLine(const std::string& part) {
    // 200 tries 10 ms apart give about two seconds.
    for (int i = 0; i < 200; ++i) {
      for (const std::string& line : lines())
        if (line.find(part) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  std::vector<SiteState> states;  // owner thread only

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

// open takes the lowest free descriptor and it is closed at once, so this is the lowest unused
// number; a descriptor left open in between makes a later call return a higher one.
int nextDescriptor() {
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ::close(fd);
  return fd;
}

class SiteServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Named by process id so separate test processes get separate trees.
    m_root = fs::temp_directory_path() / ("wb-site-" + std::to_string(::getpid()));
    fs::create_directories(m_root / "docs");
    std::ofstream(m_root / "docs" / "a.txt") << "hello";
    std::ofstream(m_root / "index.htm") << "<p>start</p>";
    fs::create_directories(m_root / "sub");
    std::ofstream(m_root / "sub" / "index.htm") << "sub";
  }
  void TearDown() override { fs::remove_all(m_root); }

  // Port "0" lets the system choose a free port, read back from boundPort.
  StartRequest request() const {
    StartRequest r;
    r.allAddresses = false;
    r.ip = "127.0.0.1";
    r.portText = "0";
    r.siteRoot = m_root.string();
    return r;
  }
  static std::string get(int port, const std::string& path) {
    testing::TestClient client(port);
    client.send("GET " + path + " HTTP/1.0\r\n\r\n");
    return client.readAll();
  }

  // Log lines are then UTF-8 and compare with the literals below.
  ScopedCodePage m_utf8{CodePage::utf8()};
  fs::path m_root;
};

TEST_F(SiteServiceTest, ObserverLearnsStateAndLinesOfAWholeRun) {
  RecordingObserver observer;
  SiteService service(&observer);
  service.ServingSettings.SiteRoot = m_root.string();
  bool reloaded = false;
  // The test only checks that Start called this hook.
  service.ReloadSettings = [&reloaded](ServerSettings&) { reloaded = true; };

  ASSERT_EQ(service.Start(request()), StartOutcome::Listening);
  EXPECT_TRUE(reloaded);
  // One state change on Start and one more on Stop.
  ASSERT_EQ(observer.states.size(), 1u);
  const SiteState started = observer.states.back();
  EXPECT_TRUE(started.active);
  EXPECT_EQ(started.boundIP, "127.0.0.1");
  EXPECT_GT(started.boundPort, 0);
  EXPECT_EQ(started.defaultPort, 80);

  const std::string reply = get(started.boundPort, "/docs/a.txt");
  EXPECT_EQ(reply.substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_EQ(reply.substr(reply.size() - 5), "hello");
  EXPECT_TRUE(observer.sawLine("GET /docs/a.txt，传送文档 5 字节(共 5 字节)"));
  EXPECT_TRUE(observer.sawLine(" 断开连接"));

  service.Stop();
  ASSERT_EQ(observer.states.size(), 2u);
  EXPECT_FALSE(observer.states.back().active);
  const std::vector<std::string> lines = observer.lines();
  EXPECT_EQ(lines.front(), "HTTP 侦听启动在 127.0.0.1:" + std::to_string(started.boundPort) + " [3]");
  EXPECT_EQ(lines.back(), "HTTP 侦听停止.");
}

TEST_F(SiteServiceTest, AMissingRootReportsTheFailureAndStaysStopped) {
  RecordingObserver observer;
  SiteService service(&observer);
  StartRequest r = request();
  r.siteRoot = (m_root / "gone").string();
  // The observer gets the failure line, then the remedy, which also stays in state().startFailure.
  EXPECT_EQ(service.Start(r), StartOutcome::RootMissing);
  EXPECT_FALSE(service.isActive());
  ASSERT_EQ(observer.lines().size(), 2u);
  EXPECT_EQ(observer.lines()[0], "网站根目录 " + r.siteRoot + " 不存在，HTTP 服务不能启动");
  const std::string remedy = "请先创建这个文件夹，或选择一个已有的文件夹作为网站根目录。";
  EXPECT_EQ(observer.lines()[1], remedy);
  EXPECT_EQ(service.state().startFailure, remedy);
  // A start that succeeds forgets the failure.
  EXPECT_EQ(service.Start(request()), StartOutcome::Listening);
  EXPECT_EQ(service.state().startFailure, "");
}

// A service that replaces the file step and looks at what the connection
// carries for it.
class InspectingService : public SiteService {
 public:
  using SiteService::SiteService;
  // Atomic because AnswerFile runs on a connection thread while the test thread sets take and
  // reads sawOpenFile.
  std::atomic<bool> sawOpenFile{false};
  std::atomic<bool> take{true};

  void AnswerFile(THtPeerThread& thread, THtHTTPRequestInfo& request,
                  THtHTTPResponseInfo& response, const std::string& logPrefix,
                  const std::string& localPath) override {
    // dynamic_cast on a reference throws std::bad_cast if the thread is of another kind.
    const auto& peer = dynamic_cast<TComAppPeerThread&>(thread);
    // The found file must still be open, and for the very path being answered.
    sawOpenFile = peer.FoundFile.fd.valid() && peer.FoundPath == localPath;
    if (take) {
      SiteService::AnswerFile(thread, request, response, logPrefix, localPath);
    } else {
      response.BodyText = "replaced";  // the found file is left untaken
    }
  }
};

TEST_F(SiteServiceTest, TheFoundFileTravelsWithTheConnectionAndNeverLeaks) {
  InspectingService service;
  service.ServingSettings.SiteRoot = m_root.string();
  const int before = nextDescriptor();
  ASSERT_EQ(service.Start(request()), StartOutcome::Listening);
  const int port = service.state().boundPort;

  struct Row {
    const char* label;
    const char* path;
    bool take;
    const char* body;
  } rows[] = {
      {"file, taken", "/docs/a.txt", true, "hello"},
      {"default document, taken", "/", true, "<p>start</p>"},
      {"file, left by the replaced step", "/docs/a.txt", false, "replaced"},
      {"default document behind a redirect", "/sub", true, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    service.sawOpenFile = false;
    service.take = row.take;
    const std::string reply = get(port, row.path);
    // The body starts after the blank line ending the headers.
    const std::string body = reply.substr(reply.find("\r\n\r\n") + 4);
    // /sub is answered with a redirect, so only its status is checked; the descriptor check at the
    // end still covers it.
    if (std::string_view(row.path) == "/sub") {
      EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 301");
    } else {
      EXPECT_TRUE(service.sawOpenFile);
      EXPECT_EQ(body, row.body);
    }
  }
  service.Stop();  // every connection has ended, the listener is closed
  // Equal numbers mean every descriptor opened for these requests, files left untaken by the
  // replaced step included, was closed.
  EXPECT_EQ(nextDescriptor(), before) << "a found file stayed open";
}

}  // namespace
}  // namespace wb
