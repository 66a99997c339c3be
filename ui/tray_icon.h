// SPDX-License-Identifier: MIT
// The notification-area icon of a main window: the show/hide state, the
// tip (set once, from the caption at the first showing) and the tooltip
// shown over it, the icon, its context menu and its messages, over a
// replaceable backend so the logic runs without a tray.
#pragma once

#include <functional>
#include <memory>

#include <QIcon>
#include <QString>

class QMenu;
class QSystemTrayIcon;

namespace wb {

// What happened over the icon.
enum class TrayEvent { Trigger, DoubleClick, Context, Other };

// The kind of a message shown from the icon.
enum class TrayMessageKind { Information, Warning, Critical };

// The tip is cut to this many bytes (UTF-8), never inside a character.
inline constexpr int kTrayTipMaxBytes = 63;
QString cutTrayTip(const QString& caption);

// The window system's side of the icon.
class TrayBackend {
 public:
  virtual ~TrayBackend() = default;
  // Puts the icon up with `tip`; false when there is no tray.
  virtual bool add(const QIcon& icon, const QString& tip) = 0;
  // Takes the icon down; false when it could not.
  virtual bool remove() = 0;
  // Changes the icon or the tooltip of an icon that is up.
  virtual void setIcon(const QIcon& icon) = 0;
  virtual void setToolTip(const QString& tip) = 0;
  // The context menu (null: none) for the host to open on a context click.
  // Returns whether the host opens it itself; otherwise the owner opens it
  // on TrayEvent::Context.
  virtual bool setMenu(QMenu* menu) = 0;
  // Shows a message balloon (or notification) from the icon.
  virtual void showMessage(const QString& title, const QString& text, TrayMessageKind kind) = 0;
};

// The backend on QSystemTrayIcon. Reports clicks through `onEvent`.
class QtTrayBackend : public TrayBackend {
 public:
  explicit QtTrayBackend(std::function<void(TrayEvent)> onEvent);
  ~QtTrayBackend() override;
  bool add(const QIcon& icon, const QString& tip) override;
  bool remove() override;
  void setIcon(const QIcon& icon) override;
  void setToolTip(const QString& tip) override;
  bool setMenu(QMenu* menu) override;
  void showMessage(const QString& title, const QString& text, TrayMessageKind kind) override;

  // Message display time.
  static constexpr int kMessageMs = 10000;

 private:
  std::function<void(TrayEvent)> m_onEvent;
  std::unique_ptr<QSystemTrayIcon> m_icon;
  QMenu* m_menu = nullptr;
};

// Icon state. GUI thread only.
class TrayIcon {
 public:
  explicit TrayIcon(std::unique_ptr<TrayBackend> backend, QIcon icon = {});

  // Shows (true) or removes the icon; nothing when already in that state.
  // The first showing takes the tip from `caption`. The state changes only
  // when the backend succeeds; returns the resulting state == show.
  bool show(bool show, const QString& caption);
  bool shown() const { return m_shown; }
  // The tip, empty until the first showing.
  const QString& tip() const { return m_tip; }

  // The icon shown, now and at later showings.
  void setIcon(const QIcon& icon);
  const QIcon& icon() const { return m_icon; }
  // The text over the icon: `text`, or the tip again when it is empty.
  void setToolTip(const QString& text);
  QString toolTip() const { return m_toolTip.isEmpty() ? m_tip : m_toolTip; }
  // The context menu (not owned; null: none). Whether the host opens it by
  // itself on a context click; when not, the owner does.
  void setMenu(QMenu* menu);
  QMenu* menu() const { return m_menu; }
  bool hostOpensMenu() const { return m_hostOpensMenu; }
  // Shows a message from the icon; false (and nothing shown) while the
  // icon is not up.
  bool showMessage(const QString& title, const QString& text, TrayMessageKind kind);

 private:
  std::unique_ptr<TrayBackend> m_backend;
  QIcon m_icon;
  QString m_tip;
  QString m_toolTip;
  QMenu* m_menu = nullptr;
  bool m_hostOpensMenu = false;
  bool m_shown = false;
};

}  // namespace wb
