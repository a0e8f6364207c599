// The common dialogs on screen: Qt's file and colour dialogs. While one is
// open the thread's messages keep being handled (timers, painting, messages
// from other threads), as in any modal loop; the dialog blocks input to our
// other windows.
#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScreen>
#include <QThread>
#include <QTreeView>
#include <QWindow>
#include <algorithm>

#include "platform/win/win_dialogs.h"
#include "platform/win/win_user.h"

namespace platform::win::detail {

QRect LogicalScreenRect(const RECT& r);

namespace {

QString ToQ(const platform::rtl::String& s) { return QString::fromStdU16String(s); }

// Widgets need a QApplication on its own thread.
bool CanShowWidgets() {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  return app && QThread::currentThread() == app->thread();
}

// Shows the dialog centred over its owner (inside the owner's screen) and
// handles our messages until it is closed. A quit message closes it as
// cancelled and is posted again for the outer loop.
bool RunDialog(QDialog& dialog, HWND owner) {
  bool done = false;
  int code = QDialog::Rejected;
  DWORD thread = GetCurrentThreadId();
  QObject::connect(&dialog, &QDialog::finished, [&](int result) {
    done = true;
    code = result;
    PostThreadMessageW(thread, WM_NULL, 0, 0);  // ends the wait below
  });
  dialog.setWindowModality(Qt::ApplicationModal);
  // Ours are Qt windows, not widgets: Qt neither keeps the dialog above the
  // window with the focus nor places it over its owner by itself.
  if (QWindow* parent = QGuiApplication::focusWindow()) {
    dialog.winId();
    if (dialog.windowHandle()) dialog.windowHandle()->setTransientParent(parent);
  }
  dialog.show();
  RECT r;
  if (owner && GetWindowRect(owner, &r)) {
    // Our window's rectangle is in device pixels, the dialog's in Qt's: at
    // twice the density the owner's centre taken as it stands would put the
    // dialog to the lower right, past the owner.
    QRect g = dialog.frameGeometry();
    g.moveCenter(LogicalScreenRect(r).center());
    QScreen* screen = QGuiApplication::screenAt(g.center());
    QRect area = (screen ? screen : QGuiApplication::primaryScreen())->availableGeometry();
    g.moveLeft(std::max(area.left(), std::min(g.left(), area.right() + 1 - g.width())));
    g.moveTop(std::max(area.top(), std::min(g.top(), area.bottom() + 1 - g.height())));
    dialog.move(g.topLeft());
  }
  MSG m;
  while (!done) {
    if (!GetMessageW(&m, nullptr, 0, 0)) {
      dialog.reject();
      PostQuitMessage(static_cast<int>(m.wParam));
      return false;
    }
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return code == QDialog::Accepted;
}

// A name with wildcards ("*", "*.xml", "weld?") is no file to choose: as
// in the desktop's dialogs it filters the list, and the dialog stays open
// (a "*" typed into Save As wrote a file named "*.json").
class TFilteringFileDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;

 protected:
  void accept() override {
    auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    const QString typed = name ? name->text().trimmed() : QString();
    if (fileMode() != QFileDialog::Directory && (typed.contains(u'*') || typed.contains(u'?'))) {
      QStringList filters = nameFilters();
      filters.removeAll(typed);
      filters.prepend(typed);
      setNameFilters(filters);
      selectNameFilter(typed);
      name->clear();
      return;
    }
    QFileDialog::accept();
  }
};

}  // namespace

bool QtFileDialog(TFileDialogParams& params) {
  if (!CanShowWidgets()) return false;
  TFilteringFileDialog dialog(nullptr, ToQ(params.Title), ToQ(params.InitialDir));
  // Like the desktop's own dialogs, the type list shows the names only.
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  QStringList filters;
  switch (params.Mode) {
    case TFileDialogMode::fdmFolder:
      dialog.setFileMode(QFileDialog::Directory);
      dialog.setOption(QFileDialog::ShowDirsOnly);
      break;
    case TFileDialogMode::fdmSave:
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      dialog.setFileMode((params.Flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
      dialog.setOption(QFileDialog::DontConfirmOverwrite, !(params.Flags & OFN_OVERWRITEPROMPT));
      break;
    case TFileDialogMode::fdmOpen:
      dialog.setAcceptMode(QFileDialog::AcceptOpen);
      dialog.setFileMode((params.Flags & OFN_ALLOWMULTISELECT) ? QFileDialog::ExistingFiles
                         : (params.Flags & OFN_FILEMUSTEXIST)  ? QFileDialog::ExistingFile
                                                               : QFileDialog::AnyFile);
      break;
  }
  if (params.Mode != TFileDialogMode::fdmFolder) {
    for (const TFileDialogFilter& f : params.Filters) filters << ToQ(QtNameFilter(f));
    if (!filters.isEmpty()) {
      dialog.setNameFilters(filters);
      if (params.FilterIndex >= 1 && params.FilterIndex <= filters.size())
        dialog.selectNameFilter(filters[params.FilterIndex - 1]);
    }
    if (!params.DefaultExt.empty())
      dialog.setDefaultSuffix(ToQ(params.DefaultExt[0] == u'.' ? params.DefaultExt.substr(1) : params.DefaultExt));
  }
  if (!params.FileName.empty()) dialog.selectFile(ToQ(params.FileName));
  // The columns of the detailed list as wide as what they show (sizes and
  // dates in the desktop's font at its density), the name taking the rest.
  for (QTreeView* view : dialog.findChildren<QTreeView*>()) {
    QHeaderView* header = view->header();
    if (!header || header->count() < 2) continue;
    header->setStretchLastSection(false);
    for (int i = 1; i < header->count(); ++i) header->setSectionResizeMode(i, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
  }
  if (!RunDialog(dialog, params.Owner)) return false;
  for (const QString& f : dialog.selectedFiles()) params.Files.push_back(f.toStdU16String());
  // With the details hidden, Qt names the chosen filter without its masks.
  QString chosen = dialog.selectedNameFilter();
  for (size_t i = 0; i < params.Filters.size(); ++i)
    if (chosen == filters[static_cast<qsizetype>(i)] || chosen == ToQ(params.Filters[i].Name).trimmed()) {
      params.FilterIndex = static_cast<int>(i) + 1;
      break;
    }
  return !params.Files.empty();
}

bool QtColorDialog(TColorDialogParams& params) {
  if (!CanShowWidgets()) return false;
  QColorDialog dialog(QColor(GetRValue(params.Color), GetGValue(params.Color), GetBValue(params.Color)));
  if (!RunDialog(dialog, params.Owner)) return false;
  QColor c = dialog.selectedColor();
  params.Color = RGB(c.red(), c.green(), c.blue());
  return true;
}

}  // namespace platform::win::detail
