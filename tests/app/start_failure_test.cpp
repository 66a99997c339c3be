// SPDX-License-Identifier: MIT
#include "app/start_failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/code_page.h"
#include "platform/tcp_connection.h"
#include "platform/tcp_server.h"
#include "tests/platform/tcp_test_client.h"

namespace wb {
namespace {

// Checks how a start failure is classified and explained: startFailureKind maps bind and socket
// errors to kinds, and startFailureExplanation turns each into a Chinese message in the current
// code page, naming the port's holder when the lookup finds one. holderIs makes a lookup that
// returns the same holder for any port, so table rows need no real processes; the last test uses
// the default lookup on a port this process really holds.
PortHolderLookup holderIs(std::optional<PortHolder> holder) {
  return [holder](int) { return holder; };
}

TEST(StartFailure, ExplainsEachKindInChinese) {
  ScopedCodePage utf8(CodePage::utf8());
  // PortInUse comes both from this bind exception and from EADDRINUSE below.
  const EHtCouldNotBindSocket inUse("Could not bind socket. Address and port are already in use.");
  const EHtSocketError denied = EHtSocketError::fromErrno(EACCES);
  const EHtSocketError inUseErrno = EHtSocketError::fromErrno(EADDRINUSE);
  const EHtSocketError notLocal = EHtSocketError::fromErrno(EADDRNOTAVAIL);
  const EHtSocketError tooManyFiles = EHtSocketError::fromErrno(EMFILE);
  const std::runtime_error plain("x");
  struct Row {
    const char* label;
    const std::exception& failure;
    std::string ip;
    int port;
    PortHolderLookup holder;
    StartFailureKind kind;
    std::string text;
  } rows[] = {
      {"permission", denied, "", 80, holderIs({}), StartFailureKind::PermissionDenied,
       "没有权限使用端口 80：在 Linux 上，低于 1024 的端口只有管理员（root）才能侦听。"
       "请改用 1024 以上的端口，例如 8080。"},
      {"in use, holder known", inUse, "", 8080, holderIs(PortHolder{4242, "nginx"}),
       StartFailureKind::PortInUse,
       "端口 8080 已被程序 “nginx”（进程号 4242）占用。请先关闭该程序，或改用其他端口。"},
      {"in use, holder hidden", inUse, "127.0.0.1", 8080, holderIs({}), StartFailureKind::PortInUse,
       "端口 8080 已被另一个程序占用。请先关闭该程序，或改用其他端口。"},
      {"in use as a socket error", inUseErrno, "", 81, holderIs({}), StartFailureKind::PortInUse,
       "端口 81 已被另一个程序占用。请先关闭该程序，或改用其他端口。"},
      {"foreign address", notLocal, "10.9.9.9", 8080, holderIs({}),
       StartFailureKind::AddressNotLocal,
       "地址 10.9.9.9 不是本机的地址。请选择“(全部未分配)”或本机的某个地址。"},
      {"other socket failure", tooManyFiles, "", 8080, holderIs({}), StartFailureKind::Other, ""},
      {"not a socket failure", plain, "", 8080, holderIs({}), StartFailureKind::Other, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(startFailureKind(row.failure), row.kind);
    EXPECT_EQ(startFailureExplanation(row.failure, row.ip, row.port, row.holder), row.text);
  }
  EXPECT_EQ(rootMissingExplanation(), "请先创建这个文件夹，或选择一个已有的文件夹作为网站根目录。");
}

TEST(StartFailure, ComesInTheSystemCodePage) {
  ScopedCodePage gbk(CodePage::gbk());
  // Under GBK the same message comes out as GBK bytes, not UTF-8.
  EXPECT_EQ(startFailureExplanation(EHtSocketError::fromErrno(EADDRINUSE), "", 81, holderIs({})),
            *utf8ToNarrow(CodePage::gbk(),
                          "端口 81 已被另一个程序占用。请先关闭该程序，或改用其他端口。"));
}

// The real failure of a real server on a port this process holds: the
// explanation names this test program through /proc.
TEST(StartFailure, NamesTheHolderOfARealPort) {
  ScopedCodePage utf8(CodePage::utf8());
  wb::testing::LoopbackListener listener = wb::testing::listenOnLoopback();
  ASSERT_TRUE(listener.socket.valid());
  const int port = listener.port;

  THtTCPServer server;
  server.Bindings().push_back({"127.0.0.1", port});
  std::string explanation;
  try {
    // Binding the port the listener holds must throw; reaching the next line fails the test.
    server.setActive(true);
    ADD_FAILURE() << "the taken port was bound";
  } catch (const std::exception& failure) {
    // No lookup is passed, so the default one must find this process as the holder.
    explanation = startFailureExplanation(failure, "127.0.0.1", port);
  }
  // The listener held the port while the explanation was made; only now is it released.
  listener.socket.reset();
  EXPECT_EQ(explanation, "端口 " + std::to_string(port) + " 已被程序 “app_core_tests”（进程号 " +
                             std::to_string(::getpid()) +
                             "）占用。请先关闭该程序，或改用其他端口。");
}

}  // namespace
}  // namespace wb
