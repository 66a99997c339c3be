// SPDX-License-Identifier: MIT
// The program without a display: no window (nobody could press its start
// button), the service started at once, the log and the site's addresses
// on standard error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/settings.h"

namespace wb {

// The exit status of a headless run whose service could not start.
inline constexpr int kHeadlessStartFailedStatus = 1;

// The addresses a user can open for a service bound to `boundIp` and
// `boundPort`: for all addresses ("0.0.0.0") the loopback address and each
// other address of `localAddresses`, else the bound address alone. Port 80
// is left out, as in the window's site link. Any thread.
std::vector<std::string> siteAddresses(const std::string& boundIp, int boundPort,
                                       const std::vector<std::string>& localAddresses);

// The start line's address and port, read back from a shown log line
// ("<stamp>\tHTTP 侦听启动在 <ip>:<port> [<limit>]", system code page);
// false for any other line.
bool parseStartLine(std::string_view line, std::string& ip, int& port);

// Runs the service as the window would have, without one: loads the
// settings of `location` (writing the autostart entry as every load does),
// starts at once on the loaded address, port and root, echoes every shown
// log line to stderr and, after the start line, the site's addresses; then
// waits until a byte can be read from `stopFd` (the termination signals'
// pipe), stops the service and saves the settings. A start that fails
// (its reason is in the log) ends at once. Returns 0, or
// kHeadlessStartFailedStatus when the service did not start. Main thread.
int runHeadless(const SettingsLocation& location, int stopFd,
                const std::vector<std::string>& localAddresses);

}  // namespace wb
