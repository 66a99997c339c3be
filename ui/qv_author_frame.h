// SPDX-License-Identifier: MIT
// TQVAuthorFrame: the one-line credit strip with a link to the maker's site
// and a mail link to the author.
#pragma once

#include <QFrame>
#include <QString>
#include <QUrl>

class QLabel;

namespace wb {

// The maker and author named by the credit strip.
inline constexpr const char* kMakerName = "示例软件";
inline constexpr const char* kMakerSite = "http://www.example.org/";
inline constexpr const char* kAuthorName = "李明";
inline constexpr const char* kAuthorMail = "liming@example.org";

// The URL that opening a link hint means: an "http:" hint as it stands; a
// "mailto:" hint ("mailto:Name <addr>?subject=...") with the recipient and
// every query value percent-encoded as UTF-8, so that spaces, brackets and
// Chinese text give a valid URL; only "&name=" separates two fields. An
// invalid URL for an unusable hint.
QUrl linkUrl(const QString& hint);

}  // namespace wb

// Credit strip, 228 x 12: a sentence in lblAuthor with two gaps of
// ideographic spaces, covered by the link labels lblOpenSite (the maker's
// name, opens the site) and lblSendMail (the author's name, starts a mail
// whose subject names the application title current at construction).
// Links are blue, red while the mouse is over them, and take the frame's
// font whenever it changes. GUI thread only.
class TQVAuthorFrame : public QFrame {
  Q_OBJECT

 public:
  explicit TQVAuthorFrame(QWidget* parent = nullptr);

  QLabel* lblAuthor = nullptr;
  QLabel* lblOpenSite = nullptr;
  QLabel* lblSendMail = nullptr;

  // Makes both links blue.
  void ResetLinkColors();

 protected:
  void LabelURLColor(QLabel* sender);
  void LabelURLHoverColor(QLabel* sender);
  // Opens the sender's hint (its URL) through the desktop; a failure is
  // not reported.
  void LabelShellOpen(QLabel* sender);

  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QLabel* addLink(const QString& text, const QString& hint);
  // Fills the frame with the sentence and puts the link labels over its
  // gaps in the current font.
  void placeLinks();
};
