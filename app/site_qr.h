// SPDX-License-Identifier: MIT
// The site link's tooltip: the address another device can reach the site
// at, and a QR code of it for a phone to scan.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QImage>
#include <QString>

namespace wb {

// The site address to show another device: siteAddress() of the binding,
// but when the service listens on all addresses ("0.0.0.0" or empty) the
// host is the first of `localAddresses` that another machine can use: not
// a loopback (127.0.0.0/8) or unspecified address, a link-local one
// (169.254.0.0/16) only when there is nothing else. Without such an
// address the host is "localhost", as in siteAddress(). Any thread.
std::string shareableSiteAddress(const std::string& boundIp, int boundPort, int defaultPort,
                                 const std::vector<std::string>& localAddresses);

// A QR code symbol: `size` x `size` modules, row by row, true for dark.
struct QrMatrix {
  int size = 0;
  std::vector<bool> modules;

  bool dark(int x, int y) const { return modules[static_cast<std::size_t>(y) * size + x]; }
  bool empty() const { return size == 0; }
};

// Encodes `text` (bytes, 8-bit mode) as a QR code with error correction
// level M in the smallest version that holds it. Empty when it cannot be
// encoded (empty text, too long, out of memory). Any thread.
QrMatrix qrEncode(const std::string& text);

// The symbol as a black-on-white image, each module `scale` x `scale`
// pixels, with a white quiet zone of `quietZone` modules on every side.
// A null image for an empty matrix or a scale below 1. Any thread.
QImage qrImage(const QrMatrix& matrix, int scale, int quietZone = 4);

// The rich-text tooltip for the site link: the address (escaped) above its
// QR code, embedded as a PNG data URI; only the address when the code
// cannot be made. `address` is UTF-8. GUI thread (text document rules).
QString siteTooltip(const std::string& address);

}  // namespace wb
