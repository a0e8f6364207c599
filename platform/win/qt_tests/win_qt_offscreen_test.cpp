// The Qt backend on Qt's offscreen platform: what it installs besides the
// windows (the desktop clipboard) and the cursors it gives its windows.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QWindow>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/rtl/rtl_files.h"
#include "platform/win/win_backend.h"
#include "platform/win/win_clipboard.h"
#include "platform/win/win_cursors.h"
#include "platform/win/win_qt.h"
#include "platform/win/win_user.h"

namespace {

using namespace platform::win;
using platform::rtl::String;

TEST(QtOffscreenTest, ClipboardTextGoesThroughQt) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  ASSERT_TRUE(SetClipboardText(u"Weld 7 \u00e4\u20ac"));
  CloseClipboard();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("Weld 7 \u00e4\u20ac"));

  QGuiApplication::clipboard()->setText(QStringLiteral("from the desktop"));
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  String text;
  ASSERT_TRUE(GetClipboardText(text));
  EXPECT_EQ(text, u"from the desktop");
  CloseClipboard();
}

// The cursor every Qt window of ours shows (they all get the same one).
QCursor WindowCursor() {
  for (QWindow* w : QGuiApplication::topLevelWindows())
    if (w->isVisible()) return w->cursor();
  return QCursor();
}

TEST(QtOffscreenTest, CursorsFromFilesAndStandardOnes) {
  WNDCLASSEXW wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"QtOffscreenTest";
  RegisterClassExW(&wc);
  HWND hwnd = CreateWindowExW(0, u"QtOffscreenTest", u"", WS_POPUP | WS_VISIBLE, 10, 10, 40, 30, nullptr, nullptr,
                              nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);

  SetCursor(LoadCursorW(nullptr, IDC_IBEAM));
  EXPECT_EQ(WindowCursor().shape(), Qt::IBeamCursor);

  // A 4x3 picture: the left half opaque red, the right half transparent.
  auto raw = platform::rtl::ReadAllBytes(platform::rtl::Utf8ToString(VELMORA_TEST_DATA "/red4x3.cur"));
  std::vector<uint8_t> file(raw.begin(), raw.end());
  HCURSOR cursor = CreateCursorFromFile(file.data(), file.size());
  ASSERT_NE(cursor, nullptr);
  TCursorImage image;
  ASSERT_TRUE(GetCursorImage(cursor, image));
  SetCursor(cursor);
  const QCursor shown = WindowCursor();
  EXPECT_EQ(shown.shape(), Qt::BitmapCursor);
  EXPECT_EQ(shown.hotSpot(), QPoint(image.HotX, image.HotY));
  const QImage picture = shown.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(picture.size(), QSize(4, 3));
  EXPECT_EQ(picture.pixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(qAlpha(picture.pixel(3, 0)), 0);

  SetCursor(LoadCursorW(nullptr, IDC_HAND));
  EXPECT_EQ(WindowCursor().shape(), Qt::PointingHandCursor);
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  DestroyCursor(cursor);
  DestroyWindow(hwnd);
}

// The smoothing the backend reads from the desktop's fontconfig settings
// (on a worker while Qt starts), as a fresh process of this program sees it
// with `rules` as the whole configuration.
int DesktopSmoothingWithFontconfigRules(const std::string& rules) {
  char exe[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return -1;
  const std::string conf = ::testing::TempDir() + "velmora_smoothing_probe.conf";
  if (FILE* f = std::fopen(conf.c_str(), "w")) {
    std::fprintf(f, "<?xml version=\"1.0\"?>\n<fontconfig>\n%s\n</fontconfig>\n", rules.c_str());
    std::fclose(f);
  }
  const std::string command = "env -u VELMORA_PIN_DISPLAY QT_QPA_PLATFORM=offscreen FONTCONFIG_FILE='" + conf +
                              "' VELMORA_SMOOTHING_PROBE=1 '" + std::string(exe) + "' 2>/dev/null";
  FILE* child = popen(command.c_str(), "r");
  if (!child) return -1;
  int answer = -1;
  if (std::fscanf(child, "%d", &answer) != 1) answer = -1;
  pclose(child);
  std::remove(conf.c_str());
  return answer;
}

// What the window manager draws of a title: control characters, which it
// would show as glyphs of their own, become spacing.
TEST(QtOffscreenTest, TitlesReachTheWindowManagerWithoutControlCharacters) {
  WNDCLASSEXW wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"QtOffscreenTitleTest";
  RegisterClassExW(&wc);
  HWND hwnd = CreateWindowExW(0, u"QtOffscreenTitleTest", u"Rename\t 6/255", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10,
                              200, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  auto title = [] {
    for (QWindow* w : QGuiApplication::topLevelWindows())
      if (w->isVisible() && !w->title().isEmpty()) return w->title();
    return QString();
  };
  const struct {
    const char16_t* Set;
    const char* Shown;
  } cases[] = {
      {u"Rename\t 6/255", "Rename     6/255"},
      {u"Produc\u2026\t 5/255", "Produc\u2026     5/255"},
      {u"Two\r\nlines\nand\x01 a bell", "Two lines and  a bell"},
      {u"Plain title", "Plain title"},
  };
  for (const auto& c : cases) {
    SetWindowTextW(hwnd, c.Set);
    EXPECT_EQ(title().toStdString(), std::string(c.Shown));
  }
  // The window's own text keeps what was set.
  WCHAR text[64] = {};
  GetWindowTextW(hwnd, text, 64);
  EXPECT_EQ(String(text), u"Plain title");
  DestroyWindow(hwnd);
}

TEST(QtOffscreenTest, TextSmoothingFollowsTheDesktopsFontconfigSettings) {
  const struct {
    const char* Rules;
    TFontSmoothing Expected;
  } cases[] = {
      {"", TFontSmoothing::Grayscale},
      {"<match target=\"pattern\"><edit name=\"rgba\" mode=\"assign\"><const>bgr</const></edit></match>",
       TFontSmoothing::Subpixel},
      {"<match target=\"pattern\"><edit name=\"antialias\" mode=\"assign\"><bool>false</bool></edit></match>",
       TFontSmoothing::None},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DesktopSmoothingWithFontconfigRules(c.Rules), static_cast<int>(c.Expected)) << c.Rules;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!InstallQtBackend(argc, argv)) return 1;
  if (std::getenv("VELMORA_SMOOTHING_PROBE")) {
    // A child of the smoothing test: answer and end.
    std::printf("%d\n", static_cast<int>(GetWindowBackend().FontSmoothing()));
    return 0;
  }
  return RUN_ALL_TESTS();
}
