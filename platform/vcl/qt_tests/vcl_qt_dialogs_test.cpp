// Qt's file, folder and colour dialogs on a real X server, answered through the X
// server by xdotool as a user would: a typed name comes back from Execute,
// Escape cancels, the overwrite prompt appears when asked for, and the form
// that owns the dialog is disabled while our timers keep running.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTimer>
#include <QTreeView>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include "platform/rtl/rtl_string.h"
#include "platform/vcl/vcl_dialogs.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_hints.h"
#include "platform/win/win_qt.h"

namespace {

using namespace platform::vcl;
using namespace platform::win;
namespace fs = std::filesystem;

// Which of Qt's modal windows holds the keyboard ("QFileDialog",
// "QMessageBox"... or "none"), written to a file whenever it changes, so that
// xdotool types only once Qt takes the keys: a key pressed while a dialog is
// still being activated can be lost. Qt's timers run also inside Qt's own
// modal loops (the overwrite prompt), where our messages wait.
std::string gStatePath;
std::string gState;
// What the user does in the dialog before typing (Qt's widgets at hand).
std::function<void(QWidget* dialog)> gOnDialog;
void WriteState() {
  QWidget* modal = QApplication::activeModalWidget();
  std::string state = modal && modal->isActiveWindow() ? modal->metaObject()->className() : "none";
  if (state == gState) return;
  gState = state;
  if (modal && gOnDialog) std::exchange(gOnDialog, nullptr)(modal);
  std::ofstream(gStatePath + ".new") << state << "\n";
  fs::rename(gStatePath + ".new", gStatePath);
}

// A shell step: waits (polling, at most 60 s) until the Qt window of that
// class takes the keys.
std::string WaitFor(const std::string& qtClass) {
  return "timeout 60 sh -c 'until grep -qx " + qtClass + " \"" + gStatePath + "\"; do sleep 0.05; done'";
}

// When the last dialog was asked for: the watchdog gives each dialog its
// own time, however long the ones before it took on a busy machine.
QElapsedTimer gSinceDrive;

// In the background: waits (polling, at most 60 s) for a visible window with
// the title, gives it the keyboard focus, waits until Qt takes the keys there
// and runs the xdotool steps (which find the window as $id).
void Drive(const std::string& title, const std::string& qtClass, const std::string& steps) {
  gSinceDrive.start();
  std::string script = "id=$(timeout 60 xdotool search --sync --onlyvisible --name '^" + title +
                       "$' | head -n1) && [ -n \"$id\" ] && xdotool windowfocus --sync \"$id\" && " + WaitFor(qtClass) +
                       " && " + steps;
  ASSERT_EQ(std::system(("(" + script + ") >/dev/null 2>&1 &").c_str()), 0);
}

String U(const fs::path& p) { return platform::rtl::Utf8ToString(p.string()); }

class QtDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = fs::temp_directory_path() / ("velmora_qt_dialogs_" + std::to_string(::getpid()));
    fs::create_directories(Dir);
    for (const char* name : {"a.xml", "b.xml"}) std::ofstream(Dir / name) << "<part/>";
    gStatePath = (Dir / "ui-state").string();
    gState.clear();
    QObject::connect(&StateTimer, &QTimer::timeout, WriteState);
    StateTimer.start(30);
    // Should xdotool miss a dialog, it is closed after a while, so that the
    // test fails instead of hanging.
    gSinceDrive.start();
    QObject::connect(&Watchdog, &QTimer::timeout, [] {
      if (gSinceDrive.elapsed() < 90000) return;
      if (QWidget* dialog = QApplication::activeModalWidget()) {
        ADD_FAILURE() << "a dialog was still open: " << dialog->metaObject()->className();
        dialog->close();
      }
    });
    Watchdog.start(1000);
    Form = new TForm(nullptr);
    Form->SetCaption(u"Owner");
    Form->SetBounds(50, 50, 300, 200);
    Form->Show();
    Application->ProcessMessages();
  }
  void TearDown() override {
    delete Form;
    fs::remove_all(Dir);
  }
  fs::path Dir;
  TForm* Form = nullptr;
  QTimer StateTimer, Watchdog;
};

int gTicks = 0;
bool gOwnerEnabledDuringTick = false;
HWND gOwner = nullptr;
void Tick(HWND, UINT, UINT_PTR, DWORD) {
  ++gTicks;
  if (IsWindowEnabled(gOwner)) gOwnerEnabledDuringTick = true;
}

TEST_F(QtDialogTest, SaveDialogGivesTheTypedNameAndEscapeCancels) {
  TSaveDialog save(nullptr);
  save.Title = u"Velmora save";
  save.InitialDir = U(Dir);
  save.Filter = u"Text|*.txt|Parts|*.xml";
  save.FilterIndex = 2;
  gOwner = Form->Handle();
  // The user picks the first file type.
  gOnDialog = [](QWidget* dialog) {
    if (auto* files = qobject_cast<QFileDialog*>(dialog)) files->selectNameFilter(files->nameFilters().front());
  };
  UINT_PTR timer = SetTimer(nullptr, 0, 20, Tick);
  Drive("Velmora save", "QFileDialog", "xdotool type --delay 30 'weld.xml' && xdotool key Return");
  ASSERT_TRUE(save.Execute());
  KillTimer(nullptr, timer);
  EXPECT_EQ(save.FileName, U(Dir / "weld.xml"));
  EXPECT_EQ(save.FilterIndex, 1);
  EXPECT_GT(gTicks, 0);  // our messages kept flowing
  EXPECT_FALSE(gOwnerEnabledDuringTick);
  EXPECT_TRUE(IsWindowEnabled(Form->Handle()));

  Drive("Velmora save", "QFileDialog", "xdotool key Escape");
  EXPECT_FALSE(save.Execute());
  EXPECT_EQ(save.FileName, U(Dir / "weld.xml"));

  // Replacing a file asks first: Escape on the prompt, then on the dialog.
  save.Options = ofOverwritePrompt;
  Drive("Velmora save", "QFileDialog",
        "xdotool type --delay 30 'a.xml' && xdotool key Return && " + WaitFor("QMessageBox") +
            " && xdotool key Escape && xdotool windowfocus --sync \"$id\" && " + WaitFor("QFileDialog") +
            " && xdotool key Escape");
  EXPECT_FALSE(save.Execute());
}

// A name with wildcards filters the list and chooses nothing: "*" and
// Return in Save As leave the dialog open (no file "*.xml"), Escape then
// cancels it.
TEST_F(QtDialogTest, AWildcardTypedAsTheNameFiltersTheList) {
  TSaveDialog save(nullptr);
  save.Title = u"Velmora save as";
  save.InitialDir = U(Dir);
  save.Filter = u"Parts|*.xml";
  save.DefaultExt = u"xml";
  Drive("Velmora save as", "QFileDialog",
        "xdotool type --delay 30 '*' && xdotool key Return && sleep 0.5 && xdotool type --delay 30 'a*' && "
        "xdotool key Return && sleep 0.5 && xdotool key Escape");
  EXPECT_FALSE(save.Execute()) << platform::rtl::StringToUtf8(save.FileName);
  EXPECT_FALSE(fs::exists(Dir / "*.xml"));
}

TEST_F(QtDialogTest, OpenDialogTakesSeveralFiles) {
  TOpenDialog open(nullptr);
  open.Title = u"Velmora open";
  open.InitialDir = U(Dir);
  open.Options = ofAllowMultiSelect | ofFileMustExist;
  Drive("Velmora open", "QFileDialog", "xdotool type --delay 30 '\"a.xml\" \"b.xml\"' && xdotool key Return");
  ASSERT_TRUE(open.Execute());
  ASSERT_EQ(open.Files().size(), 2u);
  EXPECT_EQ(open.Files()[0], U(Dir / "a.xml"));
  EXPECT_EQ(open.Files()[1], U(Dir / "b.xml"));
}

// The dialog opens centred on the window that owns it, also where Qt's
// pixels are not ours (twice the density), and its columns show their
// sizes and dates whole.
TEST_F(QtDialogTest, AFileDialogOpensCentredOnItsOwner) {
  // Off the screen's centre, with room round it for the dialog.
  const TRect work = Screen->WorkAreaRect();
  Form->SetBounds(work.Left + work.Width() / 5, work.Top + work.Height() / 8, work.Width() * 3 / 4,
                  work.Height() * 3 / 4);
  Application->ProcessMessages();
  QPoint owner, dialogCentre;
  int cutColumns = -1;
  gOnDialog = [&](QWidget* dialog) {
    for (QWindow* w : QGuiApplication::topLevelWindows())
      if (w->isVisible() && w->title() == "Owner") owner = w->geometry().center();
    dialogCentre = dialog->geometry().center();
    cutColumns = 0;
    for (QTreeView* view : dialog->findChildren<QTreeView*>())
      for (int c = 1; view->header() && c < view->header()->count(); ++c)
        if (view->header()->sectionSize(c) < static_cast<QAbstractItemView*>(view)->sizeHintForColumn(c)) ++cutColumns;
  };
  TOpenDialog open(nullptr);
  open.Title = u"Velmora centred";
  open.InitialDir = U(Dir);
  Drive("Velmora centred", "QFileDialog", "xdotool key Escape");
  EXPECT_FALSE(open.Execute());
  ASSERT_FALSE(owner.isNull());
  EXPECT_LE(std::abs(dialogCentre.x() - owner.x()), 2) << dialogCentre.x() << " " << owner.x();
  EXPECT_LE(std::abs(dialogCentre.y() - owner.y()), 2) << dialogCentre.y() << " " << owner.y();
  EXPECT_EQ(cutColumns, 0);
}

// A hint that ends at the screen's right edge in our pixels ends there on
// the screen too, whatever the density: its frame's last column shows.
TEST_F(QtDialogTest, AHintAtTheScreensEdgeStaysOnTheScreen) {
  const TRect work = Screen->WorkAreaRect();
  THintWindow hint(nullptr);
  // An odd left edge and an odd width, which Qt's pixels at twice the
  // density cannot hold.
  hint.ActivateHint(TRect{work.Right - 301, work.Top + 101, work.Right, work.Top + 140}, u"Please provide a value");
  Application->ProcessMessages();
  QWindow* shown = nullptr;
  for (QWindow* w : QGuiApplication::topLevelWindows())
    if (w->isVisible() && w->flags().testFlag(Qt::ToolTip)) shown = w;
  ASSERT_NE(shown, nullptr);
  const QRect screen = shown->screen()->geometry();
  EXPECT_LE(shown->geometry().right(), screen.right());
  EXPECT_GE(shown->geometry().left(), screen.left());
  hint.ReleaseHandle();
}

TEST_F(QtDialogTest, FolderDialogGivesTheFolder) {
  fs::create_directories(Dir / "run 7");
  TFileOpenDialog folder(nullptr);
  folder.Title = u"Velmora folder";
  folder.DefaultFolder = U(Dir);
  folder.Options = fdoPickFolders;
  Drive("Velmora folder", "QFileDialog", "xdotool type --delay 30 'run 7' && xdotool key Return");
  ASSERT_TRUE(folder.Execute());
  EXPECT_EQ(folder.FileName, U(Dir / "run 7"));
}

TEST_F(QtDialogTest, ColourDialogAcceptedGivesItsColourBack) {
  TColorDialog colour(nullptr);
  colour.Color = static_cast<TColor>(RGB(0x12, 0x80, 0xC0));
  Drive("Select Colou?r", "QColorDialog", "xdotool key Return");
  ASSERT_TRUE(colour.Execute());
  EXPECT_EQ(colour.Color, static_cast<TColor>(RGB(0x12, 0x80, 0xC0)));
  Drive("Select Colou?r", "QColorDialog", "xdotool key Escape");
  EXPECT_FALSE(colour.Execute());
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "no X display: nothing to test\n");
    return 0;
  }
  // Qt's dialogs keep their settings; not in the user's own folder.
  fs::path config = fs::temp_directory_path() / ("velmora_qt_dialogs_config_" + std::to_string(::getpid()));
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  if (!platform::win::InstallQtBackend(argc, argv)) return 1;
  int rc = RUN_ALL_TESTS();
  fs::remove_all(config);
  return rc;
}
