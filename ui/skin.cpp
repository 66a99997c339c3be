// SPDX-License-Identifier: MIT
// Loading of the skin resources and the process-wide skin state.
#include "ui/skin.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QTextStream>

static void initProgramResources() { Q_INIT_RESOURCE(resources); }

namespace wb {

namespace {

const QHash<int, QString>& stringTable() {
  static const QHash<int, QString> table = [] {
    initResources();
    QHash<int, QString> t;
    QFile file(QStringLiteral(":/skin/strings.txt"));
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

struct ProcessSkin {
  LoadedSkin loaded;
  const LoadedSkin* active = nullptr;
};

ProcessSkin& processSkin() {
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
  const int value = t.startsWith(u'$') ? static_cast<int>(t.mid(1).toUInt(&ok, 16)) : t.toInt(&ok);
  return ok ? value : 0;
}

QColor colorFromBgr(unsigned value) {
  return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

QString loadResourceString(int id) { return stringTable().value(id); }

LoadedSkin loadSkin(const QStringList& args) {
  LoadedSkin skin;
  skin.enabled =
      loadResourceString(1300).compare(QLatin1String(kSkinMarker), Qt::CaseInsensitive) == 0 &&
      !hasNoSkinSwitch(args);
  if (!skin.enabled) return skin;
  auto number = [](int id) { return parseSkinInteger(loadResourceString(id)); };
  auto color = [&](int id) { return colorFromBgr(static_cast<unsigned>(number(id))); };
  SkinMetrics& m = skin.metrics;
  m.CaptionBar = loadBitmap("SKINCAPBAR");
  m.CaptionLeftWidth = number(1303);
  m.CaptionRightWidth = number(1304);
  m.CaptionTileWidth = m.CaptionBar.width() - m.CaptionLeftWidth - m.CaptionRightWidth;
  m.CaptionHeight = m.CaptionBar.height();
  m.ButtonStrip = loadBitmap("SKINCAPBTN");
  m.ButtonWidth = m.ButtonStrip.width() / 4;
  m.ButtonHeight = m.ButtonStrip.height();
  m.CaptionTextTop = number(1305);
  m.CaptionTextColor = color(1306);
  m.BorderStrip = loadBitmap("SKINBORDER");
  m.BorderPartWidth = m.BorderStrip.width() / 5;
  m.BorderPartHeight = m.BorderStrip.height();
  m.FormColor = color(1301);
  m.FormFontColor = color(1302);
  return skin;
}

bool skinEnabled() { return activeSkin().enabled; }

const SkinMetrics& skinMetrics() { return activeSkin().metrics; }

void overrideSkinForTests(const LoadedSkin* skin) { processSkin().active = skin; }

void initResources() {
  static const bool done = (initProgramResources(), true);
  (void)done;
}

QIcon mainIcon() {
  initResources();
  QIcon icon;
  for (int size : {16, 32, 48, 256})
    icon.addFile(QStringLiteral(":/icons/MainIcon_%1").arg(size), QSize(size, size));
  return icon;
}

}  // namespace wb
