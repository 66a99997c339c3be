// SPDX-License-Identifier: MIT
// The mark that one program file is running: a lock on a file named after
// the MD2 digest of the program path.
#pragma once

#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace wb {

// The instance name of a program file: the 32 upper-case hexadecimal digits
// of the MD2 digest of `programPath`, taken byte for byte without any
// normalisation. A pure function of the text. Any thread.
std::string instanceName(std::string_view programPath);

// The folder for the marker files of this user: $XDG_RUNTIME_DIR when it is
// set to an absolute path; otherwise "runtime-<uid>" in $TMPDIR (or /tmp),
// created with mode 0700 when missing and accepted only when lstat shows a
// directory owned by this user with no group or other permission bits.
// Empty when no such folder is available. Any thread.
std::string instanceRuntimeDirectory();

// Holds the marker of one instance name for the object's lifetime. The
// marker is flock(LOCK_EX | LOCK_NB) on the file <directory>/<name>; the
// kernel frees it when the holder ends, however it ends.
class SingleInstanceMarker {
 public:
  enum class State {
    Held,           // this object holds the marker
    HeldElsewhere,  // another holder has it: the program must not start
    Unavailable,    // the marker could not be made; start without protection
  };

  // Tries to take the marker in `directory`. Never throws for system errors.
  SingleInstanceMarker(const std::string& directory, std::string_view name);
  // Tries to take the marker in instanceRuntimeDirectory().
  explicit SingleInstanceMarker(std::string_view name);
  SingleInstanceMarker(const SingleInstanceMarker&) = delete;
  SingleInstanceMarker& operator=(const SingleInstanceMarker&) = delete;

  State state() const { return m_state; }
  // True only when another holder has the marker.
  bool heldElsewhere() const { return m_state == State::HeldElsewhere; }

 private:
  // The locked file while Held; closing it with the object frees the
  // marker. The file itself stays: removing it would race with a starting
  // instance that has opened it but not yet locked it.
  UniqueFd m_fd;
  State m_state = State::Unavailable;
};

}  // namespace wb
