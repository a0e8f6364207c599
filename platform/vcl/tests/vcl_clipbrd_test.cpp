// The clipboard object: text and bitmaps in and out, nested opening, and the
// desktop's clipboard through Qt (the offscreen platform keeps one in the process).
#include "platform/vcl/vcl_clipbrd.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace vcltest {
namespace {

using namespace platform::vcl;

class ClipboardTest : public ::testing::Test {
 protected:
  void TearDown() override {
    Clipboard().Clear();
    platform::win::SetClipboardBackend(nullptr);
  }
  static void Fill(TBitmap& b) {
    // Drawn as GDI draws: the alpha bytes stay 0.
    b.SetSize(4, 3);
    b.Canvas().Brush().SetColor(clRed);
    b.Canvas().FillRect(TRect{0, 0, 4, 3});
    b.Canvas().SetPixel(1, 2, clBlue);
  }
};

TEST_F(ClipboardTest, TextGoesInAndOutAndAWriteReplacesWhatWasThere) {
  const String report = u"Bug Report\r\n-----------------------\r\nWeld \u00e9\U0001F600";
  Clipboard().SetAsText(report);
  EXPECT_TRUE(Clipboard().HasFormat(CF_UNICODETEXT));
  EXPECT_TRUE(Clipboard().HasFormat(CF_TEXT));
  EXPECT_FALSE(Clipboard().HasFormat(CF_BITMAP));
  EXPECT_EQ(Clipboard().AsText(), report);
  char16_t buf[5];
  EXPECT_EQ(Clipboard().GetTextBuf(buf, 5), 4);
  EXPECT_EQ(String(buf), u"Bug ");
  Clipboard().SetTextBuf(u"Route");
  EXPECT_EQ(Clipboard().AsText(), u"Route");

  // A bitmap on its own replaces the text...
  TBitmap b;
  Fill(b);
  Clipboard().Assign(b);
  EXPECT_TRUE(Clipboard().HasFormat(CF_BITMAP));
  EXPECT_TRUE(Clipboard().HasFormat(CF_DIB));
  EXPECT_FALSE(Clipboard().HasFormat(CF_UNICODETEXT));
  EXPECT_EQ(Clipboard().AsText(), u"");
  // ...while writes within one Open go on together.
  Clipboard().Open();
  Clipboard().SetAsText(u"caption");
  Clipboard().Assign(b);
  Clipboard().Close();
  EXPECT_TRUE(Clipboard().HasFormat(CF_BITMAP));
  EXPECT_EQ(Clipboard().AsText(), u"caption");
  Clipboard().Clear();
  EXPECT_FALSE(Clipboard().HasFormat(CF_BITMAP));
  EXPECT_FALSE(Clipboard().HasFormat(CF_TEXT));
}

TEST_F(ClipboardTest, OpeningNestsAndOneThreadHoldsTheClipboard) {
  auto othersCanOpen = [] {
    return std::async(std::launch::async,
                      [] {
                        bool ok = platform::win::OpenClipboard(nullptr);
                        if (ok) platform::win::CloseClipboard();
                        return ok;
                      })
        .get();
  };
  Clipboard().Open();
  Clipboard().Open();
  Clipboard().Close();
  EXPECT_FALSE(othersCanOpen());  // still held by the outer Open
  Clipboard().Close();
  EXPECT_TRUE(othersCanOpen());
  Clipboard().Close();  // one Close too many does nothing

  // Held by another thread: a clear error, and nothing changes.
  Clipboard().SetAsText(u"kept");
  std::promise<void> opened, release;
  std::thread holder([&] {
    platform::win::OpenClipboard(nullptr);
    opened.set_value();
    release.get_future().wait();
    platform::win::CloseClipboard();
  });
  opened.get_future().wait();
  EXPECT_THROW(Clipboard().SetAsText(u"lost"), EClipboardException);
  TBitmap b;
  Fill(b);
  EXPECT_THROW(Clipboard().Assign(b), EClipboardException);
  release.set_value();
  holder.join();
  EXPECT_EQ(Clipboard().AsText(), u"kept");
  Clipboard().Assign(b);  // usable again
  EXPECT_TRUE(Clipboard().HasFormat(CF_BITMAP));
}

TEST_F(ClipboardTest, BitmapsGoInAndOutAndSaveAsOpaqueBmpFiles) {
  TBitmap in, out;
  Fill(in);
  Clipboard().Assign(in);
  Clipboard().AssignTo(out);
  ASSERT_EQ(out.Width(), 4);
  ASSERT_EQ(out.Height(), 3);
  EXPECT_EQ(out.ScanLine(0)[0], 0xFFFF0000u);
  EXPECT_EQ(out.ScanLine(2)[1], 0xFF0000FFu);
  EXPECT_EQ(out.PixelFormat, TPixelFormat::pfDevice);
  // Pasting a picture: read, saved as a BMP stream, decoded again.
  platform::rtl::TMemoryStream s;
  out.SaveToStream(s);
  TBmpImage img = platform::vcl::DecodeBmp(reinterpret_cast<const uint8_t*>(s.Data().data()), s.Data().size());
  EXPECT_EQ(img.Format, TPixelFormat::pf24bit);
  EXPECT_EQ(img.Pixels[2 * 4 + 1], 0xFF0000FFu);
  EXPECT_EQ(img.Pixels[0], 0xFFFF0000u);

  TBitmap empty;
  EXPECT_THROW(Clipboard().Assign(empty), EClipboardException);
  Clipboard().SetAsText(u"no picture");
  EXPECT_THROW(Clipboard().AssignTo(out), EClipboardException);
  EXPECT_EQ(out.Width(), 4);               // unchanged
  Clipboard().SetAsText(u"still usable");  // the failed read closed the clipboard
  EXPECT_EQ(Clipboard().AsText(), u"still usable");
}

TEST_F(ClipboardTest, ThroughQt) {
  auto qt = platform::win::CreateQtClipboard();
  platform::win::IClipboardBackend* desktop = qt.get();
  platform::win::SetClipboardBackend(std::move(qt));
  Clipboard().SetAsText(u"Weld\tBond\r\n1\t2\r\n");
  EXPECT_EQ(Clipboard().AsText(), u"Weld\tBond\r\n1\t2\r\n");
  TBitmap in, out;
  Fill(in);
  Clipboard().Assign(in);
  EXPECT_TRUE(Clipboard().HasFormat(CF_BITMAP));
  Clipboard().AssignTo(out);
  EXPECT_EQ(out.ScanLine(2)[1], 0xFF0000FFu);
  EXPECT_EQ(out.PixelFormat, TPixelFormat::pfDevice);
  // Another program's picture with transparent parts keeps them.
  desktop->SetImage({0x80FF0000u, 0xFF00FF00u, 0x00000000u}, 3, 1);
  Clipboard().AssignTo(out);
  ASSERT_EQ(out.Width(), 3);
  EXPECT_EQ(out.ScanLine(0)[0], 0x80FF0000u);
  EXPECT_EQ(out.ScanLine(0)[1], 0xFF00FF00u);
  EXPECT_EQ(out.ScanLine(0)[2] >> 24, 0u);
  EXPECT_EQ(out.PixelFormat, TPixelFormat::pf32bit);
  EXPECT_EQ(out.AlphaFormat, TAlphaFormat::afDefined);
}

}  // namespace
}  // namespace vcltest
