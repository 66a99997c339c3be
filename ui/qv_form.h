// SPDX-License-Identifier: MIT
// TQVForm: the base of every window of the program. With the skin on it
// drops the system frame and draws its own caption bar, caption buttons and
// borders from the skin bitmaps, moving and sizing itself through the
// window system's own move and size loops.
#pragma once

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

class QEventLoop;
class QLabel;
class QPainter;

namespace wb {

// How a form's frame behaves. The skinned frame is fixed (no sizing, no
// maximise or minimise button) for None, Single, Dialog and ToolWindow.
enum class BorderStyle { None, Single, Sizeable, Dialog, ToolWindow, SizeToolWin };

// Results of ShowModal(); any other positive value may be used as well.
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;

// The sizing direction of a point of a window: 0 none, 1 left, 2 right,
// 3 top, 4 top-left, 5 top-right, 6 bottom, 7 bottom-left, 8 bottom-right.
// The band is 5 pixels wide at the left and top edges and 4 pixels at the
// right and bottom edges; corners win over edges. `window` and `point` are
// in the same (screen) coordinates.
int sizeDirectionAt(const QRect& window, const QPoint& point);
// The cursor shown and the edges moved for a sizing direction (0-8).
Qt::CursorShape sizeDirectionCursor(int direction);
Qt::Edges sizeDirectionEdges(int direction);

// Hints are "short|long": the short text is the tooltip, the long text the
// status text. A hint without "|" is both; an empty short text means no
// tooltip.
QString shortHint(const QString& hint);
QString longHint(const QString& hint);
// Sets w's tooltip and status tip from a "short|long" hint and keeps the
// whole hint in w's dynamic property "hint".
void setHint(QWidget* w, const QString& hint);
// The hint set by setHint or by a "hint" property of a .ui file.
QString hint(const QWidget* w);
// Applies the dynamic property "hint" of every widget below `root`.
void applyHintProperties(QWidget* root);

// The application title (empty until set). GUI thread.
QString applicationTitle();
void setApplicationTitle(const QString& title);

}  // namespace wb

// Skinned form base. A derived form creates its controls as children of the
// form at their designed client positions (or calls setupUi(this) of a
// Designer form), sets its border style, size and minimum size, and then
// calls CreateForm() at the end of its constructor. CreateForm() runs the
// create handlers (FormCreate, virtual; overrides call their base first)
// once; a form shown without it runs them before the first show.
//
// With the skin on, FormCreate grows the window by the frame, moves every
// existing child into ClientPanel() (same size and positions as the designed
// client area, anchored to all sides), adds the caption label and buttons,
// and recolours the controls. Children added after CreateForm() should be
// parented to ClientPanel() (which is the form itself when unskinned).
// All members: GUI thread only.
class TQVForm : public QWidget {
  Q_OBJECT

 public:
  explicit TQVForm(QWidget* parent = nullptr);
  ~TQVForm() override;

  // Runs the create handlers, once.
  void CreateForm();

  // Border style of the design; set it before CreateForm().
  void setBorderStyle(wb::BorderStyle style);
  wb::BorderStyle borderStyle() const { return m_borderStyle; }

  // This form draws its own frame (fixed from CreateForm() on).
  bool Skinned() const { return m_skinned; }
  // The skinned frame cannot be sized, maximised or minimised.
  bool FixedFrame() const { return m_fixedFrame; }
  // The sizing direction under the cursor (0-8, see wb::sizeDirectionAt).
  int SizeDirection() const { return m_sizeDirection; }
  // The label over the caption bar that shows the caption; null unskinned.
  QLabel* CaptionLabel() const { return m_captionLabel; }
  // The maximise/restore caption button; null unskinned.
  QLabel* MaxButton() const { return m_maxButton; }
  // The parent of the designed controls: the client panel when skinned,
  // else the form itself.
  QWidget* ClientPanel();

  // In the normal window state, sets the window's frame to the work area of
  // its screen shrunk by `margin` on every side; otherwise does nothing.
  // A system frame that the window manager has not put on yet is allowed
  // for once it is known, so the frame too ends inside the work area. Where
  // a window cannot place itself (Wayland) nor learn the work area, the
  // compositor maximises it instead.
  void MaximizeToWorkArea(int margin);
  // Whether windows of this session can place themselves and know the work
  // area (false on Wayland).
  static bool canPlaceWindows();
  // Bits per pixel of the form's screen.
  int ColorDepth() const;

  // Shows the form application-modal and returns when its modal result is
  // set (or it is closed, which gives wb::mrCancel, or hidden).
  int ShowModal();
  // Sets the modal result; a non-zero value ends a running ShowModal().
  void setModalResult(int result);
  int ModalResult() const { return m_modalResult; }

  // Recolours `control` and its descendants: face-coloured panels, labels,
  // buttons and header cells take `face`; edits, lists, grids and spin
  // boxes with the window colour take `window` with `windowText`. Colours
  // that differ from the system's face and window colours stay.
  static void RecolorControls(QWidget* control, const QColor& face, const QColor& window,
                              const QColor& windowText);

  // Draws the frame into `painter` (origin at the window's top-left) for a
  // client of width cw and height ch; an inactive frame has its caption
  // bar dimmed. Called by paintEvent when skinned.
  void paintSkin(QPainter& painter, int cw, int ch, bool active = true);

  void setVisible(bool visible) override;

  // The minimum size as designed (with the skin frame); the minimum in
  // force is never larger than the available area of the window's screen.
  QSize designedMinimumSize() const { return m_designedMinimum; }

 protected:
  // The create handler: applies the skin. Overrides call the base first.
  virtual void FormCreate();

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  // Caption and button actions.
  void CaptionDblClick();
  void MinimizeButtonClick();
  void MaxButtonClick();
  void CloseButtonClick();
  // Sets the sizing cursor (only when it changes) and the size direction.
  void SetSizeCursor(Qt::CursorShape cursor, int direction);
  void ResetSizeCursor();

 private:
  QLabel* addCaptionButton(const QString& hint, int position);
  void beginManualDrag(int direction, const QPoint& globalPos);
  void updateMaxButtonHint();
  bool continueManualDrag(const QPoint& globalPos);
  // Keeps the minimum within the screen's available area (less the system
  // frame, once known) and follows screen changes.
  void fitMinimumToScreen();
  void watchScreen();
  // Makes the pending work-area placement once the system frame is known,
  // checking again for a while.
  void placePending();

  wb::BorderStyle m_borderStyle = wb::BorderStyle::Sizeable;
  bool m_created = false;
  bool m_skinned = false;
  bool m_fixedFrame = false;
  int m_sizeDirection = 0;
  QLabel* m_captionLabel = nullptr;
  QLabel* m_minButton = nullptr;
  QLabel* m_maxButton = nullptr;
  QLabel* m_closeButton = nullptr;
  QWidget* m_clientPanel = nullptr;

  // Caption press waiting for a drag, and the manual move/size used where
  // the window system offers no move or size loop (-1 move, 1-8 size).
  bool m_captionPressed = false;
  QPoint m_pressGlobal;
  int m_manualDrag = 0;
  QRect m_dragStartFrame;

  QSize m_designedMinimum;
  QMetaObject::Connection m_screenWatch;
  // A work-area placement (its margin) made before the window manager put
  // its frame on, and how many more checks for that frame are left.
  int m_pendingMargin = 0;
  int m_pendingTries = 0;

  int m_modalResult = wb::mrNone;
  QEventLoop* m_modalLoop = nullptr;
};
