// SPDX-License-Identifier: MIT
// Explanations of start failures.
#include "app/start_failure.h"

#include <cerrno>

#include "platform/code_page.h"
#include "platform/tcp_connection.h"
#include "platform/tcp_server.h"

namespace wb {
namespace {

// Each piece of text in an explanation passes through here, so the literals below can stay UTF-8
// while the finished explanation comes out in the system code page through systemCodePageText.
std::string say(std::string_view utf8) { return systemCodePageText(utf8); }

}  // namespace

StartFailureKind startFailureKind(const std::exception& failure) {
  // A bind failure is tested before the socket-error cast and counts as PortInUse at once,
  // whatever error code it might carry.
  if (dynamic_cast<const EHtCouldNotBindSocket*>(&failure)) return StartFailureKind::PortInUse;
  const auto* socketError = dynamic_cast<const EHtSocketError*>(&failure);
  if (!socketError) return StartFailureKind::Other;
  switch (socketError->ErrorCode()) {
    case EADDRINUSE: return StartFailureKind::PortInUse;
    case EACCES:
    case EPERM: return StartFailureKind::PermissionDenied;
    case EADDRNOTAVAIL: return StartFailureKind::AddressNotLocal;
    default: return StartFailureKind::Other;
  }
}

std::string startFailureExplanation(const std::exception& failure, const std::string& ip, int port,
                                    const PortHolderLookup& holderOf) {
  const std::string portText = std::to_string(port);
  switch (startFailureKind(failure)) {
    case StartFailureKind::PermissionDenied:
      return say("没有权限使用端口 ") + portText +
             say("：在 Linux 上，低于 1024 的端口只有管理员（root）才能侦听。"
                 "请改用 1024 以上的端口，例如 8080。");
    case StartFailureKind::PortInUse: {
      // An injected lookup takes precedence; an empty std::function falls back to findPortHolder,
      // and a nullopt result gives the generic sentence below.
      const std::optional<PortHolder> holder = holderOf ? holderOf(port) : findPortHolder(port);
      if (holder)
        return say("端口 ") + portText + say(" 已被程序 “") + holder->name + say("”（进程号 ") +
               std::to_string(holder->pid) + say("）占用。请先关闭该程序，或改用其他端口。");
      return say("端口 ") + portText + say(" 已被另一个程序占用。请先关闭该程序，或改用其他端口。");
    }
    case StartFailureKind::AddressNotLocal:
      return say("地址 ") + ip + say(" 不是本机的地址。请选择“(全部未分配)”或本机的某个地址。");
    case StartFailureKind::Other: break;
  }
  // Other gives an empty string, meaning nothing beyond the failure line.
  return {};
}

std::string rootMissingExplanation() {
  return say("请先创建这个文件夹，或选择一个已有的文件夹作为网站根目录。");
}

}  // namespace wb
