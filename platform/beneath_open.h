// SPDX-License-Identifier: MIT
// Opening paths below a root folder so that neither their ".." steps nor the
// symbolic links on them lead out of it, with no race between check and open.
#pragma once

#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace wb {

// How far the symbolic links met below a root may lead.
enum class LinkReach {
  BelowRoot,  // a link is followed only when it resolves below the root
  Anywhere,   // followed wherever it leads (the user's choice)
};

// An opened descriptor, or the errno value telling why there is none.
struct BeneathOpen {
  UniqueFd fd;
  int error = 0;  // EXDEV: the path leads out of the root
};

// Opens relativePath below the folder rootFd with the open(2) flags for
// reading (O_RDONLY, O_DIRECTORY, O_NONBLOCK, O_PATH ...; O_CLOEXEC and, but
// with O_PATH, O_NOCTTY are added; never O_CREAT). Leading "/" are skipped;
// "" names the root itself.
// BelowRoot: the object opened is the root or lies below it, whatever the
// links on the way: a path whose steps stay below the root opens with one
// openat2(RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS); one whose steps leave it
// (an absolute link, ".." through the root) and every path on a kernel
// without openat2 go through openBeneathChecked, so a link that leads back
// inside, or an absolute link to a place below the root, is followed.
// Anywhere: links are followed wherever they lead; the caller refuses ".."
// segments of its own paths. Errors are those of open(2) (ENOENT also for a
// dangling link) and EXDEV. Any thread.
BeneathOpen openBeneath(int rootFd, std::string_view relativePath, int flags, LinkReach reach);

// The checked resolution alone, for kernels without openat2: resolves the
// path without opening what it names (O_PATH, links followed), compares the
// real path of the result (/proc/self/fd) with the root's, and only when it
// lies below opens that same object through its descriptor, so nothing can
// be swapped in between. EXDEV when it lies outside, and when /proc cannot
// tell. Any thread.
BeneathOpen openBeneathChecked(int rootFd, std::string_view relativePath, int flags);

// A web root held open with its link policy: what the request dispatcher,
// its folder listings and the ZIP download share. Open while the service
// runs; then used from every connection thread (it only reads).
class BeneathRoot {
 public:
  BeneathRoot() = default;  // no root: every open fails with EBADF
  // Opens the folder at path, following links (the web root itself may be
  // one). Without such a folder valid() is false.
  BeneathRoot(const std::string& path, LinkReach reach);

  bool valid() const { return m_fd.valid(); }
  int fd() const { return m_fd.get(); }
  LinkReach reach() const { return m_reach; }

  // openBeneath below this root with its policy.
  BeneathOpen open(std::string_view relativePath, int flags) const;

  // Whether relativePath names something this root's policy reaches (a
  // dangling link, or one that leads out, names nothing). Opens nothing but
  // an O_PATH descriptor.
  bool exists(std::string_view relativePath) const;

  // Whether relativePath exists but, under this root's policy, leads out of
  // the root: a folder listing leaves such an entry out. False for what lies
  // below, for what does not exist (a dangling link) and with Anywhere.
  bool leadsOutside(std::string_view relativePath) const;

 private:
  UniqueFd m_fd;
  LinkReach m_reach = LinkReach::BelowRoot;
};

}  // namespace wb
