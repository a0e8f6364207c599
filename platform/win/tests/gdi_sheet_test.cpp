// A sheet of every primitive and text style drawn into a window and written
// to a PNG file for a person to look at (its path is printed). The test
// checks only that drawing reached the window; the eye checks the rest.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

#include "platform/win/tests/gdi_test_util.h"
#include "platform/win/tests/win_test_util.h"
#include "platform/win/win_cursors.h"
#include "platform/win/win_imagelist.h"

using namespace gditest;

namespace {

// The caller owns the returned font and must select it out of any DC before deleting it. A
// negative height asks for a character height in pixels, a positive one for a cell height. The
// name is copied without a bound, so it has to fit lfFaceName with its terminator.
HFONT Font(int height, const char16_t* face, LONG weight = FW_NORMAL, BYTE italic = 0, BYTE underline = 0) {
  LOGFONTW lf;
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfItalic = italic;
  lf.lfUnderline = underline;
  std::u16string f = face;
  std::copy(f.begin(), f.end(), lf.lfFaceName);
  return CreateFontIndirectW(&lf);
}

// Coordinates are fixed for a 640 by 480 surface. Modes, colours and selected objects carry over
// from one step to the next, so moving a block can change what later blocks look like.
void DrawGdiSheet(HDC dc) {
  RECT all{0, 0, 640, 480};
  FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
  SetBkMode(dc, TRANSPARENT);
  // Row 1: fills, frames, rectangles, lines, polygon.
  HBRUSH red = CreateSolidBrush(RGB(200, 40, 40)), blue = CreateSolidBrush(RGB(40, 60, 200));
  RECT r{10, 10, 60, 50};
  FillRect(dc, &r, red);
  r = {70, 10, 120, 50};
  FrameRect(dc, &r, blue);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 120, 0)), wide = CreatePen(PS_SOLID, 3, RGB(120, 0, 120));
  // Only these two results are kept: they are the DC's original pen and brush, put back at the
  // end. Later selections return objects created here.
  HGDIOBJ op = SelectObject(dc, pen), ob = SelectObject(dc, blue);
  Rectangle(dc, 130, 10, 180, 50);
  SelectObject(dc, wide);
  Rectangle(dc, 190, 10, 240, 50);
  SelectObject(dc, pen);
  for (int i = 0; i < 5; ++i) {
    MoveToEx(dc, 250, 10 + i * 10, nullptr);
    LineTo(dc, 300, 10 + i * 12);
  }
  // The points visit every second tip, so the edges cross to form a five-pointed star. Polygon
  // joins the last point to the first.
  POINT star[] = {{330, 10}, {345, 50}, {310, 25}, {350, 25}, {315, 50}};
  Polygon(dc, star, 5);
  // One WORD per row, since CreateBitmap expects word-aligned rows. 0x55 and 0xAA are opposite bit
  // patterns, which gives a one-pixel checkerboard.
  const WORD dither[8] = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};
  HBITMAP pat = CreateBitmap(8, 8, 1, 1, dither);
  HBRUSH db = CreatePatternBrush(pat);
  SelectObject(dc, db);
  // A monochrome pattern brush takes its colours from the DC: 0 bits use the text colour, here
  // white, and 1 bits the background colour, here black.
  SetTextColor(dc, RGB(255, 255, 255));
  SetBkColor(dc, RGB(0, 0, 0));
  PatBlt(dc, 360, 10, 50, 40, PATCOPY);
  // Back to black, or the labels further down would be drawn in white.
  SetTextColor(dc, 0);
  // Row 2: gradients, edges, frame controls.
  TRIVERTEX v[2];
  v[0].x = 10;
  v[0].y = 60;
  // TRIVERTEX channels are 16 bits wide, so 0xFF00 is a full 8-bit 255.
  v[0].Red = 0xFF00;
  v[1].x = 110;
  v[1].y = 100;
  v[1].Blue = 0xFF00;
  // These are indices into v: the upper left corner, then the lower right.
  GRADIENT_RECT gr{0, 1};
  GradientFill(dc, v, 2, &gr, 1, GRADIENT_FILL_RECT_H);
  // Only x moves. The colours and the y range 60 to 100 stay, so the same blend now runs from top
  // to bottom.
  v[0].x = 120;
  v[1].x = 220;
  GradientFill(dc, v, 2, &gr, 1, GRADIENT_FILL_RECT_V);
  UINT edges[] = {EDGE_RAISED, EDGE_SUNKEN, EDGE_ETCHED, EDGE_BUMP};
  for (int i = 0; i < 4; ++i) {
    RECT e{230 + i * 45, 60, 270 + i * 45, 100};
    DrawEdge(dc, &e, edges[i], BF_RECT | BF_MIDDLE);
  }
  struct {
    UINT type, state;
  } controls[] = {{DFC_BUTTON, DFCS_BUTTONPUSH},
                  {DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_PUSHED},
                  {DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED},
                  {DFC_BUTTON, DFCS_BUTTONRADIO | DFCS_CHECKED},
                  {DFC_SCROLL, DFCS_SCROLLUP},
                  {DFC_SCROLL, DFCS_SCROLLDOWN},
                  {DFC_CAPTION, DFCS_CAPTIONCLOSE}};
  for (int i = 0; i < 7; ++i) {
    // Four controls to a row: i = 5 falls in column 1 of row 1, with its left at 472 and its top
    // at 55.
    RECT c{420 + (i % 4) * 52, 10 + (i / 4) * 45, 460 + (i % 4) * 52, 26 + (i / 4) * 45};
    if (controls[i].type != DFC_BUTTON || controls[i].state & (DFCS_BUTTONCHECK | DFCS_BUTTONRADIO))
      c.right = c.left + 16;
    DrawFrameControl(dc, &c, controls[i].type, controls[i].state);
  }
  // Row 3: blits, stretching, alpha blending, image lists.
  Dib pic(16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) pic.px[y * 16 + x] = ((x / 4 + y / 4) & 1) ? 0x00FFFFFF : 0x00204080;
  BitBlt(dc, 10, 110, 16, 16, pic.dc, 0, 0, SRCCOPY);
  StretchBlt(dc, 40, 110, 48, 48, pic.dc, 0, 0, 16, 16, SRCCOPY);
  // HALFTONE averages source pixels, which matters when 16 pixels shrink to 10.
  SetStretchBltMode(dc, HALFTONE);
  StretchBlt(dc, 100, 110, 10, 10, pic.dc, 0, 0, 16, 16, SRCCOPY);
  Dib glow(48, 48);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x) {
      // Alpha rises from 0 at x = 0 to 255 at x = 47; x = 23 gives 5865 / 47 = 124.
      uint32_t a = static_cast<uint32_t>(255 * x / 47);
      // AC_SRC_ALPHA expects colour already multiplied by alpha, so red equals a: 0x7C7C0000 at x
      // = 23.
      glow.px[y * 48 + x] = a << 24 | (a * 255 / 255) << 16;  // premultiplied red
    }
  BLENDFUNCTION bf;
  bf.AlphaFormat = AC_SRC_ALPHA;
  AlphaBlend(dc, 120, 110, 48, 48, glow.dc, 0, 0, 48, 48, bf);
  BLENDFUNCTION half;
  // 128 of 255 mixes picture and background about equally, while the call also enlarges 16 pixels
  // to 48.
  half.SourceConstantAlpha = 128;
  AlphaBlend(dc, 180, 110, 48, 48, pic.dc, 0, 0, 16, 16, half);
  HIMAGELIST il = ImageList_Create(16, 16, ILC_COLOR32, 1, 1);
  Dib icon(16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      int dx = x - 8, dy = y - 8;
      // A disc around (8, 8): 7 pixels out gives 49 and is opaque green, while (7, 1) gives 50 and
      // stays fully transparent.
      icon.px[y * 16 + x] = dx * dx + dy * dy < 50 ? 0xFF20A040u : 0;
    }
  ImageList_Add(il, icon.bitmap, nullptr);
  ImageList_Draw(il, 0, dc, 240, 110, ILD_NORMAL);
  // A width and height of 0 ask for the image's own size.
  ImageList_DrawEx(il, 0, dc, 260, 110, 0, 0, CLR_NONE, CLR_DEFAULT, ILD_BLEND50);
  IMAGELISTDRAWPARAMS ip;
  ip.himl = il;
  ip.hdcDst = dc;
  ip.x = 280;
  ip.y = 110;
  ip.rgbBk = CLR_NONE;
  // The state is passed through the parameter block because ImageList_Draw and ImageList_DrawEx
  // have no argument for it.
  ip.fState = ILS_SATURATE;
  ImageList_DrawIndirect(&ip);
  ImageList_Destroy(il);
  // Text: faces, styles, alignment, DrawText flags, symbol glyphs.
  struct {
    int height;
    LONG weight;
    BYTE italic, underline;
    const char16_t* label;
  } styles[] = {
      {-11, FW_NORMAL, 0, 0, u"DejaVu Sans 11 px"}, {-13, FW_NORMAL, 0, 0, u"DejaVu Sans 13 px"},
      {-13, FW_BOLD, 0, 0, u"Bold 13 px"},          {-13, FW_NORMAL, 1, 0, u"Italic 13 px"},
      {-13, FW_NORMAL, 0, 1, u"Underlined 13 px"},  {-20, FW_NORMAL, 0, 0, u"Large 20 px \u00c4\u00d6\u00dc"}};
  int y = 180;
  for (auto& s : styles) {
    HFONT f = Font(s.height, u"DejaVu Sans", s.weight, s.italic, s.underline);
    HGDIOBJ of = SelectObject(dc, f);
    TextOutW(dc, 10, y, s.label, static_cast<int>(std::char_traits<char16_t>::length(s.label)));
    TEXTMETRICW tm;
    GetTextMetricsW(dc, &tm);
    // Advancing by the measured height keeps the 20 px line from overlapping its neighbours. y
    // then also places the opaque sample below.
    y += tm.tmHeight + 2;
    // The font has to leave the DC before it is deleted.
    SelectObject(dc, of);
    DeleteObject(f);
  }
  HFONT ui = Font(-13, u"DejaVu Sans");
  HGDIOBJ of = SelectObject(dc, ui);
  SetBkMode(dc, OPAQUE);
  SetBkColor(dc, RGB(255, 255, 180));
  TextOutW(dc, 10, y + 4, u"Opaque background", 17);
  SetBkMode(dc, TRANSPARENT);
  struct {
    const char16_t* text;
    UINT format;
  } boxes[] = {
      {u"&Centred in the box", DT_SINGLELINE | DT_CENTER | DT_VCENTER},
      {u"Right aligned, &hidden prefix", DT_SINGLELINE | DT_RIGHT | DT_VCENTER | DT_HIDEPREFIX},
      {u"A long line that ends in an ellipsis because it does not fit",
       DT_SINGLELINE | DT_END_ELLIPSIS | DT_VCENTER | DT_NOPREFIX},
      {u"C:\\Program Files\\Velmora\\data\\inspections\\file.xml", DT_SINGLELINE | DT_PATH_ELLIPSIS | DT_VCENTER},
      {u"Words break onto the next line when the box is too narrow for them all", DT_WORDBREAK | DT_NOPREFIX}};
  int by = 180;
  for (auto& b : boxes) {
    // The word-break box is 50 high for several lines, the others 22. With the gap of 6 the tops
    // are 180, 208, 236, 264 and 292.
    RECT box{250, by, 450, by + (b.format & DT_WORDBREAK ? 50 : 22)};
    // A system colour index plus one stands in for a brush handle, so there is nothing to delete.
    // The one keeps index 0 distinct from a null handle.
    FrameRect(dc, &box, reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNSHADOW + 1)));
    DrawTextW(dc, b.text, -1, &box, b.format);
    by = box.bottom + 6;
  }
  SelectObject(dc, of);
  DeleteObject(ui);
  HFONT marlett = Font(-16, u"Marlett");
  of = SelectObject(dc, marlett);
  // Marlett maps these characters to window symbols such as arrows and check marks.
  TextOutW(dc, 470, 180, u"3456ahr", 7);
  SelectObject(dc, of);
  DeleteObject(marlett);
  int ix = 320;
  for (int id : {IDI_WARNING, IDI_ERROR, IDI_INFORMATION, IDI_QUESTION, IDI_APPLICATION}) {
    HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(id));
    DrawIconEx(dc, ix, 110, icon, 0, 0, 0, nullptr, DI_NORMAL);
    // Standard icons are shared, so this does not take them away from other users.
    DestroyIcon(icon);
    ix += 40;
  }
  RECT focus{470, 210, 560, 230};
  DrawFocusRect(dc, &focus);
  // The original pen and brush go back first, so none of the objects deleted below is still
  // selected.
  SelectObject(dc, op);
  SelectObject(dc, ob);
  DeleteObject(red);
  DeleteObject(blue);
  DeleteObject(pen);
  DeleteObject(wide);
  DeleteObject(db);
  DeleteObject(pat);
}

TEST(GdiSheet, EveryPrimitiveAndTextStyleIntoAPngFile) {
  platform::win::Headless();
  wintest::RegisterTestClasses();
  // A popup without a border has a client area of the full 640 by 480 that DrawGdiSheet fills.
  HWND w = CreateWindowExW(0, u"TestWindow", u"sheet", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr, nullptr,
                           nullptr);
  ASSERT_NE(w, nullptr);
  HDC dc = GetDC(w);
  DrawGdiSheet(dc);
  ReleaseDC(w, dc);
  std::filesystem::path out = std::filesystem::temp_directory_path() / "velmora-gdi-sheet.png";
  ASSERT_TRUE(WriteWindowPng(w, out.string()));
  std::cout << "GDI sheet written to " << out.string() << "\n";
  // The point lies inside the first filled rectangle, 10 to 60 by 10 to 50. RGB(200, 40, 40) reads
  // back as C8, 28, 28 with full alpha.
  EXPECT_EQ(ReadWindowPixel(w, 15, 15), 0xFFC82828u);
  DestroyWindow(w);
}

}  // namespace
