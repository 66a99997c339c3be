// SPDX-License-Identifier: MIT
// Address choice and QR rendering for the site link's tooltip.
#include "app/site_qr.h"

#include <algorithm>
#include <memory>

#include <arpa/inet.h>

#include <QBuffer>
#include <QByteArray>

#include <qrencode.h>

#include "app/service_controller.h"

namespace wb {

namespace {

// Module pixels in the tooltip: crisp at any integer scale, about 4 cm on a
// common screen for the longest address, which phones read from a metre.
constexpr int kTooltipScale = 4;

enum class Reach { None, LinkLocal, Network };

Reach reachOf(const std::string& address) {
  in_addr parsed{};
  if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1) return Reach::None;
  const std::uint32_t ip = ntohl(parsed.s_addr);
  if (ip == 0 || (ip >> 24) == 127) return Reach::None;
  if ((ip >> 16) == 0xA9FE) return Reach::LinkLocal;
  return Reach::Network;
}

}  // namespace

std::string shareableSiteAddress(const std::string& boundIp, int boundPort, int defaultPort,
                                 const std::vector<std::string>& localAddresses) {
  if (!boundIp.empty() && boundIp != "0.0.0.0") return siteAddress(boundIp, boundPort, defaultPort);
  const std::string* linkLocal = nullptr;
  for (const std::string& address : localAddresses) {
    const Reach reach = reachOf(address);
    if (reach == Reach::Network) return siteAddress(address, boundPort, defaultPort);
    if (reach == Reach::LinkLocal && !linkLocal) linkLocal = &address;
  }
  return siteAddress(linkLocal ? *linkLocal : std::string("0.0.0.0"), boundPort, defaultPort);
}

QrMatrix qrEncode(const std::string& text) {
  QrMatrix matrix;
  if (text.empty()) return matrix;
  // Data bytes are taken as they are (no Kanji or numeric guessing).
  const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeData(static_cast<int>(text.size()),
                        reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_M),
      &QRcode_free);
  if (!code || code->width <= 0) return matrix;
  matrix.size = code->width;
  matrix.modules.resize(static_cast<std::size_t>(code->width) * code->width);
  // Bit 0 of each byte is the module's colour; the others describe its role.
  for (std::size_t i = 0; i < matrix.modules.size(); ++i)
    matrix.modules[i] = (code->data[i] & 1) != 0;
  return matrix;
}

QImage qrImage(const QrMatrix& matrix, int scale, int quietZone) {
  if (matrix.empty() || scale < 1 || quietZone < 0) return {};
  const int side = (matrix.size + 2 * quietZone) * scale;
  QImage image(side, side, QImage::Format_Grayscale8);
  image.fill(255);
  for (int y = 0; y < matrix.size; ++y)
    for (int x = 0; x < matrix.size; ++x) {
      if (!matrix.dark(x, y)) continue;
      for (int py = 0; py < scale; ++py) {
        uchar* line = image.scanLine((quietZone + y) * scale + py);
        std::fill_n(line + (quietZone + x) * scale, scale, uchar{0});
      }
    }
  return image;
}

QString siteTooltip(const std::string& address) {
  const QString text = QString::fromUtf8(address).toHtmlEscaped();
  const QImage image = qrImage(qrEncode(address), kTooltipScale);
  if (image.isNull()) return QStringLiteral("<qt>%1</qt>").arg(text);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return QStringLiteral(
             "<qt><p style=\"white-space:pre\">%1</p>"
             "<p align=\"center\"><img src=\"data:image/png;base64,%2\"></p></qt>")
      .arg(text, QString::fromLatin1(png.toBase64()));
}

}  // namespace wb
