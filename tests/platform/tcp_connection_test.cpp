// SPDX-License-Identifier: MIT
// Reading, writing and failures of one TCP connection over loopback.
#include "platform/tcp_connection.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/stream.h"
#include "platform/unique_fd.h"
#include "tests/platform/scratch_folder.h"
#include "tests/platform/tcp_test_client.h"

namespace {

using wb::testing::TestClient;
using wb::testing::TestListener;

// A connection attached to the accepted end of a loopback pair; `client` is
// the peer.
class ConnectionTest : public ::testing::Test {
 protected:
  // Construction follows member declaration order. The listener binds first, then client connects
  // to its port, then accept yields the socket the connection attaches. Reordering the members
  // would break this.
  ConnectionTest() : client(listener.port()) { connection.Attach(listener.accept()); }

  TestListener listener;
  TestClient client;
  THtTCPConnection connection;
};

enum class Feed { AtOnce, ByteByByte };

void feed(const TestClient& client, const std::string& data, Feed how) {
  if (how == Feed::AtOnce)
    client.send(data);
  else
    client.sendByteByByte(data);
}

struct LineCase {
  const char* label;
  std::string input;
  std::string expected;  // ignored when `fails`
  bool fails;
};

// The line limit is 16384 bytes and counts a CR before the LF but not the LF. For example, 16383 x
// plus CR makes 16384 and passes, 16384 x plus LF passes, and 16384 x plus CR makes 16385 and
// fails. 16385 bytes fail even before any LF arrives.
std::vector<LineCase> lineCases() {
  return {
      {"crlf", "abc\r\n", "abc", false},
      {"bare lf", "abc\n", "abc", false},
      {"inner cr stays", "a\rb\r\n", "a\rb", false},
      {"only the last cr goes", "abc\r\r\n", "abc\r", false},
      {"empty line", "\r\n", "", false},
      {"16383 bytes and crlf", std::string(16383, 'x') + "\r\n", std::string(16383, 'x'), false},
      {"16384 bytes and lf", std::string(16384, 'x') + "\n", std::string(16384, 'x'), false},
      {"16384 bytes and crlf (the cr counts)", std::string(16384, 'x') + "\r\n", "", true},
      {"16385 bytes without lf", std::string(16385, 'x'), "", true},
  };
}

// Each case runs with data sent at once and byte by byte, so that line ends falling across
// separate reads are covered.
class ReadLineTest : public ConnectionTest, public ::testing::WithParamInterface<Feed> {};

TEST_P(ReadLineTest, SplitsLinesAndEnforcesTheLimit) {
  for (const LineCase& c : lineCases()) {
    SCOPED_TRACE(c.label);
    // Each case gets a fresh socket pair, because a failing case leaves its connection dropped.
    TestClient peer(listener.port());
    THtTCPConnection conn;
    conn.Attach(listener.accept());
    // The peer stays open: an over-long line must fail without waiting for a close.
    std::thread writer([&] {
      try {
        feed(peer, c.input + "next\n", GetParam());
      } catch (const std::exception&) {  // the reader gave up and closed
      }
    });
    if (c.fails) {
      EXPECT_THROW(
          {
            try {
              conn.ReadLine();
            } catch (const EHtReadLnMaxLineLengthExceeded& e) {
              EXPECT_STREQ("Max line length exceeded.", e.what());
              throw;
            }
          },
          EHtReadLnMaxLineLengthExceeded);
      // Dropping the connection makes any send still blocked in the writer fail, so the join below
      // can return.
      conn.DropConnection();
    } else {
      EXPECT_EQ(c.expected, conn.ReadLine());
      // "next" proves the bytes after the first line end were buffered for the next call and not
      // lost.
      EXPECT_EQ("next", conn.ReadLine());
    }
    writer.join();
  }
}

INSTANTIATE_TEST_SUITE_P(Feeds, ReadLineTest, ::testing::Values(Feed::AtOnce, Feed::ByteByByte),
                         [](const auto& info) {
                           return info.param == Feed::AtOnce ? "AtOnce" : "ByteByByte";
                         });

// A peer that closes mid-line raises EHtConnClosedGracefully. The partial "GET / HT" is not
// returned as a line.
TEST_F(ConnectionTest, ReadLineFailsGracefullyWhenThePeerClosesMidLine) {
  client.send("GET / HT");
  client.shutdownWrite();
  try {
    connection.ReadLine();
    FAIL() << "no failure";
  } catch (const EHtConnClosedGracefully& e) {
    EXPECT_STREQ("Connection Closed Gracefully.", e.what());
  }
}

TEST_F(ConnectionTest, ResetByPeerCarriesTheResetNumber) {
  client.reset();
  try {
    connection.ReadLine();
    FAIL() << "no failure";
  } catch (const EHtSocketError& e) {
    // A reset by the peer raises EHtSocketError, whose ErrorCode is kSocketErrorConnReset.
    EXPECT_EQ(kSocketErrorConnReset, e.ErrorCode());
  }
}

TEST_F(ConnectionTest, HeaderBlockStopsAtTheEmptyLineAndUnstuffsDots) {
  // A leading ".." becomes "." while a single leading "." is kept. The empty line ends the block
  // and is not stored, leaving "rest" for ReadLine.
  client.send("A: 1\r\n..B\r\n.C\r\n\r\nrest\n");
  std::vector<std::string> lines;
  connection.ReadHeaderBlock(lines);
  EXPECT_EQ((std::vector<std::string>{"A: 1", ".B", ".C"}), lines);
  EXPECT_EQ("rest", connection.ReadLine());
}

TEST_F(ConnectionTest, HeaderBlockOfHundredLinesPasses) {
  std::string block;
  // Exactly kMaxHeaderLines lines, followed by the empty line, are accepted.
  for (int i = 0; i < THtTCPConnection::kMaxHeaderLines; ++i)
    block += "X-" + std::to_string(i) + ": v\r\n";
  client.send(block + "\r\n");
  std::vector<std::string> lines;
  connection.ReadHeaderBlock(lines);
  EXPECT_EQ(static_cast<size_t>(THtTCPConnection::kMaxHeaderLines), lines.size());
}

TEST(HeaderBlockLimits, TooManyLinesOrBytesFail) {
  struct Case {
    const char* label;
    int lines;
    size_t lineLength;
  };
  // 101 short lines break the line-count limit. 70 lines of 1005 bytes each (about 70 KB) stay
  // under both the count and the per-line limit, so they fail on total size. Both failures raise
  // EHtReadLnMaxLineLengthExceeded.
  for (const Case& c :
       {Case{"101 short lines", 101, 10}, Case{"70 lines of 1000 bytes", 70, 1000}}) {
    SCOPED_TRACE(c.label);
    TestListener listener;
    TestClient client(listener.port());
    THtTCPConnection connection;
    connection.Attach(listener.accept());
    std::string block;
    for (int i = 0; i < c.lines; ++i) block += "X: " + std::string(c.lineLength, 'v') + "\r\n";
    std::thread writer([&] {
      try {
        client.send(block + "\r\n");
      } catch (const std::exception&) {
      }
    });
    std::vector<std::string> lines;
    EXPECT_THROW(connection.ReadHeaderBlock(lines), EHtReadLnMaxLineLengthExceeded);
    connection.DropConnection();
    writer.join();
  }
}

TEST_F(ConnectionTest, CountedReadTakesExactlyTheCount) {
  client.send("hello world\n");
  THtStringStream body;
  // Exactly 5 bytes go into the stream, and " world" stays buffered for the following ReadLine.
  connection.ReadIntoStream(body, 5);
  EXPECT_EQ("hello", body.DataString());
  EXPECT_EQ(" world", connection.ReadLine());
}

TEST_F(ConnectionTest, CountedReadKeepsWhatArrivedWhenThePeerClosesEarly) {
  client.send("abc");
  client.shutdownWrite();
  THtStringStream body;
  // An early close still throws, but the 3 bytes that did arrive stay in the stream.
  EXPECT_THROW(connection.ReadIntoStream(body, 10), EHtConnClosedGracefully);
  EXPECT_EQ("abc", body.DataString());
}

TEST_F(ConnectionTest, ReadUntilCloseEndsQuietlyAndLeavesTheConnectionClosed) {
  client.send("a=1&b=2");
  client.shutdownWrite();
  THtStringStream body;
  // Reading until close returns the byte count, here 7. Afterwards the connection counts as
  // closed, and writing raises EHtConnClosedGracefully.
  EXPECT_EQ(7, connection.ReadIntoStreamUntilClose(body));
  EXPECT_EQ("a=1&b=2", body.DataString());
  EXPECT_FALSE(connection.Connected());
  EXPECT_THROW(connection.WriteText("x"), EHtConnClosedGracefully);
}

TEST_F(ConnectionTest, ReadUntilCloseStopsPastTheLimit) {
  const std::string data(100000, 'b');
  std::thread writer([&] {
    try {
      client.send(data);
    } catch (const std::exception&) {
    }
  });
  THtStringStream body;
  // With a limit of 1000 the read stops once it holds 1001 bytes, although 100000 were sent.
  const int64_t got = connection.ReadIntoStreamUntilClose(body, 1000);
  // One byte past the limit, never more: the bound holds memory too.
  EXPECT_EQ(got, 1001);
  EXPECT_EQ(body.Size(), 1001);
  connection.DropConnection();
  writer.join();
}

// Time-outs with the socket options a server's listener would pass on.
class TimeOutTest : public ConnectionTest {
 protected:
  void limit(int readMs, int sendMs) {
    // The connection gets the limits for its own checks, and setSocketTimeouts puts them on the
    // socket as well.
    connection.setTimeouts(readMs, sendMs);
    wb::setSocketTimeouts(connection.Socket(), readMs, sendMs);
  }
};

TEST_F(TimeOutTest, SilentPeerAndStalledBodyEndWithAReadTimeOut) {
  limit(200, 0);
  // StartRequestDeadline bounds the whole header read, and a silent peer ends it with
  // EHtReadTimeout.
  connection.StartRequestDeadline();
  EXPECT_THROW(connection.ReadLine(), EHtReadTimeout);

  // A body needs only progress: the deadline of the header is over.
  connection.EndRequestDeadline();
  client.send("0123");
  THtStringStream body;
  // After EndRequestDeadline, a body read fails only when no byte arrives within the read
  // time-out. The 4 bytes received before the stall stay in the stream.
  EXPECT_THROW(connection.ReadIntoStream(body, 10), EHtReadTimeout);
  EXPECT_EQ(body.DataString(), "0123");
}

// Bytes arrive every 20 ms, well inside the 300 ms read time-out, so only the request deadline can
// end the header read.
TEST_F(TimeOutTest, ARequestDribbledByteByByteEndsAtTheDeadline) {
  limit(300, 0);
  std::atomic<bool> stop{false};
  std::thread dribbler([&] {
    // Every pause is far shorter than the time-out: only the deadline for
    // the whole request can end it.
    while (!stop) {
      try {
        client.send("x");
      } catch (const std::exception&) {
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  connection.StartRequestDeadline();
  std::vector<std::string> lines;
  EXPECT_THROW(connection.ReadHeaderBlock(lines), EHtReadTimeout);
  stop = true;
  dribbler.join();
}

TEST_F(TimeOutTest, APeerThatNeverReadsEndsWithASendTimeOut) {
  limit(0, 200);
  const std::string piece(1 << 20, 's');
  // Pieces of 1 MiB fill the socket buffers of a peer that never reads. The blocked send then ends
  // after 200 ms with EHtSendTimeout.
  EXPECT_THROW(for (;;) connection.WriteText(piece), EHtSendTimeout);
}

TEST_F(TimeOutTest, SendfileToAPeerThatNeverReadsEndsWithASendTimeOut) {
  limit(0, 200);
  wb::testing::ScratchFolder folder;
  const std::string path = folder / "big";
  {
    const wb::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    // ftruncate gives a 64 MiB file without writing its bytes, which is far more than the socket
    // buffers hold.
    ASSERT_EQ(::ftruncate(file.get(), 64 << 20), 0);
  }
  EXPECT_THROW(connection.WriteFileContents(path), EHtSendTimeout);
}

TEST_F(ConnectionTest, BatchedHeaderAndBodyArriveInOrder) {
  // Lines written while the batch is open are held back. CloseWriteBatch sends them, the empty
  // WriteText adds nothing, and each WriteLine ends with CRLF, giving the exact stream checked
  // below.
  connection.OpenWriteBatch();
  connection.WriteLine("HTTP/1.1 200 OK");
  connection.WriteLine("Content-Length: 4");
  connection.WriteLine("");
  EXPECT_TRUE(connection.WriteBatchOpen());
  connection.CloseWriteBatch();
  connection.WriteText("");
  connection.WriteText("body");
  connection.DropConnection();
  EXPECT_EQ("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody", client.readAll());
}

TEST_F(ConnectionTest, StreamsAreSentWholeFromTheStartOrCountedFromThePosition) {
  THtStringStream stream("12345");
  stream.SetPosition(2);
  // With no count the whole stream is sent from its start, whatever the position (here 2), so
  // "12345" goes out.
  connection.WriteFromStream(stream);
  stream.SetPosition(1);
  // With a count, sending starts at the current position: 2 bytes from position 1 send "23" and
  // move the position to 3.
  connection.WriteFromStream(stream, 2);
  EXPECT_EQ(3, stream.Position());
  EXPECT_THROW(
      {
        try {
          // Only 2 bytes remain after position 3, so asking for 5 raises EHtNoDataToRead.
          connection.WriteFromStream(stream, 5);
        } catch (const EHtNoDataToRead& e) {
          EXPECT_STREQ("No data to read.", e.what());
          throw;
        }
      },
      EHtNoDataToRead);
  connection.DropConnection();
  // The eighth byte, "4", comes from the failing call, so bytes read before the shortfall are
  // still sent. Only the first 8 bytes are compared.
  EXPECT_EQ("12345234", client.readAll().substr(0, 8));
}

TEST_F(ConnectionTest, FilesAreSentWholeAndByRange) {
  wb::testing::ScratchFolder folder;
  std::string content;
  for (int i = 0; i < 100000; ++i) content += static_cast<char>('a' + i % 26);  // several pieces
  wb::testing::writeFileText(folder / "f.bin", content);

  // Both file writes return the number of bytes sent. The file is 100000 bytes, and the range is
  // 40000 bytes from offset 50000.
  EXPECT_EQ(100000, connection.WriteFileContents(folder / "f.bin"));
  EXPECT_EQ(40000, connection.WriteFileRange(folder / "f.bin", 50000, 40000));
  THtFileStream file(folder / "f.bin", THtFileStream::Mode::Read);
  file.SetPosition(99990);
  connection.WriteFromStream(file, 10);
  EXPECT_EQ(100000, file.Position());
  // A range running one byte past the end fails, but the expected output shows the one available
  // byte, at offset 99999, was still sent first.
  EXPECT_THROW(connection.WriteFileRange(folder / "f.bin", 99999, 2), EHtNoDataToRead);
  connection.DropConnection();
  EXPECT_EQ(
      content + content.substr(50000, 40000) + content.substr(99990) + content.substr(99999, 1),
      client.readAll());
}

TEST_F(ConnectionTest, MissingFileIsNamedInTheFailure) {
  try {
    connection.WriteFileContents("/nonexistent/x.htm");
    FAIL() << "no failure";
  } catch (const EHtFileNotFound& e) {
    // The failure message quotes the missing path in full.
    EXPECT_STREQ("File \"/nonexistent/x.htm\" not found", e.what());
  }
}

TEST_F(ConnectionTest, OperationsAfterDropFail) {
  connection.DropConnection();
  // After a drop, writing raises EHtNotConnected while reading raises EHtClosedSocket, and the
  // peer receives nothing.
  EXPECT_THROW(connection.WriteLine("x"), EHtNotConnected);
  EXPECT_THROW(connection.ReadLine(), EHtClosedSocket);
  EXPECT_EQ("", client.readAll());
}

TEST_F(ConnectionTest, PeerAddressIsTheClients) {
  EXPECT_EQ("127.0.0.1", connection.PeerIP());
  // The peer port is the client's own local port as seen from the server side.
  EXPECT_EQ(client.localPort(), connection.PeerPort());
}

TEST(PeerAddress, IPv4TextIsTheDottedQuad) {
  for (const char* address : {"0.0.0.0", "127.0.0.1", "10.0.9.255", "192.168.100.99",
                              "1.20.100.200", "255.255.255.255"}) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(8080);
    ASSERT_EQ(::inet_pton(AF_INET, address, &peer.sin_addr), 1);
    THtTCPConnection connection;
    // An empty UniqueFd with an explicit address sets only the peer data, so the text form can be
    // checked without a socket.
    connection.Attach(wb::UniqueFd(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    EXPECT_EQ(connection.PeerIP(), address);
    EXPECT_EQ(connection.PeerPort(), 8080);
  }
}

TEST(PeerAddress, IPv6AndCutShortAddresses) {
  sockaddr_in6 peer6{};
  peer6.sin6_family = AF_INET6;
  peer6.sin6_port = htons(443);
  ASSERT_EQ(::inet_pton(AF_INET6, "fe80::1", &peer6.sin6_addr), 1);
  THtTCPConnection connection;
  connection.Attach(wb::UniqueFd(), reinterpret_cast<const sockaddr*>(&peer6), sizeof peer6);
  // An IPv6 address is printed in its compressed form.
  EXPECT_EQ(connection.PeerIP(), "fe80::1");
  EXPECT_EQ(connection.PeerPort(), 443);

  // An address shorter than its family's is no address: nothing is read
  // past its end.
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(80);
  // This length covers the family and the port but not the address, so PeerIP is "" and PeerPort
  // is 0. The port is not read either.
  connection.Attach(wb::UniqueFd(), reinterpret_cast<const sockaddr*>(&peer),
                    sizeof(sa_family_t) + 2);
  EXPECT_EQ(connection.PeerIP(), "");
  EXPECT_EQ(connection.PeerPort(), 0);
  // The IPv6 address given with only the length of an IPv4 one is refused in the same way.
  connection.Attach(wb::UniqueFd(), reinterpret_cast<const sockaddr*>(&peer6), sizeof(sockaddr_in));
  EXPECT_EQ(connection.PeerIP(), "");
  EXPECT_EQ(connection.PeerPort(), 0);
}

TEST(StringStream, WritesReadsAndSeeks) {
  THtStringStream s;
  s.Write("hello", 5);
  s.SetPosition(1);
  // Writing at position 1 overwrites bytes instead of inserting, so "hello" becomes "hELlo" and
  // the size stays 5.
  s.Write("EL", 2);
  EXPECT_EQ("hELlo", s.DataString());
  char buffer[8] = {};
  s.Seek(-2, THtSeekOrigin::End);
  // Read returns only the bytes left after the seek (2 of the 8 asked for) and returns 0 at the
  // end.
  EXPECT_EQ(2, s.Read(buffer, 8));
  EXPECT_EQ("lo", std::string(buffer, 2));
  EXPECT_EQ(0, s.Read(buffer, 8));
  EXPECT_EQ(5, s.Size());
}

TEST(FileStream, RoundTripAndMissingFile) {
  wb::testing::ScratchFolder folder;
  {
    THtFileStream out(folder / "a.txt", THtFileStream::Mode::Create);
    // The file is closed when the block ends, so the Read below sees all 4 bytes.
    out.Write("data", 4);
  }
  THtFileStream in(folder / "a.txt", THtFileStream::Mode::Read);
  EXPECT_EQ(4, in.Size());
  char buffer[4];
  EXPECT_EQ(4, in.Read(buffer, 4));
  EXPECT_EQ("data", std::string(buffer, 4));
  // Opening a missing file in Read mode throws EHtFileNotFound from the constructor.
  EXPECT_THROW(THtFileStream(folder / "missing", THtFileStream::Mode::Read), EHtFileNotFound);
}

}  // namespace
