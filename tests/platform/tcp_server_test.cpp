// SPDX-License-Identifier: MIT
// Activation, events, stopping and the worker pool of the TCP server.
#include "platform/tcp_server.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include "tests/platform/tcp_test_client.h"

namespace {

using namespace std::chrono_literals;
using wb::testing::TestClient;

// Entries written by connection threads, read by the test.
class Journal {
 public:
  // Waking every waiter after each entry lets waitFor re-check its count whenever any connection
  // thread writes.
  void add(std::string entry) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.push_back(std::move(entry));
    m_changed.notify_all();
  }
  // Returns a copy taken under the lock, so the test can compare it while connection threads may
  // still be adding.
  std::vector<std::string> entries() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries;
  }
  // Waits (at most 10 s) until `count` entries equal `entry`.
  bool waitFor(const std::string& entry, size_t count = 1) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate is re-checked on each notify and on spurious wakeups, and wait_for returns
    // false if 10 s pass with too few matches. For example, waitFor("end", 2) after one "end"
    // keeps waiting until the second connection's end hook adds another.
    return m_changed.wait_for(lock, 10s, [&] {
      return static_cast<size_t>(std::count(m_entries.begin(), m_entries.end(), entry)) >= count;
    });
  }
  size_t count(const std::string& entry) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<size_t>(std::count(m_entries.begin(), m_entries.end(), entry));
  }

 private:
  // Both are mutable so that the const readers can lock and wait.
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::vector<std::string> m_entries;
};

// Records its start hook and whether its end hook runs on the same thread that ran the start hook.
// With failStart set, the start hook throws after recording "start".
class RecordingThread : public THtPeerThread {
 public:
  RecordingThread(Journal& journal, bool failStart) : m_journal(journal), m_failStart(failStart) {}
  // Written by StartHook and compared by EndHook on the connection's thread.
  std::thread::id startedOn;

 protected:
  void StartHook() override {
    startedOn = std::this_thread::get_id();
    m_journal.add("start");
    // Thrown after the "start" entry, so the journal still shows that the hook ran.
    // FailedStartHookClosesTheConnectionUnserved expects "start" and then "exception
    // EHtException", with no "connect".
    if (m_failStart) throw EHtException("start refused");
  }
  void EndHook() override {
    // Every "end" the tests expect therefore also asserts that EndHook ran on StartHook's thread.
    m_journal.add(startedOn == std::this_thread::get_id() ? "end" : "end on another thread");
  }

 private:
  Journal& m_journal;
  bool m_failStart;
};

class TestServer : public THtTCPServer {
 public:
  explicit TestServer(Journal& journal, bool failStart = false) : m_journal(journal) {
    // Each accepted connection gets a fresh RecordingThread from this factory.
    setPeerThreadFactory(
        [&journal, failStart] { return std::make_unique<RecordingThread>(journal, failStart); });
    OnConnect = [this](THtPeerThread&) { m_journal.add("connect"); };
    OnDisconnect = [this](THtPeerThread&) { m_journal.add("disconnect"); };
    OnException = [this](THtPeerThread&, const std::exception& e) {
      m_journal.add(std::string("exception ") + wb::exceptionClassName(e));
    };
    // Port 0 makes the system choose a port. port() depends on activation writing the chosen port
    // back into this binding.
    Bindings().push_back({"127.0.0.1", 0});
  }
  ~TestServer() override {
    // setActive(false) can throw EHtTerminateThreadTimeout (see HandlerStuckPastTheWaitTime...).
    // Letting that escape a destructor would terminate the program.
    try {
      setActive(false);
    } catch (...) {
    }
  }
  // Gives a real port only after setActive(true); before that it returns the 0 set in the
  // constructor.
  int port() const { return Bindings().at(0).Port; }

  // An optional handler, called from ServeConnection on the connection's thread. When it is empty,
  // the connection gets no I/O.
  std::function<void(THtPeerThread&)> serve;

 protected:
  bool ServeConnection(THtPeerThread& thread) override {
    // Logged before the handler runs, so waitFor("serve") tells a test that the connection has
    // reached its handler.
    m_journal.add("serve");
    if (serve) serve(thread);
    return true;
  }

 private:
  Journal& m_journal;
};

// ReadLine blocks until a line end arrives. The tests show that "\n" and "\r\n" are both answered
// with "\r\n". A peer that shuts down writing before any line end makes EHtConnClosedGracefully
// reach OnException.
void echoOneLine(THtPeerThread& thread) {
  THtTCPConnection& conn = thread.Connection();
  conn.WriteLine("echo " + conn.ReadLine());
}

// Counts the threads of this process as the entries of /proc/self/task (Linux only).
int threadCount() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

TEST(TcpServer, ActivationReadsBackTheBindingAndRestartsOnTheSamePortAtOnce) {
  Journal journal;
  TestServer server(journal);
  server.Bindings().at(0).IP = "";
  server.setActive(true);
  ASSERT_TRUE(server.isActive());
  EXPECT_EQ("0.0.0.0", server.Bindings().at(0).IP);
  const int port = server.port();
  EXPECT_GT(port, 0);
  // Setting the handler after activation still works, because ServeConnection reads the member on
  // each connection.
  server.serve = echoOneLine;
  {
    TestClient client(port);
    client.send("one\r\n");
    EXPECT_EQ("echo one\r\n", client.readAll());
  }
  server.setActive(false);
  EXPECT_FALSE(server.isActive());

  // Rebinding the port that was just released succeeds at once, and the binding keeps the port
  // chosen by the first activation.
  server.setActive(true);
  EXPECT_EQ(port, server.port());
  TestClient client(port);
  client.send("two\n");
  EXPECT_EQ("echo two\r\n", client.readAll());
}

TEST(TcpServer, WithoutBindingsItListensOnTheDefaultPort) {
  Journal journal;
  TestServer server(journal);
  server.Bindings().clear();
  EXPECT_EQ(80, server.DefaultPort());
  server.setDefaultPort(0);
  server.setActive(true);
  ASSERT_EQ(1u, server.Bindings().size());
  EXPECT_EQ("0.0.0.0", server.Bindings()[0].IP);
  EXPECT_GT(server.Bindings()[0].Port, 0);
}

// In the second case the first binding (port 0) can succeed before the second one fails. The
// server must still end up inactive.
TEST(TcpServer, TakenPortFailsWithTheBindMessageAndLeavesTheServerInactive) {
  Journal journal;
  TestServer first(journal);
  first.setActive(true);

  struct Case {
    const char* label;
    std::vector<THtSocketBinding> bindings;
  };
  const std::vector<Case> cases = {
      {"the only binding", {{"127.0.0.1", first.port()}}},
      {"the second binding", {{"127.0.0.1", 0}, {"127.0.0.1", first.port()}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TestServer second(journal);
    second.Bindings() = c.bindings;
    try {
      second.setActive(true);
      FAIL() << "no failure";
    } catch (const EHtCouldNotBindSocket& e) {
      EXPECT_STREQ("Could not bind socket. Address and port are already in use.", e.what());
    }
    EXPECT_FALSE(second.isActive());
    // For "the second binding" the front port must stay 0. It would differ if the failed
    // activation had written back the port the system chose for it.
    EXPECT_EQ(c.bindings.front().Port, second.Bindings().front().Port)
        << "bindings change only on success";
  }
}

TEST(TcpServer, EventsAndHooksRunInOrderOnTheConnectionsThread) {
  Journal journal;
  TestServer server(journal);
  server.serve = echoOneLine;
  server.setActive(true);
  {
    TestClient client(server.port());
    client.send("x\n");
    EXPECT_EQ("echo x\r\n", client.readAll());
  }
  // Waiting for the first "end" keeps the second connection's entries from interleaving with the
  // first connection's entries.
  ASSERT_TRUE(journal.waitFor("end"));
  {
    TestClient client(server.port());
    // With no line end and writing shut down, ReadLine meets end of stream. The expected list
    // shows EHtConnClosedGracefully between "serve" and "disconnect".
    client.send("no line end");
    client.shutdownWrite();
    EXPECT_EQ("", client.readAll());
  }
  ASSERT_TRUE(journal.waitFor("end", 2));
  const std::vector<std::string> expected = {
      "start",      "connect", "serve",
      "disconnect", "end",     "start",
      "connect",    "serve",   "exception EHtConnClosedGracefully",
      "disconnect", "end"};
  EXPECT_EQ(expected, journal.entries());
}

TEST(TcpServer, FailedStartHookClosesTheConnectionUnserved) {
  Journal journal;
  TestServer server(journal, /*failStart=*/true);
  server.setActive(true);
  TestClient client(server.port());
  EXPECT_EQ("", client.readAll());
  // Stopping waits for connection threads, so the journal is final when it is compared.
  server.setActive(false);
  EXPECT_EQ((std::vector<std::string>{"start", "exception EHtException"}), journal.entries());
}

TEST(TcpServerConcurrency, StopDisconnectsOpenConnectionsAndWaitsForTheirThreads) {
  Journal journal;
  TestServer server(journal);
  server.serve = echoOneLine;  // blocks in ReadLine: the clients send nothing
  server.setActive(true);
  std::vector<std::unique_ptr<TestClient>> clients;
  for (int i = 0; i < 3; ++i) clients.push_back(std::make_unique<TestClient>(server.port()));
  // All three handlers are inside ReadLine before the count is checked, so ConnectionCount sees
  // all of them.
  ASSERT_TRUE(journal.waitFor("serve", 3));
  EXPECT_EQ(3, server.ConnectionCount());

  // Stopping closes the sockets, so each blocked ReadLine ends with EHtConnClosedGracefully.
  // setActive(false) returns only after the threads end, which is why the counts need no waiting.
  server.setActive(false);
  EXPECT_FALSE(server.isActive());
  EXPECT_EQ(0, server.ConnectionCount());
  EXPECT_EQ(3u, journal.count("end"));
  EXPECT_EQ(3u, journal.count("exception EHtConnClosedGracefully"));
  for (auto& client : clients) EXPECT_EQ("", client->readAll());
}

// The first handler never touches its socket, so closing the socket does not wake it. The stop
// therefore gives up after TerminateWaitTime, and the server keeps accepting.
TEST(TcpServerConcurrency, HandlerStuckPastTheWaitTimeFailsTheStopAndTheServerStaysActive) {
  Journal journal;
  TestServer server(journal);
  EXPECT_EQ(5000, server.TerminateWaitTime());
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> served{0};
  server.serve = [&](THtPeerThread& thread) {
    // The post-increment makes only the first connection see 0 and block; every later connection
    // echoes.
    if (served++ == 0)
      released.wait();  // ignores its socket
    else
      echoOneLine(thread);
  };
  server.setActive(true);
  TestClient stuck(server.port());
  ASSERT_TRUE(journal.waitFor("serve"));

  try {
    // This call takes at least the wait time before it throws.
    server.setActive(false);
    FAIL() << "no failure";
  } catch (const EHtTerminateThreadTimeout& e) {
    EXPECT_STREQ("Terminate Thread Timeout", e.what());
  }
  EXPECT_TRUE(server.isActive());
  {
    TestClient client(server.port());
    client.send("still there\n");
    EXPECT_EQ("echo still there\r\n", client.readAll());
  }

  // Lets the stuck handler return, so the second stop can finish within the wait time.
  release.set_value();
  server.setActive(false);
  EXPECT_FALSE(server.isActive());
  EXPECT_EQ(0, server.ConnectionCount());
}

TEST(TcpServerConcurrency, ConnectionsBeyondTheLimitAreClosedUnserved) {
  Journal journal;
  TestServer server(journal);
  // The first connection is held in its handler, so the second one exceeds the limit of 1 and must
  // be closed without reaching "serve".
  server.setMaxConnections(1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  server.serve = [&](THtPeerThread&) { released.wait(); };
  server.setActive(true);
  TestClient first(server.port());
  ASSERT_TRUE(journal.waitFor("serve"));
  TestClient second(server.port());
  EXPECT_EQ("", second.readAll());
  EXPECT_EQ(1u, journal.count("serve"));
  // Released before stopping, so the stop does not run into the wait time.
  release.set_value();
  server.setActive(false);
}

// 50 client threads connect 4 times each, which makes 200 connections. Each round overwrites
// replies[i], so only the last reply per client is checked.
TEST(TcpServerConcurrency, ManyClientsAtOnceAreAllServedAndIdleWorkersEnd) {
  Journal journal;
  TestServer server(journal);
  server.serve = echoOneLine;
  // The linger is in milliseconds, as AClientSilentLonger... treats it with
  // std::chrono::milliseconds.
  server.setWorkerLinger(300);
  server.setActive(true);
  // Counted after the start: sanitizer runtimes start a thread of their own
  // with the first thread of the program.
  const int idle = threadCount();
  constexpr int kClients = 50;
  std::vector<std::string> replies(kClients);
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < 4; ++round) {
        TestClient client(server.port());
        client.send("c" + std::to_string(i) + "\r\n");
        replies[i] = client.readAll();
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kClients; ++i) EXPECT_EQ("echo c" + std::to_string(i) + "\r\n", replies[i]);
  // One "end" for each of the 200 connections.
  ASSERT_TRUE(journal.waitFor("end", kClients * 4));

  // Idle workers end after their linger time, leaving the one that accepts.
  for (int i = 0; i < 100 && threadCount() > idle; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(idle, threadCount());
}

// The client stays silent for linger + 300 ms = 600 ms. Its connection's thread must not be ended
// like an idle worker, and no EHtSocketError may be reported.
TEST(TcpServerConcurrency, AClientSilentLongerThanTheWorkerLingerIsStillServed) {
  Journal journal;
  TestServer server(journal);
  server.serve = echoOneLine;
  server.setWorkerLinger(300);
  server.setActive(true);
  TestClient client(server.port());
  ASSERT_TRUE(journal.waitFor("serve"));
  std::this_thread::sleep_for(std::chrono::milliseconds(server.WorkerLinger() + 300));
  client.send("late\n");
  EXPECT_EQ("echo late\r\n", client.readAll());
  EXPECT_EQ(0u, journal.count("exception EHtSocketError"));
}

TEST(TcpServerConcurrency, PeerAddressIsTheClientsAddress) {
  Journal journal;
  TestServer server(journal);
  std::promise<std::pair<std::string, int>> peer;
  server.serve = [&](THtPeerThread& thread) {
    peer.set_value({thread.Connection().PeerIP(), thread.Connection().PeerPort()});
  };
  server.setActive(true);
  TestClient client(server.port());
  // Blocks until the handler has run on the connection's thread.
  auto [ip, port] = peer.get_future().get();
  EXPECT_EQ("127.0.0.1", ip);
  // The server's view of the peer port must match the client socket's own local port from
  // getsockname.
  EXPECT_EQ(client.localPort(), port);
}

TEST(TcpServerConcurrency, ServedSocketsSendWithoutDelay) {
  Journal journal;
  TestServer server(journal);
  std::promise<int> noDelay;
  server.serve = [&](THtPeerThread& thread) {
    int value = 0;
    socklen_t len = sizeof value;
    if (::getsockopt(thread.Connection().Socket(), IPPROTO_TCP, TCP_NODELAY, &value, &len) != 0)
      value = -1;
    noDelay.set_value(value);
  };
  server.setActive(true);
  TestClient client(server.port());
  // A nonzero TCP_NODELAY means Nagle's algorithm is off on the accepted socket.
  EXPECT_NE(0, noDelay.get_future().get());
}

}  // namespace
