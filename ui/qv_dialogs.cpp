// SPDX-License-Identifier: MIT
// The dialog bases, the message box and the folder chooser's entry point.
#include "ui/qv_dialogs.h"

#include <memory>
#include <vector>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

#include "ui/folder_chooser.h"
#include "ui/qv_main_form.h"
#include "ui/skin.h"

namespace {

constexpr int kGlyphSize = 18;

// A button glyph resource holds the normal and the disabled image side by
// side.
QIcon glyphIcon(const QString& resource) {
  const QPixmap strip(resource);
  QIcon icon;
  if (strip.isNull()) return icon;
  icon.addPixmap(strip.copy(0, 0, kGlyphSize, kGlyphSize), QIcon::Normal);
  icon.addPixmap(strip.copy(kGlyphSize, 0, kGlyphSize, kGlyphSize), QIcon::Disabled);
  return icon;
}

QToolButton* addSpeedButton(QWidget* parent, const QString& caption, int left, int top) {
  auto* button = new QToolButton(parent);
  button->setText(caption);
  button->setFocusPolicy(Qt::NoFocus);
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setIconSize(QSize(kGlyphSize, kGlyphSize));
  button->setGeometry(left, top, 80, 22);
  return button;
}

// The window a dialog without an owner is centred over: the visible main
// form, else the active window.
QWidget* fallbackOwner(const QWidget* dialog) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != dialog && w->isVisible() && qobject_cast<TQVMainForm*>(w)) return w;
  QWidget* active = QApplication::activeWindow();
  return active != dialog ? active : nullptr;
}

struct BoxButton {
  int id;
  const char* text;
};

// Button sets by flags & 0x0F, in display order.
const std::vector<BoxButton>& buttonSet(int type) {
  static const std::vector<BoxButton> sets[] = {
      {{IDOK, "确定"}},
      {{IDOK, "确定"}, {IDCANCEL, "取消"}},
      {{IDABORT, "中止(&A)"}, {IDRETRY, "重试(&R)"}, {IDIGNORE, "忽略(&I)"}},
      {{IDYES, "是(&Y)"}, {IDNO, "否(&N)"}, {IDCANCEL, "取消"}},
      {{IDYES, "是(&Y)"}, {IDNO, "否(&N)"}},
      {{IDRETRY, "重试(&R)"}, {IDCANCEL, "取消"}},
  };
  return type >= 0 && type < static_cast<int>(std::size(sets)) ? sets[type] : sets[0];
}

QMessageBox::Icon boxIcon(int flags) {
  switch (flags & 0xF0) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

}  // namespace

namespace wb {

QString messageBoxCaption(int flags) {
  switch (flags & 0xF0) {
    case MB_ICONERROR: return QStringLiteral("错误");
    case MB_ICONQUESTION: return QStringLiteral("确认");
    case MB_ICONWARNING: return QStringLiteral("警告");
    case MB_ICONINFORMATION: return QStringLiteral("信息");
    default: {
      const QString title = applicationTitle();
      return title.isEmpty() ? QGuiApplication::applicationDisplayName() : title;
    }
  }
}

}  // namespace wb

int ShowMessageBox(const QString& text, int flags) {
  QPointer<QWidget> previous = QApplication::activeWindow();
  QMessageBox box(boxIcon(flags), wb::messageBoxCaption(flags), text, QMessageBox::NoButton,
                  previous);
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);

  const std::vector<BoxButton>& set = buttonSet(flags & 0x0F);
  std::vector<std::pair<QAbstractButton*, int>> ids;
  // One role for all keeps the buttons in the order above on every
  // platform, and leaves Qt no reject or no button to take as the escape
  // button on its own.
  for (const BoxButton& b : set)
    ids.emplace_back(box.addButton(QString::fromUtf8(b.text), QMessageBox::ActionRole), b.id);
  const std::size_t defaultIndex = static_cast<std::size_t>((flags >> 8) & 0x0F);
  box.setDefaultButton(
      qobject_cast<QPushButton*>(ids[defaultIndex < ids.size() ? defaultIndex : 0].first));
  // Escape and the close button answer Cancel when there is one, OK when OK
  // is the only button, and do nothing otherwise.
  for (const auto& [button, id] : ids)
    if (id == IDCANCEL || (ids.size() == 1 && id == IDOK)) box.setEscapeButton(button);

  box.exec();
  int result = IDCANCEL;
  for (const auto& [button, id] : ids)
    if (box.clickedButton() == button) result = id;
  if (previous) previous->activateWindow();
  return result;
}

bool ChooseFolder(const QString& caption, QString& folder) {
  // Owned here so that it dies on every path.
  const auto form = std::make_unique<TQVBrowFolderForm>();
  form->setWindowTitle(caption);
  form->lstFolder->setCurrentFolder(folder);  // stays at the current folder on failure
  if (form->ShowModal() != wb::mrOk) return false;
  folder = form->lstFolder->currentFolder();
  return true;
}

// ---- TQVDialogForm -------------------------------------------------------------

TQVDialogForm::TQVDialogForm(QWidget* parent) : TQVForm(parent) {
  if (parent) setWindowFlag(Qt::Dialog);
  setBorderStyle(wb::BorderStyle::Dialog);
}

void TQVDialogForm::setVisible(bool visible) {
  if (visible && !isVisible()) {
    CreateForm();  // the final size is known only after the skin grew the frame
    const QWidget* owner = parentWidget() ? parentWidget()->window() : fallbackOwner(this);
    QRect area;
    if (owner && owner->isVisible())
      area = owner->frameGeometry();
    else if (const QScreen* screen =
                 this->screen() ? this->screen() : QGuiApplication::primaryScreen())
      area = screen->availableGeometry();
    if (area.isValid()) {
      QRect frame = frameGeometry();
      frame.moveCenter(area.center());
      move(frame.topLeft());
    }
  }
  TQVForm::setVisible(visible);
}

// ---- TQVOKCancelForm -----------------------------------------------------------

TQVOKCancelForm::TQVOKCancelForm(QWidget* parent) : TQVDialogForm(parent) {
  btnOK = addSpeedButton(this, QStringLiteral("确定(&O)"), 168, 320);
  btnCancel = addSpeedButton(this, QStringLiteral("取消(&C)"), 264, 320);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  connect(btnOK, &QToolButton::clicked, this, &TQVOKCancelForm::btnOKClick);
  connect(btnCancel, &QToolButton::clicked, this, &TQVOKCancelForm::btnCancelClick);
}

void TQVOKCancelForm::FormCreate() {
  TQVDialogForm::FormCreate();
  // Made after the skin has moved the designed controls, which it does with
  // every child object of the form.
  new wb::KeyPreview(this, [this](int key) { FormKeyPress(key); });
  if (Skinned()) {
    btnOK->setAutoRaise(true);
    btnCancel->setAutoRaise(true);
  }
  wb::initResources();
  btnOK->setIcon(glyphIcon(QStringLiteral(":/glyphs/BBOK")));
  btnCancel->setIcon(glyphIcon(QStringLiteral(":/glyphs/BBCANCEL")));
}

void TQVOKCancelForm::btnOKClick() { setModalResult(wb::mrOk); }

void TQVOKCancelForm::btnCancelClick() { setModalResult(wb::mrCancel); }

bool TQVOKCancelForm::FormKeyPress(int key) {
  if (key == Qt::Key_Return || key == Qt::Key_Enter)
    btnOK->click();
  else if (key == Qt::Key_Escape)
    btnCancel->click();
  return false;
}

namespace wb {

KeyPreview::KeyPreview(QWidget* form, std::function<void(int)> onKey)
    : QObject(form), m_form(form), m_onKey(std::move(onKey)) {
  qApp->installEventFilter(this);
}

KeyPreview::~KeyPreview() { qApp->removeEventFilter(this); }

bool KeyPreview::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !watched->isWidgetType() || !m_form->isVisible())
    return false;
  // A key the focused control ignores travels up to its parents; take it
  // only at its first receiver: the focused control, or the form when no
  // control of it has the focus.
  QWidget* focus = QApplication::focusWidget();
  const bool focusInside = focus && m_form->isAncestorOf(focus);
  if (watched == (focusInside ? focus : m_form)) m_onKey(static_cast<QKeyEvent*>(event)->key());
  return false;
}

}  // namespace wb
