// SPDX-License-Identifier: MIT
// The folder chooser dialog TQVBrowFolderForm with its root box and folder
// list, and the root and path helpers behind them.
#pragma once

#include <QComboBox>
#include <QListWidget>
#include <QString>
#include <QStringList>

#include "ui/qv_dialogs.h"

class QLabel;

namespace wb {

// The roots a user can choose a folder below: "/", the home folder, then the
// mount points of `mounts` (text in /proc/self/mounts form) that hold real
// volumes (a /dev/ device, or below /media, /mnt or /run/media), in that
// order without duplicates. System trees (/proc, /sys, /dev, /run, /boot)
// are left out.
QStringList folderRoots(const QString& mounts, const QString& home);
// folderRoots() of this system.
QStringList systemFolderRoots();
// The root of `roots` that holds `folder`: the longest one that is `folder`
// or one of its ancestors ("/" when none is).
QString rootOf(const QStringList& roots, const QString& folder);
// `folder` as an absolute, cleaned path without a trailing "/" (except "/").
QString normalFolder(const QString& folder);

class FolderListBox;

// The root box: lists the roots; choosing one moves the linked folder list
// to it. Pick only. GUI thread.
class DriveComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit DriveComboBox(QWidget* parent = nullptr);

  // Lists `roots` instead of systemFolderRoots() (tests).
  void setRoots(const QStringList& roots);
  QStringList roots() const;
  // The list this box moves; it updates the box's selection in turn.
  void setDirList(FolderListBox* list);
  // The root shown.
  QString drive() const;
  // Selects the root holding `folder` (no signal to the list).
  void showFolder(const QString& folder);

 private:
  FolderListBox* m_list = nullptr;
};

// The folder list: the path from the root down to the current folder, one
// row per level, then the current folder's subfolders (hidden ones left
// out, sorted by name). Double-click or Enter opens the highlighted row. A
// linked label shows the current path, a linked root box its root. GUI
// thread.
class FolderListBox : public QListWidget {
  Q_OBJECT

 public:
  explicit FolderListBox(QWidget* parent = nullptr);

  // Moves to `folder`; false (and no change) when it is not an existing,
  // readable folder.
  bool setCurrentFolder(const QString& folder);
  QString currentFolder() const { return m_folder; }
  // Opens the highlighted row's folder; false when nothing is highlighted
  // or it cannot be opened.
  bool openCurrent();

  void setDirLabel(QLabel* label);
  void setDriveCombo(DriveComboBox* combo);
  DriveComboBox* driveCombo() const { return m_drives; }

 signals:
  void folderChanged(const QString& folder);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  void updateLabel();

  QString m_folder;
  QLabel* m_label = nullptr;
  DriveComboBox* m_drives = nullptr;
};

}  // namespace wb

// The folder chooser ("选择目录", client 325 x 325): the root box on top, the
// folder list below it, the current path under the list and the OK and
// Cancel buttons at the bottom. GUI thread only.
class TQVBrowFolderForm : public TQVOKCancelForm {
  Q_OBJECT

 public:
  explicit TQVBrowFolderForm(QWidget* parent = nullptr);

  QLabel* lblFolder = nullptr;
  wb::DriveComboBox* lstDriver = nullptr;
  wb::FolderListBox* lstFolder = nullptr;
};
