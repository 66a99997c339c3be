// SPDX-License-Identifier: MIT
// Tests of the dialog bases, ShowMessageBox and ChooseFolder, driven from
// timers inside their modal loops.
#include "ui/qv_dialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "ui/folder_chooser.h"
#include "ui/skin.h"

namespace {

// Runs `act` on the modal widget of type T as soon as the modal loop runs.
template <typename T>
void whenModal(std::function<void(T*)> act) {
  // A zero-delay timer fires once an event loop runs, which is the modal loop of the call made
  // right after whenModal. act is copied into the lambda because it runs after this function has
  // returned.
  QTimer::singleShot(0, [act] {
    auto* w = qobject_cast<T*>(QApplication::activeModalWidget());
    ASSERT_NE(w, nullptr) << "no modal " << T::staticMetaObject.className();
    act(w);
  });
}

// Matches the full text, including mnemonic marks such as (&Y), and gives nullptr when no button
// has it.
QAbstractButton* buttonWithText(QMessageBox* box, const QString& text) {
  for (QAbstractButton* b : box->buttons())
    if (b->text() == text) return b;
  return nullptr;
}

// Sends a key the way the window system does: to the focused control, or to
// the window when none of its controls has the focus.
void pressKey(QWidget* window, Qt::Key key) {
  QWidget* focus = QApplication::focusWidget();
  // Falls back to the window when the focus is in another window or nowhere.
  QTest::keyClick(focus && window->isAncestorOf(focus) ? focus : window, key);
}

// Replaces the skin for its lifetime and restores the default in the destructor. The override
// holds a pointer to m_skin, so the switch must outlive every form built under it.
class SkinSwitch {
 public:
  explicit SkinSwitch(bool enabled) {
    m_skin.enabled = enabled;
    // Only the enabled skin loads metrics, taken from the skin named test.
    if (enabled) m_skin.metrics = wb::loadSkin({QStringLiteral("test")}).metrics;
    wb::overrideSkinForTests(&m_skin);
  }
  ~SkinSwitch() { wb::overrideSkinForTests(nullptr); }

 private:
  wb::LoadedSkin m_skin;
};

// ---- ShowMessageBox ------------------------------------------------------------

TEST(MessageBox, CaptionFollowsTheIconBits) {
  // Boxes without a known icon take the application title as their caption.
  wb::setApplicationTitle(QStringLiteral("HTTP 服务器 v1.0.0"));
  struct Row {
    const char* label;
    int flags;
    const char* caption;
  };
  const Row rows[] = {
      {"error", MB_ICONERROR, "错误"},
      {"question with OK/Cancel", MB_ICONQUESTION | MB_OKCANCEL, "确认"},
      {"warning", MB_ICONWARNING | MB_YESNO, "警告"},
      {"information", MB_ICONINFORMATION, "信息"},
      {"no icon", MB_OK, "HTTP 服务器 v1.0.0"},
      {"unknown icon bits", 0x50 | MB_OK, "HTTP 服务器 v1.0.0"},
      {"default button bits do not count", MB_ICONERROR | MB_DEFBUTTON2, "错误"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Checks the caption function first, then the caption the shown box really has.
    EXPECT_EQ(wb::messageBoxCaption(row.flags), QString::fromUtf8(row.caption));
    QString shownCaption;
    whenModal<QMessageBox>([&](QMessageBox* box) {
      shownCaption = box->windowTitle();
      box->buttons().first()->click();
    });
    ShowMessageBox(QStringLiteral("text"), row.flags);
    EXPECT_EQ(shownCaption, QString::fromUtf8(row.caption));
  }
}

TEST(MessageBox, ReturnsTheCodeOfThePressedButton) {
  struct Row {
    const char* label;
    int flags;
    const char* button;
    int expected;
  };
  const Row rows[] = {
      {"OK", MB_OK, "确定", IDOK},
      {"OK of OK/Cancel", MB_ICONQUESTION | MB_OKCANCEL, "确定", IDOK},
      {"Cancel of OK/Cancel", MB_ICONQUESTION | MB_OKCANCEL, "取消", IDCANCEL},
      {"Abort", MB_ABORTRETRYIGNORE, "中止(&A)", IDABORT},
      {"Retry", MB_ABORTRETRYIGNORE, "重试(&R)", IDRETRY},
      {"Ignore", MB_ABORTRETRYIGNORE, "忽略(&I)", IDIGNORE},
      {"Yes", MB_YESNOCANCEL, "是(&Y)", IDYES},
      {"No", MB_YESNOCANCEL, "否(&N)", IDNO},
      {"Cancel of Yes/No/Cancel", MB_YESNOCANCEL, "取消", IDCANCEL},
      {"No of Yes/No", MB_YESNO, "否(&N)", IDNO},
      {"Retry of Retry/Cancel", MB_RETRYCANCEL, "重试(&R)", IDRETRY},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Stays 0 unless the lambda ran, so the check below proves the box was opened and driven.
    int buttons = 0;
    whenModal<QMessageBox>([&](QMessageBox* box) {
      buttons = static_cast<int>(box->buttons().size());
      QAbstractButton* b = buttonWithText(box, QString::fromUtf8(row.button));
      ASSERT_NE(b, nullptr);
      b->click();
    });
    EXPECT_EQ(ShowMessageBox(QStringLiteral("text"), row.flags), row.expected);
    EXPECT_GT(buttons, 0);
  }
}

TEST(MessageBox, EscapeAndEnter) {
  struct Row {
    const char* label;
    int flags;
    Qt::Key key;
    int expected;
  };
  // Escape gives the Cancel code when a Cancel button exists, and IDOK on a lone OK. Enter picks
  // the button the DEFBUTTON bits name, counting from the first: MB_DEFBUTTON3 with Abort, Retry,
  // Ignore gives IDIGNORE.
  const Row rows[] = {
      {"Escape on OK only", MB_OK, Qt::Key_Escape, IDOK},
      {"Escape on OK/Cancel", MB_OKCANCEL, Qt::Key_Escape, IDCANCEL},
      {"Escape on Yes/No/Cancel", MB_YESNOCANCEL, Qt::Key_Escape, IDCANCEL},
      {"Enter takes the first button", MB_YESNO, Qt::Key_Return, IDYES},
      {"Enter takes the second button by flag", MB_YESNO | MB_DEFBUTTON2, Qt::Key_Return, IDNO},
      {"Enter takes the third button by flag", MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, Qt::Key_Return,
       IDIGNORE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    whenModal<QMessageBox>([&](QMessageBox* box) { QTest::keyClick(box, row.key); });
    EXPECT_EQ(ShowMessageBox(QStringLiteral("text"), row.flags), row.expected);
  }
}

TEST(MessageBox, EscapeAndCloseDoNothingWithoutACancelButton) {
  for (int flags : {MB_YESNO, MB_ABORTRETRYIGNORE}) {
    SCOPED_TRACE(flags);
    bool stillOpen = false;
    // Neither Escape nor close may shut the box. The last button then ends it: No for MB_YESNO and
    // Ignore for MB_ABORTRETRYIGNORE, as expected below.
    whenModal<QMessageBox>([&](QMessageBox* box) {
      QTest::keyClick(box, Qt::Key_Escape);
      box->close();
      stillOpen = box->isVisible();
      box->buttons().last()->click();
    });
    EXPECT_EQ(ShowMessageBox(QStringLiteral("text"), flags), flags == MB_YESNO ? IDNO : IDIGNORE);
    EXPECT_TRUE(stillOpen);
  }
}

TEST(MessageBox, CloseButtonGivesCancel) {
  // With a Cancel button present, closing the window counts as Cancel.
  whenModal<QMessageBox>([](QMessageBox* box) { box->close(); });
  EXPECT_EQ(ShowMessageBox(QStringLiteral("text"), MB_YESNOCANCEL), IDCANCEL);
}

TEST(MessageBox, ButtonsInWindowsOrder) {
  QStringList texts;
  whenModal<QMessageBox>([&](QMessageBox* box) {
    QList<QAbstractButton*> buttons = box->buttons();
    // Sorted by x, so the texts come in the left-to-right order shown, whatever order buttons()
    // returns them in.
    std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
    for (QAbstractButton* b : buttons) texts << b->text();
    box->buttons().first()->click();
  });
  ShowMessageBox(QStringLiteral("text"), MB_YESNOCANCEL);
  EXPECT_EQ(texts, (QStringList{QStringLiteral("是(&Y)"), QStringLiteral("否(&N)"),
                                QStringLiteral("取消")}));
}

TEST(MessageBox, IsModalToTheWholeApplication) {
  QWidget other;
  other.show();
  bool otherBlocked = false;
  Qt::WindowModality modality = Qt::NonModal;
  whenModal<QMessageBox>([&](QMessageBox* box) {
    modality = box->windowModality();
    // The other window must not be active while the box is the active modal widget.
    otherBlocked = QApplication::activeModalWidget() == box && !other.isActiveWindow();
    box->buttons().first()->click();
  });
  ShowMessageBox(QStringLiteral("text"), MB_OK);
  EXPECT_EQ(modality, Qt::ApplicationModal);
  EXPECT_TRUE(otherBlocked);
}

// ---- TQVOKCancelForm -------------------------------------------------------------

TEST(OKCancelForm, SkinnedDialogHasOnlyTheCloseButtonAndFlatButtons) {
  for (bool skin : {true, false}) {
    SCOPED_TRACE(skin ? "skinned" : "unskinned");
    // Declared before the form, so it is destroyed after it.
    const SkinSwitch skinSwitch(skin);
    TQVOKCancelForm form;
    // CreateForm is called after construction, as the gallery's subclasses do at the end of their
    // constructors.
    form.CreateForm();
    EXPECT_EQ(form.Skinned(), skin);
    // Glyphs are loaded either way; only the skin flattens the buttons.
    EXPECT_FALSE(form.btnOK->icon().isNull());
    EXPECT_FALSE(form.btnCancel->icon().isNull());
    EXPECT_EQ(form.btnOK->autoRaise(), skin);
    EXPECT_EQ(form.btnCancel->autoRaise(), skin);
    // NoFocus keeps the buttons out of the focus chain.
    EXPECT_EQ(form.btnOK->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(form.btnOK->size(), QSize(80, 22));
    EXPECT_EQ(form.btnOK->text(), QStringLiteral("确定(&O)"));
    EXPECT_EQ(form.btnCancel->text(), QStringLiteral("取消(&C)"));
    if (skin) {
      form.show();
      EXPECT_TRUE(form.FixedFrame());
      // A skinned dialog has a fixed frame; its maximize button exists but is hidden.
      ASSERT_NE(form.MaxButton(), nullptr);
      EXPECT_FALSE(form.MaxButton()->isVisible());
      // The glyph's disabled image differs from the normal one.
      const QImage normal = form.btnOK->icon().pixmap(18, QIcon::Normal).toImage();
      const QImage disabled = form.btnOK->icon().pixmap(18, QIcon::Disabled).toImage();
      EXPECT_EQ(normal.size(), QSize(18, 18));
      EXPECT_NE(normal, disabled);
    }
  }
}

TEST(OKCancelForm, EnterAndEscapeEndTheDialog) {
  struct Row {
    const char* label;
    Qt::Key key;
    int expected;
  };
  const Row rows[] = {
      {"Return", Qt::Key_Return, wb::mrOk},
      {"keypad Enter", Qt::Key_Enter, wb::mrOk},
      {"Escape", Qt::Key_Escape, wb::mrCancel},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TQVOKCancelForm form;
    auto* edit = new QLineEdit(&form);
    edit->setGeometry(10, 10, 200, 22);
    edit->setFocus();
    // Counts returnPressed, which the edit emits for both Return and keypad Enter.
    int editSawReturn = 0;
    QObject::connect(edit, &QLineEdit::returnPressed, [&] { ++editSawReturn; });
    whenModal<TQVOKCancelForm>([&](TQVOKCancelForm* f) {
      f->activateWindow();
      // The focus widget is set only once the window is active, so the test waits for activation
      // before checking it.
      ASSERT_TRUE(QTest::qWaitForWindowActive(f));
      edit->setFocus();
      ASSERT_EQ(QApplication::focusWidget(), edit);
      pressKey(f, row.key);
    });
    EXPECT_EQ(form.ShowModal(), row.expected);
    // The key is not consumed: the focused control still receives it.
    EXPECT_EQ(editSawReturn, row.key == Qt::Key_Escape ? 0 : 1);
  }
}

TEST(OKCancelForm, OtherKeysAndClosingTheWindow) {
  TQVOKCancelForm form;
  whenModal<TQVOKCancelForm>([&](TQVOKCancelForm* f) {
    // Keys other than Return, Enter and Escape leave the result at mrNone.
    pressKey(f, Qt::Key_A);
    pressKey(f, Qt::Key_Space);
    EXPECT_EQ(f->ModalResult(), wb::mrNone);
    f->close();
  });
  // Closing the window gives mrCancel.
  EXPECT_EQ(form.ShowModal(), wb::mrCancel);

  // The same form is shown a second time, and its OK button ends it with mrOk.
  whenModal<TQVOKCancelForm>([&](TQVOKCancelForm* f) { f->btnOK->click(); });
  EXPECT_EQ(form.ShowModal(), wb::mrOk);
}

TEST(OKCancelForm, KeysOfAnotherWindowAreNotTaken) {
  TQVOKCancelForm form;
  // The form is shown but not modal, and the keys go to a separate top-level edit.
  form.show();
  QLineEdit other;
  other.show();
  QTest::keyClick(&other, Qt::Key_Return);
  QTest::keyClick(&other, Qt::Key_Escape);
  EXPECT_EQ(form.ModalResult(), wb::mrNone);
}

// ---- Folder chooser --------------------------------------------------------------

class FolderChooserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    // canonicalPath resolves links in the temporary path, so the expected paths below are in
    // resolved form.
    m_root = QDir(m_dir.path()).canonicalPath();
    // beta gets two subfolders, and a hidden folder and a non-ASCII folder sit beside alpha.
    for (const char* sub : {"alpha", "beta/inner", "beta/zeta", "中文目录", ".hidden"})
      ASSERT_TRUE(QDir(m_root).mkpath(QString::fromUtf8(sub)));
    // Saved because one test changes the current directory; TearDown puts it back.
    m_savedCurrent = QDir::currentPath();
  }
  void TearDown() override { QDir::setCurrent(m_savedCurrent); }

  QString path(const char* sub) const { return m_root + u'/' + QString::fromUtf8(sub); }

  static QStringList rowTexts(const wb::FolderListBox* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
  }

  QTemporaryDir m_dir;
  QString m_root;
  QString m_savedCurrent;
};

TEST_F(FolderChooserTest, EnterConfirmsWithTheCurrentFolder) {
  QString folder = path("beta");
  QString caption;
  whenModal<TQVBrowFolderForm>([&](TQVBrowFolderForm* f) {
    caption = f->windowTitle();
    pressKey(f, Qt::Key_Return);
  });
  // ChooseFolder returns true and leaves folder at the starting beta.
  EXPECT_TRUE(ChooseFolder(QStringLiteral("选择网站根目录"), folder));
  EXPECT_EQ(folder, path("beta"));
  EXPECT_EQ(caption, QStringLiteral("选择网站根目录"));
}

TEST_F(FolderChooserTest, EnterInTheListConfirmsTheHighlightedFolder) {
  QString folder = path("beta");
  whenModal<TQVBrowFolderForm>([&](TQVBrowFolderForm* f) {
    wb::FolderListBox* list = f->lstFolder;
    // Highlights zeta without opening it, then presses Return in the list once the list has focus.
    const QList<QListWidgetItem*> hits = list->findItems(QStringLiteral("zeta"), Qt::MatchExactly);
    ASSERT_EQ(hits.size(), 1);
    list->setCurrentItem(hits.first());
    f->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f));
    ASSERT_EQ(QApplication::focusWidget(), list);
    QTest::keyClick(list, Qt::Key_Return);
  });
  EXPECT_TRUE(ChooseFolder(QStringLiteral("c"), folder));
  // Return in the list confirms the highlighted subfolder, not the folder shown.
  EXPECT_EQ(folder, path("beta/zeta"));
}

TEST_F(FolderChooserTest, CancelPathsLeaveTheFolderUnchanged) {
  struct Row {
    const char* label;
    std::function<void(TQVBrowFolderForm*)> act;
  };
  // Four ways to cancel, the last one after moving to alpha, which must not leak into folder.
  const Row rows[] = {
      {"Escape", [](TQVBrowFolderForm* f) { pressKey(f, Qt::Key_Escape); }},
      {"Cancel button", [](TQVBrowFolderForm* f) { f->btnCancel->click(); }},
      {"close button", [](TQVBrowFolderForm* f) { f->close(); }},
      {"moved, then Escape",
       [this](TQVBrowFolderForm* f) {
         f->lstFolder->setCurrentFolder(path("alpha"));
         pressKey(f, Qt::Key_Escape);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    QString folder = path("beta");
    whenModal<TQVBrowFolderForm>(row.act);
    EXPECT_FALSE(ChooseFolder(QStringLiteral("c"), folder));
    EXPECT_EQ(folder, path("beta"));
  }
}

TEST_F(FolderChooserTest, InvalidStartOpensAtTheCurrentFolder) {
  ASSERT_TRUE(QDir::setCurrent(path("alpha")));
  // An empty string, an absolute path that does not exist and a missing subfolder all open at the
  // current directory, alpha, set above; OK then returns it.
  for (const QString& start : {QString(), QStringLiteral("/no/such/drive/here"), path("missing")}) {
    SCOPED_TRACE(start.toStdString());
    QString folder = start;
    whenModal<TQVBrowFolderForm>([](TQVBrowFolderForm* f) { f->btnOK->click(); });
    EXPECT_TRUE(ChooseFolder(QStringLiteral("c"), folder));
    EXPECT_EQ(folder, path("alpha"));
  }
}

TEST_F(FolderChooserTest, ListShowsThePathDownFromItsRootAndTheSubfolders) {
  TQVBrowFolderForm form;
  // Two roots, / and the temp root. The root box is expected to pick the deepest root that holds
  // the folder.
  form.lstDriver->setRoots({QStringLiteral("/"), m_root});
  ASSERT_TRUE(form.lstFolder->setCurrentFolder(path("beta")));
  // The rows are the root as a full path, then each folder down to the current one, then its
  // subfolders: for beta that is the root, beta, inner and zeta.
  EXPECT_EQ(rowTexts(form.lstFolder),
            (QStringList{m_root, QStringLiteral("beta"), QStringLiteral("inner"),
                         QStringLiteral("zeta")}));
  EXPECT_EQ(form.lstDriver->drive(), m_root);
  EXPECT_EQ(form.lblFolder->toolTip(), path("beta"));

  // The root lists its subfolders, hidden ones left out.
  ASSERT_TRUE(form.lstFolder->setCurrentFolder(m_root + QStringLiteral("/")));
  // The trailing slash is dropped.
  EXPECT_EQ(form.lstFolder->currentFolder(), m_root);
  EXPECT_EQ(rowTexts(form.lstFolder),
            (QStringList{m_root, QStringLiteral("alpha"), QStringLiteral("beta"),
                         QStringLiteral("中文目录")}));

  // Opening a path row goes back up.
  ASSERT_TRUE(form.lstFolder->setCurrentFolder(path("beta/inner")));
  // In beta/inner, row 1 is the path row for beta.
  form.lstFolder->setCurrentRow(1);
  EXPECT_TRUE(form.lstFolder->openCurrent());
  EXPECT_EQ(form.lstFolder->currentFolder(), path("beta"));

  // A failed move changes nothing.
  EXPECT_FALSE(form.lstFolder->setCurrentFolder(path("missing")));
  // A missing folder and an empty string both fail and leave beta current.
  EXPECT_FALSE(form.lstFolder->setCurrentFolder(QString()));
  EXPECT_EQ(form.lstFolder->currentFolder(), path("beta"));
}

TEST_F(FolderChooserTest, DoubleClickOpensAFolderAndTheRootBoxMovesTheList) {
  TQVBrowFolderForm form;
  form.lstDriver->setRoots({QStringLiteral("/"), m_root});
  form.show();
  ASSERT_TRUE(form.lstFolder->setCurrentFolder(m_root));
  const QList<QListWidgetItem*> hits =
      form.lstFolder->findItems(QStringLiteral("中文目录"), Qt::MatchExactly);
  ASSERT_EQ(hits.size(), 1);
  const QRect r = form.lstFolder->visualItemRect(hits.first());
  // Item views take mouse events on their viewport, so the double-click lands there at the centre
  // of the item's rectangle.
  QTest::mouseDClick(form.lstFolder->viewport(), Qt::LeftButton, {}, r.center());
  EXPECT_EQ(form.lstFolder->currentFolder(), path("中文目录"));

  // Emits activated with the index of /, as if the user had picked it in the root box.
  emit form.lstDriver->activated(form.lstDriver->findData(QStringLiteral("/")));
  EXPECT_EQ(form.lstFolder->currentFolder(), QStringLiteral("/"));
  EXPECT_EQ(form.lstFolder->item(0)->text(), QStringLiteral("/"));
}

TEST(FolderRoots, FromTheMountTable) {
  const QString mounts = QStringLiteral(
      "/dev/sda1 / ext4 rw 0 0\n"
      "proc /proc proc rw 0 0\n"
      "sysfs /sys sysfs rw 0 0\n"
      "tmpfs /run tmpfs rw 0 0\n"
      "/dev/sda2 /boot/efi vfat rw 0 0\n"
      "/dev/sdb1 /media/li/USB\\040Stick vfat rw 0 0\n"
      "/dev/sdc1 /data ext4 rw 0 0\n"
      "server:/export /mnt/nfs nfs rw 0 0\n"
      "tmpfs /run/media/li/card tmpfs rw 0 0\n"
      "/dev/sdc1 /data ext4 rw 0 0\n"
      "/dev/loop0 /home/li ext4 rw 0 0\n"
      "tmpfs /media tmpfs rw 0 0\n"
      "broken line\n");
  // The expected list starts with /, then the home folder with its trailing slash dropped, then
  // the mounts in table order. \040 becomes a space, and the repeated /data and the /home/li mount
  // appear once. proc, sysfs, /run, /boot/efi, /media and the broken line are left out.
  EXPECT_EQ(wb::folderRoots(mounts, QStringLiteral("/home/li/")),
            (QStringList{"/", "/home/li", "/media/li/USB Stick", "/data", "/mnt/nfs",
                         "/run/media/li/card"}));
}

TEST(FolderRoots, RootOfAFolder) {
  const QStringList roots{"/", "/home/li", "/media/li/usb", "/home/li/data"};
  struct Row {
    const char* folder;
    const char* root;
  };
  const Row rows[] = {
      {"/", "/"},
      {"/etc", "/"},
      {"/home/li", "/home/li"},
      {"/home/li/docs", "/home/li"},
      {"/home/li/data/x", "/home/li/data"},
      {"/home/lisa", "/"},  // a name prefix is not an ancestor
      {"/media/li/usb/a/b", "/media/li/usb"},
  };
  // Each folder maps to the longest root that is the folder itself or an ancestor by whole path
  // components: /home/li/data/x takes /home/li/data over /home/li.
  for (const Row& row : rows)
    EXPECT_EQ(wb::rootOf(roots, QString::fromUtf8(row.folder)), QString::fromUtf8(row.root))
        << row.folder;
}

}  // namespace
