// SPDX-License-Identifier: MIT
// Loading of the skin resources and the process-wide skin state.
#include "ui/skin.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QTextStream>

// Q_INIT_RESOURCE cannot be used inside a namespace, so the registration sits in this file-scope
// helper and initResources in wb calls it.
static void initProgramResources() { Q_INIT_RESOURCE(resources); }

namespace wb {

namespace {

// The table is parsed once, on the first call, and kept for the process. Each line is "id=text":
// the id is trimmed, and the text after the first '=' is kept as is. Lines with no '=' past the
// first character, or with a non-numeric id, are skipped. A repeated id overwrites the earlier
// one. For example, " 1303 =12" stores "12" under 1303.
const QHash<int, QString>& stringTable() {
  static const QHash<int, QString> table = [] {
    // The resources must be registered before the ":/" path can be opened.
    initResources();
    QHash<int, QString> t;
    QFile file(QStringLiteral(":/skin/strings.txt"));
    // A missing file leaves the table empty for good, so every lookup gives empty text and the
    // skin stays off.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return t;
    QTextStream in(&file);
    while (!in.atEnd()) {
      const QString line = in.readLine();
      const qsizetype eq = line.indexOf(u'=');
      bool ok = false;
      const int id = line.left(eq).trimmed().toInt(&ok);
      if (eq > 0 && ok) t.insert(id, line.mid(eq + 1));
    }
    return t;
  }();
  return table;
}

QPixmap loadBitmap(const char* name) {
  return QPixmap(QStringLiteral(":/skin/") + QLatin1String(name));
}

// The 2x drawing of a bitmap, marked as such; null when it is missing or
// not exactly twice the size of the 1x bitmap.
QPixmap loadBitmap2x(const char* name, const QPixmap& base) {
  // The 2x file must be exactly double the 1x size. For a 90x20 bar it must be 180x40, otherwise
  // drawSkinPiece falls back to the 1x bitmap.
  QPixmap pixmap(QStringLiteral(":/skin/") + QLatin1String(name) + QStringLiteral("@2x"));
  if (pixmap.isNull() || pixmap.size() != base.size() * 2) return {};
  // A ratio of 2 gives the pixmap the same logical size as the 1x bitmap.
  pixmap.setDevicePixelRatio(2.0);
  return pixmap;
}

// loaded is the process's own skin. When active is set by overrideSkinForTests, it takes
// precedence without discarding loaded.
struct ProcessSkin {
  LoadedSkin loaded;
  const LoadedSkin* active = nullptr;
};

ProcessSkin& processSkin() {
  // Loaded at the first call from the process arguments, so a QCoreApplication must exist by then.
  static ProcessSkin skin = [] {
    ProcessSkin s;
    s.loaded = loadSkin(QCoreApplication::arguments());
    return s;
  }();
  return skin;
}

const LoadedSkin& activeSkin() {
  ProcessSkin& s = processSkin();
  return s.active ? *s.active : s.loaded;
}

}  // namespace

bool hasNoSkinSwitch(const QStringList& args) {
  // Index 0, the program path, is skipped. mid(1) drops only the prefix, so "/noskin" matches but
  // "--NoSkin" does not.
  for (qsizetype i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    if ((a.startsWith(u'-') || a.startsWith(u'/')) &&
        a.mid(1).compare(QLatin1String("NoSkin"), Qt::CaseInsensitive) == 0)
      return true;
  }
  return false;
}

int parseSkinInteger(const QString& text) {
  const QString t = text.trimmed();
  bool ok = false;
  // "$FF" reads as hex 255 and " 42 " as 42. A bare "$" or "x12" fails the conversion and gives 0.
  const int value = t.startsWith(u'$') ? static_cast<int>(t.mid(1).toUInt(&ok, 16)) : t.toInt(&ok);
  return ok ? value : 0;
}

QColor colorFromBgr(unsigned value) {
  // The low byte is red. For example, 0x00336699 gives R 0x99, G 0x66, B 0x33.
  return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

QString loadResourceString(int id) { return stringTable().value(id); }

LoadedSkin loadSkin(const QStringList& args) {
  LoadedSkin skin;
  skin.enabled =
      loadResourceString(1300).compare(QLatin1String(kSkinMarker), Qt::CaseInsensitive) == 0 &&
      !hasNoSkinSwitch(args);
  // A disabled skin returns default metrics, with no bitmap loaded.
  if (!skin.enabled) return skin;
  // An absent or unparsable entry reads as 0.
  auto number = [](int id) { return parseSkinInteger(loadResourceString(id)); };
  auto color = [&](int id) { return colorFromBgr(static_cast<unsigned>(number(id))); };
  SkinMetrics& m = skin.metrics;
  m.CaptionBar = loadBitmap("SKINCAPBAR");
  m.CaptionLeftWidth = number(1303);
  m.CaptionRightWidth = number(1304);
  // The tile is what remains between the two ends. A 100-pixel bar with ends of 20 and 30 leaves a
  // 50-pixel tile.
  m.CaptionTileWidth = m.CaptionBar.width() - m.CaptionLeftWidth - m.CaptionRightWidth;
  m.CaptionHeight = m.CaptionBar.height();
  m.ButtonStrip = loadBitmap("SKINCAPBTN");
  // Four buttons sit side by side, so an 84-pixel strip gives 21 per button; integer division
  // drops any remainder.
  m.ButtonWidth = m.ButtonStrip.width() / 4;
  m.ButtonHeight = m.ButtonStrip.height();
  m.CaptionTextTop = number(1305);
  m.CaptionTextColor = color(1306);
  m.BorderStrip = loadBitmap("SKINBORDER");
  m.BorderPartWidth = m.BorderStrip.width() / 5;
  m.BorderPartHeight = m.BorderStrip.height();
  m.FormColor = color(1301);
  m.FormFontColor = color(1302);
  // Each 2x bitmap is loaded after its 1x bitmap, because it is checked against that size.
  m.CaptionBar2x = loadBitmap2x("SKINCAPBAR", m.CaptionBar);
  m.ButtonStrip2x = loadBitmap2x("SKINCAPBTN", m.ButtonStrip);
  m.BorderStrip2x = loadBitmap2x("SKINBORDER", m.BorderStrip);
  return skin;
}

// Both accessors go through activeSkin on every call, so a test override takes effect at once.
bool skinEnabled() { return activeSkin().enabled; }

const SkinMetrics& skinMetrics() { return activeSkin().metrics; }

void overrideSkinForTests(const LoadedSkin* skin) { processSkin().active = skin; }

void initResources() {
  // The comma expression runs the registration once, during initialisation of the static.
  static const bool done = (initProgramResources(), true);
  (void)done;
}

void drawSkinPiece(QPainter& painter, const QPixmap& bitmap, const QPixmap& bitmap2x, int sourceX,
                   int pieceWidth, const QPoint& dest) {
  const QPaintDevice* device = painter.device();
  // A painter with no device counts as ratio 1, which takes the 1x path.
  const qreal ratio = device ? device->devicePixelRatioF() : 1.0;
  if (ratio > 1.0 && !bitmap2x.isNull()) {
    // A fractional ratio scales the 2x piece down: smoothly, not by
    // dropping pixel rows.
    if (ratio != 2.0) painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Source coordinates double while the destination stays logical. A piece at x 21, 21 wide,
    // reads from x 42, 42 wide in the 2x strip.
    painter.drawPixmap(QRectF(dest, QSizeF(pieceWidth, bitmap.height())), bitmap2x,
                       QRectF(sourceX * 2, 0, pieceWidth * 2, bitmap2x.height()));
    return;
  }
  painter.drawPixmap(dest, bitmap, QRect(sourceX, 0, pieceWidth, bitmap.height()));
}

QIcon mainIcon() {
  initResources();
  // The SVG engine is a plugin; without it the bitmaps serve.
  QIcon svg(QStringLiteral(":/icons/app.svg"));
  // Rendering a 16-pixel pixmap catches an icon whose SVG cannot actually be drawn, which isNull
  // alone does not.
  if (!svg.isNull() && !svg.pixmap(QSize(16, 16)).isNull()) return svg;
  QIcon icon;
  for (int size : {16, 32, 48, 256})
    icon.addFile(QStringLiteral(":/icons/MainIcon_%1").arg(size), QSize(size, size));
  return icon;
}

QIcon greyedIcon(const QIcon& icon) {
  QIcon grey;
  // Each size is rendered at both ratios. Sizes the icon cannot produce give null images and are
  // skipped.
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    for (qreal ratio : {1.0, 2.0}) {
      QImage image =
          icon.pixmap(QSize(size, size), ratio).toImage().convertToFormat(QImage::Format_ARGB32);
      if (image.isNull()) continue;
      for (int y = 0; y < image.height(); ++y) {
        // The ARGB32 conversion guarantees one QRgb per pixel, so each scan line can be read as
        // QRgb values; alpha is kept while the colour becomes its grey value.
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
          const int g = qGray(row[x]);
          row[x] = qRgba(g, g, g, qAlpha(row[x]));
        }
      }
      grey.addPixmap(QPixmap::fromImage(image));
    }
  }
  return grey;
}

}  // namespace wb
