// Text output and measuring on a DC: TextOut, ExtTextOut, extents and
// metrics, DrawText's line layout (prefixes, word breaks, ellipses, the
// measuring rectangle), and the symbol glyphs that the "Marlett" face stands
// for. Fonts and glyph pixels come from the text engine (win_qt_text.cpp).
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>

#include "platform/win/win_gdi.h"
#include "platform/win/win_gdi_internal.h"
#include "platform/win/win_text_rows.h"
#include "platform/win/win_user.h"

namespace platform::win {

using namespace detail;
using platform::rtl::String;
using platform::rtl::StringView;

namespace detail {

bool IsSymbolFont(const LOGFONTW& lf) {
  static const char16_t name[] = u"marlett";
  for (int i = 0; i < 8; ++i) {
    char16_t c = lf.lfFaceName[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    if (c != name[i]) return false;
  }
  return true;
}

bool DrawSymbolGlyph(Target& t, const RECT& cell, char16_t ch, uint32_t value) {
  int cw = cell.right - cell.left, chh = cell.bottom - cell.top;
  if (cw <= 0 || chh <= 0) return true;
  auto put = [&](int x, int y) {
    if (t.Visible(x, y)) t.At(x, y) = value;
  };
  int s = std::min(cw, chh);
  switch (ch) {
    case u'3':
    case u'4':
    case u'5':
    case u'6':
    case u'8': {
      // A solid triangle: n rows, widening by one pixel on each side per row.
      int n = std::max(1, (s + 1) / 3);
      bool vertical = ch == u'5' || ch == u'6';
      int base = 2 * n - 1;
      int x0 = cell.left + (cw - (vertical ? base : n)) / 2, y0 = cell.top + (chh - (vertical ? n : base)) / 2;
      for (int i = 0; i < n; ++i) {
        int row = (ch == u'5' || ch == u'3') ? i : n - 1 - i;  // the apex's row or column first
        for (int k = -i; k <= i; ++k) {
          if (vertical)
            put(x0 + n - 1 + k, y0 + row);
          else
            put(x0 + row, y0 + n - 1 + k);
        }
      }
      break;
    }
    case u'a': {
      // A check mark: a short stroke down to the right, then a long one up.
      int th = std::max(2, s / 5);
      int x0 = cell.left + (cw - s) / 2, y0 = cell.top + (chh - s) / 2;
      int left = x0 + s / 8, mid = x0 + s * 3 / 8, right = x0 + s - 1 - s / 8;
      int yl = y0 + s / 2 - th / 2, ym = y0 + s - 1 - s / 8 - th + 1, yr = y0 + s / 8;
      for (int x = left; x <= right; ++x) {
        int y = x <= mid ? yl + (ym - yl) * (x - left) / std::max(1, mid - left)
                         : ym + (yr - ym) * (x - mid) / std::max(1, right - mid);
        for (int k = 0; k < th; ++k) put(x, y + k);
      }
      break;
    }
    case u'h':
    case u'i':
    case u'n': {
      double r = (ch == u'i' ? s / 4.0 : s / 2.0), cx = cell.left + cw / 2.0, cy = cell.top + chh / 2.0;
      for (int y = cell.top; y < cell.bottom; ++y)
        for (int x = cell.left; x < cell.right; ++x) {
          double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
          if (dx * dx + dy * dy <= r * r) put(x, y);
        }
      break;
    }
    case u'r': {
      int n = s * 5 / 8, x0 = cell.left + (cw - n) / 2, y0 = cell.top + (chh - n) / 2;
      for (int i = 0; i < n; ++i)
        for (int k = 0; k < 2 && i + k < n; ++k) {
          put(x0 + i + k, y0 + i);
          put(x0 + n - 1 - i - k, y0 + i);
        }
      break;
    }
    default: return false;
  }
  t.Dirty(cell);
  return true;
}

}  // namespace detail

namespace {

// Metrics of the symbol face: a square em; glyphs two thirds of it wide.
TFontMetrics SymbolMetrics(const LOGFONTW& lf) {
  TFontMetrics m;
  int em = lf.lfHeight ? std::abs(lf.lfHeight) : 13;
  m.height = em;
  m.descent = em / 8;
  m.ascent = em - m.descent;
  m.aveCharWidth = m.maxCharWidth = std::max(1, (em * 2 + 1) / 3);
  return m;
}

const TFontMetrics& Metrics(FontObject* f) {
  if (IsSymbolFont(f->lf)) {
    static thread_local TFontMetrics m;
    m = SymbolMetrics(f->lf);
    return m;
  }
  return FontMetricsOf(f);
}

int Width(FontObject* f, const char16_t* s, int n) {
  if (n <= 0) return 0;
  if (IsSymbolFont(f->lf)) return SymbolMetrics(f->lf).aveCharWidth * n;
  return TextWidth(f, s, n);
}

// Draws cached glyphs with their pen positions on the baseline at `base`.
// Bi-level glyphs are stored pixel by pixel; smoothed ones are first gathered
// into one coverage area so that overlapping edges mix as in a whole run.
void DrawGlyphs(Target& t, const std::vector<TPlacedGlyph>& glyphs, int channels, bool biLevel, int x, int base,
                uint32_t value);

// Draws a run laid out from the glyph cache: its glyphs, then its underline
// and strike-out, which cover every pixel of their rows where they go.
void DrawGlyphRun(Target& t, const TGlyphRun& run, bool biLevel, int x, int base, uint32_t value) {
  DrawGlyphs(t, run.glyphs, run.channels, biLevel, x, base, value);
  for (auto [top, bottom] : run.decorations)
    for (auto [x0, x1] : run.spans) t.Fill(t.Area(RECT{x + x0, base + top, x + x1, base + bottom}), value);
}

void DrawGlyphs(Target& t, const std::vector<TPlacedGlyph>& glyphs, int channels, bool biLevel, int x, int base,
                uint32_t value) {
  RECT all{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (const TPlacedGlyph& g : glyphs) {
    all.left = std::min<LONG>(all.left, x + g.x + g.mask->left);
    all.top = std::min<LONG>(all.top, base + g.mask->top);
    all.right = std::max<LONG>(all.right, x + g.x + g.mask->left + g.mask->width);
    all.bottom = std::max<LONG>(all.bottom, base + g.mask->top + g.mask->height);
  }
  if (glyphs.empty()) return;
  Region visible = t.Area(all);
  if (visible.Rects().empty()) return;
  if (biLevel) {
    for (const TPlacedGlyph& g : glyphs) {
      const TGlyphMask& m = *g.mask;
      int ox = x + g.x + m.left, oy = base + m.top;
      for (const RECT& q : visible.Rects()) {
        int x0 = std::max<int>(q.left, ox), x1 = std::min<int>(q.right, ox + m.width);
        int y0 = std::max<int>(q.top, oy), y1 = std::min<int>(q.bottom, oy + m.height);
        for (int y = y0; y < y1; ++y) {
          const uint8_t* row = m.bits.data() + static_cast<size_t>(y - oy) * m.stride + (x0 - ox);
          uint32_t* dst = &t.At(x0, y);
          MaskRow(row, dst, x1 - x0, value);
        }
      }
    }
    t.Dirty(all);
    return;
  }
  const int aw = all.right - all.left, ah = all.bottom - all.top;
  // Each row has room for a glyph row's padding past the area's right edge.
  const size_t as = static_cast<size_t>(aw) * channels + 8;
  static thread_local std::vector<uint8_t> area;
  area.assign(as * ah, 0);
  for (const TPlacedGlyph& g : glyphs) {
    const TGlyphMask& m = *g.mask;
    int ox = x + g.x + m.left - all.left, oy = base + m.top - all.top;
    for (int y = 0; y < m.height; ++y)
      GatherRow(&m.bits[static_cast<size_t>(y) * m.stride], &area[static_cast<size_t>(oy + y) * as + ox * channels],
                m.stride);
  }
  const bool mono = t.dc->monoTarget;
  for (const RECT& q : visible.Rects())
    for (LONG y = q.top; y < q.bottom; ++y) {
      const uint8_t* row = &area[static_cast<size_t>(y - all.top) * as + (q.left - all.left) * channels];
      uint32_t* dst = &t.At(q.left, y);
      const int n = q.right - q.left;
      if (!mono) {
        CoverageRow(row, channels, dst, n, value);
        continue;
      }
      // A 1-bit target takes the text colour where coverage is at least half.
      for (int k = 0; k < n; ++k) {
        const uint8_t* c = row + static_cast<size_t>(k) * channels;
        if (channels == 1 ? c[0] >= 128 : c[0] + c[1] + c[2] >= 384) dst[k] = value;
      }
    }
  t.Dirty(all);
}

// Draws a run with its top-left cell corner at (x, top) in pixel coordinates,
// in the colour given, optionally with the characters placed by dx.
void DrawRun(Target& t, FontObject* f, int x, int top, const char16_t* s, int n, uint32_t value, const int* dx) {
  const TFontMetrics& m = Metrics(f);
  if (IsSymbolFont(f->lf)) {
    int adv = m.aveCharWidth;
    for (int i = 0; i < n; ++i) {
      DrawSymbolGlyph(t, RECT{x, top, x + adv, top + m.height}, s[i], value);
      x += dx ? dx[i] : adv;
    }
    return;
  }
  static thread_local TGlyphRun run;
  const bool biLevel = GlyphModeOf(f->lf) == TGlyphMode::BiLevel;
  if (!dx && LayoutGlyphs(f, s, n, run)) {
    DrawGlyphRun(t, run, biLevel, x, top + m.ascent, value);
    return;
  }
  auto draw = [&](int px, const char16_t* run, int len) {
    TTextMask mask = RenderText(f, run, len);
    int ox = px + mask.left, oy = top + m.ascent + mask.top;
    RECT box{ox, oy, ox + mask.width, oy + mask.height};
    Region visible = t.Area(box);
    const int ch = mask.channels;
    const bool mono = t.dc->monoTarget;
    for (const RECT& q : visible.Rects())
      for (LONG y = q.top; y < q.bottom; ++y) {
        const uint8_t* row = &mask.bits[(static_cast<size_t>(y - oy) * mask.width + (q.left - ox)) * ch];
        uint32_t* dst = &t.At(q.left, y);
        const int n = q.right - q.left;
        if (!mono) {
          CoverageRow(row, ch, dst, n, value);
          continue;
        }
        // A 1-bit target takes the text colour where coverage is at least half.
        for (int k = 0; k < n; ++k) {
          const uint8_t* c = row + static_cast<size_t>(k) * ch;
          if (ch == 1 ? c[0] >= 128 : c[0] + c[1] + c[2] >= 384) dst[k] = value;
        }
      }
    t.Dirty(box);
  };
  if (!dx) {
    draw(x, s, n);
    return;
  }
  // Placed by dx, each character is a run of its own, decorations included.
  for (int i = 0; i < n; ++i) {
    if (LayoutGlyphs(f, s + i, 1, run))
      DrawGlyphRun(t, run, biLevel, x, top + m.ascent, value);
    else
      draw(x, s + i, 1);
    x += dx[i];
  }
}

}  // namespace

// ---------------------------------------------------------------- metrics and extents

BOOL GetTextMetricsW(HDC hdc, TEXTMETRICW* tm) {
  DCObject* dc = DC(hdc);
  if (!dc || !tm) return FALSE;
  FontObject* f = SelectedFont(dc);
  if (!f) return FALSE;
  const TFontMetrics& m = Metrics(f);
  *tm = TEXTMETRICW();
  tm->tmHeight = m.height;
  tm->tmAscent = m.ascent;
  tm->tmDescent = m.descent;
  tm->tmInternalLeading = m.internalLeading;
  tm->tmExternalLeading = m.externalLeading;
  tm->tmAveCharWidth = m.aveCharWidth;
  tm->tmMaxCharWidth = m.maxCharWidth;
  tm->tmWeight = f->lf.lfWeight ? f->lf.lfWeight : FW_NORMAL;
  tm->tmItalic = f->lf.lfItalic;
  tm->tmUnderlined = f->lf.lfUnderline;
  tm->tmStruckOut = f->lf.lfStrikeOut;
  tm->tmCharSet = IsSymbolFont(f->lf) ? SYMBOL_CHARSET : DEFAULT_CHARSET;
  return TRUE;
}

BOOL GetTextExtentPoint32W(HDC hdc, const WCHAR* text, int count, SIZE* size) {
  DCObject* dc = DC(hdc);
  if (!dc || !size || count < 0 || (!text && count)) return FALSE;
  FontObject* f = SelectedFont(dc);
  if (!f) return FALSE;
  size->cx = Width(f, text, count);
  size->cy = Metrics(f).height;
  return TRUE;
}

BOOL TextHasGlyphsW(HDC hdc, const WCHAR* text, int count) {
  DCObject* dc = DC(hdc);
  if (!dc || count < 0 || (!text && count)) return FALSE;
  FontObject* f = SelectedFont(dc);
  if (!f) return FALSE;
  return IsSymbolFont(f->lf) || TextHasGlyphs(f, text, count);
}

BOOL GetTextExtentExPointW(HDC hdc, const WCHAR* text, int count, int maxExtent, int* fit, int* dx, SIZE* size) {
  DCObject* dc = DC(hdc);
  if (!dc || count < 0 || (!text && count)) return FALSE;
  FontObject* f = SelectedFont(dc);
  if (!f) return FALSE;
  int n = 0;
  for (int i = 1; i <= count; ++i) {
    int w = Width(f, text, i);
    if (dx) dx[i - 1] = w;
    if (w <= maxExtent) n = i;
  }
  if (fit) *fit = n;
  if (size) *size = {Width(f, text, count), Metrics(f).height};
  return TRUE;
}

UINT SetTextAlign(HDC hdc, UINT align) {
  DCObject* dc = DC(hdc);
  if (!dc) return 0xFFFFFFFF;
  UINT old = dc->st.textAlign;
  dc->st.textAlign = align;
  return old;
}

UINT GetTextAlign(HDC hdc) {
  DCObject* dc = DC(hdc);
  return dc ? dc->st.textAlign : 0xFFFFFFFF;
}

// ---------------------------------------------------------------- text output

BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* rect, const WCHAR* text, UINT count, const int* dx) {
  Target t = OpenTarget(hdc);
  if (!t || (!text && count)) return FALSE;
  FontObject* f = SelectedFont(t.dc);
  if (!f) return FALSE;
  const TFontMetrics& m = Metrics(f);
  int n = static_cast<int>(count);
  int width = 0;
  if (dx)
    for (int i = 0; i < n; ++i) width += dx[i];
  else
    width = Width(f, text, n);
  UINT align = t.dc->st.textAlign;
  if (align & TA_UPDATECP) {
    x = t.dc->st.pos.x;
    y = t.dc->st.pos.y;
  }
  POINT p = t.Dev(x, y);
  int h = align & (TA_CENTER | TA_RIGHT);
  int left = h == TA_CENTER ? p.x - width / 2 : h == TA_RIGHT ? p.x - width : p.x;
  int v = align & TA_BASELINE;
  int top = v == TA_BASELINE ? p.y - m.ascent : v == TA_BOTTOM ? p.y - m.height : p.y;
  if (align & TA_UPDATECP) t.dc->st.pos.x = x + (h == TA_RIGHT ? -width : h == TA_CENTER ? 0 : width);
  Region savedClip = t.clip;
  uint32_t bk = t.Color(t.dc->st.bkColor);
  if (rect && (options & ETO_OPAQUE)) t.Fill(t.Area(t.DevRect(*rect)), bk);
  if (rect && (options & ETO_CLIPPED)) t.clip = t.clip.Intersect(Region(t.DevRect(*rect)));
  if (t.dc->st.bkMode == OPAQUE && n) t.Fill(t.Area(RECT{left, top, left + width, top + m.height}), bk);
  if (n) DrawRun(t, f, left, top, text, n, t.Color(t.dc->st.textColor), dx);
  t.clip = savedClip;
  return TRUE;
}

BOOL TextOutW(HDC hdc, int x, int y, const WCHAR* text, int count) {
  return count < 0 ? FALSE : ExtTextOutW(hdc, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
}

// ---------------------------------------------------------------- DrawText

namespace {

struct Line {
  String text;
  int underline = -1;  // index in text of the character marked by '&'
  int width = 0;
};

// Removes the prefix characters: "&&" is one '&', '&x' marks x.
Line StripPrefix(const String& s, bool process) {
  Line l;
  if (!process) {
    l.text = s;
    return l;
  }
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'&') {
      if (i + 1 < s.size() && s[i + 1] == u'&') {
        l.text += u'&';
        ++i;
        continue;
      }
      if (i + 1 < s.size()) l.underline = static_cast<int>(l.text.size());
      continue;
    }
    l.text += s[i];
  }
  return l;
}

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t'; }

// Breaks one paragraph into lines no wider than `limit`: at spaces, and inside
// a word only when the edit-control rules ask for it.
void WrapParagraph(FontObject* f, const Line& para, int limit, bool breakWords, std::vector<Line>& out) {
  const String& s = para.text;
  size_t start = 0;
  auto emit = [&](size_t a, size_t b) {
    // Trailing spaces of a broken line are not shown.
    size_t e = b;
    while (e > a && IsSpace(s[e - 1])) --e;
    Line l;
    l.text = s.substr(a, e - a);
    if (para.underline >= static_cast<int>(a) && para.underline < static_cast<int>(e))
      l.underline = para.underline - static_cast<int>(a);
    l.width = Width(f, l.text.data(), static_cast<int>(l.text.size()));
    out.push_back(std::move(l));
  };
  if (s.empty()) {
    out.push_back(para);
    return;
  }
  // Advances add up (no kerning, whole-pixel advances), so each piece of
  // spaces and a word is measured once.
  std::map<size_t, int> pieceWidth;
  auto piece = [&](size_t a, size_t b) {
    auto it = pieceWidth.find(a);
    if (it != pieceWidth.end()) return it->second;
    return pieceWidth[a] = Width(f, s.data() + a, static_cast<int>(b - a));
  };
  while (start < s.size()) {
    size_t fitEnd = start;  // end of the last whole word that fits
    size_t i = start;
    int lineWidth = 0;
    while (i < s.size()) {
      size_t wordEnd = i;
      while (wordEnd < s.size() && IsSpace(s[wordEnd])) ++wordEnd;
      while (wordEnd < s.size() && !IsSpace(s[wordEnd])) ++wordEnd;
      // The line up to the end of this word, spaces before it included.
      int w = lineWidth + piece(i, wordEnd);
      if (w <= limit) {
        lineWidth = w;
        fitEnd = wordEnd;
        i = wordEnd;
        continue;
      }
      break;
    }
    if (fitEnd == start) {
      // Not even the first word fits.
      size_t wordEnd = start;
      while (wordEnd < s.size() && IsSpace(s[wordEnd])) ++wordEnd;
      while (wordEnd < s.size() && !IsSpace(s[wordEnd])) ++wordEnd;
      if (breakWords) {
        size_t k = start + 1;
        while (k < wordEnd && Width(f, s.data() + start, static_cast<int>(k + 1 - start)) <= limit) ++k;
        fitEnd = k;
      } else {
        fitEnd = wordEnd;
      }
    }
    emit(start, fitEnd);
    start = fitEnd;
    while (start < s.size() && IsSpace(s[start])) ++start;
  }
}

const char16_t kEllipsis[] = u"...";

// A cut never parts the two halves of a surrogate pair.
size_t CutAt(const String& s, size_t n) {
  if (n > 0 && n < s.size() && s[n - 1] >= 0xD800 && s[n - 1] <= 0xDBFF) --n;
  return n;
}

// The width of `s` when it fits in `limit`; otherwise a number above
// `limit`, with `tooWide` set to a length of it that is already too wide.
// Longer and longer beginnings are measured, so a long text costs about
// what of it fits, not its length.
int WidthUpTo(FontObject* f, const String& s, int limit, size_t& tooWide) {
  const int least = std::max(1, Metrics(f).aveCharWidth / 2);
  size_t n = std::min(s.size(), static_cast<size_t>(std::max(limit, 0) / least) + 8);
  for (;;) {
    n = CutAt(s, n);
    const int w = Width(f, s.data(), static_cast<int>(n));
    if (w > limit) {
      tooWide = n;
      return w;
    }
    if (n >= s.size()) return w;
    n = std::min(s.size(), n * 2);
  }
}

// The longest beginning of `s`, shorter than `tooWide` characters, that with
// `after` fits in `limit`; 0 when none does. Widths grow with the length,
// so halving the range finds it, measuring a few beginnings that fit.
size_t LongestFitting(FontObject* f, const String& s, size_t tooWide, StringView after, int limit, int& width) {
  size_t lo = 0, hi = tooWide;  // lo fits or is 0; hi does not fit
  while (hi - lo > 1) {
    const size_t mid = lo + (hi - lo) / 2;
    const String cand = s.substr(0, mid) + String(after);
    if (Width(f, cand.data(), static_cast<int>(cand.size())) <= limit)
      lo = mid;
    else
      hi = mid;
  }
  lo = CutAt(s, lo);
  const String cand = s.substr(0, lo) + String(after);
  width = Width(f, cand.data(), static_cast<int>(cand.size()));
  return lo;
}

// Shortens a line that is wider than `limit`: at the end, or, for a path, in
// the part before the last separator. `tooWide` is a length of the line that
// is known not to fit (its whole length when nothing shorter was measured).
bool Ellipsize(FontObject* f, Line& l, int limit, UINT format, size_t tooWide) {
  if (l.width <= limit) return false;
  const String s = l.text;
  size_t sep = s.find_last_of(u"\\/");
  if ((format & DT_PATH_ELLIPSIS) && sep != String::npos && sep > 0) {
    const String tail = kEllipsis + s.substr(sep);
    size_t tailTooWide = 0;
    const int tailWidth = WidthUpTo(f, tail, limit, tailTooWide);
    if (tailWidth <= limit) {
      int w = 0;
      const size_t keep = LongestFitting(f, s, sep, tail, limit, w);
      l.text = s.substr(0, keep) + tail;
      l.width = w;
      l.underline = -1;
      return true;
    }
    if (!(format & DT_END_ELLIPSIS)) {
      // Even the name after the last separator is too wide: it shows as
      // far as it goes.
      l.text = tail;
      l.width = tailWidth;
      l.underline = -1;
      return true;
    }
    // The name is shortened at its end as well.
    int w = 0;
    const size_t keep = LongestFitting(f, tail, tailTooWide, kEllipsis, limit, w);
    l.text = tail.substr(0, keep) + kEllipsis;
    l.width = w;
    l.underline = -1;
    return true;
  }
  if (!(format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS))) return false;
  int w = 0;
  const size_t keep = LongestFitting(f, s, std::min(tooWide, s.size()), kEllipsis, limit, w);
  if (l.underline >= static_cast<int>(keep)) l.underline = -1;
  l.text = s.substr(0, keep) + kEllipsis;
  l.width = w;
  return true;
}

}  // namespace

int DrawTextW(HDC hdc, const WCHAR* text, int count, RECT* rect, UINT format) {
  DCObject* dc = DC(hdc);
  if (!dc || !rect || !text) return 0;
  FontObject* f = SelectedFont(dc);
  if (!f) return 0;
  if (count < 0) count = static_cast<int>(std::char_traits<char16_t>::length(text));
  if (count == 0) {
    if (format & DT_CALCRECT) {
      rect->right = rect->left;
      rect->bottom = rect->top;
    }
    return 0;
  }
  const TFontMetrics& m = Metrics(f);
  const int lineHeight = m.height + ((format & DT_EXTERNALLEADING) ? m.externalLeading : 0);
  const bool single = format & DT_SINGLELINE;
  const bool prefix = !(format & DT_NOPREFIX);
  const int limit = rect->right - rect->left;
  String all(text, static_cast<size_t>(count));

  // Paragraphs at line breaks; a single line shows none.
  std::vector<String> paras;
  if (single) {
    String s;
    for (char16_t c : all)
      if (c != u'\r' && c != u'\n') s += c;
    paras.push_back(s);
  } else {
    size_t a = 0;
    for (size_t i = 0; i <= all.size(); ++i) {
      if (i == all.size() || all[i] == u'\r' || all[i] == u'\n') {
        paras.push_back(all.substr(a, i - a));
        if (i < all.size() && all[i] == u'\r' && i + 1 < all.size() && all[i + 1] == u'\n') ++i;
        a = i + 1;
      }
    }
  }
  std::vector<Line> lines;
  // Where a line may be shortened, only what can show of it is measured.
  std::vector<size_t> tooWide;
  bool shortened = false;
  const bool ellipsis = format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS);
  for (const String& p : paras) {
    Line l = StripPrefix(p, prefix);
    if ((format & DT_WORDBREAK) && !single) {
      WrapParagraph(f, l, limit, (format & DT_EDITCONTROL) != 0, lines);
    } else {
      size_t n = l.text.size();
      l.width = ellipsis ? WidthUpTo(f, l.text, limit, n) : Width(f, l.text.data(), static_cast<int>(l.text.size()));
      lines.push_back(std::move(l));
      tooWide.resize(lines.size(), String::npos);
      tooWide.back() = n;
    }
  }
  if (ellipsis)
    for (size_t i = 0; i < lines.size(); ++i)
      shortened |= Ellipsize(f, lines[i], limit, format, i < tooWide.size() ? tooWide[i] : lines[i].text.size());
  if (shortened && (format & DT_MODIFYSTRING) && lines.size() == 1) {
    // The caller's buffer receives the shortened text, as far as it has room.
    auto* buf = const_cast<WCHAR*>(text);
    size_t n = std::min<size_t>(lines[0].text.size(), static_cast<size_t>(count) + 4 - 1);
    std::copy_n(lines[0].text.data(), n, buf);
    buf[n] = 0;
  }
  int textWidth = 0;
  for (const Line& l : lines) textWidth = std::max(textWidth, l.width);
  int textHeight = lineHeight * static_cast<int>(lines.size());

  if (format & DT_CALCRECT) {
    rect->right = rect->left + textWidth;
    rect->bottom = rect->top + textHeight;
    return textHeight;
  }

  int y = rect->top;
  int result = textHeight;
  if (single && (format & DT_VCENTER)) {
    y = rect->top + (rect->bottom - rect->top - textHeight) / 2;
    result = y - rect->top + textHeight;
  } else if (single && (format & DT_BOTTOM)) {
    y = rect->bottom - textHeight;
    result = y - rect->top + textHeight;
  }
  Target t = OpenTarget(hdc);
  if (!t) return result;
  if (!(format & DT_NOCLIP)) t.clip = t.clip.Intersect(Region(t.DevRect(*rect)));
  uint32_t fg = t.Color(t.dc->st.textColor), bk = t.Color(t.dc->st.bkColor);
  for (const Line& l : lines) {
    // An edit control does not show a last line that is cut off.
    if ((format & DT_EDITCONTROL) && lines.size() > 1 && y + lineHeight > rect->bottom && y != rect->top) break;
    int x = (format & DT_CENTER)  ? rect->left + (limit - l.width) / 2
            : (format & DT_RIGHT) ? rect->right - l.width
                                  : rect->left;
    POINT p = t.Dev(x, y);
    RECT clipBox = t.clip.Box();
    if (p.y >= clipBox.bottom || p.y + lineHeight <= clipBox.top) {
      y += lineHeight;
      continue;  // nothing of this line can show
    }
    if (t.dc->st.bkMode == OPAQUE) t.Fill(t.Area(RECT{p.x, p.y, p.x + l.width, p.y + lineHeight}), bk);
    DrawRun(t, f, p.x, p.y, l.text.data(), static_cast<int>(l.text.size()), fg, nullptr);
    if (l.underline >= 0 && !(format & DT_HIDEPREFIX)) {
      int u0 = Width(f, l.text.data(), l.underline), u1 = Width(f, l.text.data(), l.underline + 1);
      int uy = p.y + m.ascent + 1;
      t.Fill(t.Area(RECT{p.x + u0, uy, p.x + u1, uy + 1}), fg);
    }
    y += lineHeight;
  }
  return result;
}

}  // namespace platform::win
