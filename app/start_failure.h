// SPDX-License-Identifier: MIT
// Start failures of the service explained in words a user can act on, for
// the line that follows the failure line in the log.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "platform/port_holder.h"

namespace wb {

enum class StartFailureKind {
  PermissionDenied,  // the port needs a privilege the process lacks
  PortInUse,         // another socket listens on the address and port
  AddressNotLocal,   // the address is not one of this machine's
  Other,             // nothing more to say than the failure line
};

// The kind of an activation failure of the TCP server:
// EHtCouldNotBindSocket and EADDRINUSE are PortInUse; EACCES and EPERM
// PermissionDenied; EADDRNOTAVAIL AddressNotLocal.
StartFailureKind startFailureKind(const std::exception& failure);

// Finds the program that holds a port; findPortHolder by default.
using PortHolderLookup = std::function<std::optional<PortHolder>(int port)>;

// The explanation of a failed activation on `ip` (empty: all addresses) and
// `port`, in the system code page, or "" for StartFailureKind::Other:
// - PermissionDenied: the port and the remedy, a port of 1024 or above
//   such as 8080;
// - PortInUse: the program that holds the port with its process number, or
//   that another program holds it when /proc does not show which;
// - AddressNotLocal: the address is not on this machine.
// Any thread.
std::string startFailureExplanation(const std::exception& failure, const std::string& ip, int port,
                                    const PortHolderLookup& holderOf = {});

// The explanation after the line for a missing web root: create the
// folder or choose another. In the system code page.
std::string rootMissingExplanation();

}  // namespace wb
