// The program on an X server of its own that goes away (the user logs out,
// a remote display drops) while a part's images page is open at twice the
// density and a worker keeps writing to the event log through the main
// thread: each time, the process must end within seconds with the
// display-lost status and no sanitizer's report, its settings and its event
// log written. The program is this test's own executable started again as a
// child, running the program's entry (RunProgram) with the page opened from
// its start-up callback.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "libs/typs/environment.h"
#include "libs/typs/eventlog.h"
#include "libs/typs/settings_writer.h"
#include "libs/typs/tests/troubled_disk.h"
#include "platform/vcl/vcl_classes.h"
#include "platform/win/win_backend.h"
#include "platform/win/win_user.h"
#include "tools/qov-test-server/qov_test_control.h"
#include "tools/qov-test-server/qov_test_server_process.h"
#include "platform/vcl/vcl_clipbrd.h"
#include "platform/vcl/vcl_edit_text.h"
#include "velmora/controls/ctl_location_grid.h"
#include "velmora/pages/page_images.h"
#include "velmora/pages/page_locations.h"
#include "velmora/pages/page_welds.h"
#include "velmora/shell/app_startup.h"
#include "velmora/shell/main_form.h"
#include "velmora/shell/nav_tree.h"
#include "velmora/shell/tests/shell_test_support.h"
#include "velmora/shell/view_main.h"

namespace {

namespace fs = std::filesystem;
namespace win = platform::win;
using platform::vcl::TThread;

constexpr char kChildFlag[] = "--display-loss-child";
constexpr char kReadyFdVariable[] = "VELMORA_DISPLAY_LOSS_READY_FD";
// Set: the program pastes a large text into a weld cell's editor instead.
constexpr char kPasteVariable[] = "VELMORA_DISPLAY_LOSS_PASTE";
// Set: the program types this text into the first weld's Robot cell instead,
// without Enter.
constexpr char kTypeVariable[] = "VELMORA_DISPLAY_LOSS_TYPE";
// Set: once the program is ready its disk holds every write of the event log
// and of the settings for ever (a hung network share).
constexpr char kHeldDiskVariable[] = "VELMORA_DISPLAY_LOSS_HELD_DISK";

// ---------------------------------------------------------------- the program (child)

// Writes to the event log through the main thread, as long as the program runs.
class TLogWriter : public TThread {
 protected:
  void Execute() override {
    for (int n = 0; !Terminated(); ++n) {
      Synchronize([n] { typs::WriteLogEntry(typs::llDebug, u"TEST", u"Worker", platform::rtl::IntToStr(n)); });
      usleep(2000);
    }
  }
};

struct TChildState {
  velmora::TfrmMain* Form = nullptr;
  bool PageAsked = false;
  uint64_t Deadline = 0;
  TLogWriter* Worker = nullptr;  // runs until the process ends
} gChild;

// The event log's disk, in place from the start when kHeldDiskVariable is set.
typs::testing::TTroubledDisk* gDisk = nullptr;

void Ready() {
  if (gDisk) {
    gDisk->Hold();
    // The settings' next write, as the disk holds it. Held once the writer
    // runs it: while it is only queued, the program's own next write of the
    // file would take its place and go to the disk.
    static std::atomic<bool> holding{false};
    typs::TSettingsWriter::Instance().WriteBehind(typs::UiSettingsFileName, [] {
      holding = true;
      for (;;) ::pause();
    });
    while (!holding) usleep(1000);
    typs::WriteLogEntry(typs::llInfo, u"TEST", u"Held", u"");
  }
  if (const char* fd = std::getenv(kReadyFdVariable)) {
    const int out = std::atoi(fd);
    const char line[] = "ready\n";
    if (write(out, line, sizeof line - 1) < 0) std::perror("ready");
    close(out);
  }
}

// Opens part 1's images page once the main view shows, then says it is
// ready when the page shows its picture (or after a while).
void DriveProgram(win::HWND, win::UINT, win::UINT_PTR Timer, win::DWORD) {
  velmora::TViewMain* view = gChild.Form ? gChild.Form->FViewMain : nullptr;
  if (!view || !view->CurrentPage()) return;
  if (!gChild.PageAsked) {
    gChild.PageAsked = true;
    gChild.Deadline = win::GetTickCount64() + 8000;
    view->NavTree()->SelectNode(velmora::TImagesPage::Class(), 1, 0);
    gChild.Worker = new TLogWriter();
    gChild.Worker->Start();
    return;
  }
  auto* page = dynamic_cast<velmora::TImagesPage*>(view->CurrentPage());
  const bool shown = page && page->ImageDisplay() && page->ImageDisplay()->FullImageShown();
  if (!shown && win::GetTickCount64() < gChild.Deadline) return;
  win::KillTimer(nullptr, Timer);
  Ready();
}

// Opens part 1's welds page once the main view shows; with its rows there,
// ends the timer, starts the worker and gives the page's grid (null until
// then).
velmora::TLocationGrid* WeldsGridWithRows(win::UINT_PTR Timer) {
  velmora::TViewMain* view = gChild.Form ? gChild.Form->FViewMain : nullptr;
  if (!view || !view->CurrentPage()) return nullptr;
  if (!gChild.PageAsked) {
    gChild.PageAsked = true;
    view->NavTree()->SelectNode(velmora::TWeldsPage::Class(), 1, 0);
    return nullptr;
  }
  auto* page = dynamic_cast<velmora::TLocationPage*>(view->CurrentPage());
  if (!page || !page->Grid() || page->Grid()->ItemCount() == 0) return nullptr;
  win::KillTimer(nullptr, Timer);
  gChild.Worker = new TLogWriter();
  gChild.Worker->Start();
  return page->Grid();
}

// Opens a cell of the first weld; `Then` runs a moment later while its
// editor waits (the editor's loop goes on, as the user's would), and the
// program says it is ready.
void EditFirstWeld(velmora::TLocationGrid* Grid, uni::TUniListColumn* Column, void (*Then)(win::HWND Editor)) {
  static velmora::TLocationGrid* grid;
  static void (*then)(win::HWND);
  grid = Grid;
  then = Then;
  win::SetTimer(nullptr, 0, 300, [](win::HWND, win::UINT, win::UINT_PTR Id, win::DWORD) {
    win::KillTimer(nullptr, Id);
    if (win::HWND edit = grid->EditWnd()) then(edit);
    Ready();
  });
  // The server here asks for no sign-in, which leaves the page to a
  // viewer: the edit is the one a user with the right makes.
  Grid->FAllowEditing = true;
  Grid->PerformEdit(Grid->Row(0), Column);
}

// Puts 57 MB of text on the clipboard and pastes it into the first weld's
// name cell.
void PasteIntoACell(win::HWND, win::UINT, win::UINT_PTR Timer, win::DWORD) {
  velmora::TLocationGrid* grid = WeldsGridWithRows(Timer);
  if (!grid) return;
  platform::vcl::Clipboard().SetAsText(platform::rtl::String(57u << 20, u'x'));
  EditFirstWeld(grid, grid->MainColumn(), [](win::HWND edit) {
    win::SendMessageW(edit, platform::vcl::WM_PASTE, 0, 0);
    std::fprintf(stderr, "The cell's editor holds %d characters.\n", win::GetWindowTextLengthW(edit));
  });
}

// Types the text of kTypeVariable into the first weld's Robot cell, without
// Enter.
void TypeIntoACell(win::HWND, win::UINT, win::UINT_PTR Timer, win::DWORD) {
  velmora::TLocationGrid* grid = WeldsGridWithRows(Timer);
  if (!grid) return;
  EditFirstWeld(grid, grid->ColumnByField(u"robot"), [](win::HWND edit) {
    const platform::rtl::String text = platform::rtl::Utf8ToString(std::getenv(kTypeVariable));
    win::SetWindowTextW(edit, text.c_str());
  });
}

int RunChild(int argc, char** argv) {
  // The flag is the test's, not the program's.
  std::vector<char*> args = {argv[0]};
  for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  int count = static_cast<int>(args.size()) - 1;
  if (std::getenv(kHeldDiskVariable)) gDisk = new typs::testing::TTroubledDisk;
  return velmora::RunProgram(count, args.data(), [](velmora::TfrmMain& Form) {
    gChild.Form = &Form;
    win::SetTimer(nullptr, 0, 100,
                  std::getenv(kTypeVariable)    ? &TypeIntoACell
                  : std::getenv(kPasteVariable) ? &PasteIntoACell
                                                : &DriveProgram);
  });
}

// ---------------------------------------------------------------- the test (parent)

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

fs::path FindFile(const fs::path& root, const std::string& name) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); ++it)
    if (it->path().filename() == name) return it->path();
  return {};
}

// Waits for a line on `fd` for at most `ms`; the line without its end.
bool ReadLine(int fd, int ms, std::string& line) {
  line.clear();
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    const int left =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                             .count());
    if (poll(&p, 1, std::max(left, 1)) <= 0) continue;
    char c;
    if (read(fd, &c, 1) != 1) return false;
    if (c == '\n') return true;
    line += c;
  }
  return false;
}

// An X server on a display of its own choosing, told through a pipe.
class TXServer {
 public:
  TXServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    FPid = fork();
    if (FPid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      close(fds[0]);
      const int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, 1);
      dup2(quiet, 2);
      const std::string fd = std::to_string(fds[1]);
      execl(XVFB_SERVER_PATH, XVFB_SERVER_PATH, "-displayfd", fd.c_str(), "-screen", "0", "2560x2048x24", "-nolisten",
            "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    if (FPid > 0 && ReadLine(fds[0], 20000, number) && !number.empty()) Display = ":" + number;
    close(fds[0]);
  }
  ~TXServer() { End(SIGKILL); }
  // Ends the server as a logout (SIGTERM) or a crash (SIGKILL) would.
  void End(int Signal) {
    if (FPid <= 0) return;
    kill(FPid, Signal);
    waitpid(FPid, nullptr, 0);
    FPid = -1;
  }
  std::string Display;  // empty when it did not start

 private:
  pid_t FPid = -1;
};

std::string gSelf;

struct TEnded {
  bool Ended = false;
  int Status = 0;
  double Seconds = 0;
};

TEnded WaitForExit(pid_t Pid, int Ms) {
  TEnded r;
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(Ms)) {
    if (waitpid(Pid, &r.Status, WNOHANG) == Pid) {
      r.Ended = true;
      break;
    }
    usleep(20 * 1000);
  }
  r.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!r.Ended) {
    // Leaves a trace of where it hangs before it goes.
    kill(Pid, SIGABRT);
    usleep(500 * 1000);
    kill(Pid, SIGKILL);
    waitpid(Pid, &r.Status, 0);
  }
  return r;
}

// The program's end as it came: how, and what the program said on its way.
struct TOutcome {
  TEnded Ended;
  std::string Said;
};

TOutcome WaitForTheEnd(pid_t Pid, const fs::path& Output) {
  TOutcome outcome;
  outcome.Ended = WaitForExit(Pid, 20000);
  outcome.Said = ReadFile(Output);
  return outcome;
}

// Passes when the program ended by itself in time rather than hanging
// (`hung` says where) or being ended by a signal.
::testing::AssertionResult EndedByItself(const TEnded& ended, const std::string& said, const char* hung) {
  if (!ended.Ended) return ::testing::AssertionFailure() << hung << "\n" << said;
  if (!WIFEXITED(ended.Status))
    return ::testing::AssertionFailure() << "ended by signal " << WTERMSIG(ended.Status) << "\n" << said;
  return ::testing::AssertionSuccess();
}

// Makes the program's folders below `dir` afresh; the file for its output.
fs::path FreshFolders(const fs::path& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir / "data");
  fs::create_directories(dir / "config");
  return dir / "output.txt";
}

// Starts the program on the display with its folders below `dir` and waits
// until it shows the images page; its output goes to `output`. The child's
// id, or -1 when it did not get there (it is then ended). With `paste` it
// opens the welds page and pastes into a cell instead.
pid_t StartTheProgram(const std::string& display, const fs::path& dir, const std::string& serverBase,
                      const fs::path& output, bool paste = false, const std::string& type = {},
                      bool heldDisk = false) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    close(ready[0]);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(out, 2);
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("QT_SCALE_FACTOR", "2", 1);
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (dir / "config").c_str(), 1);
    setenv(kReadyFdVariable, std::to_string(ready[1]).c_str(), 1);
    if (paste) setenv(kPasteVariable, "1", 1);
    if (!type.empty()) setenv(kTypeVariable, type.c_str(), 1);
    if (heldDisk) setenv(kHeldDiskVariable, "1", 1);
    const std::string url = "-url=" + serverBase;
    execl(gSelf.c_str(), gSelf.c_str(), kChildFlag, url.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ready[1]);
  std::string line;
  const bool up = ReadLine(ready[0], 90000, line) && line == "ready";
  close(ready[0]);
  if (!up) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return -1;
  }
  return child;
}

// What the end must leave behind: no sanitizer's report, the window's
// placement and the event log written, with why the program ended.
void ExpectAnOrderlyEnd(const fs::path& dir, const std::string& said, const std::string& why) {
  for (const char* fault : {"AddressSanitizer", "LeakSanitizer", "runtime error", "corrupted", "did not end in time"})
    EXPECT_EQ(said.find(fault), std::string::npos) << fault << "\n" << said;
  const fs::path settings = FindFile(dir / "data", "ui-settings.ini");
  EXPECT_NE(ReadFile(settings).find("window-width="), std::string::npos) << settings;
  const std::string log = velmora::testing::EventLogMessages(FindFile(dir / "data", "system-log.db3"));
  EXPECT_NE(log.find(why), std::string::npos) << log;
  EXPECT_NE(log.find("TEST:Worker"), std::string::npos) << log;
}

TEST(DisplayLoss, TheProgramEndsInOrderWhenItsXServerGoesAwayEveryTime) {
#if defined(__SANITIZE_THREAD__)
  // The program under test runs Qt's own threads (its D-Bus connection, on
  // GLib), whose locking inside the uninstrumented libraries ThreadSanitizer
  // cannot see; the plain and AddressSanitizer runs hold this test.
  GTEST_SKIP() << "not under ThreadSanitizer";
#endif
  qov::TTestServerProcess server;
  const fs::path root = fs::temp_directory_path() / ("display_loss_" + std::to_string(getpid()));
  constexpr int kRuns = 10;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const fs::path dir = root / std::to_string(run);
    const fs::path output = FreshFolders(dir);
    TXServer x;
    ASSERT_FALSE(x.Display.empty()) << "Xvfb did not start";
    const pid_t child = StartTheProgram(x.Display, dir, server.Base(), output);
    ASSERT_GT(child, 0) << "the program did not open the images page\n" << ReadFile(output);
    // A logout ends the server; a dropped remote display is as abrupt as a kill.
    x.End(run % 2 ? SIGKILL : SIGTERM);
    const auto [ended, said] = WaitForTheEnd(child, output);
    ASSERT_TRUE(EndedByItself(ended, said, "the program hung after its display went away"));
    EXPECT_EQ(WEXITSTATUS(ended.Status), win::kExitDisplayLost) << said;
    EXPECT_LT(ended.Seconds, win::kDisplayLostGraceMs / 1000.0) << said;
    ExpectAnOrderlyEnd(dir, said, "GENERAL:Display Lost");
    if (::testing::Test::HasFailure()) break;
  }
  fs::remove_all(root);
}


// A logout (SIGTERM) or a closed terminal (SIGHUP) ends the program as a
// lost display does: in order, within seconds, with a status that says so;
// also told to end right after 57 MB were pasted into a weld cell's editor,
// whose paste and painting leave the window thread free for the end.
TEST(DisplayLoss, TheProgramEndsInOrderWhenToldToEnd) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "not under ThreadSanitizer";
#endif
  qov::TTestServerProcess server;
  const fs::path root = fs::temp_directory_path() / ("end_signal_" + std::to_string(getpid()));
  struct Case {
    int sig;
    bool paste;
    const char* name;
  } cases[] = {{SIGTERM, false, "SIGTERM"}, {SIGHUP, false, "SIGHUP"}, {SIGTERM, true, "SIGTERM after a paste"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = root / c.name;
    const fs::path output = FreshFolders(dir);
    TXServer x;
    ASSERT_FALSE(x.Display.empty()) << "Xvfb did not start";
    const pid_t child = StartTheProgram(x.Display, dir, server.Base(), output, c.paste);
    ASSERT_GT(child, 0) << "the program did not get ready\n" << ReadFile(output);
    if (c.paste) usleep(200 * 1000);  // the editor's loop goes on after the paste
    kill(child, c.sig);
    const auto [ended, said] = WaitForTheEnd(child, output);
    ASSERT_TRUE(EndedByItself(ended, said, "the program hung after it was told to end"));
    EXPECT_EQ(WEXITSTATUS(ended.Status), 128 + c.sig) << said;
    EXPECT_LT(ended.Seconds, win::kDisplayLostGraceMs / 1000.0) << said;
    ExpectAnOrderlyEnd(dir, said, "GENERAL:Ended By Signal");
    // The name cell refused the paste: it holds the weld's name as before.
    if (c.paste) {
      EXPECT_NE(said.find("The cell's editor holds 5 characters."), std::string::npos) << said;
    }
  }
  fs::remove_all(root);
}

// Told to end while its disk holds every write (a hung network share), the
// program ends at once all the same, not through the watchdog, and says on
// the standard error which settings and how many of the event log's entries
// were not written.
TEST(DisplayLoss, TheProgramToldToEndOnADiskThatHoldsItsWritesEndsAndSaysWhatIsLost) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "not under ThreadSanitizer";
#endif
  qov::TTestServerProcess server;
  const fs::path dir = fs::temp_directory_path() / ("end_held_disk_" + std::to_string(getpid()));
  const fs::path output = FreshFolders(dir);
  TXServer x;
  ASSERT_FALSE(x.Display.empty()) << "Xvfb did not start";
  const pid_t child = StartTheProgram(x.Display, dir, server.Base(), output, false, {}, true);
  ASSERT_GT(child, 0) << "the program did not get ready\n" << ReadFile(output);
  kill(child, SIGTERM);
  const auto [ended, said] = WaitForTheEnd(child, output);
  ASSERT_TRUE(EndedByItself(ended, said, "the program hung after it was told to end"));
  EXPECT_EQ(WEXITSTATUS(ended.Status), 128 + SIGTERM) << said;
  EXPECT_EQ(said.find("did not end in time"), std::string::npos) << said;
  EXPECT_NE(said.find("ui-settings.ini” was not saved: its disk did not take it before the program ended."),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("system-log.db3” were not written ("), std::string::npos) << said;
  fs::remove_all(dir);
}

// A value typed into a cell and not entered when the program is ended by
// the loss of its display or by SIGTERM: the end saves it, as closing the
// window would, before the process goes.
TEST(DisplayLoss, AValueTypedButNotEnteredIsSavedWhenTheProgramEnds) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "not under ThreadSanitizer";
#endif
  qov::TTestServerProcess server;
  const fs::path root = fs::temp_directory_path() / ("end_typed_" + std::to_string(getpid()));
  struct Case {
    bool displayLost;
    const char* typed;
    const char* name;
  } cases[] = {{true, "R88", "display lost"}, {false, "RPEND", "SIGTERM"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = root / (c.displayLost ? "lost" : "term");
    const fs::path output = FreshFolders(dir);
    TXServer x;
    ASSERT_FALSE(x.Display.empty()) << "Xvfb did not start";
    const pid_t child = StartTheProgram(x.Display, dir, server.Base(), output, false, c.typed);
    ASSERT_GT(child, 0) << "the program did not get ready\n" << ReadFile(output);
    if (c.displayLost)
      x.End(SIGKILL);
    else
      kill(child, SIGTERM);
    const auto [ended, said] = WaitForTheEnd(child, output);
    ASSERT_TRUE(EndedByItself(ended, said, "the program hung at its end"));
    EXPECT_EQ(WEXITSTATUS(ended.Status), c.displayLost ? win::kExitDisplayLost : 128 + SIGTERM) << said;
    const std::string log = qov::ControlGet(server.Port(), "/_control/log");
    EXPECT_NE(log.find(c.typed), std::string::npos) << "the typed value never reached the server\n" << said;
  }
  fs::remove_all(root);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], kChildFlag) == 0) return RunChild(argc, argv);
  gSelf = fs::canonical("/proc/self/exe").string();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
