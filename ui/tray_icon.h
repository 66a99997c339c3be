// SPDX-License-Identifier: MIT
// The notification-area icon of a main window: the show/hide state and the
// tip (set once, from the caption at the first showing), over a replaceable
// backend so the logic runs without a tray.
#pragma once

#include <functional>
#include <memory>

#include <QIcon>
#include <QString>

class QSystemTrayIcon;

namespace wb {

// What happened over the icon.
enum class TrayEvent { Trigger, DoubleClick, Context, Other };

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
};

// The backend on QSystemTrayIcon. Reports clicks through `onEvent`.
class QtTrayBackend : public TrayBackend {
 public:
  explicit QtTrayBackend(std::function<void(TrayEvent)> onEvent);
  ~QtTrayBackend() override;
  bool add(const QIcon& icon, const QString& tip) override;
  bool remove() override;

 private:
  std::function<void(TrayEvent)> m_onEvent;
  std::unique_ptr<QSystemTrayIcon> m_icon;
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

 private:
  std::unique_ptr<TrayBackend> m_backend;
  QIcon m_icon;
  QString m_tip;
  bool m_shown = false;
};

}  // namespace wb
