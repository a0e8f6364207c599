// The BMP file format. Files come from other programs, resources and the
// clipboard, so every size and offset in a header is checked against the
// bytes that are really there before anything is allocated or read.
#include "platform/win/win_bmp.h"

#include <algorithm>
#include <unordered_map>

#include "platform/rtl/rtl_exception.h"

namespace platform::win {

using platform::rtl::EConvertError;
using platform::rtl::String;

namespace {

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
int32_t S32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }

[[noreturn]] void Bad(BmpFault fault, const String& why) { throw EBmpError(u"Bitmap image is not valid: " + why, fault); }

constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiJpeg = 4, kBiPng = 5,
                   kBiAlphaBitfields = 6;

// A colour channel under a bit-field mask, widened to 8 bits.
struct TChannel {
  uint32_t mask = 0;
  int shift = 0, bits = 0;
  explicit TChannel(uint32_t m) : mask(m) {
    if (!m) return;
    while (!(m >> shift & 1)) ++shift;
    while (shift + bits < 32 && (m >> (shift + bits) & 1)) ++bits;
  }
  uint32_t Get(uint32_t v) const {
    if (!bits) return 0;
    uint32_t x = (v & mask) >> shift;
    if (bits >= 8) return (x >> (bits - 8)) & 0xFF;
    x &= (1u << bits) - 1;  // a mask with a gap keeps only its lowest run
    // The bits repeated to fill the byte, as image tools widen channels
    // (5 bits: x << 3 | x >> 2).
    uint32_t out = 0;
    for (int shift = 8 - bits; shift > -bits; shift -= bits) out |= shift >= 0 ? x << shift : x >> -shift;
    return out & 0xFF;
  }
};

BmpDepth DepthOfFile(int bpp, uint32_t r, uint32_t g, uint32_t b) {
  switch (bpp) {
    case 1: return BmpDepth::Bits1;
    case 4: return BmpDepth::Bits4;
    case 8: return BmpDepth::Bits8;
    case 16: return r == 0x7C00 && g == 0x03E0 && b == 0x001F ? BmpDepth::Bits15 : BmpDepth::Bits16;
    case 24: return BmpDepth::Bits24;
    default: return BmpDepth::Bits32;
  }
}

// Run-length encoded rows (8 or 4 bits), bottom-up. Skipped pixels keep
// `background`; pixels past the right edge are dropped.
void DecodeRle(const uint8_t* p, const uint8_t* end, int bpp, const std::vector<uint32_t>& pal, BmpImage& img) {
  const int w = img.Width, h = img.Height;
  int x = 0, y = 0;  // y counts from the bottom row
  auto put = [&](unsigned idx) {
    if (x < w && y < h) img.Pixels[static_cast<size_t>(h - 1 - y) * w + x] = idx < pal.size() ? pal[idx] : 0xFF000000u;
    ++x;
  };
  while (y < h) {
    if (end - p < 2) return;  // no end-of-bitmap mark: what was there is kept
    unsigned count = p[0], value = p[1];
    p += 2;
    if (count) {
      for (unsigned i = 0; i < count && x < w; ++i) put(bpp == 8 ? value : (i & 1 ? value & 0xF : value >> 4));
      continue;
    }
    switch (value) {
      case 0:  // end of line
        x = 0;
        ++y;
        break;
      case 1: return;  // end of bitmap
      case 2:          // move right and up
        if (end - p < 2) Bad(BmpFault::Data, u"run-length data cut short");
        x += p[0];
        y += p[1];
        p += 2;
        break;
      default: {  // `value` pixels given one by one, padded to a 16-bit boundary
        size_t bytes = bpp == 8 ? value : (value + 1) / 2;
        size_t padded = (bytes + 1) & ~size_t{1};
        if (static_cast<size_t>(end - p) < bytes) Bad(BmpFault::Data, u"run-length data cut short");
        for (unsigned i = 0; i < value; ++i) put(bpp == 8 ? p[i] : (i & 1 ? p[i / 2] & 0xF : p[i / 2] >> 4));
        p += std::min(padded, static_cast<size_t>(end - p));
        break;
      }
    }
  }
}

// Run-length data into zeroed rows of `rowSize` bytes, one byte a sample:
// runs go on into the next row, a delta wraps its column, and filling the
// last row or moving past it completes the image. False when the data ends
// before that.
bool DecodeRleRows(const uint8_t* p, const uint8_t* end, bool rle4, size_t rowSize, size_t height,
                   std::vector<uint8_t>& out) {
  size_t r = 0, c = 0;
  bool justFilled = false;
  const auto put = [&](uint8_t v) {  // true when the image is complete
    out[r * rowSize + c] = v;
    justFilled = false;
    if (++c == rowSize) {
      c = 0;
      justFilled = true;
      return ++r >= height;
    }
    return false;
  };
  for (;;) {
    if (end - p < 2) return false;
    const uint8_t n = p[0], v = p[1];
    p += 2;
    if (n > 0) {
      for (uint32_t i = 0; i < n; ++i)
        if (put(rle4 ? ((i & 1) ? (v & 0x0F) : (v >> 4)) : v)) return true;
      continue;
    }
    switch (v) {
      case 0:  // end of line, unless a row was just filled exactly
        if (!justFilled) ++r, c = 0;
        justFilled = false;
        if (r >= height) return true;
        break;
      case 1: return true;  // end of bitmap
      case 2:               // delta
        if (end - p < 2) return false;
        r += p[1];
        c = (c + p[0]) % rowSize;
        p += 2;
        justFilled = false;
        if (r >= height) return true;
        break;
      default: {  // a literal run of v samples, padded to an even byte count
        const uint32_t bytes = rle4 ? (v + 1u) / 2 : v;
        uint32_t left = v;
        for (uint32_t i = 0; i < bytes; ++i) {
          if (p >= end) return false;
          const uint8_t b = *p++;
          if (!rle4) {
            if (put(b)) return true;
            continue;
          }
          for (const uint8_t sample : {static_cast<uint8_t>(b >> 4), static_cast<uint8_t>(b & 0x0F)}) {
            if (left == 0) break;
            --left;
            if (put(sample)) return true;
          }
        }
        if (bytes & 1) {
          if (p >= end) return false;
          ++p;
        }
      }
    }
  }
}

}  // namespace

BmpImage DecodeBmp(const uint8_t* d, size_t n, bool fileHeader, const BmpReadRules& rules) {
  if (!d) n = 0;
  size_t base = 0, bitsAt = 0;
  if (fileHeader) {
    if (n < 2 || d[0] != 'B' || d[1] != 'M') Bad(n < 2 ? BmpFault::CutShort : BmpFault::Header, u"not a BMP file");
    if (n < 18) Bad(BmpFault::CutShort, u"file cut short");
    base = 14;
    bitsAt = U32(d + 10);
  }
  if (n < base + 4) Bad(BmpFault::CutShort, u"cut short");
  const uint8_t* hd = d + base;
  const uint32_t hsize = U32(hd);
  if (!(hsize == 12 && rules.CoreHeaders) && (hsize < 40 || hsize > 4096)) Bad(BmpFault::Header, u"unknown header size");
  if (n - base < hsize) Bad(BmpFault::CutShort, u"header cut short");

  int64_t w, hh;
  int planes, bpp;
  uint32_t comp = kBiRgb, used = 0;
  size_t entry = 4;   // bytes per palette entry
  if (hsize == 12) {  // the old core header: 16-bit sizes, 3-byte palette entries
    w = U16(hd + 4);
    hh = static_cast<int16_t>(U16(hd + 6));
    planes = U16(hd + 8);
    bpp = U16(hd + 10);
    entry = 3;
  } else {
    w = S32(hd + 4);
    hh = S32(hd + 8);
    planes = U16(hd + 12);
    bpp = U16(hd + 14);
    comp = U32(hd + 16);
    used = U32(hd + 32);
  }
  if (planes != 1) Bad(BmpFault::Header, u"wrong plane count");
  if (w <= 0 || hh == 0) Bad(BmpFault::Header, u"no width or height");
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
    Bad(BmpFault::Header, u"unsupported bit depth");
  const bool topDown = hh < 0;
  const int64_t h = topDown ? -hh : hh;

  size_t after = base + hsize;
  uint32_t masks[4] = {0, 0, 0, 0};
  switch (comp) {
    case kBiRgb:
      if (bpp == 16) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
      if (bpp == 32) {
        masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
        if (rules.AlphaByteUnlessAllZero) masks[3] = 0xFF000000u;
      }
      // A larger header may name an alpha mask for plain pixels too.
      if (!rules.AlphaByteUnlessAllZero && hsize >= 56 && (bpp == 16 || bpp == 32)) masks[3] = U32(hd + 52);
      break;
    case kBiRle8:
    case kBiRle4:
      if (bpp != (comp == kBiRle8 ? 8 : 4)) Bad(BmpFault::Header, u"run-length encoding of a wrong bit depth");
      if (topDown && !rules.RunsWrapRows) Bad(BmpFault::Header, u"run-length encoded rows must be bottom-up");
      break;
    case kBiAlphaBitfields:
      if (!rules.AlphaBitFields) Bad(BmpFault::Header, u"unknown compression");
      [[fallthrough]];
    case kBiBitfields: {
      if (bpp != 16 && bpp != 32) Bad(BmpFault::Header, u"bit fields of a wrong bit depth");
      const int count = comp == kBiAlphaBitfields ? 4 : 3;
      if (hsize >= 52) {
        for (int i = 0; i < 3; ++i) masks[i] = U32(hd + 40 + 4 * i);
        if (hsize >= 56) masks[3] = U32(hd + 52);
      } else {
        if (n - after < static_cast<size_t>(count) * 4) Bad(BmpFault::CutShort, u"bit fields cut short");
        for (int i = 0; i < count; ++i) masks[i] = U32(d + after + 4 * i);
        after += static_cast<size_t>(count) * 4;
      }
      if (rules.StrictBitFields) {
        if (!masks[0] || !masks[1] || !masks[2]) Bad(BmpFault::Header, u"empty colour bit field");
        if (bpp == 16 && ((masks[0] | masks[1] | masks[2] | masks[3]) >> 16))
          Bad(BmpFault::Header, u"bit field wider than a pixel");
      }
      break;
    }
    case kBiJpeg:
    case kBiPng:
      if (rules.AlphaBitFields) Bad(BmpFault::Header, u"JPEG or PNG data inside a BMP file is not supported");
      [[fallthrough]];
    default: Bad(BmpFault::Header, u"unknown compression");
  }
  if (hsize == 12 && bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) Bad(BmpFault::Header, u"unsupported bit depth");
  if (w > rules.MaxDimension || h > rules.MaxDimension || w * h > rules.MaxPixels) Bad(BmpFault::Dimensions, u"too large");

  // The palette: every entry the file gives, at most one per index.
  std::vector<uint32_t> pal;
  size_t palEntries = used;
  if (rules.ClampColorsUsed) {
    palEntries = std::min<size_t>(used, bpp <= 8 ? size_t{1} << bpp : 256);
  } else if (bpp <= 8 && used > (1u << bpp)) {
    Bad(BmpFault::Header, u"more colours than the bit depth can index");
  }
  if (bpp <= 8 && !palEntries) palEntries = size_t{1} << bpp;
  if (palEntries > (n - after) / entry) Bad(BmpFault::Data, u"palette cut short");
  if (bpp <= 8) {
    pal.resize(palEntries);
    for (size_t i = 0; i < palEntries; ++i) {
      const uint8_t* e = d + after + i * entry;
      pal[i] = 0xFF000000u | e[2] << 16 | e[1] << 8 | e[0];
    }
  }
  size_t start = after + palEntries * entry;
  if (bitsAt && !(rules.OffsetOnlyForward && bitsAt <= start)) {
    if (bitsAt < base + hsize || bitsAt > n) Bad(BmpFault::Data, u"pixel data offset outside the file");
    start = bitsAt;
  }
  const uint8_t* px = d + start;
  const size_t avail = n - start;

  BmpImage img;
  img.Width = static_cast<int>(w);
  img.Height = static_cast<int>(h);
  img.Depth = DepthOfFile(bpp, masks[0], masks[1], masks[2]);

  // Rows of samples, each `stride` bytes, in the file's order.
  const uint8_t* rows = px;
  std::vector<uint8_t> expanded;
  int sampleBits = bpp;
  size_t stride = (static_cast<size_t>(w) * bpp + 31) / 32 * 4;
  if (comp == kBiRle8 || comp == kBiRle4) {
    if (!rules.RunsWrapRows) {
      // A few bytes of runs may describe many pixels, but not without end.
      if (w * h > static_cast<int64_t>(avail) * 4096 + (int64_t{1} << 20)) Bad(BmpFault::Data, u"too large for its data");
      img.Pixels.assign(static_cast<size_t>(w * h), 0xFF000000u);
      DecodeRle(px, px + avail, bpp, pal, img);
      return img;
    }
    sampleBits = 8;  // one byte a sample, also for 4 bits
    stride = (static_cast<size_t>(w) * 8 + 31) / 32 * 4;
    expanded.assign(stride * static_cast<size_t>(h), 0);
    if (!DecodeRleRows(px, px + avail, comp == kBiRle4, stride, static_cast<size_t>(h), expanded))
      Bad(BmpFault::Data, u"run-length data cut short");
    rows = expanded.data();
  } else {
    const size_t lastRow =
        rules.FullLastRow ? stride : (static_cast<size_t>(w) * bpp + 7) / 8;  // padding of the last row may be missing
    if (stride * static_cast<size_t>(h - 1) + lastRow > avail) Bad(BmpFault::Data, u"pixel data cut short");
  }

  img.Pixels.resize(static_cast<size_t>(w * h));
  const TChannel r(masks[0]), g(masks[1]), b(masks[2]), a(masks[3]);
  bool anyAlpha = false;
  for (int64_t y = 0; y < h; ++y) {
    const uint8_t* row = rows + stride * static_cast<size_t>(topDown ? y : h - 1 - y);
    uint32_t* out = img.Pixels.data() + static_cast<size_t>(y * w);
    if (sampleBits > 8 && sampleBits != 24 && rules.ConvertBitFields) {
      for (int64_t x = 0; x < w; ++x) out[x] = sampleBits == 16 ? U16(row + x * 2) : U32(row + x * 4);
      rules.ConvertBitFields(out, static_cast<int32_t>(w), masks[3], masks[2], masks[1], masks[0]);
      continue;
    }
    for (int64_t x = 0; x < w; ++x) {
      uint32_t c;
      if (sampleBits <= 8) {
        size_t bit = static_cast<size_t>(x) * sampleBits;
        unsigned idx = (row[bit / 8] >> (8 - sampleBits - bit % 8)) & ((1u << sampleBits) - 1);
        if (comp == kBiRle4) idx &= 0x0F;
        c = idx < pal.size() ? pal[idx] : 0xFF000000u;
      } else if (sampleBits == 24) {
        c = 0xFF000000u | row[x * 3 + 2] << 16 | row[x * 3 + 1] << 8 | row[x * 3];
      } else {
        uint32_t v = sampleBits == 16 ? U16(row + x * 2) : U32(row + x * 4);
        uint32_t alpha = masks[3] ? a.Get(v) : 255;
        anyAlpha |= alpha != 0;
        c = alpha << 24 | r.Get(v) << 16 | g.Get(v) << 8 | b.Get(v);
      }
      out[x] = c;
    }
  }
  // Alpha bytes that are all 0 are unused bytes, not a transparent picture.
  if (rules.AlphaByteUnlessAllZero && masks[3] && !anyAlpha)
    for (uint32_t& c : img.Pixels) c |= 0xFF000000u;
  return img;
}

// ---------------------------------------------------------------- writing

namespace {

void Put16(std::vector<uint8_t>& o, uint32_t v) {
  o.push_back(static_cast<uint8_t>(v));
  o.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& o, uint32_t v) {
  Put16(o, v & 0xFFFF);
  Put16(o, v >> 16);
}

// The fixed palettes used when a picture has more colours than the depth
// holds: black and white; the 16 standard colours; those 16, a 6x6x6 colour
// cube and 24 greys.
std::vector<uint32_t> FixedPalette(int bpp) {
  static constexpr uint32_t kStd16[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                          0x008080, 0x808080, 0xC0C0C0, 0xFF0000, 0x00FF00, 0xFFFF00,
                                          0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  if (bpp == 1) return {0x000000, 0xFFFFFF};
  std::vector<uint32_t> p(std::begin(kStd16), std::end(kStd16));
  if (bpp == 8) {
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b) p.push_back(static_cast<uint32_t>(r * 51 << 16 | g * 51 << 8 | b * 51));
    for (int i = 1; i <= 24; ++i) {
      uint32_t v = static_cast<uint32_t>(i * 255 / 25);
      p.push_back(v << 16 | v << 8 | v);
    }
  }
  return p;
}

int NearestPaletteIndex(const std::vector<uint32_t>& pal, uint32_t c) {
  int best = 0;
  int64_t bestD = INT64_MAX;
  for (size_t i = 0; i < pal.size(); ++i) {
    int dr = static_cast<int>((c >> 16 & 0xFF) - (pal[i] >> 16 & 0xFF));
    int dg = static_cast<int>((c >> 8 & 0xFF) - (pal[i] >> 8 & 0xFF));
    int db = static_cast<int>((c & 0xFF) - (pal[i] & 0xFF));
    int64_t dist = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
    if (dist < bestD) bestD = dist, best = static_cast<int>(i);
  }
  return best;
}

// Palette indexes of the pixels: the picture's own colours when they fit,
// otherwise the nearest colours of the fixed palette.
std::vector<uint8_t> Index(const uint32_t* argb, size_t count, int bpp, std::vector<uint32_t>& pal) {
  const size_t max = size_t{1} << bpp;
  std::unordered_map<uint32_t, uint8_t> map;
  pal.clear();
  for (size_t i = 0; i < count && pal.size() <= max; ++i) {
    uint32_t c = argb[i] & 0xFFFFFF;
    if (map.emplace(c, static_cast<uint8_t>(pal.size())).second) pal.push_back(c);
  }
  if (pal.size() > max) {
    pal = FixedPalette(bpp);
    map.clear();
  }
  std::vector<uint8_t> idx(count);
  for (size_t i = 0; i < count; ++i) {
    uint32_t c = argb[i] & 0xFFFFFF;
    auto it = map.find(c);
    if (it == map.end()) it = map.emplace(c, static_cast<uint8_t>(NearestPaletteIndex(pal, c))).first;
    idx[i] = it->second;
  }
  return idx;
}

}  // namespace

std::vector<uint8_t> EncodeBmp(const uint32_t* argb, int width, int height, BmpDepth depth) {
  if (width <= 0 || height <= 0) throw EConvertError(u"An empty bitmap cannot be saved");
  int bpp = 24;
  uint32_t comp = kBiRgb;
  switch (depth) {
    case BmpDepth::Bits1: bpp = 1; break;
    case BmpDepth::Bits4: bpp = 4; break;
    case BmpDepth::Bits8: bpp = 8; break;
    case BmpDepth::Bits15: bpp = 16; break;
    case BmpDepth::Bits16:
      bpp = 16;
      comp = kBiBitfields;
      break;
    case BmpDepth::Bits32: bpp = 32; break;
    case BmpDepth::Bits24: bpp = 24; break;
  }
  const size_t count = static_cast<size_t>(width) * height;
  std::vector<uint32_t> pal;
  std::vector<uint8_t> idx;
  if (bpp <= 8) idx = Index(argb, count, bpp, pal);
  // Pixels drawn by GDI carry alpha 0 throughout: such a picture has no
  // alpha and is written opaque, so that no reader shows it transparent.
  const bool noAlpha = bpp == 32 && std::none_of(argb, argb + count, [](uint32_t c) { return c >> 24 != 0; });
  const size_t stride = (static_cast<size_t>(width) * bpp + 31) / 32 * 4;
  const size_t image = stride * height;
  const size_t offset = 14 + 40 + (comp == kBiBitfields ? 12 : 0) + pal.size() * 4;
  if (offset + image > 0xFFFFFFFFu) throw EConvertError(u"The bitmap is too large for a BMP file");

  std::vector<uint8_t> o;
  o.reserve(offset + image);
  o.push_back('B');
  o.push_back('M');
  Put32(o, static_cast<uint32_t>(offset + image));
  Put32(o, 0);
  Put32(o, static_cast<uint32_t>(offset));
  Put32(o, 40);
  Put32(o, static_cast<uint32_t>(width));
  Put32(o, static_cast<uint32_t>(height));  // positive: rows bottom-up
  Put16(o, 1);
  Put16(o, static_cast<uint32_t>(bpp));
  Put32(o, comp);
  Put32(o, static_cast<uint32_t>(image));
  Put32(o, 3780);  // 96 dots per inch
  Put32(o, 3780);
  Put32(o, static_cast<uint32_t>(pal.size()));
  Put32(o, 0);
  if (comp == kBiBitfields) {
    Put32(o, 0xF800);
    Put32(o, 0x07E0);
    Put32(o, 0x001F);
  }
  for (uint32_t c : pal) Put32(o, c & 0xFFFFFF);
  for (int y = height - 1; y >= 0; --y) {
    const uint32_t* row = argb + static_cast<size_t>(y) * width;
    const size_t at = o.size();
    o.resize(at + stride, 0);
    uint8_t* out = o.data() + at;
    for (int x = 0; x < width; ++x) {
      const uint32_t c = row[x];
      const uint32_t r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
      switch (bpp) {
        case 1:
        case 4:
        case 8: {
          size_t bit = static_cast<size_t>(x) * bpp;
          out[bit / 8] |= static_cast<uint8_t>(idx[static_cast<size_t>(y) * width + x] << (8 - bpp - bit % 8));
          break;
        }
        case 16: {
          uint32_t v =
              comp == kBiBitfields ? (r >> 3) << 11 | (g >> 2) << 5 | b >> 3 : (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
          out[x * 2] = static_cast<uint8_t>(v);
          out[x * 2 + 1] = static_cast<uint8_t>(v >> 8);
          break;
        }
        case 24:
          out[x * 3] = static_cast<uint8_t>(b);
          out[x * 3 + 1] = static_cast<uint8_t>(g);
          out[x * 3 + 2] = static_cast<uint8_t>(r);
          break;
        default:
          out[x * 4] = static_cast<uint8_t>(b);
          out[x * 4 + 1] = static_cast<uint8_t>(g);
          out[x * 4 + 2] = static_cast<uint8_t>(r);
          out[x * 4 + 3] = noAlpha ? 0xFF : static_cast<uint8_t>(c >> 24);
          break;
      }
    }
  }
  return o;
}

}  // namespace platform::win
