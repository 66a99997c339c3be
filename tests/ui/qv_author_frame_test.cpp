// SPDX-License-Identifier: MIT
// Tests of the credit strip: link URLs, hover colours, font changes and
// opening the links.
#include "ui/qv_author_frame.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QTest>
#include <QUrlQuery>

#include "ui/qv_form.h"

namespace {

// Catches URLs that QDesktopServices would otherwise hand to the system: while it lives, http and
// mailto URLs go to its open slot. Naming a slot needs Q_OBJECT and the moc include at the end of
// the file. The destructor removes both handlers, so later tests open nothing through a destroyed
// object.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  UrlCatcher() {
    for (const char* scheme : {"http", "mailto"})
      QDesktopServices::setUrlHandler(QString::fromUtf8(scheme), this, "open");
  }
  ~UrlCatcher() override {
    for (const char* scheme : {"http", "mailto"})
      QDesktopServices::unsetUrlHandler(QString::fromUtf8(scheme));
  }
  QList<QUrl> urls;

 public slots:
  // Keeps the URLs in the order they were opened.
  void open(const QUrl& url) { urls << url; }
};

// The links show their state through the WindowText palette colour.
QColor textColor(const QLabel* label) { return label->palette().color(QPalette::WindowText); }

void enter(QLabel* label) {
  // Gives the pointer's local, scene and global positions. sendEvent delivers the event at once,
  // without an event loop.
  QEnterEvent e(QPointF(1, 1), QPointF(1, 1), label->mapToGlobal(QPointF(1, 1)));
  QApplication::sendEvent(label, &e);
}

void leave(QLabel* label) {
  QEvent e(QEvent::Leave);
  QApplication::sendEvent(label, &e);
}

TEST(LinkUrl, MailSubjectAndRecipientArePercentEncoded) {
  struct Row {
    const char* label;
    const char* hint;
    const char* encoded;
  };
  // Spaces, < and >, brackets and non-ASCII text are percent-encoded. An & inside the subject
  // becomes %26, while the & between two fields stays; # and % become %23 and %25.
  const Row rows[] = {
      {"site", "http://www.example.org/", "http://www.example.org/"},
      {"mail with name and Chinese subject",
       "mailto:李明 <liming@example.org>?subject=关于[HTTP 服务器 v1.0.0]",
       "mailto:%E6%9D%8E%E6%98%8E%20%3Climing@example.org%3E"
       "?subject=%E5%85%B3%E4%BA%8E%5BHTTP%20%E6%9C%8D%E5%8A%A1%E5%99%A8%20v1.0.0%5D"},
      {"ampersand, hash and percent in the subject", "mailto:a@example.org?subject=A & B #1 100%",
       "mailto:a@example.org?subject=A%20%26%20B%20%231%20100%25"},
      {"two fields", "mailto:a@example.org?subject=x&body=y z",
       "mailto:a@example.org?subject=x&body=y%20z"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const QUrl url = wb::linkUrl(QString::fromUtf8(row.hint));
    EXPECT_TRUE(url.isValid()) << url.errorString().toStdString();
    EXPECT_EQ(url.toEncoded().toStdString(), row.encoded);
  }
  // Decoding gives back the subject as written.
  const QUrl url = wb::linkUrl(QStringLiteral("mailto:a@example.org?subject=关于[标题 & 100%]"));
  EXPECT_EQ(QUrlQuery(url).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
            QStringLiteral("关于[标题 & 100%]"));
}

TEST(AuthorFrame, MailHintNamesTheTitleAtConstruction) {
  // The title is set before construction and changed after it; the hint must keep the first one.
  wb::setApplicationTitle(QStringLiteral("HTTP 服务器 v1.0.0"));
  TQVAuthorFrame frame;
  wb::setApplicationTitle(QStringLiteral("changed later"));
  const QString mail = wb::hint(frame.lblSendMail);
  EXPECT_TRUE(mail.startsWith(QStringLiteral("mailto:"))) << mail.toStdString();
  EXPECT_TRUE(mail.endsWith(QStringLiteral("?subject=关于[HTTP 服务器 v1.0.0]")))
      << mail.toStdString();
  EXPECT_TRUE(wb::hint(frame.lblOpenSite).startsWith(QStringLiteral("http:")));
  // The frame is expected to have a fixed size of 228 by 12.
  EXPECT_EQ(frame.size(), QSize(228, 12));
}

TEST(AuthorFrame, LinksAreBlueAndRedWhileHovered) {
  TQVAuthorFrame frame;
  for (QLabel* link : {frame.lblOpenSite, frame.lblSendMail}) {
    EXPECT_EQ(textColor(link), QColor(0, 0, 255));
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    // Hovering turns the link red, and leaving restores blue.
    enter(link);
    EXPECT_EQ(textColor(link), QColor(255, 0, 0));
    leave(link);
    EXPECT_EQ(textColor(link), QColor(0, 0, 255));
  }
}

TEST(AuthorFrame, FontChangeKeepsLinksBlueInTheNewFontOverTheirGaps) {
  TQVAuthorFrame frame;
  // The mail link is left hovered, so the blue expected below must come from the font change
  // itself.
  enter(frame.lblSendMail);
  QFont big(QStringLiteral("宋体"));
  big.setPixelSize(16);
  frame.setFont(big);
  for (QLabel* link : {frame.lblOpenSite, frame.lblSendMail}) {
    EXPECT_EQ(link->font(), big);
    EXPECT_EQ(textColor(link), QColor(0, 0, 255));
    // The name fits the gap the sentence leaves under the label.
    EXPECT_LE(QFontMetrics(big).horizontalAdvance(link->text()), link->width());
  }
  // The site link ends at or before the mail link's left edge, so the two never overlap.
  EXPECT_LE(frame.lblOpenSite->geometry().right(), frame.lblSendMail->x());
}

TEST(AuthorFrame, ClickingALinkOpensItsUrl) {
  wb::setApplicationTitle(QStringLiteral("HTTP 服务器 v1.0.0"));
  TQVAuthorFrame frame;
  frame.show();
  // The catcher is created after the frame is shown, so only the clicks below reach it.
  const UrlCatcher catcher;
  QTest::mouseClick(frame.lblOpenSite, Qt::LeftButton, {}, QPoint(2, 2));
  QTest::mouseClick(frame.lblSendMail, Qt::LeftButton, {}, QPoint(2, 2));
  QTest::mouseClick(frame.lblAuthor, Qt::LeftButton, {}, QPoint(1, 1));  // not a link
  ASSERT_EQ(catcher.urls.size(), 2);
  EXPECT_EQ(catcher.urls[0].scheme(), QStringLiteral("http"));
  EXPECT_EQ(catcher.urls[1].scheme(), QStringLiteral("mailto"));
  EXPECT_EQ(
      QUrlQuery(catcher.urls[1]).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
      QStringLiteral("关于[HTTP 服务器 v1.0.0]"));
  // The encoded form carries the subject percent-encoded as UTF-8.
  EXPECT_TRUE(catcher.urls[1].toEncoded().contains("subject=%E5%85%B3%E4%BA%8E%5BHTTP%20"));
}

}  // namespace

#include "qv_author_frame_test.moc"
