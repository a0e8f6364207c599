/*
 * Checks how pictures are recognised, measured, loaded and saved through streams and resources,
 * and how a cache lends out reusable pixmaps for drawing. The picture tests build their input in
 * memory: a small pattern is saved as PNG or JPEG, or a bitmap is written byte by byte, and the
 * result is fed back through a read stream. Failure cases compare the text of the raised
 * EGraphicError. The buffer tests share one cache within the process, so the sizes they expect
 * depend on what was lent and released before, and every lent buffer has to be released before the
 * program ends.
 */
#include "libs/g32/g32_streaming.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "libs/g32/g32_bmp.h"
#include "libs/g32/g32_buffers.h"
#include "platform/rtl/rtl_string.h"
#include "platform/win/win_gdi.h"

using namespace g32;
using platform::rtl::StringToUtf8;

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the written bytes out, so they outlive the stream, which owns its memory.
Bytes Take(TG32DynMemoryStream& s) {
  const uint8_t* m = static_cast<const uint8_t*>(s.Memory());
  return Bytes(m, m + s.Size());
}

// Opaque pixels whose red follows x and green follows y, so a swapped axis or channel shows up.
// The steps of 40 and 50 fit a byte up to 7 columns (6 * 40 = 240) and 6 rows (5 * 50 = 250); a
// larger sample would spill into the next channel.
std::unique_ptr<TG32Pixmap> Sample(int w, int h) {
  auto pm = std::make_unique<TG32Pixmap>(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pm->SetPixel(x, y, 0xFF000000u | uint32_t(x * 40) << 16 | uint32_t(y * 50) << 8 | 77);
  return pm;
}

Bytes AsPNG(const TG32Pixmap& pm) {
  TG32DynMemoryStream s;
  SavePixmapAsPNG(&s, &pm);
  return Take(s);
}

// A 2 x 2 24-bit bitmap, bottom-up: its information header, then rows.
Bytes DIB() {
  // Little-endian fields: header size 40, width 2, height 2, one plane, 24 bits a pixel. The
  // resize leaves the remaining header fields zero, which means uncompressed.
  Bytes f = {40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0};
  f.resize(40, 0);
  // Bottom row red, green; top row blue, white; rows padded to 8 bytes.
  for (uint8_t b : {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0}) f.push_back(b);
  return f;
}

// Only EGraphicError is turned into text; another exception type leaves the function and fails the
// test. The fixed text for the quiet case lets a test tell a missing error from a wrong one.
std::string RaisedText(const std::function<void()>& f) {
  try {
    f();
  } catch (const EGraphicError& e) {
    return StringToUtf8(e.Message());
  }
  return "(nothing raised)";
}

}  // namespace

TEST(G32Streaming, DetectAndDimensions) {
  const Bytes png = AsPNG(*Sample(5, 3));
  // The JPEG signature comes first and "BM" only at offset 4, so a bitmap mark away from the start
  // must not win.
  Bytes jpegLike = {0xFF, 0xD8, 0xFF, 0xE0, 'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // A 14-byte file header whose pixel offset is 54: these 14 bytes plus the 40 of the information
  // header.
  Bytes bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0};
  const Bytes dib = DIB();
  bmp.insert(bmp.end(), dib.begin(), dib.end());
  struct Case {
    const Bytes* data;
    bool detected;
    int32_t format;
  };
  for (const Case& c : {Case{&png, true, ifPNG}, Case{&jpegLike, true, ifJPEG}, Case{&bmp, true, ifBMP},
                        Case{&dib, true, ifBMP}, Case{&gif, false, ifNone}}) {
    TG32BufferStream s(c.data->data(), static_cast<int32_t>(c.data->size()));
    s.Seek(0, 'b');
    int32_t format = -1;
    EXPECT_EQ(DetectImageFormat(&s, format), c.detected);
    if (c.detected) {
      EXPECT_EQ(format, c.format);
    }
    // Detection has to put the position back, found or not, so that a loader can then read the
    // same stream from its start.
    EXPECT_EQ(s.Position(), 0);
  }
  int32_t format = 0, w = 0, h = 0;
  EXPECT_FALSE(DetectImageFormat(nullptr, format));
  EXPECT_FALSE(ReadImageDimensions(nullptr, format, w, h));
  TG32BufferStream sp(png.data(), static_cast<int32_t>(png.size()));
  ASSERT_TRUE(ReadImageDimensions(&sp, format, w, h));
  EXPECT_EQ(format, ifPNG);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 3);
  EXPECT_EQ(sp.Position(), 0);
  TG32BufferStream sd(dib.data(), static_cast<int32_t>(dib.size()));
  ASSERT_TRUE(ReadImageDimensions(&sd, format, w, h));
  EXPECT_EQ(format, ifBMP);
  EXPECT_EQ(sd.Position(), 0);
  TG32BufferStream sg(gif.data(), static_cast<int32_t>(gif.size()));
  EXPECT_FALSE(ReadImageDimensions(&sg, format, w, h));
  EXPECT_EQ(sg.Position(), 0);
}

TEST(G32Streaming, LoadAndSave) {
  auto src = Sample(7, 4);
  // PNG round trip.
  const Bytes png = AsPNG(*src);
  TG32BufferStream s(png.data(), static_cast<int32_t>(png.size()));
  int32_t format = 0;
  auto pm = LoadPixmapFromStream(&s, format);
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(format, ifPNG);
  EXPECT_EQ(pm->GetColorSpace(), csLinear);
  EXPECT_EQ(pm->GetBlendMode(), bmATOP_XRGB);
  ASSERT_EQ(pm->Width(), 7);
  // PNG is lossless, so all 7 * 4 pixels of 4 bytes must come back exactly.
  EXPECT_EQ(0, std::memcmp(pm->RC.DataBits, src->RC.DataBits, 7 * 4 * 4));

  // JPEG: transparent pixels are written with their colour as if opaque.
  TG32Pixmap red(16, 16);
  red.ClearARGB(0x00FF0000);
  TG32DynMemoryStream js;
  SavePixmapAsJPEG(&js, &red, 90);
  const Bytes jpeg = Take(js);
  TG32BufferStream sj(jpeg.data(), static_cast<int32_t>(jpeg.size()));
  auto back = LoadPixmapFromStream(&sj, format);
  EXPECT_EQ(format, ifJPEG);
  uint32_t px = 0;
  ASSERT_TRUE(back->GetPixel(8, 8, px));
  // JPEG stores no alpha, so the loaded pixel is opaque. Its compression is lossy, hence bounds
  // for the colours instead of exact values.
  EXPECT_EQ(px >> 24, 255u);
  EXPECT_GT((px >> 16) & 0xFF, 240u);
  EXPECT_LT(px & 0xFF, 16u);

  // A pixmap over memory with a wider stride saves its own pixels only.
  std::vector<uint32_t> wide(10 * 3, 0xFFFFFFFF);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) wide[y * 10 + x] = 0xFF000000u | uint32_t(x + 4 * y);
  // Four pixels are used of each ten in memory. The six left over stay white, so saving by memory
  // order instead of by row would put white among the values 0 to 11 expected below.
  TG32Pixmap view(4, 3, 10, wide.data());
  const Bytes vpng = AsPNG(view);
  TG32BufferStream sv(vpng.data(), static_cast<int32_t>(vpng.size()));
  auto v = LoadPixmapFromStream(&sv);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(v->RC.DataBits[i], 0xFF000000u | uint32_t(i));

  // Failures raise the codec's text.
  const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  TG32BufferStream sg(gif.data(), static_cast<int32_t>(gif.size()));
  // A value that is not ifNone beforehand, to show that the failed load itself resets it.
  format = 5;
  EXPECT_EQ(RaisedText([&] { LoadPixmapFromStream(&sg, format); }), "Unsupported image format");
  EXPECT_EQ(format, ifNone);
  Bytes broken = png;
  // Offset 12 follows the 8 signature bytes and the 4-byte chunk length. The signature stays
  // whole, so the data still passes for PNG and the error is a different one from that of the GIF.
  broken[12] = 'X';  // the first chunk is no longer IHDR
  TG32BufferStream sb(broken.data(), static_cast<int32_t>(broken.size()));
  EXPECT_EQ(RaisedText([&] { LoadPixmapFromStream(&sb); }), "Invalid format");
  const Bytes notJpeg = {0xFF, 0xD8, 0xFF, 0x00, 0x00};
  TG32BufferStream sn(notJpeg.data(), 5);
  EXPECT_NE(RaisedText([&] { LoadPixmapFromStream(&sn); }), "(nothing raised)");
  Bytes badBmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0};
  Bytes dib = DIB();
  // Leaves 12 of the 16 row bytes, which cuts into the white pixel and not just into the padding.
  dib.erase(dib.end() - 4, dib.end());
  badBmp.insert(badBmp.end(), dib.begin(), dib.end());
  TG32BufferStream sbb(badBmp.data(), static_cast<int32_t>(badBmp.size()));
  EXPECT_EQ(RaisedText([&] { LoadPixmapFromStream(&sbb); }), "Invalid data");

  TG32DynMemoryStream out;
  EXPECT_EQ(RaisedText([&] { SavePixmapAsPNG(nullptr, src.get()); }), "Invalid parameter");
  EXPECT_EQ(RaisedText([&] { SavePixmapAsPNG(&out, nullptr); }), "Invalid parameter");
  EXPECT_EQ(RaisedText([&] { SavePixmapAsJPEG(&out, nullptr, 80); }), "Invalid parameter");
  TG32Pixmap empty(0, 0);
  EXPECT_EQ(RaisedText([&] { SavePixmapAsPNG(&out, &empty); }), "Invalid dimensions");
}

TEST(G32Streaming, LoadFromResource) {
  // The resource entries hold bare pointers into these vectors; static storage keeps bytes and
  // table valid after the test body returns.
  static const Bytes png = AsPNG(*Sample(3, 2));
  static const Bytes dib = DIB();
  static const platform::rtl::TResourceEntry entries[] = {
      {u"PICTURE", u"RCDATA", png.data(), png.size()},
      {u"CHECKER", u"BITMAP", dib.data(), dib.size()},
  };
  platform::rtl::RegisterResources(entries, 2);
  int32_t format = 0;
  auto a = LoadPixmapFromResource(platform::rtl::HInstance, u"PICTURE", format);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(format, ifPNG);
  EXPECT_EQ(a->Width(), 3);
  // The bitmap resource has no file header: its data begins with the information header.
  auto b = LoadPixmapFromResource(platform::rtl::HInstance, u"CHECKER", format);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(format, ifBMP);
  // Bottom-up: the last stored row is the top row.
  EXPECT_EQ(b->RC.DataBits[0], 0xFF0000FFu);
  EXPECT_EQ(b->RC.DataBits[1], 0xFFFFFFFFu);
  // Stored as the bytes 0, 0, 255 in blue, green, red order; the loader adds the full alpha that
  // 24-bit data lacks.
  EXPECT_EQ(b->RC.DataBits[2], 0xFFFF0000u);
  EXPECT_EQ(b->RC.DataBits[3], 0xFF00FF00u);
  EXPECT_EQ(LoadPixmapFromResource(platform::rtl::HInstance, u"MISSING", format), nullptr);
}

// Walks the cache through its size classes. The order matters, since each request meets the pixmap
// that the previous release left behind.
TEST(G32Buffers, LendingAndSlots) {
  TG32Pixmap* a = AcquireBitmapBuffer(100, 100);
  EXPECT_EQ(a->Width(), 512);
  EXPECT_EQ(a->ClipRect(), (TRect{0, 0, 100, 100}));
  // Changed on purpose: the next borrower must get the origin back at 0, 0.
  a->SetOrigin({5, 5});
  // The cached pixmap is still lent, so this request gets one of exactly its own size.
  TG32Pixmap* b = AcquireBitmapBuffer(100, 100);
  EXPECT_NE(a, b);
  EXPECT_EQ(b->Width(), 100);
  ReleaseBitmapBuffer(b);  // freed
  ReleaseBitmapBuffer(a);
  TG32Pixmap* again = AcquireBitmapBuffer(20, 30);
  EXPECT_EQ(again, a);
  EXPECT_EQ(again->GetOrigin(), (TPoint{0, 0}));
  EXPECT_EQ(again->ClipRect(), (TRect{0, 0, 20, 30}));
  ReleaseBitmapBuffer(again);
  EXPECT_THROW(ReleaseBitmapBuffer(again), platform::rtl::EAssertionFailed);

  // Wide strips grow with 32 pixels of slack.
  TG32Pixmap* s = AcquireBitmapBuffer(700, 20);
  EXPECT_EQ(s->Width(), 700);
  EXPECT_EQ(s->Height(), 32);
  ReleaseBitmapBuffer(s);
  s = AcquireBitmapBuffer(600, 20);
  EXPECT_EQ(s->Width(), 700);
  ReleaseBitmapBuffer(s);
  // 700 columns are too few, so the strip is replaced by one of 800 + 32.
  s = AcquireBitmapBuffer(800, 20);
  EXPECT_EQ(s->Width(), 832);
  ReleaseBitmapBuffer(s);

  // Tall strips and the large buffer.
  TG32Pixmap* t = AcquireBitmapBuffer(20, 700);
  EXPECT_EQ(t->Width(), 32);
  EXPECT_EQ(t->Height(), 700);
  ReleaseBitmapBuffer(t);
  TG32Pixmap* l = AcquireBitmapBuffer(600, 600);
  EXPECT_EQ(l->Width(), 600);
  ReleaseBitmapBuffer(l);
  // Growth adds the slack in both directions here: 600 + 32 and 620 + 32.
  l = AcquireBitmapBuffer(600, 620);
  EXPECT_EQ(l->Width(), 632);
  EXPECT_EQ(l->Height(), 652);
  ReleaseBitmapBuffer(l);
  l = AcquireBitmapBuffer(600, 600);
  EXPECT_EQ(l->Height(), 652);  // up to 63 spare rows are kept
  ReleaseBitmapBuffer(l);
  // Keeping 652 rows would leave 92 spare, more than 63, so the buffer is made anew at 560.
  l = AcquireBitmapBuffer(600, 560);
  EXPECT_EQ(l->Height(), 560);
  ReleaseBitmapBuffer(l);
}

TEST(G32Buffers, BuffersAreDibSectionsWithADcForText) {
  using namespace platform::win;
  TG32Pixmap* a = AcquireBitmapBuffer(64, 20);
  ASSERT_NE(a->BitmapHandle(), nullptr);
  HDC dc = a->DC();
  ASSERT_NE(dc, nullptr);
  a->ClearARGB(0xFFFFFFFF);
  // A COLORREF has red in its low byte, while the pixels have it in bits 16 to 23, so 0x0000FF
  // here reads back as 0xFF0000.
  HBRUSH red = CreateSolidBrush(0x000000FF);
  RECT r{0, 0, 4, 4};
  FillRect(dc, &r, red);
  DeleteObject(red);
  SetTextColor(dc, 0);
  SetBkMode(dc, TRANSPARENT);
  TextOutW(dc, 6, 2, u"Wg", 2);
  EXPECT_EQ(a->RC.DataBits[0] & 0xFFFFFF, 0xFF0000u);  // drawn through the DC into the pixels
  // Counts pixels with a low blue byte. The scan starts at x = 6, where the text does, because the
  // red square also has no blue and would be counted.
  int dark = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 6; x < 40; ++x) dark += (a->RC.DataBits[y * a->RC.RowStride + x] & 0xFF) < 0x80;
  EXPECT_GT(dark, 5);
  ReleaseBitmapBuffer(a);
  // The next lending starts without the DC and its state.
  TG32Pixmap* again = AcquireBitmapBuffer(64, 20);
  EXPECT_EQ(again, a);
  EXPECT_FALSE(again->DCAllocated());
  ReleaseBitmapBuffer(again);
  // A second lending of a busy slot is a DIB section too.
  TG32Pixmap* first = AcquireBitmapBuffer(10, 10);
  TG32Pixmap* second = AcquireBitmapBuffer(10, 10);
  EXPECT_NE(second->BitmapHandle(), nullptr);
  ReleaseBitmapBuffer(second);
  ReleaseBitmapBuffer(first);
}

TEST(G32BuffersDeathTest, AnUnreleasedBufferAtProgramEndIsAnAssertion) {
  EXPECT_THROW(ReleaseBitmapBuffer(nullptr), platform::rtl::EAssertionFailed);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The threadsafe style runs the child as a fresh process, so the cache it leaves with a lent
  // buffer is its own. The abort has to come from the check made during exit.
  EXPECT_EXIT(
      {
        AcquireBitmapBuffer(10, 10);
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGABRT), "Unreleased bitmap buffer detected");
  // Finalizing with a lent buffer raises the assertion and frees the cache.
  AcquireBitmapBuffer(10, 10);
  EXPECT_THROW(FinalizeBitmapBuffers(), platform::rtl::EAssertionFailed);
  // The first call dropped the lent buffer although it threw, so nothing is left to complain
  // about, here or when the test program ends.
  EXPECT_NO_THROW(FinalizeBitmapBuffers());
}
