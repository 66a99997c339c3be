// SPDX-License-Identifier: MIT
// Finding a port's listener through /proc/net/tcp and the processes' fds.
#include "platform/port_holder.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace wb {
namespace {

constexpr std::string_view kListenState = "0A";  // TCP_LISTEN in /proc/net/tcp

// Streams the whole file, since /proc files report no size; a file that cannot be opened yields
// empty text, which callers read as no entries.
std::string readSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The blank-separated fields of one line.
std::vector<std::string_view> fieldsOf(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (true) {
    at = line.find_first_not_of(" \t", at);
    if (at == std::string_view::npos) break;
    // find_first_of gives npos on the last field; min turns that into the line's end.
    const std::size_t end = std::min(line.find_first_of(" \t", at), line.size());
    fields.push_back(line.substr(at, end - at));
    at = end;
  }
  return fields;
}

// The program name of a process: argv[0] without its folder, else its comm.
std::string processName(const std::string& processFolder) {
  const std::string cmdline = readSmallFile(processFolder + "/cmdline");
  // cmdline holds the arguments separated by NULs, so the C string stops after argv[0].
  std::string argv0(cmdline.c_str());  // up to the first NUL
  if (const std::size_t slash = argv0.rfind('/'); slash != std::string::npos)
    argv0.erase(0, slash + 1);
  // An empty argv[0] falls back to comm, whose trailing newline is removed.
  if (!argv0.empty()) return argv0;
  std::string comm = readSmallFile(processFolder + "/comm");
  while (!comm.empty() && comm.back() == '\n') comm.pop_back();
  return comm;
}

}  // namespace

std::vector<unsigned long> listeningSocketInodes(std::string_view procNetTcp, int port) {
  std::vector<unsigned long> inodes;
  // Starts at the end of the title line; each pass reads the line after at. Text without any
  // newline yields no inodes.
  std::size_t at = procNetTcp.find('\n');  // the first line holds the titles
  while (at != std::string_view::npos && at < procNetTcp.size()) {
    const std::size_t end = std::min(procNetTcp.find('\n', at + 1), procNetTcp.size());
    const std::vector<std::string_view> f = fieldsOf(procNetTcp.substr(at + 1, end - at - 1));
    at = end;
    // sl, local address:port (hex), remote, state, queues, timer, retransmits, uid, timeout, inode
    if (f.size() < 10 || f[3] != kListenState) continue;
    // The port follows the last colon in hexadecimal: port 8080 appears as 1F90. The state is
    // compared as text, so its exact spelling matters.
    const std::size_t colon = f[1].rfind(':');
    if (colon == std::string_view::npos) continue;
    unsigned localPort = 0;
    const std::string_view hexPort = f[1].substr(colon + 1);
    if (std::from_chars(hexPort.data(), hexPort.data() + hexPort.size(), localPort, 16).ec !=
            std::errc() ||
        static_cast<int>(localPort) != port)
      continue;
    // Field 9 is the socket inode in decimal; an inode of 0 is skipped.
    unsigned long inode = 0;
    if (std::from_chars(f[9].data(), f[9].data() + f[9].size(), inode).ec == std::errc() &&
        inode != 0)
      inodes.push_back(inode);
  }
  return inodes;
}

std::optional<PortHolder> findPortHolder(int port, const std::string& procRoot) {
  std::vector<unsigned long> inodes =
      listeningSocketInodes(readSmallFile(procRoot + "/net/tcp"), port);
  const std::vector<unsigned long> v6 =
      listeningSocketInodes(readSmallFile(procRoot + "/net/tcp6"), port);
  // IPv4 and IPv6 inodes are pooled; a listening socket in either counts.
  inodes.insert(inodes.end(), v6.begin(), v6.end());
  if (inodes.empty()) return std::nullopt;

  std::vector<std::string> links;
  // A socket descriptor's link reads as socket:[inode], so link targets are compared with these
  // texts as whole strings.
  for (unsigned long inode : inodes) links.push_back("socket:[" + std::to_string(inode) + "]");

  namespace fs = std::filesystem;
  std::error_code ec;
  for (fs::directory_iterator process(procRoot, ec), end; !ec && process != end;
       process.increment(ec)) {
    // Only entries whose whole name parses as a positive number are processes; names such as self
    // or sys are skipped.
    const std::string pidText = process->path().filename().string();
    int pid = 0;
    if (std::from_chars(pidText.data(), pidText.data() + pidText.size(), pid).ptr !=
            pidText.data() + pidText.size() ||
        pid <= 0)
      continue;
    std::error_code fdError;  // another user's fds: permission denied, skip
    // An fd folder that cannot be listed ends only this process's loop; a link that cannot be read
    // skips only that descriptor.
    for (fs::directory_iterator fd(process->path() / "fd", fdError), fdEnd; !fdError && fd != fdEnd;
         fd.increment(fdError)) {
      std::error_code linkError;
      const fs::path target = fs::read_symlink(fd->path(), linkError);
      if (linkError) continue;
      // The first match in directory order wins; when several processes share the socket only one
      // of them is reported.
      if (std::find(links.begin(), links.end(), target.string()) != links.end())
        return PortHolder{pid, processName(process->path().string())};
    }
  }
  return std::nullopt;
}

}  // namespace wb
