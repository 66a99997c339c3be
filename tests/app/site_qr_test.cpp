// SPDX-License-Identifier: MIT
// The site link's tooltip: the address shown to other devices, and a QR
// code that a reader decodes back to that address.
#include "app/site_qr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QRegularExpression>
#include <QTextDocument>

namespace {

// Checks three pieces of the site link's tooltip: the address chosen to share, the QR encoder with
// its image, and the HTML tooltip. AddressCase rows drive shareableSiteAddress, which, when the
// binding covers all addresses, must prefer an ordinary address over loopback and link-local ones.
// A small reader (formatRemainder, masked, readQr) decodes the encoder's matrix back to bytes, so
// each encoding test is a round trip rather than a comparison with fixed modules. modulesOf turns
// a rendered image back into a matrix, so the image and tooltip tests reuse that reader: tooltip,
// base64 PNG, image, modules, text.
struct AddressCase {
  const char* label;
  std::string boundIp;
  int port;
  std::vector<std::string> locals;
  std::string expected;
};

TEST(ShareableSiteAddress, PicksAnAddressAnotherDeviceCanReach) {
  const AddressCase cases[] = {
      {"specific address stays", "192.168.1.5", 80, {"10.0.0.7"}, "http://192.168.1.5/"},
      {"specific loopback stays", "127.0.0.1", 8080, {"10.0.0.7"}, "http://127.0.0.1:8080/"},
      {"all addresses skip loopback",
       "0.0.0.0",
       80,
       {"127.0.0.1", "10.0.0.7", "192.168.0.2"},
       "http://10.0.0.7/"},
      {"empty means all addresses",
       "",
       8080,
       {"127.0.0.1", "192.168.0.2"},
       "http://192.168.0.2:8080/"},
      {"link-local only as last resort",
       "0.0.0.0",
       80,
       {"169.254.3.4", "127.1.2.3", "172.16.0.9"},
       "http://172.16.0.9/"},
      {"link-local when nothing else",
       "0.0.0.0",
       81,
       {"127.0.0.1", "169.254.3.4"},
       "http://169.254.3.4:81/"},
      {"only loopback falls back", "0.0.0.0", 80, {"127.0.0.1"}, "http://localhost/"},
      {"no addresses fall back", "0.0.0.0", 8000, {}, "http://localhost:8000/"},
      {"unreadable entries are skipped",
       "0.0.0.0",
       80,
       {"", "host", "0.0.0.0", "10.9.8.7"},
       "http://10.9.8.7/"},
  };
  for (const AddressCase& c : cases)
    EXPECT_EQ(wb::shareableSiteAddress(c.boundIp, c.port, 80, c.locals), c.expected) << c.label;
}

// --- a small reader of QR codes --------------------------------------------------
// Enough for symbols of versions 1 to 3 at levels L and M, which hold their
// data in one error-correction block and carry no version information: it
// checks the format information, removes the mask, reads the codewords in
// the zigzag order and returns the bytes of the leading 8-bit segment.

struct Reading {
  int levelBits = -1;  // L 1, M 0, Q 3, H 2
  std::string text;
};

// Remainder of data shifted up 10 bits and divided by 0x537, one bit per step: a bit that reaches
// position 10 after the shift is cleared by XORing in the divisor, so a 5-bit value yields the 10
// check bits that follow it in the 15-bit format word.
int formatRemainder(int data) {
  int rem = data;
  for (int i = 0; i < 10; ++i) rem = (rem << 1) ^ ((rem >> 9) * 0x537);
  return rem & 0x3FF;
}

// Mask patterns 0 to 7 with x as column and y as row; where this is true the encoder inverted the
// module, and any value above 6 falls to pattern 7.
bool masked(int mask, int x, int y) {
  switch (mask) {
    case 0: return (x + y) % 2 == 0;
    case 1: return y % 2 == 0;
    case 2: return x % 3 == 0;
    case 3: return (x + y) % 3 == 0;
    case 4: return (x / 3 + y / 2) % 2 == 0;
    case 5: return x * y % 2 + x * y % 3 == 0;
    case 6: return (x * y % 2 + x * y % 3) % 2 == 0;
    default: return ((x + y) % 2 + x * y % 3) % 2 == 0;
  }
}

// Refuses sizes outside versions 1 to 3, format copies that differ or fail the check, levels other
// than L and M, a first segment not in 8-bit mode, and a length longer than the bits read.
std::optional<Reading> readQr(const wb::QrMatrix& m) {
  const int n = m.size;
  if (n < 21 || (n - 17) % 4 != 0) return std::nullopt;
  // Sizes grow by 4 from 21: 21 is version 1, 25 version 2, 29 version 3; 33 would be version 4
  // and is refused.
  const int version = (n - 17) / 4;
  if (version > 3) return std::nullopt;

  // Both copies of the format information must agree and be a valid code.
  int first = 0;
  int second = 0;
  // The first copy runs down column 8 and then left along row 8 around the top-left finder,
  // stepping over the timing module at 6; the second runs left along row 8 from the right edge,
  // then down column 8 near the bottom.
  for (int i = 0; i < 15; ++i) {
    const bool a = i < 6    ? m.dark(8, i)
                   : i == 6 ? m.dark(8, 7)
                   : i == 7 ? m.dark(8, 8)
                   : i == 8 ? m.dark(7, 8)
                            : m.dark(14 - i, 8);
    const bool b = i < 8 ? m.dark(n - 1 - i, 8) : m.dark(8, n - 15 + i);
    first |= static_cast<int>(a) << i;
    second |= static_cast<int>(b) << i;
  }
  // (8, n-8) is the module a valid symbol always keeps dark.
  if (first != second || !m.dark(8, n - 8)) return std::nullopt;
  // Removing the format mask leaves 5 data bits above 10 check bits: the top two data bits are the
  // level, the low three the mask.
  const int format = first ^ 0x5412;
  const int data = format >> 10;
  if (formatRemainder(data) != (format & 0x3FF)) return std::nullopt;
  Reading reading;
  reading.levelBits = data >> 3;
  const int mask = data & 7;
  if (reading.levelBits != 0 && reading.levelBits != 1) return std::nullopt;  // two blocks at v3

  // True on modules the data skips: finders with separators and format areas (9×9 top-left, 8×9 in
  // the other corners), the timing row and column at 6, and from version 2 the 5×5 alignment
  // pattern centred on (n-7, n-7).
  const auto function = [&](int x, int y) {
    return (x < 9 && y < 9) || (x >= n - 8 && y < 9) || (x < 9 && y >= n - 8) || x == 6 || y == 6 ||
           (version >= 2 && std::abs(x - (n - 7)) <= 2 && std::abs(y - (n - 7)) <= 2);
  };
  std::vector<bool> bits;
  // Column pairs from the right edge, alternating direction: for n 21, right 20 runs up, 18 down,
  // through 8 up; at 6 the pair shifts to 5 and 4 past the timing column, and (right+1)&2 keeps
  // alternating: 5 down, 3 up, 1 down.
  for (int right = n - 1; right >= 1; right -= 2) {
    if (right == 6) right = 5;
    const bool upward = ((right + 1) & 2) == 0;
    for (int v = 0; v < n; ++v)
      for (int j = 0; j < 2; ++j) {
        const int x = right - j;
        const int y = upward ? n - 1 - v : v;
        if (!function(x, y)) bits.push_back(m.dark(x, y) != masked(mask, x, y));
      }
  }
  std::size_t pos = 0;
  // Reads count bits, most significant first; past the end it yields zeros and stops advancing.
  const auto take = [&](int count) {
    int value = 0;
    for (int i = 0; i < count; ++i) value = value << 1 | (pos < bits.size() && bits[pos++]);
    return value;
  };
  if (take(4) != 0b0100) return std::nullopt;  // 8-bit mode
  const int length = take(8);
  // A count longer than the remaining bits marks a misread.
  if (pos + static_cast<std::size_t>(length) * 8 > bits.size()) return std::nullopt;
  for (int i = 0; i < length; ++i) reading.text.push_back(static_cast<char>(take(8)));
  return reading;
}

TEST(QrEncode, ReaderGetsTheAddressBack) {
  const std::string texts[] = {
      "http://localhost/", "http://10.0.0.7:8080/",
      "http://255.255.255.255:65535/",     // the longest address of the tooltip
      "http://\xE4\xBE\x8B\xE5\xAD\x90/",  // UTF-8 bytes travel unchanged
  };
  for (const std::string& text : texts) {
    const wb::QrMatrix matrix = wb::qrEncode(text);
    ASSERT_FALSE(matrix.empty()) << text;
    ASSERT_EQ(matrix.modules.size(), static_cast<std::size_t>(matrix.size * matrix.size));
    const std::optional<Reading> reading = readQr(matrix);
    ASSERT_TRUE(reading) << text << " (size " << matrix.size << ")";
    EXPECT_EQ(reading->text, text);
    // levelBits 0 is M in the table on Reading.
    EXPECT_EQ(reading->levelBits, 0) << "level M";
  }
}

TEST(QrEncode, ReaderRejectsADamagedSymbol) {
  const wb::QrMatrix good = wb::qrEncode("http://10.0.0.7/");
  ASSERT_TRUE(readQr(good));
  wb::QrMatrix damaged = good;
  // Row 8, column 2 holds bit 12 of the first format copy only, so the two copies disagree.
  damaged.modules[8 * static_cast<std::size_t>(good.size) + 2].flip();  // a format bit
  EXPECT_FALSE(readQr(damaged));
  // Swapping rows and columns moves format and data modules; either a refusal or a different text
  // passes, only not the original.
  wb::QrMatrix transposed = good;
  for (int y = 0; y < good.size; ++y)
    for (int x = 0; x < good.size; ++x)
      transposed.modules[static_cast<std::size_t>(y * good.size + x)] = good.dark(y, x);
  const std::optional<Reading> reading = readQr(transposed);
  EXPECT_TRUE(!reading || reading->text != "http://10.0.0.7/");
}

TEST(QrEncode, GrowsWithTheTextAndRefusesWhatItCannotHold) {
  EXPECT_TRUE(wb::qrEncode("").empty());
  // The 29-byte address must need a larger symbol than the 9-byte one.
  EXPECT_LT(wb::qrEncode("http://a/").size, wb::qrEncode("http://255.255.255.255:65535/").size);
  EXPECT_TRUE(wb::qrEncode(std::string(4000, 'x')).empty());  // beyond version 40
}

// Reads the modules back from an image made by qrImage: every module a
// uniform square, the quiet zone white.
std::optional<wb::QrMatrix> modulesOf(const QImage& image, int scale, int quiet) {
  // For scale 3 and a 21-module symbol with quiet zone 4, width 87 gives 29 modules, 21 of them
  // the symbol.
  if (image.width() != image.height() || image.width() % scale != 0) return std::nullopt;
  const int total = image.width() / scale;
  wb::QrMatrix m;
  m.size = total - 2 * quiet;
  if (m.size <= 0) return std::nullopt;
  m.modules.assign(static_cast<std::size_t>(m.size * m.size), false);
  for (int my = 0; my < total; ++my)
    for (int mx = 0; mx < total; ++mx) {
      // The top-left pixel sets the module's colour and every other pixel of its square must
      // match, so a fractional or blurred scale is refused.
      const bool dark = qGray(image.pixel(mx * scale, my * scale)) < 128;
      for (int py = 0; py < scale; ++py)
        for (int px = 0; px < scale; ++px)
          if ((qGray(image.pixel(mx * scale + px, my * scale + py)) < 128) != dark)
            return std::nullopt;
      const bool inside = mx >= quiet && my >= quiet && mx < quiet + m.size && my < quiet + m.size;
      // Any dark module in the quiet zone refuses the image.
      if (!inside && dark) return std::nullopt;
      if (inside) m.modules[static_cast<std::size_t>((my - quiet) * m.size + (mx - quiet))] = dark;
    }
  return m;
}

TEST(QrImage, WholePixelModulesInsideAWhiteQuietZone) {
  const wb::QrMatrix matrix = wb::qrEncode("http://10.0.0.7/");
  for (const int scale : {1, 3, 4}) {
    const QImage image = wb::qrImage(matrix, scale, 4);
    // A quiet zone of 4 on each side adds 8 modules.
    ASSERT_EQ(image.width(), (matrix.size + 8) * scale);
    const std::optional<wb::QrMatrix> back = modulesOf(image, scale, 4);
    ASSERT_TRUE(back) << "scale " << scale;
    EXPECT_EQ(back->modules, matrix.modules) << "scale " << scale;
  }
  EXPECT_TRUE(wb::qrImage(matrix, 0).isNull());
  EXPECT_TRUE(wb::qrImage(wb::QrMatrix{}, 4).isNull());
}

TEST(SiteTooltip, ShowsTheAddressAndAnImageThatReadsBackToIt) {
  // The & and < must be escaped in the visible text, yet the code must carry them raw.
  const std::string address = "http://192.168.3.4:8080/?a&b<";
  const QString tip = wb::siteTooltip(address);
  EXPECT_TRUE(Qt::mightBeRichText(tip));
  EXPECT_TRUE(tip.contains("http://192.168.3.4:8080/?a&amp;b&lt;")) << tip.left(200).toStdString();

  const QRegularExpressionMatch png =
      QRegularExpression("src=\"data:image/png;base64,([A-Za-z0-9+/=]+)\"").match(tip);
  ASSERT_TRUE(png.hasMatch());
  const QImage image = QImage::fromData(QByteArray::fromBase64(png.captured(1).toLatin1()), "PNG");
  ASSERT_FALSE(image.isNull());
  // The finder pattern's corner starts after the quiet zone of 4 modules.
  int corner = 0;
  while (corner < image.width() && qGray(image.pixel(corner, corner)) >= 128) ++corner;
  // The diagonal scan stops at the finder's corner, 4 modules times the scale in: with scale 5 it
  // stops at 20, and corner/4 gives back the scale.
  ASSERT_TRUE(corner > 0 && corner % 4 == 0);
  const std::optional<wb::QrMatrix> modules = modulesOf(image, corner / 4, 4);
  ASSERT_TRUE(modules);
  const std::optional<Reading> reading = readQr(*modules);
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->text, address);

  // The tooltip's text engine loads the embedded image: the page is at
  // least as wide as the code.
  QTextDocument document;
  document.setHtml(tip);
  // A document at least as large as the image shows the data URI picture took part in the layout.
  EXPECT_GE(document.size().width(), image.width());
  EXPECT_GE(document.size().height(), image.height());
}

}  // namespace
