// The Qt backend on Qt's offscreen platform: what it installs besides the
// windows (the desktop clipboard) and the cursors it gives its windows.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QWindow>
#include <vector>

#include "platform/rtl/rtl_files.h"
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

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!InstallQtBackend(argc, argv)) return 1;
  return RUN_ALL_TESTS();
}
