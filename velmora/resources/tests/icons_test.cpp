// The embedded icon catalogs, loaded as the main form loads them: names and
// order, every image drawn at the start-up sizes, and a contact sheet of all
// of them (build/icons/contact-sheet.png) to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "libs/g32/g32_commonclasses.h"
#include "libs/g32/g32_pixmaps.h"
#include "libs/g32/g32_streaming.h"
#include "libs/g32/g32_vectorimages.h"
#include "platform/rtl/rtl_resources.h"
#include "platform/win/win_gdi.h"
#include "platform/win/win_headless.h"
#include "platform/win/win_user.h"

namespace {

using g32::TARGBColor;

struct TCatalogNames {
  const char16_t* Resource;  // as the shell names it; resource names ignore case
  std::vector<std::string> Names;
};

const std::vector<TCatalogNames>& Catalogs() {
  static const std::vector<TCatalogNames> catalogs = {
      {u"project_images",
       {"home",        "home-white",        "part",           "part-white",        "spots",        "spots-white",
        "star",        "star-white",        "robots",         "robots-white",      "flags",        "flags-white",
        "images",      "images-white",      "paths",          "paths-white",       "spot",         "spot-white",
        "robot",       "robot-white",       "path",           "path-white",        "user",         "user-white",
        "decisions",   "decisions-white",   "devices",        "devices-white",     "export",       "export-white",
        "inspection",  "inspection-white",  "inspections",    "inspections-white", "page",         "page-white",
        "revisions",   "revisions-white",   "settings",       "settings-white",    "info",         "info-white",
        "folder",      "folder-white",      "part folder",    "part folder-white"}},
      {u"toolbar_images",
       {"edit",          "remove",        "orange plus",      "recycle bin",       "folder plus",
        "robot plus",    "zoom plus",     "zoom minus",       "refresh",           "double down chevron",
        "level up",      "floppy",        "cut",              "copy",              "paste",
        "folder",        "part plus",     "password edit",    "info",              "filter",
        "bell",          "console",       "log",              "users export",      "package export",
        "eject",         "revisions export", "inspection import", "password edit (2)"}},
      {u"device_images", {"unit", "memory-stick", "db connection", "db-connection_black", "db-connection_white"}},
      {u"user_images", {"bp1", "bp2", "bp3", "bp4", "bp5", "bp6", "cp1", "cp2", "cp3", "cp4", "r1"}},
      {u"lock_images", {"lock"}},
      {u"picklist_images", {"search", "clear"}},
  };
  return catalogs;
}

// S, M and L for text heights 14, 15 and 16, as the main form computes them;
// the lock is also shown at 128, the pick list's glyphs at their own four.
std::vector<int> Sizes(const TCatalogNames& Catalog) {
  if (Catalog.Names[0] == "search") return {16, 24, 32, 48};
  std::vector<int> sizes = {16, 17, 18, 28, 30, 32, 56, 60, 64};
  if (Catalog.Names[0] == "lock") sizes.push_back(128);
  return sizes;
}

std::unique_ptr<g32::TVectorImageList> LoadCatalog(const char16_t* Resource) {
  auto list = std::make_unique<g32::TVectorImageList>();
  g32::TG32ResourceStream stream(platform::rtl::HInstance, Resource, u"RCDATA");
  list->LoadFromStream(stream);
  return list;
}

// The main form's conversion: a transparent sRGB pixmap, the image drawn
// into (0, 0, size, size) at full opacity.
std::unique_ptr<g32::TG32Pixmap> Render(g32::TVectorImageList& List, int Index, int Size) {
  auto pm = std::make_unique<g32::TG32Pixmap>(Size, Size);
  pm->SetColorSpace(g32::csSRGB);
  pm->SetBlendMode(g32::bmOVER_ARGB);
  pm->ClearARGB(0);
  List.DrawImage(pm->RC, platform::rtl::TRect{0, 0, Size, Size}, Index, 255);
  return pm;
}

struct TInk {
  int Opaque = 0;  // pixels at least half covered
  int Light = 0;   // of those, near white
};

// The image drawn as DrawImage draws it, but without its grid hints.
std::unique_ptr<g32::TG32Pixmap> RenderUnhinted(const g32::TVectorImage& Image, int Size) {
  auto copy = Image.Clone();
  copy->HorzHints.clear();
  copy->VertHints.clear();
  copy->Scale(float(Size) / copy->Height);
  copy->GridFit();
  auto pm = std::make_unique<g32::TG32Pixmap>(Size, Size);
  pm->SetColorSpace(g32::csSRGB);
  pm->SetBlendMode(g32::bmOVER_ARGB);
  pm->ClearARGB(0);
  copy->Render(pm->RC, 0, 0);
  return pm;
}

int64_t AlphaSum(const g32::TG32Pixmap& Pm) {
  int64_t sum = 0;
  for (int y = 0; y < Pm.Height(); ++y)
    for (int x = 0; x < Pm.Width(); ++x) sum += *Pm.PixelPtr(x, y) >> 24;
  return sum;
}

TInk Measure(const g32::TG32Pixmap& Pm) {
  TInk ink;
  for (int y = 0; y < Pm.Height(); ++y)
    for (int x = 0; x < Pm.Width(); ++x) {
      const TARGBColor c = *Pm.PixelPtr(x, y);
      if ((c >> 24) < 128) continue;
      ++ink.Opaque;
      const int lo = std::min({int(c >> 16 & 255), int(c >> 8 & 255), int(c & 255)});
      if (lo >= 200) ++ink.Light;
    }
  return ink;
}

TEST(IconCatalogs, NamesAndOrderAsThePagesExpectThem) {
  for (const TCatalogNames& cat : Catalogs()) {
    SCOPED_TRACE(platform::rtl::StringToUtf8(cat.Resource));
    const auto list = LoadCatalog(cat.Resource);
    ASSERT_EQ(list->Images.size(), cat.Names.size());
    for (size_t i = 0; i < cat.Names.size(); ++i) {
      EXPECT_EQ(list->Images[i]->Name, cat.Names[i]);
      EXPECT_EQ(list->FindImage(cat.Names[i]), int(i));
      EXPECT_EQ(list->Images[i]->Width, 1024);
      EXPECT_EQ(list->Images[i]->Height, 1024);
    }
  }
}

TEST(IconCatalogs, EveryImageDrawsInsideItsBoxAtEveryStartUpSize) {
  for (const TCatalogNames& cat : Catalogs()) {
    const auto list = LoadCatalog(cat.Resource);
    for (size_t i = 0; i < list->Images.size(); ++i) {
      const g32::TVectorImage& image = *list->Images[i];
      SCOPED_TRACE(image.Name);
      EXPECT_TRUE(image.Validate());
      g32::TFloatRect box;
      ASSERT_TRUE(image.GetBoundingBox({}, box));
      EXPECT_GE(box.Left, 0);
      EXPECT_GE(box.Top, 0);
      EXPECT_LE(box.Right, 1024);
      EXPECT_LE(box.Bottom, 1024);
      const bool white = image.Name.ends_with("-white") || image.Name.ends_with("_white");
      for (int size : Sizes(cat)) {
        SCOPED_TRACE(size);
        const auto drawn = Render(*list, int(i), size);
        const TInk ink = Measure(*drawn);
        // Grid hints sharpen edges but keep the drawing: about as much ink
        // as without them.
        const int64_t hinted = AlphaSum(*drawn), plain = AlphaSum(*RenderUnhinted(image, size));
        EXPECT_LT(std::abs(hinted - plain), plain / 4);
        // Something to see: at least a twentieth of the square (thin arrows
        // and chevrons cover little more).
        EXPECT_GT(ink.Opaque, size * size / 20);
        if (white)
          EXPECT_GT(ink.Light * 2, ink.Opaque);
        else
          EXPECT_LT(ink.Light * 2, ink.Opaque);
      }
    }
  }
}

// The glyphs cut out of a disc (the plus of "orange plus", the bar of
// "remove") stay open at the small size: grid fitting must not move both
// edges of a one-pixel bar onto the same pixel boundary.
TEST(IconCatalogs, CounterShapesStayOpenAtSixteenPixels) {
  const auto list = LoadCatalog(u"toolbar_images");
  for (const char* name : {"orange plus", "remove"}) {
    SCOPED_TRACE(name);
    const int index = list->FindImage(name);
    ASSERT_GE(index, 0);
    for (int size : {16, 17, 18}) {
      SCOPED_TRACE(size);
      const auto drawn = Render(*list, index, size);
      // The disc's own colour: the most opaque pixel of the middle row's left part.
      TARGBColor disc = 0;
      for (int x = 1; x <= size / 2 - 3; ++x)
        if ((*drawn->PixelPtr(x, size / 2) >> 24) > (disc >> 24)) disc = *drawn->PixelPtr(x, size / 2);
      ASSERT_GE(disc >> 24, 200u);
      // Across the middle row the bar shows: somewhere near the centre the
      // pixels are far from the disc's colour (light or see-through).
      int open = 0;
      for (int x = size / 2 - 2; x <= size / 2 + 1; ++x) {
        const TARGBColor c = *drawn->PixelPtr(x, (size - 1) / 2);
        const TARGBColor d = *drawn->PixelPtr(x, size / 2);
        for (TARGBColor p : {c, d}) {
          const int alpha = int(p >> 24);
          const int diff = std::abs(int(p >> 16 & 255) - int(disc >> 16 & 255)) +
                           std::abs(int(p >> 8 & 255) - int(disc >> 8 & 255)) +
                           std::abs(int(p & 255) - int(disc & 255));
          if (alpha < 160 || diff > 150) ++open;
        }
      }
      EXPECT_GE(open, 2);
    }
  }
}

// Every icon at every size, named, on white and on the selection colour.
TEST(IconCatalogs, ContactSheet) {
  using namespace platform::win;
  Headless();
  const int nameWidth = 170, gap = 6, titleHeight = 24;
  // Rows in one list, then laid out in two columns of about equal height.
  struct TRow {
    const TCatalogNames* Catalog;
    int Index;  // -1: the catalog's title
    int Height;
  };
  std::vector<TRow> rows;
  int total = 0, widest = 0;
  for (const TCatalogNames& cat : Catalogs()) {
    const std::vector<int> sizes = Sizes(cat);
    int strip = 0;
    for (int s : sizes) strip += s + gap;
    widest = std::max(widest, strip);
    rows.push_back({&cat, -1, titleHeight});
    for (size_t i = 0; i < cat.Names.size(); ++i) rows.push_back({&cat, int(i), sizes.back() + gap});
  }
  for (const TRow& r : rows) total += r.Height;
  const int cellW = nameWidth + 2 * widest + 3 * gap;
  int columnHeight = 0, split = 0;
  for (int acc = 0; split < int(rows.size()) && acc + rows[split].Height <= (total + 1) / 2; ++split)
    acc += rows[split].Height;
  int h0 = 0, h1 = 0;
  for (int i = 0; i < int(rows.size()); ++i) (i < split ? h0 : h1) += rows[i].Height;
  columnHeight = std::max(h0, h1);
  g32::TG32Pixmap sheet(2 * cellW, columnHeight + 2 * gap, true);
  ASSERT_FALSE(sheet.Empty());
  sheet.SetColorSpace(g32::csSRGB);
  sheet.SetBlendMode(g32::bmOVER_ARGB);
  sheet.ClearARGB(0xFFF4F4F4);
  const COLORREF sel = GetSysColor(COLOR_HIGHLIGHT);
  const TARGBColor selection = 0xFF000000u | (sel & 0xFF) << 16 | (sel & 0xFF00) | (sel >> 16 & 0xFF);
  HDC dc = sheet.DC();
  HFONT font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"DejaVu Sans");
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  std::unique_ptr<g32::TVectorImageList> list;
  int x = gap, y = gap;
  for (int r = 0; r < int(rows.size()); ++r) {
    if (r == split) x += cellW, y = gap;
    const TRow& row = rows[r];
    const std::vector<int> sizes = Sizes(*row.Catalog);
    if (row.Index < 0) {
      list = LoadCatalog(row.Catalog->Resource);
      const platform::rtl::String t(row.Catalog->Resource);
      SetTextColor(dc, RGB(0, 0, 0));
      TextOutW(dc, x, y + 6, t.c_str(), int(t.size()));
    } else {
      const int tall = sizes.back();
      const platform::rtl::String name = platform::rtl::Utf8ToString(list->Images[size_t(row.Index)]->Name);
      SetTextColor(dc, RGB(40, 40, 40));
      TextOutW(dc, x, y + tall / 2 - 7, name.c_str(), int(name.size()));
      int ix = x + nameWidth;
      for (TARGBColor back : {0xFFFFFFFFu, selection}) {
        sheet.FillRect(platform::rtl::TRect{ix - gap / 2, y - gap / 2, ix + widest, y + tall + gap / 2}, back);
        int sx = ix;
        for (int s : sizes) {
          const auto pm = Render(*list, row.Index, s);
          for (int py = 0; py < s; ++py)
            for (int px = 0; px < s; ++px) sheet.DrawPixel(sx + px, y + tall - s + py, *pm->PixelPtr(px, py));
          sx += s + gap;
        }
        ix += widest + gap;
      }
    }
    y += row.Height;
  }
  SelectObject(dc, old);
  DeleteObject(font);
  // Text drawn through the device context leaves alpha alone; the sheet is opaque.
  for (int py = 0; py < sheet.Height(); ++py)
    for (int px = 0; px < sheet.Width(); ++px) *sheet.PixelPtr(px, py) |= 0xFF000000u;
  const std::filesystem::path dir = std::filesystem::path(VELMORA_BINARY_DIR) / "icons";
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "contact-sheet.png").string();
  {
    g32::TG32FileStream out(platform::rtl::Utf8ToString(file), 'w');
    g32::SavePixmapAsPNG(&out, &sheet);
  }
  EXPECT_GT(std::filesystem::file_size(file), 1000u);
}

}  // namespace
