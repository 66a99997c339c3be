// SPDX-License-Identifier: MIT
// The status bar panel of a main window: a sunken label whose text is
// shortened ("…") to the room its visible child controls leave it.
#pragma once

#include <QLabel>
#include <QRect>
#include <QString>

namespace wb {

// A label for status texts. Child controls (a link, a credit strip) sit at
// its right end; the text is drawn only left of the leftmost visible one
// (less a small gap), elided at its end when it does not fit, so it never
// runs under them. text() stays the whole status text. GUI thread only.
class StatusPanel : public QLabel {
  Q_OBJECT

 public:
  explicit StatusPanel(const QString& text, QWidget* parent = nullptr);

  // The room for the text, in the panel's coordinates.
  QRect textRoom() const;
  // The text as drawn (elided) and the rectangle its glyphs take.
  QString shownText() const;
  QRect shownTextRect() const;

  static constexpr int kChildGap = 4;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void childEvent(QChildEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace wb
