// SPDX-License-Identifier: MIT
// The tray icon state and its QSystemTrayIcon backend.
#include "ui/tray_icon.h"

#include <QByteArray>
#include <QSystemTrayIcon>

namespace wb {

// A caption of at most 63 bytes returns unchanged.
QString cutTrayTip(const QString& caption) {
  const QByteArray bytes = caption.toUtf8();
  if (bytes.size() <= kTrayTipMaxBytes) return caption;
  qsizetype cut = kTrayTipMaxBytes;
  // Never leave half of a multi-byte character behind.
  while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) --cut;
  return QString::fromUtf8(bytes.left(cut));
}

QtTrayBackend::QtTrayBackend(std::function<void(TrayEvent)> onEvent)
    : m_onEvent(std::move(onEvent)) {}

QtTrayBackend::~QtTrayBackend() = default;

bool QtTrayBackend::add(const QIcon& icon, const QString& tip) {
  // With no tray, it returns false before creating any icon.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
  // The icon and its single connection are created once. An add after remove reuses both.
  if (!m_icon) {
    m_icon = std::make_unique<QSystemTrayIcon>(icon);
    QObject::connect(m_icon.get(), &QSystemTrayIcon::activated,
                     [this](QSystemTrayIcon::ActivationReason r) {
                       if (!m_onEvent) return;
                       switch (r) {
                         case QSystemTrayIcon::Trigger: m_onEvent(TrayEvent::Trigger); break;
                         case QSystemTrayIcon::DoubleClick:
                           m_onEvent(TrayEvent::DoubleClick);
                           break;
                         case QSystemTrayIcon::Context: m_onEvent(TrayEvent::Context); break;
                         default: m_onEvent(TrayEvent::Other); break;
                       }
                     });
  }
  m_icon->setIcon(icon);
  m_icon->setToolTip(tip);
  // This applies a menu stored by setMenu before the icon existed.
  m_icon->setContextMenu(m_menu);
  m_icon->show();
  return m_icon->isVisible();
}

bool QtTrayBackend::remove() {
  // The icon is hidden but kept, and success is always reported.
  if (m_icon) m_icon->hide();
  return true;
}

void QtTrayBackend::setIcon(const QIcon& icon) {
  if (m_icon) m_icon->setIcon(icon);
}

void QtTrayBackend::setToolTip(const QString& tip) {
  if (m_icon) m_icon->setToolTip(tip);
}

bool QtTrayBackend::setMenu(QMenu* menu) {
  // Qt opens the context menu itself: on an XEmbed tray at the right click,
  // and through the host on a StatusNotifierItem one, where no context click
  // would reach us.
  m_menu = menu;
  if (m_icon) m_icon->setContextMenu(menu);
  // Always true, because QSystemTrayIcon opens the menu itself.
  return true;
}

void QtTrayBackend::showMessage(const QString& title, const QString& text, TrayMessageKind kind) {
  if (!m_icon) return;
  const QSystemTrayIcon::MessageIcon icon =
      kind == TrayMessageKind::Critical  ? QSystemTrayIcon::Critical
      : kind == TrayMessageKind::Warning ? QSystemTrayIcon::Warning
                                         : QSystemTrayIcon::Information;
  m_icon->showMessage(title, text, icon, kMessageMs);
}

TrayIcon::TrayIcon(std::unique_ptr<TrayBackend> backend, QIcon icon)
    : m_backend(std::move(backend)), m_icon(std::move(icon)) {}

bool TrayIcon::show(bool show, const QString& caption) {
  // Being in the asked state already counts as success and leaves the backend untouched.
  if (show == m_shown) return true;
  bool ok = false;
  if (show) {
    // The tip is taken once; later caption changes do not reach it.
    if (m_tip.isEmpty()) m_tip = cutTrayTip(caption);
    ok = m_backend->add(m_icon, toolTip());
  } else {
    ok = m_backend->remove();
  }
  // A failed backend call leaves m_shown as it was.
  if (ok) m_shown = show;
  return ok;
}

}  // namespace wb

namespace wb {

void TrayIcon::setIcon(const QIcon& icon) {
  m_icon = icon;
  // While hidden, the icon is only stored; the next show passes it to add.
  if (m_shown) m_backend->setIcon(m_icon);
}

void TrayIcon::setToolTip(const QString& text) {
  m_toolTip = text;
  if (m_shown) m_backend->setToolTip(toolTip());
}

void TrayIcon::setMenu(QMenu* menu) {
  m_menu = menu;
  // A null menu gives false even though a backend may report that it opens menus itself.
  m_hostOpensMenu = m_backend->setMenu(menu) && menu;
}

bool TrayIcon::showMessage(const QString& title, const QString& text, TrayMessageKind kind) {
  // No icon is up, so the message is refused.
  if (!m_shown) return false;
  m_backend->showMessage(title, text, kind);
  return true;
}

}  // namespace wb
