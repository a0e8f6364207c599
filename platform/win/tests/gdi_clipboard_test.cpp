// The clipboard on the in-process backend, and cursors from .cur files
// written by ImageMagick and from the resource registry.
#include <gtest/gtest.h>

#include <thread>

#include "platform/rtl/rtl_files.h"
#include "platform/rtl/rtl_resources.h"
#include "platform/win/tests/gdi_test_util.h"
#include "platform/win/win_clipboard.h"
#include "platform/win/win_cursors.h"

using namespace gditest;

namespace {

TEST(Clipboard, TextAndBitmapsGoInAndOut) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  ASSERT_TRUE(SetClipboardText(u"Weld\tBond\r\n1\t\u00e9\U0001F600"));
  platform::rtl::String text;
  ASSERT_TRUE(GetClipboardText(text));
  EXPECT_EQ(text, u"Weld\tBond\r\n1\t\u00e9\U0001F600");
  // A bitmap is taken over; what comes out is an opaque 32-bit copy.
  Dib d(2, 1);
  d.px[0] = 0x00FF0000;
  d.px[1] = 0x000000FF;
  HBITMAP bm = d.bitmap;
  SelectObject(d.dc, d.old);
  d.bitmap = CreateCompatibleBitmap(d.dc, 1, 1);  // keep the fixture's clean-up valid
  ASSERT_EQ(SetClipboardData(CF_BITMAP, bm), bm);
  EXPECT_EQ(GetObjectType(bm), 0u);  // the clipboard deleted the handed-over bitmap
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_BITMAP));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  HBITMAP out = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP));
  ASSERT_NE(out, nullptr);
  DIBSECTION ds;
  ASSERT_EQ(GetObjectW(out, sizeof ds, &ds), static_cast<int>(sizeof ds));
  EXPECT_EQ(ds.dsBm.bmWidth, 2);
  EXPECT_EQ(static_cast<uint32_t*>(ds.dsBm.bmBits)[0], 0xFFFF0000u);
  EXPECT_EQ(static_cast<uint32_t*>(ds.dsBm.bmBits)[1], 0xFF0000FFu);
  // Another thread cannot open the clipboard while this one holds it.
  BOOL other = TRUE;
  std::thread([&] { other = OpenClipboard(nullptr); }).join();
  EXPECT_FALSE(other);
  EXPECT_TRUE(CloseClipboard());
  EXPECT_EQ(GetObjectType(out), 0u);  // given back on close
  EXPECT_FALSE(GetClipboardText(text));  // closed
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_BITMAP));
  CloseClipboard();
}

std::vector<uint8_t> CursorFile(uint16_t type, uint16_t hotX, uint16_t hotY) {
  auto raw = platform::rtl::ReadAllBytes(platform::rtl::Utf8ToString(VELMORA_TEST_DATA "/red4x3.cur"));
  std::vector<uint8_t> d(raw.begin(), raw.end());
  d[2] = static_cast<uint8_t>(type);
  d[6 + 4] = static_cast<uint8_t>(hotX);
  d[6 + 6] = static_cast<uint8_t>(hotY);
  return d;
}

TEST(Cursors, CursorFilesAndResources) {
  // A 4x3 picture: the left half opaque red, the right half transparent.
  std::vector<uint8_t> file = CursorFile(2, 1, 2);
  HCURSOR c = CreateCursorFromFile(file.data(), file.size());
  ASSERT_NE(c, nullptr);
  TCursorImage img;
  ASSERT_TRUE(GetCursorImage(c, img));
  EXPECT_EQ(img.Width, 4);
  EXPECT_EQ(img.Height, 3);
  EXPECT_EQ(img.HotX, 1);
  EXPECT_EQ(img.HotY, 2);
  EXPECT_EQ(img.Pixels[0], 0xFFFF0000u);
  EXPECT_EQ(img.Pixels[3] >> 24, 0u);
  EXPECT_EQ(img.Pixels[2 * 4 + 1], 0xFFFF0000u);
  EXPECT_TRUE(DestroyCursor(c));
  EXPECT_FALSE(GetCursorImage(c, img));
  // Cut short: refused.
  EXPECT_EQ(CreateCursorFromFile(file.data(), file.size() - 10), nullptr);
  // From the program's resources, by name.
  static std::vector<uint8_t> keep = file;
  static const platform::rtl::TResourceEntry entry{u"DRAGCOPY", u"CURSOR", keep.data(), keep.size()};
  platform::rtl::RegisterResources(&entry, 1);
  HCURSOR r = LoadCursorW(nullptr, u"dragcopy");
  ASSERT_NE(r, nullptr);
  SetCursor(r);
  EXPECT_EQ(GetCursor(), r);
  EXPECT_EQ(LoadCursorW(nullptr, u"NOSUCHCURSOR"), nullptr);
  // The standard cursors stay numbers the backend knows.
  EXPECT_EQ(CursorId(LoadCursorW(nullptr, IDC_WAIT)), IDC_WAIT);
  EXPECT_EQ(CursorId(LoadCursorW(nullptr, IDC_SIZEWE)), IDC_SIZEWE);
  EXPECT_EQ(CursorId(LoadCursorW(nullptr, IDC_HAND)), IDC_HAND);
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
}

}  // namespace
