/*
 * Finds the desktop's interface font and makes it the default for new fonts. InitDefaultFont calls
 * the query held in GDesktopFontQuery, so another query must be installed with SetDesktopFontQuery
 * before that call to have an effect. Both queries give heights in 96-DPI units.
 */
#include "libs/typs/default_font.h"

#include <fontconfig/fontconfig.h>

#include <cmath>
#include <memory>

#include "platform/win/win_user.h"

namespace typs {

using namespace platform::rtl;

namespace {

TDesktopFontQuery GDesktopFontQuery = &IconTitleFont;

struct TPatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using TPattern = std::unique_ptr<FcPattern, TPatternDeleter>;

}  // namespace

bool IconTitleFont(TFontData& font) {
  platform::win::LOGFONTW lf{};
  if (!platform::win::SystemParametersInfoW(platform::win::SPI_GETICONTITLELOGFONT, sizeof lf, &lf, 0)) return false;
  String face;
  // The loop is bounded by the array, so a name that fills it without a terminating zero is still
  // read correctly.
  for (const char16_t c : lf.lfFaceName) {
    if (!c) break;
    face += c;
  }
  if (face.empty() || lf.lfHeight == 0) return false;
  font.Name = face;
  // The system answers in the pixels of its screen; new fonts are in the
  // 96-DPI units forms are laid out in, and each form scales them once to
  // its screen. Taken as it stands, text would be scaled twice.
  const int dpi = static_cast<int>(platform::win::GetDpiForSystem());
  // A height of -18 at 144 DPI becomes -12.
  font.Height = dpi > 0 && dpi != 96 ? static_cast<int32_t>(std::lround(lf.lfHeight * 96.0 / dpi)) : lf.lfHeight;
  // Rounding can bring a tiny height to 0; it becomes 1 with the sign kept.
  if (font.Height == 0) font.Height = lf.lfHeight < 0 ? -1 : 1;
  return true;
}

bool FontconfigDesktopFont(TFontData& font) {
  TPattern pattern(FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif")));
  if (!pattern || !FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern)) return false;
  // Both substitutions must come before FcFontMatch, which expects a completed pattern.
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  TPattern match(FcFontMatch(nullptr, pattern.get(), &result));
  if (!match) return false;
  FcChar8* family = nullptr;
  if (FcPatternGetString(match.get(), FC_FAMILY, 0, &family) != FcResultMatch || !family || !*family) return false;
  double points = 0;
  if (FcPatternGetDouble(match.get(), FC_SIZE, 0, &points) != FcResultMatch || points <= 0) return false;
  // `family` points into `match`, so it is converted while `match` still lives.
  font.Name = Utf8ToString(reinterpret_cast<const char*>(family));
  // 9 points become -12; a negative height means the character height, not the line's cell.
  font.Height = -static_cast<int32_t>(std::lround(points * 96.0 / 72.0));
  return true;
}

TDesktopFontQuery SetDesktopFontQuery(TDesktopFontQuery query) {
  const TDesktopFontQuery previous = GDesktopFontQuery;
  GDesktopFontQuery = query;
  return previous;
}

void InitDefaultFont() {
  // A separate record, so a query that fails halfway leaves DefaultFontData untouched; a null
  // query also keeps it.
  TFontData font;
  if (GDesktopFontQuery && GDesktopFontQuery(font)) DefaultFontData = font;
}

}  // namespace typs
