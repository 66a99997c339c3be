// SPDX-License-Identifier: MIT
// The skinned form: frame growth, client panel, painted piece positions,
// sizing directions, caption and buttons, recolouring, modal showing.
#include "ui/qv_form.h"

#include <gtest/gtest.h>

#include <vector>

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/anchors.h"
#include "ui/skin.h"

namespace {

// A skin whose pieces are solid colours, laid out like the shipped one, so
// that a pixel tells which piece was painted there.
const QColor kCapLeft(200, 0, 0), kCapTile(0, 200, 0), kCapRight(0, 0, 200);
// Button states side by side in one strip; the paint and maximise tests read index 3 at minimise,
// 2 at maximise, 1 at restore and 0 at close.
const QColor kBtn[4] = {QColor(10, 10, 10), QColor(20, 20, 20), QColor(30, 30, 30),
                        QColor(40, 40, 40)};
// Border pieces in strip order; the paint test finds index 0 on the left side, 1 in the
// bottom-left corner, 2 along the bottom, 3 on the right side and 4 in the bottom-right corner.
const QColor kBorder[5] = {QColor(100, 1, 1), QColor(100, 2, 2), QColor(100, 3, 3),
                           QColor(100, 4, 4), QColor(100, 5, 5)};
const QColor kFace(0xE9, 0xE9, 0xE9);

// Lays the pieces out left to right in the given order, each filling the full height, so the strip
// is as wide as the sum of its piece widths: the caption pieces 100 + 40 + 100 give a 240-pixel
// strip.
QPixmap strip(const std::vector<std::pair<int, QColor>>& pieces, int height) {
  int width = 0;
  for (const auto& p : pieces) width += p.first;
  QImage img(width, height, QImage::Format_RGB32);
  int x = 0;
  for (const auto& [w, c] : pieces) {
    for (int i = 0; i < w; ++i)
      for (int y = 0; y < height; ++y) img.setPixelColor(x + i, y, c);
    x += w;
  }
  return QPixmap::fromImage(img);
}

// Metrics match the strips: the caption is 240 x 36 with 100-pixel ends and a 40-pixel tile,
// buttons are 19 x 20, and borders are 10 x 10. The frame therefore adds 20 to the width and 46
// (36 + 10) to the height.
wb::LoadedSkin testSkin() {
  wb::LoadedSkin s;
  s.enabled = true;
  wb::SkinMetrics& m = s.metrics;
  m.CaptionBar = strip({{100, kCapLeft}, {40, kCapTile}, {100, kCapRight}}, 36);
  m.CaptionLeftWidth = m.CaptionRightWidth = 100;
  m.CaptionTileWidth = 40;
  m.CaptionHeight = 36;
  m.ButtonStrip = strip({{19, kBtn[0]}, {19, kBtn[1]}, {19, kBtn[2]}, {19, kBtn[3]}}, 20);
  m.ButtonWidth = 19;
  m.ButtonHeight = 20;
  m.CaptionTextTop = 6;
  m.CaptionTextColor = QColor(0xF0, 0xF0, 0xF0);
  m.BorderStrip = strip(
      {{10, kBorder[0]}, {10, kBorder[1]}, {10, kBorder[2]}, {10, kBorder[3]}, {10, kBorder[4]}},
      10);
  m.BorderPartWidth = m.BorderPartHeight = 10;
  m.FormColor = kFace;
  m.FormFontColor = Qt::black;
  return s;
}

// Each test paints and lays out with m_skin, which is installed before the test and removed after
// it. Tests that install another skin must put this one back or clear it before their own skin is
// destroyed.
class SkinnedForm : public ::testing::Test {
 protected:
  void SetUp() override { wb::overrideSkinForTests(&m_skin); }
  void TearDown() override { wb::overrideSkinForTests(nullptr); }

  // Paints the frame of `form` at its size.
  static QImage paint(TQVForm& form) {
    QImage img(form.size(), QImage::Format_RGB32);
    img.fill(Qt::magenta);
    QPainter p(&img);
    form.paintSkin(p, form.width(), form.height());
    return img;
  }

  // Local and global positions are both filled in, because moving and sizing work from the
  // difference between them.
  static void mouse(QWidget* w, QEvent::Type type, QPoint local, Qt::MouseButtons buttons,
                    Qt::MouseButton button = Qt::NoButton) {
    QMouseEvent e(type, QPointF(local), QPointF(w->mapToGlobal(local)), button, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }

  wb::LoadedSkin m_skin = testSkin();
};

// Sample points fall on the caption's left part, a tile and the right part.
TEST_F(SkinnedForm, InactiveCaptionIsDimmedAndTheRestUnchanged) {
  TQVForm form;
  form.CreateForm();
  QImage active(form.size(), QImage::Format_RGB32);
  QImage inactive(form.size(), QImage::Format_RGB32);
  {
    QPainter p(&active);
    form.paintSkin(p, form.width(), form.height(), true);
  }
  {
    QPainter p(&inactive);
    form.paintSkin(p, form.width(), form.height(), false);
  }
  for (const QPoint at : {QPoint(5, 5), QPoint(120, 20), QPoint(form.width() - 5, 30)}) {
    SCOPED_TRACE(at.x());
    const QColor a = active.pixelColor(at);
    const QColor i = inactive.pixelColor(at);
    // Each sampled caption pixel must change and lose saturation; the comparison below checks
    // everything from y 36 down.
    EXPECT_NE(a, i);
    EXPECT_LT(i.hslSaturation(), a.hslSaturation());  // greyer
  }
  // Borders and client area look the same.
  EXPECT_EQ(active.copy(0, 36, form.width(), form.height() - 36),
            inactive.copy(0, 36, form.width(), form.height() - 36));
}

// A 2x image makes the painter scale by 2, so paintSkin must choose the 2x strips. Logical
// coordinates stay the same, so at 2x the same logical pixel lands in the 200-device-pixel left
// part.
TEST_F(SkinnedForm, ADisplayThatScalesDrawsThe2xPieces) {
  // 2x strips of other colours: a pixel tells which drawing was used.
  wb::LoadedSkin skin = testSkin();
  const QColor twiceLeft(250, 100, 100), twiceBorder(50, 50, 250);
  QPixmap cap = strip({{200, twiceLeft}, {80, kCapTile}, {200, kCapRight}}, 72);
  cap.setDevicePixelRatio(2.0);
  skin.metrics.CaptionBar2x = cap;
  QPixmap border = strip({{100, twiceBorder}}, 20);
  border.setDevicePixelRatio(2.0);
  skin.metrics.BorderStrip2x = border;
  wb::overrideSkinForTests(&skin);
  TQVForm form;
  form.CreateForm();
  for (const qreal ratio : {1.0, 2.0}) {
    SCOPED_TRACE(ratio);
    QImage image(form.size() * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    {
      QPainter p(&image);
      form.paintSkin(p, form.width(), form.height());
    }
    // At ratio 2, (50, 10) becomes device pixel (100, 20), still inside the 2x left part, and (5,
    // 100) becomes (10, 200) in the 2x border.
    const QPoint capAt = QPoint(50, 10) * ratio;
    const QPoint borderAt = QPoint(5, 100) * ratio;
    EXPECT_EQ(image.pixelColor(capAt), ratio > 1 ? twiceLeft : kCapLeft);
    EXPECT_EQ(image.pixelColor(borderAt), ratio > 1 ? twiceBorder : kBorder[0]);
    // The same logical places: the caption ends at 36, the left border is 10 wide.
    EXPECT_NE(image.pixelColor(QPoint(50, 37) * ratio), image.pixelColor(capAt));
    EXPECT_NE(image.pixelColor(QPoint(11, 100) * ratio), image.pixelColor(borderAt));
  }
  // The local skin is destroyed when the test returns, so the fixture's skin is installed again
  // before that happens.
  wb::overrideSkinForTests(&m_skin);
}

// The designed minimum of 500 x 300 plus the frame gives 520 x 346. The default 512 x 360 client
// size grows to 532 x 406, and the panel sits inside at (10, 36).
TEST_F(SkinnedForm, GrowsByTheFrameAndKeepsTheDesignedClientArea) {
  TQVForm form;
  form.setMinimumSize(500, 300);
  auto* edit = new QLineEdit(&form);
  edit->setGeometry(40, 5, 113, 20);
  auto* hidden = new QLabel(&form);
  hidden->hide();
  // CreateForm reparents both children into the panel, keeping the edit's designed geometry and
  // the label's hidden state.
  form.CreateForm();

  ASSERT_TRUE(form.Skinned());
  EXPECT_EQ(form.size(), QSize(532, 406));
  EXPECT_EQ(form.minimumSize(), QSize(520, 346));
  EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
  QWidget* panel = form.ClientPanel();
  ASSERT_NE(panel, &form);
  EXPECT_EQ(panel->geometry(), QRect(10, 36, 512, 360));
  EXPECT_EQ(edit->parentWidget(), panel);
  EXPECT_EQ(edit->geometry(), QRect(40, 5, 113, 20));
  EXPECT_EQ(hidden->parentWidget(), panel);
  EXPECT_TRUE(hidden->isHidden());
  EXPECT_FALSE(edit->isHidden());

  form.show();
  // After the resize, the caption label starts after the 100-pixel left part, at text top 6, and
  // is 632 - 100 - 100 = 432 wide. The maximise button sits one button width plus a 3-pixel margin
  // in from the close button.
  form.resize(632, 506);
  EXPECT_EQ(panel->geometry(), QRect(10, 36, 612, 460));
  EXPECT_EQ(form.CaptionLabel()->geometry(), QRect(100, 6, 432, 16));
  EXPECT_EQ(form.MaxButton()->geometry(), QRect(632 - 2 * 19 - 3, 4, 19, 20));
}

// The minimum is the designed minimum plus the frame, with the width raised to at least the
// caption bar's 240. For example, 0 + 20 becomes 240, 200 + 20 becomes 240, and 221 + 20 stays
// 241. The height is never raised and only gains the 46-pixel frame.
TEST_F(SkinnedForm, MinimumIsAtLeastTheCaptionBarWidth) {
  struct Row {
    const char* label;
    QSize designedMin;
    QSize expected;
  };
  const Row rows[] = {
      {"no minimum", {0, 0}, {240, 46}},
      {"minimum plus frame below the bar", {200, 10}, {240, 56}},
      {"minimum plus frame above the bar", {221, 100}, {241, 146}},
  };
  for (const Row& r : rows) {
    TQVForm form;
    form.setMinimumSize(r.designedMin);
    form.resize(300, 200);
    form.CreateForm();
    EXPECT_EQ(form.minimumSize(), r.expected) << r.label;
  }
}

// Non-widget children (timers, actions) once made every second control after
// them stay on the form, under the caption bar.
TEST_F(SkinnedForm, EveryControlMovesIntoThePanelWhateverComesBeforeIt) {
  TQVForm form;
  // A plain QObject child comes first in the form's child list, ahead of the widgets.
  new QObject(&form);
  std::vector<QLineEdit*> edits;
  for (int i = 0; i < 5; ++i) edits.push_back(new QLineEdit(&form));
  form.CreateForm();
  for (QLineEdit* edit : edits) EXPECT_EQ(edit->parentWidget(), form.ClientPanel());
}

// A layout set on the form before CreateForm ends up on the client panel, with its widgets, and
// the form itself has no layout left.
TEST_F(SkinnedForm, DesignerLayoutMovesIntoTheClientPanel) {
  TQVForm form;
  auto* layout = new QVBoxLayout(&form);
  auto* list = new QListWidget;
  layout->addWidget(list);
  form.CreateForm();
  form.show();
  EXPECT_EQ(form.ClientPanel()->layout(), layout);
  EXPECT_EQ(list->parentWidget(), form.ClientPanel());
  EXPECT_EQ(form.layout(), nullptr);
}

// The form is 330 x 250: 310 x 204 plus the 20 x 46 frame.
TEST_F(SkinnedForm, PaintsEveryPieceAtItsPlace) {
  TQVForm form;
  form.resize(310, 204);  // 330 x 250: no whole number of tiles either way
  form.CreateForm();
  ASSERT_EQ(form.size(), QSize(330, 250));
  const QImage img = paint(form);
  auto at = [&](int x, int y) { return img.pixelColor(x, y); };

  // Caption: left part, tiles from 100 (the last one runs under the right
  // part), right part from cw - 100.
  EXPECT_EQ(at(0, 0), kCapLeft);
  // Tiles start at 100, 140, 180 and 220. The last tile would run to 259, but the right part
  // painted from 230 covers it.
  EXPECT_EQ(at(99, 30), kCapLeft);
  EXPECT_EQ(at(100, 30), kCapTile);
  EXPECT_EQ(at(229, 30), kCapTile);
  EXPECT_EQ(at(230, 30), kCapRight);
  EXPECT_EQ(at(329, 35), kCapRight);
  // Buttons 19 x 20 at y 4, right edge 3 pixels from the window's.
  EXPECT_EQ(at(330 - 60, 4), kBtn[3]);  // minimise
  EXPECT_EQ(at(330 - 42, 23), kBtn[3]);
  EXPECT_EQ(at(330 - 41, 4), kBtn[2]);  // maximise (normal state)
  EXPECT_EQ(at(330 - 22, 4), kBtn[0]);  // close
  EXPECT_EQ(at(330 - 4, 23), kBtn[0]);
  EXPECT_EQ(at(330 - 3, 10), kCapRight);
  EXPECT_EQ(at(330 - 22, 3), kCapRight);
  EXPECT_EQ(at(330 - 22, 24), kCapRight);
  // Side borders from y 36; the corners cover the last partial row.
  EXPECT_EQ(at(0, 36), kBorder[0]);
  EXPECT_EQ(at(9, 239), kBorder[0]);
  EXPECT_EQ(at(0, 240), kBorder[1]);
  EXPECT_EQ(at(329, 36), kBorder[3]);
  EXPECT_EQ(at(320, 239), kBorder[3]);
  EXPECT_EQ(at(10, 249), kBorder[2]);
  EXPECT_EQ(at(319, 240), kBorder[2]);
  EXPECT_EQ(at(320, 240), kBorder[4]);
  EXPECT_EQ(at(329, 249), kBorder[4]);
  // The client area is the form colour.
  EXPECT_EQ(at(10, 36 + 1), kFace);
  EXPECT_EQ(at(319, 239), kFace);
}

// Clicking the maximise button maximises the form, changes its piece to restore (index 1) and
// changes its hint. A second click restores the form.
TEST_F(SkinnedForm, MaximisedShowsRestoreAndTogglesBack) {
  TQVForm form;
  form.CreateForm();
  form.show();
  EXPECT_EQ(paint(form).pixelColor(form.width() - 41, 10), kBtn[2]);
  EXPECT_EQ(wb::hint(form.MaxButton()), QStringLiteral("最大化|将窗口最大化以占满桌面"));

  mouse(form.MaxButton(), QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
  mouse(form.MaxButton(), QEvent::MouseButtonRelease, {5, 5}, Qt::NoButton, Qt::LeftButton);
  ASSERT_TRUE(form.windowState() & Qt::WindowMaximized);
  EXPECT_EQ(paint(form).pixelColor(form.width() - 41, 10), kBtn[1]);
  EXPECT_EQ(wb::hint(form.MaxButton()), QStringLiteral("还原|将窗口还原到默认大小"));

  const QRect before = form.geometry();
  // A caption double click leaves a maximised form where it is.
  mouse(form.CaptionLabel(), QEvent::MouseButtonDblClick, {20, 8}, Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(form.geometry(), before);

  mouse(form.MaxButton(), QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
  mouse(form.MaxButton(), QEvent::MouseButtonRelease, {5, 5}, Qt::NoButton, Qt::LeftButton);
  EXPECT_FALSE(form.windowState() & Qt::WindowMaximized);
}

// A Dialog border gives a fixed frame. Only the close button is painted, and the minimise and
// maximise positions show the caption's right part.
TEST_F(SkinnedForm, DialogHasOnlyTheCloseButtonAndNoSizing) {
  TQVForm form;
  form.setBorderStyle(wb::BorderStyle::Dialog);
  form.CreateForm();
  form.show();
  ASSERT_TRUE(form.Skinned());
  EXPECT_TRUE(form.FixedFrame());
  EXPECT_TRUE(form.MaxButton()->isHidden());
  const QImage img = paint(form);
  EXPECT_EQ(img.pixelColor(form.width() - 60, 10), kCapRight);
  EXPECT_EQ(img.pixelColor(form.width() - 41, 10), kCapRight);
  EXPECT_EQ(img.pixelColor(form.width() - 22, 10), kBtn[0]);

  // (1, 100) lies in the left border band, yet a fixed frame reports direction 0, and a caption
  // double click does not change the geometry.
  mouse(&form, QEvent::MouseMove, {1, 100}, Qt::NoButton);
  EXPECT_EQ(form.SizeDirection(), 0);
  const QRect before = form.geometry();
  mouse(form.CaptionLabel(), QEvent::MouseButtonDblClick, {20, 8}, Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(form.geometry(), before);

  QLabel* close = nullptr;
  for (QLabel* l : form.findChildren<QLabel*>())
    if (wb::hint(l) == QStringLiteral("关闭|关闭窗口")) close = l;
  ASSERT_NE(close, nullptr);
  // The close button is found by its hint, since no accessor for it is used here. Clicking it
  // hides the form.
  mouse(close, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
  mouse(close, QEvent::MouseButtonRelease, {5, 5}, Qt::NoButton, Qt::LeftButton);
  EXPECT_FALSE(form.isVisible());
}

// Direction codes: 1 left, 2 right, 3 top, 4 top-left, 5 top-right, 6 bottom, 7 bottom-left, 8
// bottom-right, 0 none.
TEST(SizeDirection, BandsAndCornersInTableOrder) {
  const QRect r(100, 100, 200, 150);  // right edge 300, bottom 250 (exclusive)
  struct Row {
    const char* label;
    QPoint p;
    int direction;
  };
  // The left and top bands cover offsets 0..4 from the edge (104 is in, 105 is out). The right and
  // bottom bands cover the last 4 pixels before the exclusive edge (296..299 and 246..249). A
  // point in two bands counts as a corner.
  const Row rows[] = {
      {"top-left corner", {100, 100}, 4},
      {"top-left band end", {104, 104}, 4},
      {"top past left band", {105, 104}, 3},
      {"bottom-right corner", {299, 249}, 8},
      {"bottom-right band", {296, 246}, 8},
      {"right band ends at 4", {295, 200}, 0},
      {"top-right", {299, 100}, 5},
      {"bottom-left", {100, 249}, 7},
      {"left", {100, 200}, 1},
      {"right", {299, 200}, 2},
      {"top", {200, 100}, 3},
      {"bottom", {200, 249}, 6},
      {"bottom band ends at 4", {200, 245}, 0},
      {"inside", {200, 200}, 0},
  };
  for (const Row& row : rows) EXPECT_EQ(wb::sizeDirectionAt(r, row.p), row.direction) << row.label;

  // Corner cursors pair by diagonal: 4 and 8 use the forward diagonal, 5 and 7 the back diagonal.
  const std::pair<int, Qt::CursorShape> cursors[] = {
      {0, Qt::ArrowCursor},   {1, Qt::SizeHorCursor},   {2, Qt::SizeHorCursor},
      {3, Qt::SizeVerCursor}, {4, Qt::SizeFDiagCursor}, {5, Qt::SizeBDiagCursor},
      {6, Qt::SizeVerCursor}, {7, Qt::SizeBDiagCursor}, {8, Qt::SizeFDiagCursor}};
  for (const auto& [d, c] : cursors) EXPECT_EQ(wb::sizeDirectionCursor(d), c) << d;
  EXPECT_EQ(wb::sizeDirectionEdges(4), Qt::TopEdge | Qt::LeftEdge);
  EXPECT_EQ(wb::sizeDirectionEdges(7), Qt::BottomEdge | Qt::LeftEdge);
  EXPECT_EQ(wb::sizeDirectionEdges(2), Qt::Edges(Qt::RightEdge));
  EXPECT_EQ(wb::sizeDirectionEdges(0), Qt::Edges());
}

// Hovering 2 pixels inside the right edge selects direction 2 with the horizontal cursor.
TEST_F(SkinnedForm, BorderHoverSetsCursorAndPressSizes) {
  TQVForm form;
  form.CreateForm();
  form.show();
  const QSize start = form.size();
  mouse(&form, QEvent::MouseMove, {form.width() - 2, 200}, Qt::NoButton);
  EXPECT_EQ(form.SizeDirection(), 2);
  EXPECT_EQ(form.cursor().shape(), Qt::SizeHorCursor);

  // Entering the caption label resets the direction.
  QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  QApplication::sendEvent(form.CaptionLabel(), &enter);
  EXPECT_EQ(form.SizeDirection(), 0);
  EXPECT_EQ(form.cursor().shape(), Qt::ArrowCursor);

  // Without a window system loop (offscreen) the form sizes itself, and
  // never below its minimum.
  const QPoint edge(form.width() - 2, 200);
  // Dragging the right edge 30 pixels to the right grows the width by 30. Dragging 2000 pixels to
  // the left stops at the minimum width.
  mouse(&form, QEvent::MouseButtonPress, edge, Qt::LeftButton, Qt::LeftButton);
  mouse(&form, QEvent::MouseMove, edge + QPoint(30, 0), Qt::LeftButton);
  EXPECT_EQ(form.size(), start + QSize(30, 0));
  mouse(&form, QEvent::MouseMove, edge - QPoint(2000, 0), Qt::LeftButton);
  EXPECT_EQ(form.width(), form.minimumWidth());
  mouse(&form, QEvent::MouseButtonRelease, edge, Qt::NoButton, Qt::LeftButton);

  // A press in the client panel after hovering a border starts nothing.
  mouse(&form, QEvent::MouseMove, {1, 200}, Qt::NoButton);
  const QRect before = form.geometry();
  mouse(form.ClientPanel(), QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
  mouse(form.ClientPanel(), QEvent::MouseMove, {200, 100}, Qt::LeftButton);
  EXPECT_EQ(form.geometry(), before);
}

// The window moves by the cursor's travel between press and release: (70, 28) - (20, 8) = (50,
// 20).
TEST_F(SkinnedForm, CaptionDragMovesTheWindow) {
  TQVForm form;
  form.CreateForm();
  form.show();
  const QPoint start = form.pos();
  QLabel* caption = form.CaptionLabel();
  mouse(caption, QEvent::MouseButtonPress, {20, 8}, Qt::LeftButton, Qt::LeftButton);
  mouse(caption, QEvent::MouseMove, {70, 28}, Qt::LeftButton);
  mouse(caption, QEvent::MouseButtonRelease, {70, 28}, Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(form.pos(), start + QPoint(50, 20));
}

TEST_F(SkinnedForm, CaptionFollowsTheTitle) {
  TQVForm form;
  form.setWindowTitle("one");
  form.CreateForm();
  EXPECT_EQ(form.CaptionLabel()->text(), "one");
  // A title change made after CreateForm still reaches the caption label.
  form.setWindowTitle("two");
  EXPECT_EQ(form.CaptionLabel()->text(), "two");
}

// A double click on the caption of a normal form fills the screen's available area, inset by 8
// pixels on every side.
TEST_F(SkinnedForm, CaptionDoubleClickFillsTheWorkAreaLessEight) {
  TQVForm form;
  form.CreateForm();
  form.show();
  mouse(form.CaptionLabel(), QEvent::MouseButtonDblClick, {20, 8}, Qt::LeftButton, Qt::LeftButton);
  const QRect wa = form.screen()->availableGeometry();
  EXPECT_EQ(form.geometry(), wa.adjusted(8, 8, -8, -8));
}

// With a default-constructed LoadedSkin installed, the expectations show CreateForm does nothing:
// the size stays 512 x 360 and children stay on the form. ClientPanel() is then the form itself,
// with no caption label and the native frame kept.
TEST(UnskinnedForm, KeepsItsFrameAndControls) {
  const wb::LoadedSkin off;
  wb::overrideSkinForTests(&off);
  TQVForm form;
  auto* edit = new QLineEdit(&form);
  form.CreateForm();
  EXPECT_FALSE(form.Skinned());
  EXPECT_EQ(form.size(), QSize(512, 360));
  EXPECT_EQ(form.ClientPanel(), &form);
  EXPECT_EQ(edit->parentWidget(), &form);
  EXPECT_EQ(form.CaptionLabel(), nullptr);
  EXPECT_FALSE(form.windowFlags() & Qt::FramelessWindowHint);
  wb::overrideSkinForTests(nullptr);
}

// RecolorControls walks the whole tree below root. It sets the face colour on Window and Button,
// and the window colour and text on Base and Text of the edit and list controls.
TEST(RecolorControls, FaceAndWindowColoursOnlyChange) {
  const QPalette sys = QApplication::palette();
  const QColor face(0x12, 0x34, 0x56), window(250, 250, 240), text(1, 2, 3);
  QWidget root;
  auto* panel = new QFrame(&root);
  auto* button = new QPushButton(panel);
  auto* edit = new QLineEdit(panel);
  auto* list = new QListWidget(&root);
  // These two widgets carry their own palette colours, which must survive the recolour: the yellow
  // edit even keeps the system text colour.
  auto* yellowEdit = new QLineEdit(&root);
  QPalette yp = yellowEdit->palette();
  yp.setColor(QPalette::Base, Qt::yellow);
  yellowEdit->setPalette(yp);
  auto* redLabel = new QLabel(&root);
  QPalette rp = redLabel->palette();
  rp.setColor(QPalette::Window, Qt::red);
  redLabel->setPalette(rp);

  TQVForm::RecolorControls(&root, face, window, text);

  EXPECT_EQ(root.palette().color(QPalette::Window), face);
  EXPECT_EQ(panel->palette().color(QPalette::Window), face);
  EXPECT_EQ(button->palette().color(QPalette::Button), face);
  EXPECT_EQ(edit->palette().color(QPalette::Base), window);
  EXPECT_EQ(edit->palette().color(QPalette::Text), text);
  EXPECT_EQ(list->palette().color(QPalette::Base), window);
  EXPECT_EQ(list->palette().color(QPalette::Text), text);
  EXPECT_EQ(yellowEdit->palette().color(QPalette::Base), QColor(Qt::yellow));
  EXPECT_EQ(yellowEdit->palette().color(QPalette::Text), sys.color(QPalette::Text));
  EXPECT_EQ(redLabel->palette().color(QPalette::Window), QColor(Qt::red));
}

// Hints split at the first '|' into a short part and a long part. Without a bar, both parts are
// the whole string; an empty side stays empty, and later bars stay in the long part.
TEST(Hints, ShortAndLongParts) {
  struct Row {
    const char* hint;
    const char* shortPart;
    const char* longPart;
  };
  const Row rows[] = {
      {"最小化|将窗口最小化成图标", "最小化", "将窗口最小化成图标"},
      {"both", "both", "both"},
      {"|标题栏", "", "标题栏"},
      {"short|", "short", ""},
      {"a|b|c", "a", "b|c"},
      {"", "", ""},
  };
  for (const Row& r : rows) {
    const QString h = QString::fromUtf8(r.hint);
    EXPECT_EQ(wb::shortHint(h), QString::fromUtf8(r.shortPart)) << r.hint;
    EXPECT_EQ(wb::longHint(h), QString::fromUtf8(r.longPart)) << r.hint;
  }
  QWidget root;
  auto* child = new QWidget(&root);
  child->setProperty("hint", QStringLiteral("端口|启动HTTP服务的端口"));
  // applyHintProperties reads each descendant's "hint" property and puts the short part in the
  // tooltip and the long part in the status tip.
  wb::applyHintProperties(&root);
  EXPECT_EQ(child->toolTip(), QStringLiteral("端口"));
  EXPECT_EQ(child->statusTip(), QStringLiteral("启动HTTP服务的端口"));
}

TEST_F(SkinnedForm, ShowModalEndsWithTheModalResult) {
  TQVForm form;
  // The zero-delay timer fires only once ShowModal's event loop is running. Setting the modal
  // result ends the loop, hides the form and returns that result. The second run below shows that
  // closing the form instead gives mrCancel.
  QTimer::singleShot(0, &form, [&] { form.setModalResult(wb::mrOk); });
  EXPECT_EQ(form.ShowModal(), wb::mrOk);
  EXPECT_FALSE(form.isVisible());
  QTimer::singleShot(0, &form, [&] { form.close(); });
  EXPECT_EQ(form.ShowModal(), wb::mrCancel);
}

}  // namespace
