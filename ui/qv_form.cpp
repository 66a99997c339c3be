// SPDX-License-Identifier: MIT
// The skinned form base: frame growth, client panel, caption label and
// buttons, frame painting, sizing cursors and the move and size loops.
#include "ui/qv_form.h"

#include <algorithm>
#include <array>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>

#include "ui/anchors.h"
#include "ui/skin.h"

namespace wb {

namespace {

// A row of kSizeDirections: the cursor shown over a border zone, and the edges handed to the
// window system's resize or to the manual size loop.
struct SizeDirectionRow {
  Qt::CursorShape cursor;
  Qt::Edges edges;
};

// Indexed by the sizing direction (0 none, 1 left ... 8 bottom-right).
constexpr std::array<SizeDirectionRow, 9> kSizeDirections{{
    {Qt::ArrowCursor, {}},
    {Qt::SizeHorCursor, Qt::LeftEdge},
    {Qt::SizeHorCursor, Qt::RightEdge},
    {Qt::SizeVerCursor, Qt::TopEdge},
    {Qt::SizeFDiagCursor, Qt::TopEdge | Qt::LeftEdge},
    {Qt::SizeBDiagCursor, Qt::TopEdge | Qt::RightEdge},
    {Qt::SizeVerCursor, Qt::BottomEdge},
    {Qt::SizeBDiagCursor, Qt::BottomEdge | Qt::LeftEdge},
    {Qt::SizeFDiagCursor, Qt::BottomEdge | Qt::RightEdge},
}};

// Width in pixels of the band inside each edge of the frame that sizeDirectionAt treats as a
// sizing zone.
constexpr int kSizeBand = 5;
// Gap kept on every side of the work area when a caption double-click fills it.
constexpr int kWorkAreaMargin = 8;
// Caption buttons sit kButtonTop pixels below the frame's top; addCaptionButton and paintSkin both
// use kButtonTop and kButtonRightGap, so the labels and their painted pieces line up.
constexpr int kButtonTop = 4;
constexpr int kButtonRightGap = 3;
// Height of the caption text label, placed at the skin's CaptionTextTop.
constexpr int kCaptionLabelHeight = 16;
// An inactive caption: the bar under a veil of grey, the text dimmed.
const QColor kInactiveVeil(128, 128, 128, 110);
const QColor kInactiveCaptionText(170, 176, 184);
// How long a placement waits for the window manager's frame: tries of
// kFramePollMs each.
constexpr int kFramePollMs = 50;
// At most 60 tries of 50 ms, so a placement waits up to about three seconds for a frame before
// giving up.
constexpr int kFramePollTries = 60;

// Empty until setApplicationTitle is called; messageBoxCaption then falls back to the display
// name.
QString g_applicationTitle;

// Styles the user cannot size: unskinned they get a fixed size, skinned they lose the minimise and
// maximise buttons, sizing cursors and caption double-click.
bool isFixedStyle(BorderStyle s) {
  return s == BorderStyle::None || s == BorderStyle::Single || s == BorderStyle::Dialog ||
         s == BorderStyle::ToolWindow;
}

// True only when none of the maximised, minimised or full-screen bits is set; it chooses the
// maximise or restore piece and hint.
bool isNormalState(const QWidget* w) {
  return !(w->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
}

// Which colour roles RecolorControls treats for a kind of control: the
// window-coloured kinds come first, so that a list view (also a frame) is
// recoloured as a list.
enum class ColorKind { Window, Face };
// Pairs a widget class with the palette roles RecolorControls changes for it.
struct ColorKindRow {
  const QMetaObject* type;
  ColorKind kind;
};
// Searched in order and the first class the control inherits wins; the QWidget row matches every
// widget, so anything not listed earlier is face-coloured.
const std::array<ColorKindRow, 10> kColorKinds{{
    {&QLineEdit::staticMetaObject, ColorKind::Window},
    {&QAbstractItemView::staticMetaObject, ColorKind::Window},
    {&QTextEdit::staticMetaObject, ColorKind::Window},
    {&QPlainTextEdit::staticMetaObject, ColorKind::Window},
    {&QAbstractSpinBox::staticMetaObject, ColorKind::Window},
    {&QComboBox::staticMetaObject, ColorKind::Window},
    {&QFrame::staticMetaObject, ColorKind::Face},
    {&QAbstractButton::staticMetaObject, ColorKind::Face},
    {&QGroupBox::staticMetaObject, ColorKind::Face},
    {&QWidget::staticMetaObject, ColorKind::Face},
}};

// Linear scan over kColorKinds using the meta-object's inherits, so subclasses match their base's
// row.
ColorKind colorKindOf(const QWidget* w) {
  for (const ColorKindRow& row : kColorKinds)
    if (w->metaObject()->inherits(row.type)) return row.kind;
  return ColorKind::Face;
}

}  // namespace

// Corners are tested before single edges, so a point in two bands gets the diagonal. Example:
// window (100, 50, 200, 300) and point (102, 52): l and t are true, giving 4, top-left. Points
// outside the rectangle also count, as x below 100 still sets l.
int sizeDirectionAt(const QRect& window, const QPoint& p) {
  const int right = window.x() + window.width();  // exclusive
  const int bottom = window.y() + window.height();
  const bool l = p.x() < window.x() + kSizeBand;
  const bool r = p.x() > right - kSizeBand;
  const bool t = p.y() < window.y() + kSizeBand;
  const bool b = p.y() > bottom - kSizeBand;
  if (l && t) return 4;
  if (r && b) return 8;
  if (r && t) return 5;
  if (l && b) return 7;
  if (l) return 1;
  if (r) return 2;
  if (t) return 3;
  if (b) return 6;
  return 0;
}

// Out-of-range directions, such as the -1 that marks a manual move, give the arrow.
Qt::CursorShape sizeDirectionCursor(int direction) {
  return direction >= 0 && direction < int(kSizeDirections.size())
             ? kSizeDirections[direction].cursor
             : Qt::ArrowCursor;
}

// Out-of-range directions give no edges.
Qt::Edges sizeDirectionEdges(int direction) {
  return direction >= 0 && direction < int(kSizeDirections.size())
             ? kSizeDirections[direction].edges
             : Qt::Edges();
}

// The text before the first '|', or the whole hint when it has none; "关闭|关闭窗口" gives "关闭", and
// "|标题栏" gives an empty tooltip.
QString shortHint(const QString& hint) {
  const qsizetype bar = hint.indexOf(u'|');
  return bar < 0 ? hint : hint.left(bar);
}

// The text after the first '|'; "|标题栏" gives "标题栏" as the status tip.
QString longHint(const QString& hint) {
  const qsizetype bar = hint.indexOf(u'|');
  return bar < 0 ? hint : hint.mid(bar + 1);
}

// The raw hint is kept in the "hint" property so that hint() returns it unsplit and
// updateMaxButtonHint can compare against it.
void setHint(QWidget* w, const QString& hint) {
  w->setProperty("hint", hint);
  w->setToolTip(shortHint(hint));
  w->setStatusTip(longHint(hint));
}

QString hint(const QWidget* w) { return w->property("hint").toString(); }

// Re-splits every "hint" property already present on root and its descendants into tooltip and
// status tip; widgets without the property are left as they are.
void applyHintProperties(QWidget* root) {
  QList<QWidget*> all = root->findChildren<QWidget*>();
  all.prepend(root);
  for (QWidget* w : all) {
    const QVariant h = w->property("hint");
    if (h.isValid()) setHint(w, h.toString());
  }
}

QString applicationTitle() { return g_applicationTitle; }

void setApplicationTitle(const QString& title) { g_applicationTitle = title; }

}  // namespace wb

using wb::BorderStyle;
using wb::isFixedStyle;
using wb::isNormalState;
using wb::kButtonRightGap;
using wb::kButtonTop;
using wb::kCaptionLabelHeight;

// The widget is a top-level window with a 12-pixel font and a 512 x 360 client area; frame type,
// skin and panel are applied later by CreateForm.
TQVForm::TQVForm(QWidget* parent) : QWidget(parent, Qt::Window) {
  wb::initResources();
  QFont f = font();
  f.setPixelSize(12);
  setFont(f);
  resize(512, 360);
}

TQVForm::~TQVForm() = default;

void TQVForm::setBorderStyle(BorderStyle style) { m_borderStyle = style; }

// Until a skinned FormCreate has made the panel, the form itself is the client area, so callers
// can add controls to either.
QWidget* TQVForm::ClientPanel() { return m_clientPanel ? m_clientPanel : this; }

// The flag is set before FormCreate runs, so the show() that FormCreate may call re-enters
// setVisible without creating the form twice.
void TQVForm::CreateForm() {
  if (m_created) return;
  m_created = true;
  FormCreate();
}

// Creation is deferred to the first show, when descendants have finished building their controls.
void TQVForm::setVisible(bool visible) {
  if (visible && !m_created) CreateForm();
  QWidget::setVisible(visible);
}

// The visibility is captured first because setWindowFlags hides the widget; it is shown again at
// the end.
void TQVForm::FormCreate() {
  const bool wasVisible = isVisible();
  // Only the window-type bits are replaced; other flags set by the caller stay.
  Qt::WindowFlags flags = windowFlags() & ~Qt::WindowType_Mask;
  flags |= m_borderStyle == BorderStyle::Dialog ? Qt::Dialog
           : (m_borderStyle == BorderStyle::ToolWindow || m_borderStyle == BorderStyle::SizeToolWin)
               ? Qt::Tool
               : Qt::Window;

  // The skin needs at least 16 bits of colour; ColorDepth gives 32 when no screen is known.
  m_skinned = wb::skinEnabled() && ColorDepth() >= 16;
  if (!m_skinned) {
    // The system frame; fixed styles keep their designed size.
    if (m_borderStyle == BorderStyle::None) flags |= Qt::FramelessWindowHint;
    setWindowFlags(flags);
    if (isFixedStyle(m_borderStyle)) setFixedSize(size());
    // The designed minimum is kept so fitMinimumToScreen can shrink the minimum for a small screen
    // and restore it on a larger one.
    m_designedMinimum = minimumSize();
    fitMinimumToScreen();
    if (wasVisible) show();
    return;
  }

  const wb::SkinMetrics& m = wb::skinMetrics();
  m_fixedFrame = isFixedStyle(m_borderStyle);
  // Qt's client area excludes the system frame, so the growth is the whole
  // skin frame.
  const int cw0 = width();
  const int ch0 = height();
  const int dw = 2 * m.BorderPartWidth;
  const int dh = m.CaptionHeight + m.BorderPartHeight;
  setWindowFlags(flags | Qt::FramelessWindowHint);

  // The minimum is at least the caption bar bitmap's width and the caption plus bottom border
  // height, so the frame pieces always fit.
  int minW = minimumWidth() + dw;
  if (m.CaptionBar.width() > minW) minW = m.CaptionBar.width();
  int minH = minimumHeight() + dh;
  if (m.CaptionHeight + m.BorderPartHeight > minH) minH = m.CaptionHeight + m.BorderPartHeight;
  // An unbounded maximum stays QWIDGETSIZE_MAX rather than overflowing by adding the growth.
  const int maxW = maximumWidth() < QWIDGETSIZE_MAX ? maximumWidth() + dw : QWIDGETSIZE_MAX;
  const int maxH = maximumHeight() < QWIDGETSIZE_MAX ? maximumHeight() + dh : QWIDGETSIZE_MAX;

  QPalette pal = palette();
  pal.setColor(QPalette::Window, m.FormColor);
  pal.setColor(QPalette::WindowText, m.FormFontColor);
  setPalette(pal);

  // The designed controls move into a panel of the designed client size;
  // their positions, anchors and alignment then refer to the panel.
  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("ClientPanel"));
  // The panel starts at the left border and below the caption with exactly the designed client
  // size.
  panel->setGeometry(m.BorderPartWidth, m.CaptionHeight, cw0, ch0);
  panel->setCursor(Qt::ArrowCursor);
  // Setting the form's layout on the panel moves it off the form, so laid-out controls follow the
  // panel.
  if (QLayout* l = layout()) panel->setLayout(l);  // takes the layout off the form
  // Reparenting changes children(): walk a copy.
  const QObjectList kids = children();
  for (QObject* o : kids) {
    auto* w = qobject_cast<QWidget*>(o);
    // Child windows stay parented to the form; only embedded controls move.
    if (!w || w == panel || w->isWindow()) continue;
    // The hidden state is read before setParent, which hides the widget, so only controls that
    // were shown are shown again.
    const bool hidden = w->isHidden();
    const QRect g = w->geometry();
    w->setParent(panel);
    w->setGeometry(g);
    if (!hidden) w->show();
  }
  m_clientPanel = panel;

  // The new limits are set before resize, which is bounded by minimum and maximum.
  setMinimumSize(minW, minH);
  setMaximumSize(maxW, maxH);
  resize(cw0 + dw, ch0 + dh);
  // Anchored on all four sides, the panel follows the form's size.
  wb::setAnchors(panel, wb::Anchors(wb::Anchor::Left) | wb::Anchor::Top | wb::Anchor::Right |
                            wb::Anchor::Bottom);

  // The label spans the caption between its left and right pieces and widens with the form through
  // its anchors.
  m_captionLabel = new QLabel(windowTitle(), this);
  m_captionLabel->setObjectName(QStringLiteral("CaptionLabel"));
  m_captionLabel->setAlignment(Qt::AlignCenter);
  m_captionLabel->setGeometry(m.CaptionLeftWidth, m.CaptionTextTop,
                              width() - m.CaptionLeftWidth - m.CaptionRightWidth,
                              kCaptionLabelHeight);
  QPalette capPal = m_captionLabel->palette();
  capPal.setColor(QPalette::WindowText, m.CaptionTextColor);
  m_captionLabel->setPalette(capPal);
  m_captionLabel->setCursor(Qt::ArrowCursor);
  wb::setHint(m_captionLabel, QStringLiteral("|标题栏"));
  // The form filters the label's mouse events to run the move loop and the double-click.
  m_captionLabel->installEventFilter(this);
  wb::setAnchors(m_captionLabel,
                 wb::Anchors(wb::Anchor::Left) | wb::Anchor::Top | wb::Anchor::Right);

  // Positions count buttons from the right edge: 3 minimise, 2 maximise, 1 close; the maximise
  // hint is filled at once by updateMaxButtonHint.
  m_minButton = addCaptionButton(QStringLiteral("最小化|将窗口最小化成图标"), 3);
  m_maxButton = addCaptionButton(QString(), 2);
  updateMaxButtonHint();
  m_closeButton = addCaptionButton(QStringLiteral("关闭|关闭窗口"), 1);
  // Fixed frames show only the close button.
  m_minButton->setHidden(m_fixedFrame);
  m_maxButton->setHidden(m_fixedFrame);

  setMouseTracking(true);
  // Controls still using system colours take the skin's form colour; colours a control set for
  // itself are kept.
  RecolorControls(this, m.FormColor, wb::colorFromBgr(0x00FFFFFF), wb::colorFromBgr(0x00000000));
  m_designedMinimum = minimumSize();
  fitMinimumToScreen();
  if (wasVisible) show();
}

// Fixed styles keep their size, and nothing changes before creation. Example: designed minimum 800
// x 600, available 1024 x 540 with a system frame taking 8 x 30 gives room 1016 x 510 and a
// minimum of 800 x 510.
void TQVForm::fitMinimumToScreen() {
  if (!m_created || isFixedStyle(m_borderStyle)) return;
  QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!s) return;
  QSize room = s->availableGeometry().size();
  // A system frame takes its part of the room.
  const QRect frame = frameGeometry();
  room -= frame.size() - size();
  setMinimumSize(m_designedMinimum.boundedTo(room.expandedTo(QSize(0, 0))));
}

// The property on the native window makes the connections once per QWindow; follow moves the
// availableGeometryChanged connection to whichever screen the window is on.
void TQVForm::watchScreen() {
  QWindow* window = windowHandle();
  if (!window || window->property("wbScreenWatched").toBool()) return;
  window->setProperty("wbScreenWatched", true);
  auto follow = [this](QScreen* s) {
    disconnect(m_screenWatch);
    if (s)
      m_screenWatch =
          connect(s, &QScreen::availableGeometryChanged, this, [this] { fitMinimumToScreen(); });
    fitMinimumToScreen();
  };
  connect(window, &QWindow::screenChanged, this, follow);
  follow(window->screen());
}

// The caption buttons are labels whose clicks come through eventFilter. x is width minus position
// button widths minus the gap: width 520, ButtonWidth 16, position 1 gives 501; the right anchor
// keeps that offset as the form resizes.
QLabel* TQVForm::addCaptionButton(const QString& hint, int position) {
  const wb::SkinMetrics& m = wb::skinMetrics();
  auto* button = new QLabel(this);
  button->setGeometry(width() - position * m.ButtonWidth - kButtonRightGap, kButtonTop,
                      m.ButtonWidth, m.ButtonHeight);
  button->setCursor(Qt::ArrowCursor);
  if (!hint.isEmpty()) wb::setHint(button, hint);
  button->installEventFilter(this);
  wb::setAnchors(button, wb::Anchors(wb::Anchor::Top) | wb::Anchor::Right);
  return button;
}

// Only roles still equal to the application palette are replaced, and the palette is set only when
// something changed. Window-coloured kinds change Base, and their Text, only while Base is the
// system colour; other kinds change Window and Button.
void TQVForm::RecolorControls(QWidget* control, const QColor& face, const QColor& window,
                              const QColor& windowText) {
  const QPalette sys = QApplication::palette();
  QPalette p = control->palette();
  bool changed = false;
  auto swap = [&](QPalette::ColorRole role, const QColor& from, const QColor& to) {
    if (p.color(role) == from && p.color(role) != to) {
      p.setColor(role, to);
      changed = true;
    }
  };
  if (wb::colorKindOf(control) == wb::ColorKind::Window) {
    if (p.color(QPalette::Base) == sys.color(QPalette::Base)) {
      swap(QPalette::Base, sys.color(QPalette::Base), window);
      if (p.color(QPalette::Text) != windowText) {
        p.setColor(QPalette::Text, windowText);
        changed = true;
      }
    }
  } else {
    swap(QPalette::Window, sys.color(QPalette::Window), face);
    swap(QPalette::Button, sys.color(QPalette::Button), face);
  }
  if (changed) control->setPalette(p);
  // Grid header cells ("fixed" cells) are face-coloured parts of a list.
  if (auto* view = qobject_cast<QAbstractItemView*>(control)) {
    for (QHeaderView* header : view->findChildren<QHeaderView*>()) {
      QPalette hp = header->palette();
      if (hp.color(QPalette::Button) == sys.color(QPalette::Button)) {
        hp.setColor(QPalette::Button, face);
        header->setPalette(hp);
      }
    }
  }
  for (QObject* o : control->children()) {
    auto* child = qobject_cast<QWidget*>(o);
    // Headers are skipped in the recursion because QHeaderView is itself an item view and would be
    // recoloured as a window-coloured control.
    if (child && !child->isWindow() && !qobject_cast<QHeaderView*>(child))
      RecolorControls(child, face, window, windowText);
  }
}

// Unskinned forms paint as plain widgets; skinned ones paint the whole frame under the panel.
void TQVForm::paintEvent(QPaintEvent* event) {
  if (!m_skinned) {
    QWidget::paintEvent(event);
    return;
  }
  QPainter painter(this);
  paintSkin(painter, width(), height(), isActiveWindow());
}

// Order matters: background, caption pieces, buttons, the inactive veil over the caption, side
// borders, then bottom border and corners, so later pieces cover the overrun of earlier tiles.
void TQVForm::paintSkin(QPainter& painter, int cw, int ch, bool active) {
  if (!m_skinned) return;
  const wb::SkinMetrics& m = wb::skinMetrics();
  auto piece = [&](const QPixmap& bitmap, const QPixmap& bitmap2x, int sourceX, int pieceWidth,
                   int x, int y) {
    wb::drawSkinPiece(painter, bitmap, bitmap2x, sourceX, pieceWidth, QPoint(x, y));
  };
  auto caption = [&](int sourceX, int pieceWidth, int x) {
    piece(m.CaptionBar, m.CaptionBar2x, sourceX, pieceWidth, x, 0);
  };
  auto button = [&](wb::ButtonPiece p, int x) {
    piece(m.ButtonStrip, m.ButtonStrip2x, int(p) * m.ButtonWidth, m.ButtonWidth, x, kButtonTop);
  };
  auto border = [&](wb::BorderPiece p, int x, int y) {
    piece(m.BorderStrip, m.BorderStrip2x, int(p) * m.BorderPartWidth, m.BorderPartWidth, x, y);
  };

  painter.fillRect(QRect(0, 0, cw, ch), palette().color(QPalette::Window));

  caption(0, m.CaptionLeftWidth, 0);
  // Tiles are counted rounding up so the middle is covered; with width 520, end pieces of 30 and
  // tiles of 10, (460 + 9) / 10 gives 46. A last tile that overruns is covered by the right piece
  // drawn after it.
  const int tiles =
      (cw - m.CaptionLeftWidth - m.CaptionRightWidth + m.CaptionTileWidth - 1) / m.CaptionTileWidth;
  for (int i = 0; i < tiles; ++i)
    caption(m.CaptionLeftWidth, m.CaptionTileWidth, m.CaptionLeftWidth + i * m.CaptionTileWidth);
  caption(m.CaptionLeftWidth + m.CaptionTileWidth, m.CaptionRightWidth, cw - m.CaptionRightWidth);

  // The caption label is kept in step with the title on each paint as well as in changeEvent.
  if (m_captionLabel && m_captionLabel->text() != windowTitle())
    m_captionLabel->setText(windowTitle());

  if (!m_fixedFrame) {
    button(wb::ButtonPiece::Minimize, cw - 3 * m.ButtonWidth - kButtonRightGap);
    const bool normal = isNormalState(this);
    button(normal ? wb::ButtonPiece::Maximize : wb::ButtonPiece::Restore,
           cw - 2 * m.ButtonWidth - kButtonRightGap);
    updateMaxButtonHint();
  }
  button(wb::ButtonPiece::Close, cw - m.ButtonWidth - kButtonRightGap);
  // The veil covers only the caption height, and only while the window is inactive.
  if (!active) painter.fillRect(QRect(0, 0, cw, m.CaptionHeight), wb::kInactiveVeil);

  // Side border rows fill from below the caption down to the bottom corners: height 384, caption
  // 20 and parts of 4 give (384 - 21) / 4 = 90 rows, down to y 379, with the corners at 380.
  const int rows = (ch - m.CaptionHeight - 1) / m.BorderPartHeight;
  for (int i = 0; i < rows; ++i) {
    const int y = m.CaptionHeight + i * m.BorderPartHeight;
    border(wb::BorderPiece::Left, 0, y);
    border(wb::BorderPiece::Right, cw - m.BorderPartWidth, y);
  }
  border(wb::BorderPiece::BottomLeft, 0, ch - m.BorderPartHeight);
  // With width 520 and parts of 4, (520 - 5) / 4 gives 128 bottom tiles from x 4, ending at 515
  // just before the bottom-right corner at 516.
  const int bottomTiles = (cw - m.BorderPartWidth - 1) / m.BorderPartWidth;
  for (int i = 0; i < bottomTiles; ++i)
    border(wb::BorderPiece::Bottom, (i + 1) * m.BorderPartWidth, ch - m.BorderPartHeight);
  border(wb::BorderPiece::BottomRight, cw - m.BorderPartWidth, ch - m.BorderPartHeight);
}

// The hint is rewritten only when it changes, since paintSkin calls this on every paint.
void TQVForm::updateMaxButtonHint() {
  if (!m_maxButton) return;
  const QString h = isNormalState(this) ? QStringLiteral("最大化|将窗口最大化以占满桌面")
                                        : QStringLiteral("还原|将窗口还原到默认大小");
  if (wb::hint(m_maxButton) != h) wb::setHint(m_maxButton, h);
}

// A skinned frame is repainted in full because its pieces depend on the size.
void TQVForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (m_skinned) update();
}

// The direction is kept for mousePressEvent and the manual loop.
void TQVForm::SetSizeCursor(Qt::CursorShape shape, int direction) {
  if (cursor().shape() != shape) setCursor(shape);
  m_sizeDirection = direction;
}

// Fixed frames never show sizing cursors, so there is nothing to reset.
void TQVForm::ResetSizeCursor() {
  if (!m_fixedFrame) SetSizeCursor(Qt::ArrowCursor, 0);
}

// While a manual move or size is running, mouse movement only drives it; otherwise the hover zone
// is computed from the frame geometry in global coordinates.
void TQVForm::mouseMoveEvent(QMouseEvent* event) {
  const QPoint global = event->globalPosition().toPoint();
  if (m_manualDrag != 0 && (event->buttons() & Qt::LeftButton)) {
    continueManualDrag(global);
    return;
  }
  if (!m_skinned || m_fixedFrame) return;
  const int direction = wb::sizeDirectionAt(frameGeometry(), global);
  SetSizeCursor(wb::sizeDirectionCursor(direction), direction);
}

void TQVForm::mousePressEvent(QMouseEvent* event) {
  if (!m_skinned || m_fixedFrame || event->button() != Qt::LeftButton) return;
  // A press passed up from a child (the client panel) must not start a
  // sizing loop with the direction of an earlier hover over the border.
  const int direction = wb::sizeDirectionAt(frameGeometry(), event->globalPosition().toPoint());
  SetSizeCursor(wb::sizeDirectionCursor(direction), direction);
  if (m_sizeDirection == 0) return;
  QWindow* window = windowHandle();
  // When the window system cannot run its own resize, the form sizes itself in continueManualDrag.
  if (!window || !window->startSystemResize(wb::sizeDirectionEdges(m_sizeDirection)))
    beginManualDrag(m_sizeDirection, event->globalPosition().toPoint());
}

// Any left release ends a manual move or size.
void TQVForm::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) m_manualDrag = 0;
  QWidget::mouseReleaseEvent(event);
}

// direction is negative for a move and 1 to 8 for a size; the start geometry and press point make
// every step relative to the press.
void TQVForm::beginManualDrag(int direction, const QPoint& globalPos) {
  m_manualDrag = direction;
  m_pressGlobal = globalPos;
  m_dragStartFrame = geometry();
}

// The move or size by hand, for window systems without their own loops.
bool TQVForm::continueManualDrag(const QPoint& globalPos) {
  if (m_manualDrag == 0) return false;
  const QPoint d = globalPos - m_pressGlobal;
  QRect g = m_dragStartFrame;
  if (m_manualDrag < 0) {
    move(g.topLeft() + d);
    return true;
  }
  const Qt::Edges edges = wb::sizeDirectionEdges(m_manualDrag);
  const QSize minSize = minimumSize();
  const QSize maxSize = maximumSize();
  // Each moved edge is clamped so the size stays within minimum and maximum. Example: left 100,
  // right 599, minimum width 300 and a drag of +250: 350 is clamped to 599 + 1 - 300 = 300,
  // leaving width 300.
  if (edges & Qt::LeftEdge)
    g.setLeft(std::clamp(g.left() + d.x(), g.right() + 1 - maxSize.width(),
                         g.right() + 1 - minSize.width()));
  if (edges & Qt::RightEdge)
    g.setRight(std::clamp(g.right() + d.x(), g.left() - 1 + minSize.width(),
                          g.left() - 1 + maxSize.width()));
  if (edges & Qt::TopEdge)
    g.setTop(std::clamp(g.top() + d.y(), g.bottom() + 1 - maxSize.height(),
                        g.bottom() + 1 - minSize.height()));
  if (edges & Qt::BottomEdge)
    g.setBottom(std::clamp(g.bottom() + d.y(), g.top() - 1 + minSize.height(),
                           g.top() - 1 + maxSize.height()));
  setGeometry(g);
  return true;
}

// Only the skinned caption label and caption buttons are handled here; other watched objects go to
// the base.
bool TQVForm::eventFilter(QObject* watched, QEvent* event) {
  if (!m_skinned || (watched != m_captionLabel && watched != m_minButton &&
                     watched != m_maxButton && watched != m_closeButton))
    return QWidget::eventFilter(watched, event);
  // Only the mouse cases below may look at the event as a mouse event.
  auto* mouse = dynamic_cast<QMouseEvent*>(event);
  switch (event->type()) {
    case QEvent::Enter: ResetSizeCursor(); return false;
    case QEvent::MouseButtonPress:
      if (watched == m_captionLabel && mouse->button() == Qt::LeftButton) {
        m_captionPressed = true;
        m_pressGlobal = mouse->globalPosition().toPoint();
      }
      // Presses on caption parts are swallowed so they never reach the form's mousePressEvent and
      // its sizing.
      return true;
    case QEvent::MouseMove:
      if (watched == m_captionLabel && (mouse->buttons() & Qt::LeftButton)) {
        const QPoint global = mouse->globalPosition().toPoint();
        // The move loop starts once the mouse really moves, so that a
        // double-click on the caption still arrives.
        if (m_captionPressed &&
            (global - m_pressGlobal).manhattanLength() >= QApplication::startDragDistance()) {
          m_captionPressed = false;
          // Catch up with the mouse first: the window system's loop keeps
          // the pointer's offset at the time it starts.
          move(pos() + (global - m_pressGlobal));
          QWindow* window = windowHandle();
          if (!window || !window->startSystemMove()) beginManualDrag(-1, global);
        }
        // When the window system runs the move, m_manualDrag is zero and this does nothing.
        continueManualDrag(global);
      }
      return true;
    case QEvent::MouseButtonRelease:
      if (mouse->button() == Qt::LeftButton) {
        const bool wasDrag = m_manualDrag != 0;
        m_captionPressed = false;
        m_manualDrag = 0;
        // A button acts on a release inside it that did not end a manual drag; a release outside
        // cancels the click.
        const bool inside =
            static_cast<QWidget*>(watched)->rect().contains(mouse->position().toPoint());
        if (!wasDrag && inside) {
          if (watched == m_minButton)
            MinimizeButtonClick();
          else if (watched == m_maxButton)
            MaxButtonClick();
          else if (watched == m_closeButton)
            CloseButtonClick();
        }
      }
      return true;
    case QEvent::MouseButtonDblClick:
      if (watched == m_captionLabel && mouse->button() == Qt::LeftButton) CaptionDblClick();
      return true;
    default: return QWidget::eventFilter(watched, event);
  }
}

// A double-click fills the work area less a margin rather than using the system maximise.
void TQVForm::CaptionDblClick() {
  if (!m_fixedFrame) MaximizeToWorkArea(wb::kWorkAreaMargin);
}

void TQVForm::MinimizeButtonClick() {
  if (m_fixedFrame) return;
  // The whole application goes, as the task bar button would take it.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && !(w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip))
      w->setWindowState(w->windowState() | Qt::WindowMinimized);
}

// Toggles between maximised and normal; isNormalState counts a minimised window as not normal.
void TQVForm::MaxButtonClick() {
  if (m_fixedFrame) return;
  setWindowState(isNormalState(this) ? Qt::WindowMaximized : Qt::WindowNoState);
}

void TQVForm::CloseButtonClick() { close(); }

// Wayland clients cannot position their own windows.
bool TQVForm::canPlaceWindows() {
  return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// Works only from the normal state. margins is the system frame around the client area. Example:
// work area (0, 0, 1920, 1040) and margin 8 give an outer frame of (8, 8, 1904, 1024), grown to
// the minimum and pushed back inside the work area.
void TQVForm::MaximizeToWorkArea(int margin) {
  if (!isNormalState(this)) return;
  if (!canPlaceWindows()) {
    // The compositor alone knows its panels and where the window may go.
    setWindowState(windowState() | Qt::WindowMaximized);
    return;
  }
  QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!s) return;
  const QRect wa = s->availableGeometry();
  // The target is the outer frame: a system frame comes off it.
  const QRect frame = frameGeometry();
  const QRect client = geometry();
  const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                         frame.right() - client.right(), frame.bottom() - client.bottom());
  QRect outer(wa.left() + margin, wa.top() + margin, wa.width() - 2 * margin,
              wa.height() - 2 * margin);
  // Never below the minimum; a window that must be larger than the target
  // still ends inside the work area where it can.
  outer.setSize(outer.size().expandedTo(minimumSize().grownBy(margins)));
  outer.moveRight(std::min(outer.right(), wa.right()));
  outer.moveBottom(std::min(outer.bottom(), wa.bottom()));
  outer.moveLeft(std::max(outer.left(), wa.left()));
  outer.moveTop(std::max(outer.top(), wa.top()));
  setGeometry(outer.marginsRemoved(margins));
  // A window manager that has yet to frame the window would push the frame
  // out of the work area: the placement is made again once it is known.
  const bool framed = m_skinned || (windowFlags() & Qt::FramelessWindowHint) || !margins.isNull();
  m_pendingMargin = margin;
  m_pendingTries = framed ? 0 : wb::kFramePollTries;
  if (!framed && isVisible()) placePending();
}

// Polls every 50 ms until the frame differs from the client geometry, then places once more with
// the margin first asked for; MaximizeToWorkArea resets the tries itself.
void TQVForm::placePending() {
  if (m_pendingTries <= 0 || !isVisible()) return;
  if (frameGeometry() != geometry()) {
    const int margin = m_pendingMargin;
    m_pendingTries = 0;
    fitMinimumToScreen();
    MaximizeToWorkArea(margin);
    return;
  }
  --m_pendingTries;
  QTimer::singleShot(wb::kFramePollMs, this, [this] { placePending(); });
}

// Showing connects the screen watch, refits the minimum and resumes a placement that was asked for
// while hidden.
void TQVForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  watchScreen();
  fitMinimumToScreen();
  if (m_pendingTries > 0) placePending();
}

// A move that brings the window manager's frame triggers the pending placement without waiting for
// the next poll.
void TQVForm::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  if (m_pendingTries > 0 && frameGeometry() != geometry()) placePending();
}

// Reports 32 bits when no screen is known, so the skin stays on.
int TQVForm::ColorDepth() const {
  QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  return s ? s->depth() : 32;
}

void TQVForm::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowTitleChange && m_captionLabel) {
    m_captionLabel->setText(windowTitle());
  } else if (event->type() == QEvent::WindowStateChange && m_skinned) {
    updateMaxButtonHint();
    update();
  } else if (event->type() == QEvent::ActivationChange && m_skinned) {
    // The caption label exists whenever the form is skinned; its text dims while the window is
    // inactive.
    QPalette capPal = m_captionLabel->palette();
    capPal.setColor(QPalette::WindowText, isActiveWindow() ? wb::skinMetrics().CaptionTextColor
                                                           : wb::kInactiveCaptionText);
    m_captionLabel->setPalette(capPal);
    update();
  }
  QWidget::changeEvent(event);
}

// Only a hide made by the program, such as hide() or close(), ends the modal loop; a hide by the
// window system does not. A result still unset becomes mrCancel.
void TQVForm::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (m_modalLoop && !event->spontaneous()) {
    if (m_modalResult == wb::mrNone) m_modalResult = wb::mrCancel;
    m_modalLoop->quit();
  }
}

// The loop is not entered when the form is already hidden or a result was set during show. self
// guards against the form being deleted while the loop runs, when nothing of it may be touched.
int TQVForm::ShowModal() {
  m_modalResult = wb::mrNone;
  setWindowModality(Qt::ApplicationModal);
  show();
  raise();
  activateWindow();
  QPointer<TQVForm> self(this);
  QEventLoop loop;
  m_modalLoop = &loop;
  if (isVisible() && m_modalResult == wb::mrNone) loop.exec(QEventLoop::DialogExec);
  if (!self) return wb::mrCancel;
  m_modalLoop = nullptr;
  hide();
  setWindowModality(Qt::NonModal);
  return m_modalResult;
}

// mrNone only stores the value; any other result ends a running modal loop.
void TQVForm::setModalResult(int result) {
  m_modalResult = result;
  if (result != wb::mrNone && m_modalLoop) m_modalLoop->quit();
}
