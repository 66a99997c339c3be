// SPDX-License-Identifier: MIT
// ui_gallery: builds every form of the window framework, skinned and
// unskinned, and writes each to a PNG file; with --show it puts them up as
// real windows and saves a screenshot of the whole screen as well.
//
//   ui_gallery [OUTDIR]          render offscreen (the default without a display)
//   ui_gallery --show [OUTDIR]   show the windows, screenshot, then quit
//   ui_gallery --show --wait     show the windows until they are closed
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include "ui/folder_chooser.h"
#include "ui/qv_author_frame.h"
#include "ui/qv_dialogs.h"
#include "ui/qv_main_form.h"
#include "ui/skin.h"

namespace {

struct Options {
  bool show = false;
  bool wait = false;
  QString outDir = QStringLiteral("gallery");
};

// A plain sizeable form with a few controls, to show the frame and the
// recolouring of edits, lists and labels.
class SampleForm : public TQVForm {
 public:
  SampleForm() {
    setWindowTitle(QStringLiteral("窗体示例"));
    resize(360, 220);
    auto* label = new QLabel(QStringLiteral("网站根目录(&R):"), this);
    label->setGeometry(16, 16, 120, 20);
    auto* edit = new QLineEdit(QStringLiteral("/srv/www"), this);
    edit->setGeometry(136, 14, 208, 22);
    auto* list = new QListWidget(this);
    list->addItems({QStringLiteral("2024-05-01 10:00:00\t服务已启动"),
                    QStringLiteral("2024-05-01 10:00:05\t127.0.0.1:50312 连接")});
    list->setGeometry(16, 46, 328, 120);
    auto* check = new QCheckBox(QStringLiteral("允许浏览目录"), this);
    check->setGeometry(16, 176, 200, 22);
    check->setChecked(true);
    CreateForm();
  }
};

class SampleOKCancel : public TQVOKCancelForm {
 public:
  SampleOKCancel() {
    setWindowTitle(QStringLiteral("设置"));
    resize(360, 150);
    auto* label = new QLabel(QStringLiteral("端口(&P):"), this);
    label->setGeometry(16, 20, 80, 20);
    auto* edit = new QLineEdit(QStringLiteral("80"), this);
    edit->setGeometry(96, 18, 248, 22);
    auto* check = new QCheckBox(QStringLiteral("随系统启动"), this);
    check->setGeometry(96, 52, 200, 22);
    btnOK->move(168, 112);
    btnCancel->move(264, 112);
    CreateForm();
  }
};

class SampleMainForm : public TQVAppMainFormB {
 public:
  SampleMainForm() {
    setObjectName(QStringLiteral("SampleMainForm"));
    setWindowTitle(objectName());  // takes the application title
    resize(640, 420);
    CreateForm();
    auto* credit = new TQVAuthorFrame(pnlStatusBar);
    credit->move(pnlStatusBar->width() - credit->width() - 8,
                 (pnlStatusBar->height() - credit->height()) / 2);
    credit->show();
    ShowStatusText(QString::fromUtf8(wb::kReadyText));
  }
};

void save(const QPixmap& pm, const Options& options, const QString& name) {
  const QString file = QDir(options.outDir).filePath(name + QStringLiteral(".png"));
  if (!pm.save(file)) qWarning("cannot write %s", qPrintable(file));
}

void saveWidget(QWidget* w, const Options& options, const QString& name) {
  w->show();
  QApplication::processEvents();
  save(w->grab(), options, name);
}

// Opens a message box through ShowMessageBox, grabs it, presses its first
// button.
void saveMessageBox(const Options& options, const QString& name, const QString& text, int flags) {
  QTimer::singleShot(0, [&options, name] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      save(box->grab(), options, name);
      box->buttons().first()->click();
    }
  });
  ShowMessageBox(text, flags);
}

int renderAll(const Options& options) {
  QDir().mkpath(options.outDir);
  const wb::LoadedSkin unskinned;
  for (bool skin : {true, false}) {
    if (!skin) wb::overrideSkinForTests(&unskinned);
    const QString suffix = skin ? QStringLiteral("_skinned") : QStringLiteral("_plain");
    {
      SampleForm form;
      saveWidget(&form, options, QStringLiteral("form") + suffix);
    }
    {
      SampleMainForm form;
      form.resize(640, 420);
      saveWidget(&form, options, QStringLiteral("main_form") + suffix);
    }
    {
      SampleOKCancel form;
      saveWidget(&form, options, QStringLiteral("ok_cancel") + suffix);
    }
    {
      TQVBrowFolderForm form;
      form.lstFolder->setCurrentFolder(QStringLiteral("/usr/share"));
      saveWidget(&form, options, QStringLiteral("folder_chooser") + suffix);
    }
  }
  wb::overrideSkinForTests(nullptr);
  saveMessageBox(options, QStringLiteral("message_question"),
                 QStringLiteral("确实要退出 HTTP 服务器吗？"), MB_ICONQUESTION | MB_OKCANCEL);
  saveMessageBox(options, QStringLiteral("message_error"),
                 QStringLiteral("停止服务失败：地址已被占用。"), MB_ICONERROR);
  saveMessageBox(options, QStringLiteral("message_warning"), QStringLiteral("日志目录不存在。"),
                 MB_ICONWARNING | MB_YESNOCANCEL);
  saveMessageBox(options, QStringLiteral("message_plain"), QStringLiteral("服务已启动。"), MB_OK);
  {
    TQVAuthorFrame frame;
    saveWidget(&frame, options, QStringLiteral("author_frame"));
  }
  return 0;
}

// Puts every form up at once, cascaded; saves a screenshot and quits after
// a moment unless asked to wait.
int showAll(QApplication& app, const Options& options) {
  QDir().mkpath(options.outDir);
  std::vector<std::unique_ptr<QWidget>> windows;
  windows.push_back(std::make_unique<SampleMainForm>());
  windows.back()->setGeometry(20, 20, 760, 520);
  windows.push_back(std::make_unique<SampleForm>());
  windows.push_back(std::make_unique<SampleOKCancel>());
  windows.push_back(std::make_unique<TQVBrowFolderForm>());
  // Dialogs centre themselves when shown: place them afterwards.
  for (auto& w : windows) w->show();
  windows[1]->move(800, 20);
  windows[2]->move(800, 330);
  windows[3]->move(420, 250);
  if (options.wait) return app.exec();
  QTimer::singleShot(1500, [&] {
    if (QScreen* screen = QGuiApplication::primaryScreen())
      save(screen->grabWindow(0), options, QStringLiteral("screen"));
    QTimer::singleShot(500, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
          save(screen->grabWindow(0), options, QStringLiteral("screen_message_box"));
        box->buttons().first()->click();
      }
    });
    ShowMessageBox(QStringLiteral("确实要退出 HTTP 服务器吗？"), MB_ICONQUESTION | MB_OKCANCEL);
    app.quit();
  });
  return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const QString arg = QString::fromLocal8Bit(argv[i]);
    if (arg == QStringLiteral("--show"))
      options.show = true;
    else if (arg == QStringLiteral("--wait"))
      options.wait = true;
    else
      options.outDir = arg;
  }
  if (!options.show && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (!options.show) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  wb::setApplicationTitle(QStringLiteral("HTTP 服务器"));
  return options.show ? showAll(app, options) : renderAll(options);
}
