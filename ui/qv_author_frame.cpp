// SPDX-License-Identifier: MIT
// The credit strip: sentence, link labels, hover colours and shell opening.
#include "ui/qv_author_frame.h"

#include <algorithm>

#include <QDesktopServices>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>

#include "ui/qv_form.h"

namespace {

// The sentence reads "This program was written by <author> of <maker>." with
// ideographic spaces where the link labels lie.
const QString kSentenceHead = QStringLiteral("本程序由");
const QString kSentenceMiddle = QStringLiteral("的");
const QString kSentenceTail = QStringLiteral("编写。");
const QChar kIdeographicSpace(0x3000);

// One ideographic space per character of a (Chinese) name.
QString gap(const char* name) { return QString(QString::fromUtf8(name).size(), kIdeographicSpace); }
const QString kSiteGap = gap(wb::kMakerName);
const QString kMailGap = gap(wb::kAuthorName);

const QColor kLinkColor(0, 0, 255);
const QColor kHoverColor(255, 0, 0);

}  // namespace

namespace wb {

QUrl linkUrl(const QString& hint) {
  static const QString kMailto = QStringLiteral("mailto:");
  if (!hint.startsWith(kMailto, Qt::CaseInsensitive)) return QUrl(hint, QUrl::StrictMode);

  const QString rest = hint.mid(kMailto.size());
  const qsizetype question = rest.indexOf(u'?');
  const QString to = rest.left(question);
  // RFC 6068: the recipient and each header value are percent-encoded;
  // "@" may stay in an address.
  QByteArray encoded = "mailto:" + QUrl::toPercentEncoding(to, "@");
  if (question >= 0) {
    // Only "&name=" starts a new field, so a title with "&" stays whole.
    static const QRegularExpression kFieldStart(QStringLiteral("&(?=[A-Za-z][A-Za-z0-9-]*=)"));
    const QStringList fields = rest.mid(question + 1).split(kFieldStart);
    for (qsizetype i = 0; i < fields.size(); ++i) {
      const qsizetype eq = fields[i].indexOf(u'=');
      encoded += i == 0 ? '?' : '&';
      encoded += QUrl::toPercentEncoding(fields[i].left(eq));
      if (eq >= 0) encoded += '=' + QUrl::toPercentEncoding(fields[i].mid(eq + 1));
    }
  }
  return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

}  // namespace wb

TQVAuthorFrame::TQVAuthorFrame(QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::NoFrame);
  // Opaque: a status text can never show through it.
  setAutoFillBackground(true);
  resize(228, 12);

  lblAuthor =
      new QLabel(kSentenceHead + kSiteGap + kSentenceMiddle + kMailGap + kSentenceTail, this);
  lblAuthor->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  lblOpenSite = addLink(QString::fromUtf8(wb::kMakerName), QString::fromUtf8(wb::kMakerSite));
  // The subject is fixed now: later title changes do not reach it.
  lblSendMail = addLink(QString::fromUtf8(wb::kAuthorName),
                        QStringLiteral("mailto:%1 <%2>?subject=关于[%3]")
                            .arg(QString::fromUtf8(wb::kAuthorName),
                                 QString::fromUtf8(wb::kAuthorMail), wb::applicationTitle()));
  placeLinks();
  ResetLinkColors();
}

QLabel* TQVAuthorFrame::addLink(const QString& text, const QString& hint) {
  auto* label = new QLabel(text, this);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  label->setCursor(Qt::PointingHandCursor);
  wb::setHint(label, hint);
  label->installEventFilter(this);
  return label;
}

void TQVAuthorFrame::placeLinks() {
  // Measured in the frame's font, so the links stay on their gaps whatever
  // font the frame gets.
  const QFontMetrics fm(font());
  const int siteLeft = fm.horizontalAdvance(kSentenceHead);
  const int siteWidth = fm.horizontalAdvance(kSiteGap);
  const int mailLeft = fm.horizontalAdvance(kSentenceHead + kSiteGap + kSentenceMiddle);
  const int mailWidth = fm.horizontalAdvance(kMailGap);
  const int linkHeight = std::max(13, height());
  lblAuthor->setGeometry(rect());
  lblOpenSite->setGeometry(siteLeft, 0, siteWidth, linkHeight);
  lblSendMail->setGeometry(mailLeft, 0, mailWidth, linkHeight);
}

void TQVAuthorFrame::ResetLinkColors() {
  LabelURLColor(lblOpenSite);
  LabelURLColor(lblSendMail);
}

void TQVAuthorFrame::LabelURLColor(QLabel* sender) {
  QPalette p = sender->palette();
  p.setColor(QPalette::WindowText, kLinkColor);
  sender->setPalette(p);
}

void TQVAuthorFrame::LabelURLHoverColor(QLabel* sender) {
  QPalette p = sender->palette();
  p.setColor(QPalette::WindowText, kHoverColor);
  sender->setPalette(p);
}

void TQVAuthorFrame::LabelShellOpen(QLabel* sender) {
  QDesktopServices::openUrl(wb::linkUrl(wb::hint(sender)));
}

bool TQVAuthorFrame::eventFilter(QObject* watched, QEvent* event) {
  auto* label = qobject_cast<QLabel*>(watched);
  if (label && (label == lblOpenSite || label == lblSendMail)) {
    switch (event->type()) {
      case QEvent::Enter: LabelURLHoverColor(label); break;
      case QEvent::Leave: LabelURLColor(label); break;
      case QEvent::MouseButtonRelease: {
        const auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton && label->rect().contains(me->position().toPoint()))
          LabelShellOpen(label);
        break;
      }
      default: break;
    }
  }
  return QFrame::eventFilter(watched, event);
}

void TQVAuthorFrame::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  placeLinks();
}

void TQVAuthorFrame::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  if (event->type() == QEvent::FontChange && lblSendMail) {
    lblOpenSite->setFont(font());
    lblSendMail->setFont(font());
    ResetLinkColors();
    placeLinks();
  }
}
