#include "velmora/shell/qt_tests/qt_test_support.h"

#include <unistd.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>
#include <string>

#include "libs/typs/environment.h"
#include "platform/win/win_backend.h"
#include "platform/win/win_qt.h"
#include "velmora/pages/page_devices.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/main_form.h"

namespace shellqt {

int RunTestsOnQt(int argc, char** argv, const char* Name) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "no X display: nothing to test\n");
    return 0;
  }
  const std::string dir =
      std::filesystem::temp_directory_path() / (std::string(Name) + "_" + std::to_string(getpid()));
  setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (dir + "/config").c_str(), 1);
  typs::InitAppPaths();
  if (!platform::win::InstallQtBackend(argc, argv)) return 1;
  velmora::TDevicesPage::Install();
  const int rc = RUN_ALL_TESTS();
  // What the tests left in the globals goes while its folders still stand.
  velmora::FinalizeGlobals();
  std::filesystem::remove_all(dir);
  return rc;
}

void RunFor(DWORD ms) {
  UINT_PTR timer = SetTimer(nullptr, 0, 20, nullptr);
  const DWORD end = GetTickCount() + ms;
  while (GetTickCount() < end) Application->HandleMessage();
  KillTimer(nullptr, timer);
}

bool RunUntil(const std::function<bool()>& Done, DWORD TimeoutMs) {
  UINT_PTR timer = SetTimer(nullptr, 0, 20, nullptr);
  const DWORD end = GetTickCount() + TimeoutMs;
  bool done = false;
  while (!(done = Done()) && GetTickCount() < end) Application->HandleMessage();
  KillTimer(nullptr, timer);
  return done;
}

void RunUntilInputTaken(DWORD MinMs, DWORD TimeoutMs) {
  // A round trip to the X server: what it sent before the answer (the
  // input of a tool that has ended) is in the queue after it.
  QGuiApplication::sync();
  UINT_PTR timer = SetTimer(nullptr, 0, 20, nullptr);
  const DWORD start = GetTickCount();
  // The characters of a key taken are posted: they count as its input.
  const auto pending = [] { return GetQueueStatus(QS_INPUT | QS_POSTMESSAGE) != 0; };
  while (GetTickCount() - start < TimeoutMs && (GetTickCount() - start < MinMs || pending()))
    Application->HandleMessage();
  KillTimer(nullptr, timer);
}

namespace {

// Whether the screen shows every opaque pixel of the window's surface as it
// is there, but for those off the screen or under the given rectangles.
bool ShowsAsPainted(HWND Window, const std::vector<RECT>& Covered, const QImage& Screen) {
  const TSurfaceView surface = GetWindowSurface(Window);
  RECT r;
  GetWindowRect(Window, &r);
  if (!surface.Pixels || surface.Width != r.right - r.left || surface.Height != r.bottom - r.top) return false;
  for (int y = 0; y < surface.Height; ++y)
    for (int x = 0; x < surface.Width; ++x) {
      const uint32_t px = surface.Pixels[static_cast<size_t>(y) * surface.Width + x];
      const POINT at{r.left + x, r.top + y};
      if ((px >> 24) != 0xFF || !Screen.valid(at.x, at.y)) continue;
      if (std::any_of(Covered.begin(), Covered.end(), [&](const RECT& c) { return PtInRect(&c, at); })) continue;
      if ((Screen.pixel(at.x, at.y) & 0xFFFFFF) != (px & 0xFFFFFF)) return false;
    }
  return true;
}

}  // namespace

bool WaitUntilOnScreen(HWND Window, DWORD TimeoutMs) {
  const HWND top = GetAncestor(Window, GA_ROOT);
  // The window and the windows of ours in front of it that overlap it (a
  // drop-down list, a balloon), each where nothing further in front lies.
  const auto shown = [top] {
    Application->ProcessMessages();  // what is queued, painting included
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    RECT target;
    GetWindowRect(top, &target);
    std::vector<RECT> covered;
    for (HWND h = GetTopWindow(nullptr); h; h = GetWindow(h, GW_HWNDNEXT)) {
      if (!IsWindowVisible(h)) continue;
      RECT r, overlap;
      GetWindowRect(h, &r);
      if (h != top && !IntersectRect(&overlap, &r, &target)) continue;
      const bool layered = (GetWindowLongPtrW(h, GWL_EXSTYLE) & WS_EX_LAYERED) != 0;
      if (!layered && !ShowsAsPainted(h, covered, screen)) return false;
      if (h == top) return true;
      covered.push_back(r);
    }
    return false;
  };
  return RunUntil(shown, TimeoutMs);
}

namespace {

// The screen's density as our windows use it: 2 on a screen of twice the
// density (QT_SCALE_FACTOR=2 without the pinned display), else 1.
int ScreenScale() {
  const char* pin = std::getenv("VELMORA_PIN_DISPLAY");
  if (pin && *pin && std::string(pin) != "0") return 1;
  return QGuiApplication::primaryScreen()->devicePixelRatio() >= 1.5 ? 2 : 1;
}

}  // namespace

QImage SavePhotograph(const QImage& Screen, HWND Window, const char* Name, int WidthSlack) {
  RECT r;
  GetWindowRect(Window, &r);
  QImage picture = Screen.copy(r.left, r.top, r.right - r.left, r.bottom - r.top);
  std::filesystem::create_directories(VELMORA_SCREENS_DIR);
  // At twice the density the picture is name-2x.png beside name.png.
  std::string name = Name;
  const bool twice = ScreenScale() == 2;
  if (twice && name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0)
    name = name.substr(0, name.size() - 4) + "-2x.png";
  const std::string path = std::string(VELMORA_SCREENS_DIR) + "/" + name;
  EXPECT_TRUE(picture.save(QString::fromStdString(path)));
  std::printf("screenshot: %s\n", path.c_str());
  // The same window at twice the density is twice the size, within a pixel
  // or two (when the 1x run has left its picture).
  if (twice) {
    QImage one(QString::fromStdString(std::string(VELMORA_SCREENS_DIR) + "/" + Name));
    if (!one.isNull()) {
      EXPECT_LE(std::abs(picture.width() - 2 * one.width()), 2 + 2 * one.width() * WidthSlack / 100)
          << name << ": " << one.width() << " at 1x";
      EXPECT_LE(std::abs(picture.height() - 2 * one.height()), 2) << name << ": " << one.height() << " at 1x";
    }
  }
  return picture;
}

QImage Photograph(HWND Window, const char* Name, int WidthSlack) {
  EXPECT_TRUE(WaitUntilOnScreen(Window)) << Name << ": the screen never showed the window as painted";
  return SavePhotograph(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), Window, Name, WidthSlack);
}

namespace {

// How much narrower, in percent, text may be at twice the density.
constexpr int kTextWidthSlack = 8;
// And how much shorter its ink may be.
constexpr int kTextHeightSlack = 12;

struct TLeafLayout {
  std::string Class;
  int Left = 0, Top = 0, Width = 0, Height = 0, Ink = 0;
};

// The rows of the rectangle that hold ink: pixels far from the colour most
// of the rectangle has (its background), from the first such row to the last.
int InkHeight(const QImage& Picture, const QRect& Rect) {
  const QRect r = Rect.intersected(Picture.rect());
  if (r.isEmpty()) return 0;
  std::map<QRgb, int> counts;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) ++counts[Picture.pixel(x, y) & 0xFFFFFF];
  QRgb back = 0;
  int most = -1;
  for (auto [c, n] : counts)
    if (n > most) back = c, most = n;
  int first = -1, last = -1;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QRgb p = Picture.pixel(x, y);
      const int d = std::abs(qRed(p) - qRed(back)) + std::abs(qGreen(p) - qGreen(back)) + std::abs(qBlue(p) - qBlue(back));
      if (d > 96) {
        if (first < 0) first = y;
        last = y;
        break;
      }
    }
  return first < 0 ? 0 : last - first + 1;
}

void GatherLeaves(HWND Parent, const RECT& Origin, const QImage& Picture, std::vector<TLeafLayout>& Out) {
  for (HWND c = GetWindow(Parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (!IsWindowVisible(c)) continue;
    if (GetWindow(c, GW_CHILD)) {
      GatherLeaves(c, Origin, Picture, Out);
      continue;
    }
    RECT r;
    GetWindowRect(c, &r);
    WCHAR name[64] = {};
    GetClassNameW(c, name, 64);
    TLeafLayout leaf;
    leaf.Class = platform::rtl::StringToUtf8(String(name));
    leaf.Left = r.left - Origin.left;
    leaf.Top = r.top - Origin.top;
    leaf.Width = r.right - r.left;
    leaf.Height = r.bottom - r.top;
    leaf.Ink = InkHeight(Picture, QRect(leaf.Left, leaf.Top, leaf.Width, leaf.Height));
    Out.push_back(leaf);
  }
}

}  // namespace

QImage PhotographLayout(HWND Window, const char* Name, int Tolerance) {
  QImage picture = Photograph(Window, Name, kTextWidthSlack);
  RECT origin;
  GetWindowRect(Window, &origin);
  std::vector<TLeafLayout> leaves;
  GatherLeaves(Window, origin, picture, leaves);
  const std::string path = std::string(VELMORA_SCREENS_DIR) + "/" + Name + ".layout";
  if (ScreenScale() == 1) {
    std::ofstream out(path);
    for (const TLeafLayout& l : leaves)
      out << l.Class << ' ' << l.Left << ' ' << l.Top << ' ' << l.Width << ' ' << l.Height << ' ' << l.Ink << '\n';
    return picture;
  }
  std::ifstream in(path);
  if (!in) return picture;  // no 1x run before this one
  std::vector<TLeafLayout> one;
  for (TLeafLayout l; in >> l.Class >> l.Left >> l.Top >> l.Width >> l.Height >> l.Ink;) one.push_back(l);
  EXPECT_EQ(one.size(), leaves.size()) << Name << ": controls at 1x and 2x";
  for (size_t i = 0; i < std::min(one.size(), leaves.size()); ++i) {
    const TLeafLayout &a = one[i], &b = leaves[i];
    // (Large controls laid out from a text's height may add up a pixel of
    // rounding per hundred.)
    auto near = [&](int v1, int v2) { return std::abs(2 * v1 - v2) <= Tolerance + v1 / 100; };
    // Across, what a text decides (a label's width, a dialog fitted to its
    // text) may differ by the smoothing: the 1x run draws bi-level hinted
    // text, whose letters are a little wider.
    auto across = [&](int v1, int v2) { return std::abs(2 * v1 - v2) <= Tolerance + 2 * v1 * kTextWidthSlack / 100; };
    // A left edge may follow a text to its left (a label in a column).
    const bool left = std::abs(2 * a.Left - b.Left) <= Tolerance + 2 * (a.Left + a.Width) * kTextWidthSlack / 100;
    EXPECT_TRUE(left && near(a.Top, b.Top) && across(a.Width, b.Width) && near(a.Height, b.Height))
        << Name << " control " << i << " (" << b.Class << "): " << a.Left << "," << a.Top << " " << a.Width << "x"
        << a.Height << " at 1x, " << b.Left << "," << b.Top << " " << b.Width << "x" << b.Height << " at 2x";
    // Bi-level hinted letters at 1x also stand a little taller.
    EXPECT_LE(std::abs(2 * a.Ink - b.Ink), Tolerance + 2 * a.Ink * kTextHeightSlack / 100) << Name << " control " << i << " (" << b.Class << "): ink " << a.Ink
                                    << " px high at 1x, " << b.Ink << " at 2x";
  }
  return picture;
}

bool ShootModal(TCustomForm& Dialog, const std::function<void()>& Execute, const std::function<void()>& Shot) {
  bool shot = false;
  Application->OnIdle = [&](TObject*, bool&) {
    if (shot || Screen->ActiveForm() != &Dialog) return;
    shot = true;
    Shot();
    Dialog.SetModalResult(mrCancel);
  };
  UINT_PTR timer = SetTimer(nullptr, 0, 50, nullptr);  // keeps the idle handler called
  Execute();
  KillTimer(nullptr, timer);
  Application->OnIdle = nullptr;
  return shot;
}

void UseTestServer(const qov::TTestServerProcess& Server) {
  velmora::ReplaceWebService(
      std::make_unique<velmora::TWSInstance>(platform::rtl::Utf8ToString(Server.Base()), false, 0));
}

bool SignInAsAdministrator() {
  std::unique_ptr<velmora::TUser> user;
  if (!velmora::GetWebService()->LoginToWebService(u"admin", u"admin", user)) return false;
  velmora::SetSignedInUser(std::move(user));
  return true;
}

TForm* NewMainForm(int Width, int Height) {
  auto* form = new TForm(nullptr);
  form->SetCaption(u"Velmora");
  form->SetBounds(40, 40, Width, Height);
  // As the main form: the window first, so that the font has the screen's density.
  form->HandleNeeded();
  form->Canvas().Font().Assign(form->Font());
  velmora::BuildSharedImageLists(form->Canvas().TextHeight(u"Wg"));
  return form;
}

void PagesOnQtTest::SetUp() {
  UseTestServer(FServer);
  ASSERT_TRUE(SignInAsAdministrator());
  Form = NewMainForm();
  Form->Show();
}

velmora::TBasePage* PagesOnQtTest::OpenPage(velmora::TPageClass PageClass) {
  velmora::TBasePage* page = velmora::TBasePage::CreateNew(PageClass, nullptr);
  Place(page);
  return page;
}

void PagesOnQtTest::Place(velmora::TBasePage* Page) {
  Page->SetParent(Form);
  Page->Show();
  Page->Update();
  Page->Populate();
}

void PagesOnQtTest::TearDown() {
  delete Form;
  velmora::FinalizeGlobals();
}

}  // namespace shellqt
