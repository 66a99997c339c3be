// SPDX-License-Identifier: MIT
// The folder chooser: roots from the mount table, the folder list with its
// path rows and subfolder rows, and the dialog that holds them.
#include "ui/folder_chooser.h"

#include <algorithm>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>

#include "ui/skin.h"

namespace {

// kPathRole holds a row's full normalized folder path, which openCurrent reads back. kLevelRole
// holds the row's depth, which the delegate multiplies by kIndent: level 3 shifts the row 30
// pixels right.
constexpr int kPathRole = Qt::UserRole;
constexpr int kLevelRole = Qt::UserRole + 1;
constexpr int kIndent = 10;
constexpr int kItemHeight = 16;

// /proc/self/mounts writes space, tab, newline and backslash as \ooo.
QString unescapeMountField(const QString& field) {
  // Only a backslash followed by three characters is decoded, and only when they parse as octal.
  // For example, "/mnt/my\040disk" becomes "/mnt/my disk". Any other backslash is copied
  // unchanged.
  QString out;
  for (qsizetype i = 0; i < field.size(); ++i) {
    if (field[i] == u'\\' && i + 3 < field.size()) {
      bool ok = false;
      const int code = field.mid(i + 1, 3).toInt(&ok, 8);
      if (ok) {
        out += QChar(code);
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

// Appending "/" keeps "/mnt2" from counting as below "/mnt". For the folder "/" the folder itself
// is the prefix, so every absolute path is below it.
bool isBelow(const QString& path, const QString& folder) {
  return path == folder || path.startsWith(folder == u'/' ? folder : folder + u'/');
}

// Looks up the named pixmap under the ":/glyphs/" resource prefix. When it is missing, the current
// style's standard icon is used instead.
QIcon glyph(const QString& name, QStyle::StandardPixmap fallback) {
  wb::initResources();
  const QPixmap pm(QStringLiteral(":/glyphs/") + name);
  return pm.isNull() ? QApplication::style()->standardIcon(fallback) : QIcon(pm);
}

// Draws each row indented by its level.
class IndentDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // Moves the whole row's drawing, highlight included, right by level × kIndent.
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem opt = option;
    opt.rect.adjust(index.data(kLevelRole).toInt() * kIndent, 0, 0, 0);
    QStyledItemDelegate::paint(painter, opt, index);
  }
  // Widens the hint by the same indent so deep rows fit when scrolled. The height is fixed at
  // kItemHeight whatever the font.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setWidth(size.width() + index.data(kLevelRole).toInt() * kIndent);
    size.setHeight(kItemHeight);
    return size;
  }
};

}  // namespace

namespace wb {

// Relative paths resolve against the process's current directory. For example, "a/../b/" with
// current directory /home/u gives "/home/u/b".
QString normalFolder(const QString& folder) { return QDir::cleanPath(QDir(folder).absolutePath()); }

QStringList folderRoots(const QString& mounts, const QString& home) {
  QStringList roots{QStringLiteral("/")};
  const QString homeFolder = home.isEmpty() ? QString() : normalFolder(home);
  // The home folder is skipped when it is empty or is "/" itself.
  if (!homeFolder.isEmpty() && !roots.contains(homeFolder)) roots << homeFolder;
  static const QStringList kSystemTrees = {QStringLiteral("/proc"), QStringLiteral("/sys"),
                                           QStringLiteral("/dev"), QStringLiteral("/run"),
                                           QStringLiteral("/boot")};
  static const QStringList kVolumeTrees = {QStringLiteral("/media"), QStringLiteral("/mnt"),
                                           QStringLiteral("/run/media")};
  for (const QString& line : mounts.split(u'\n', Qt::SkipEmptyParts)) {
    // Each mount line is "device mountpoint type options …", so lines with fewer than three fields
    // are ignored.
    const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
    if (fields.size() < 3) continue;
    const QString device = unescapeMountField(fields[0]);
    const QString point = unescapeMountField(fields[1]);
    // Pseudo entries without an absolute mount point are skipped, and so are points already
    // listed, such as home or repeated mounts.
    if (!point.startsWith(u'/') || roots.contains(point)) continue;
    // Only points strictly below a volume tree count; "/media" itself does not.
    const bool volumeTree =
        std::any_of(kVolumeTrees.begin(), kVolumeTrees.end(),
                    [&](const QString& t) { return isBelow(point, t) && point != t; });
    const bool systemTree = std::any_of(kSystemTrees.begin(), kSystemTrees.end(),
                                        [&](const QString& t) { return isBelow(point, t); });
    // For example, "/dev/sda2 /data" is added. "tmpfs /tmp" is skipped because its device is not
    // under /dev/. "/dev/sda1 /boot" is skipped as a system tree. "/run/media/u/stick" is added
    // although it lies below /run, because the volume test wins.
    if (volumeTree || (device.startsWith(QStringLiteral("/dev/")) && !systemTree)) roots << point;
  }
  return roots;
}

QStringList systemFolderRoots() {
  QFile file(QStringLiteral("/proc/self/mounts"));
  // The file reports size 0: read until the end rather than by size.
  const QString mounts =
      file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  return folderRoots(mounts, QDir::homePath());
}

QString rootOf(const QStringList& roots, const QString& folder) {
  // The search starts from "/", which holds every path. For example, with roots {"/", "/home/u",
  // "/home/u/data"}, the folder "/home/u/data/x" gives "/home/u/data".
  QString best = QStringLiteral("/");
  for (const QString& root : roots)
    if (isBelow(folder, root) && root.size() > best.size()) best = root;
  return best;
}

// ---- DriveComboBox ---------------------------------------------------------------

DriveComboBox::DriveComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(false);
  setIconSize(QSize(16, 16));
  setRoots(systemFolderRoots());
  // QComboBox emits activated only on a user choice, so the setCurrentIndex in showFolder cannot
  // loop back into the list.
  connect(this, &QComboBox::activated, this, [this](int index) {
    if (!m_list) return;
    // A volume unmounted since the list was made cannot be opened: show the
    // list's root again.
    if (!m_list->setCurrentFolder(itemData(index).toString())) showFolder(m_list->currentFolder());
  });
}

void DriveComboBox::setRoots(const QStringList& roots) {
  // Home is normalized the same way folderRoots does it, so the comparison matches its entry.
  // clear() drops the selection, which showFolder restores.
  const QString home = normalFolder(QDir::homePath());
  clear();
  for (const QString& root : roots) {
    const bool isHome = root == home;
    addItem(glyph(isHome ? QStringLiteral("HOME") : QStringLiteral("DRIVE"),
                  isHome ? QStyle::SP_DirHomeIcon : QStyle::SP_DriveHDIcon),
            root, root);
  }
  if (m_list) showFolder(m_list->currentFolder());
}

QStringList DriveComboBox::roots() const {
  QStringList out;
  // The roots live only as item data, so this box is the list that rebuild and setDriveCombo
  // consult.
  for (int i = 0; i < count(); ++i) out << itemData(i).toString();
  return out;
}

void DriveComboBox::setDirList(FolderListBox* list) {
  m_list = list;
  // The check stops the mutual calls. setDriveCombo stores this box before calling setDirList
  // back, so the second call finds the link already made.
  if (m_list && m_list->driveCombo() != this) m_list->setDriveCombo(this);
}

QString DriveComboBox::drive() const { return currentData().toString(); }

void DriveComboBox::showFolder(const QString& folder) {
  // When the root is not listed, the index is -1 and the selection stays as it was.
  const int index = findData(rootOf(roots(), folder));
  if (index >= 0) setCurrentIndex(index);
}

// ---- FolderListBox ---------------------------------------------------------------

FolderListBox::FolderListBox(QWidget* parent) : QListWidget(parent) {
  setItemDelegate(new IndentDelegate(this));
  setUniformItemSizes(true);
  setIconSize(QSize(16, 16));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The list starts at the process's current directory. Until a root box is linked, rebuild takes
  // its roots from the mount table.
  m_folder = normalFolder(QDir::currentPath());
  rebuild();
}

bool FolderListBox::setCurrentFolder(const QString& folder) {
  // An empty path is rejected before QFileInfo sees it. Every failure leaves m_folder and the rows
  // untouched. Each success emits folderChanged, even for the same folder.
  if (folder.isEmpty()) return false;
  const QFileInfo info(folder);
  if (!info.isDir() || !info.isReadable()) return false;
  m_folder = normalFolder(folder);
  rebuild();
  emit folderChanged(m_folder);
  return true;
}

bool FolderListBox::openCurrent() {
  const QListWidgetItem* item = currentItem();
  return item && setCurrentFolder(item->data(kPathRole).toString());
}

void FolderListBox::setDirLabel(QLabel* label) {
  m_label = label;
  updateLabel();
}

void FolderListBox::setDriveCombo(DriveComboBox* combo) {
  m_drives = combo;
  if (m_drives) {
    // rootOf falls back to "/" when no root matches. If "/" is not among the roots, as with a
    // custom list, the box is reloaded with the system roots.
    if (m_drives->roots().isEmpty() ||
        !m_drives->roots().contains(rootOf(m_drives->roots(), m_folder)))
      m_drives->setRoots(systemFolderRoots());
    m_drives->setDirList(this);
    m_drives->showFolder(m_folder);
  }
}

void FolderListBox::rebuild() {
  clear();
  // Without a root box, each rebuild reads the mount table again.
  const QString root = rootOf(m_drives ? m_drives->roots() : systemFolderRoots(), m_folder);
  const QIcon open = glyph(QStringLiteral("FOLDEROPEN"), QStyle::SP_DirOpenIcon);
  const QIcon closed = glyph(QStringLiteral("FOLDER"), QStyle::SP_DirClosedIcon);

  // Path rows: the root, then each folder down to the current one.
  QStringList chain{root};
  // For example, root "/home/u" and folder "/home/u/a/b" give the chain /home/u, /home/u/a,
  // /home/u/a/b. For root "/", the special case on the next line keeps "//usr" from forming.
  const QString below = m_folder.mid(root.size());
  QString path = root;
  for (const QString& part : below.split(u'/', Qt::SkipEmptyParts)) {
    path = path == u'/' ? u'/' + part : path + u'/' + part;
    chain << path;
  }
  int level = 0;
  QListWidgetItem* current = nullptr;
  // The root row shows its full path and the others their last name. The last row made, the
  // current folder, is kept for highlighting. level ends at the chain's size, so subfolders sit
  // one step deeper.
  for (const QString& folder : chain) {
    auto* item =
        new QListWidgetItem(open, level == 0 ? folder : QFileInfo(folder).fileName(), this);
    item->setData(kPathRole, folder);
    item->setData(kLevelRole, level++);
    item->setToolTip(folder);
    current = item;
  }
  // Without QDir::Hidden, hidden folders are left out. A folder that cannot be listed simply
  // yields no subfolder rows.
  const QFileInfoList subfolders = QDir(m_folder).entryInfoList(
      QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase | QDir::LocaleAware);
  for (const QFileInfo& sub : subfolders) {
    auto* item = new QListWidgetItem(closed, sub.fileName(), this);
    // Subfolder paths are stored normalized, so openCurrent hands setCurrentFolder a clean
    // absolute path.
    item->setData(kPathRole, normalFolder(sub.absoluteFilePath()));
    item->setData(kLevelRole, level);
  }
  setCurrentItem(current);
  // The path rows stay in view above the subfolders where they fit; after
  // the next layout pass, which would otherwise scroll the current row to
  // the top.
  QTimer::singleShot(0, this, [this] {
    scrollToTop();
    if (currentItem()) scrollToItem(currentItem(), QAbstractItemView::EnsureVisible);
  });
  updateLabel();
  if (m_drives) m_drives->showFolder(m_folder);
}

void FolderListBox::updateLabel() {
  // The path is elided in the middle to the label's current width, with the full path as tooltip.
  if (!m_label) return;
  m_label->setToolTip(m_folder);
  m_label->setText(
      QFontMetrics(m_label->font()).elidedText(m_folder, Qt::ElideMiddle, m_label->width()));
}

void FolderListBox::keyPressEvent(QKeyEvent* event) {
  // Enter is consumed even when the folder cannot be opened, so it never reaches the dialog's
  // default button.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    openCurrent();
    event->accept();
    return;
  }
  QListWidget::keyPressEvent(event);
}

void FolderListBox::mouseDoubleClickEvent(QMouseEvent* event) {
  // Only a left double-click on a row opens it. Anywhere else the base class handles the click.
  if (event->button() == Qt::LeftButton && itemAt(event->position().toPoint())) {
    setCurrentItem(itemAt(event->position().toPoint()));
    openCurrent();
    return;
  }
  QListWidget::mouseDoubleClickEvent(event);
}

void FolderListBox::resizeEvent(QResizeEvent* event) {
  // Re-elides the path on each resize of the list.
  QListWidget::resizeEvent(event);
  updateLabel();
}

}  // namespace wb

// ---- TQVBrowFolderForm -----------------------------------------------------------

TQVBrowFolderForm::TQVBrowFolderForm(QWidget* parent) : TQVOKCancelForm(parent) {
  setWindowTitle(QStringLiteral("选择目录"));
  resize(325, 325);
  // The bottom row holds the buttons; the path label at y = 264 sits between the list's bottom
  // edge (48 + 209) and them.
  btnOK->move(75, 290);
  btnCancel->move(171, 290);

  lblFolder = new QLabel(this);
  lblFolder->setObjectName(QStringLiteral("lblFolder"));
  lblFolder->setGeometry(12, 264, 300, 12);
  lstDriver = new wb::DriveComboBox(this);
  lstDriver->setObjectName(QStringLiteral("lstDriver"));
  lstDriver->setGeometry(12, 16, 300, lstDriver->sizeHint().height());
  lstFolder = new wb::FolderListBox(this);
  lstFolder->setObjectName(QStringLiteral("lstFolder"));
  lstFolder->setGeometry(12, 48, 300, 209);
  lstFolder->setDirLabel(lblFolder);
  // The label is linked first, so linking the root box, which may rebuild through showFolder,
  // finds it set.
  lstFolder->setDriveCombo(lstDriver);
  CreateForm();
  // After CreateForm: the skin moves the controls, which drops the focus.
  lstFolder->setFocus();
}
