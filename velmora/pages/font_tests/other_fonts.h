// The test program of the pages and the toolkit in fonts other than DejaVu.
// Its main gives the process a fontconfig of its own, in which DejaVu is
// hidden; the interface font is Nimbus Sans (the URW base 35 fonts) or, where
// a test takes it, the CJK face WenQuanYi Zen Hei. Layouts are checked at the
// densities a test names.
#pragma once

#include <gtest/gtest.h>

#include "platform/rtl/rtl_string.h"

namespace velmora::fonttest {

using platform::rtl::String;

inline const String kLatinFace = u"Nimbus Sans";
inline const String kCjkFace = u"WenQuanYi Zen Hei";

// The run with the URW text faces as the only faces (the environment's
// VELMORA_FONT_TESTS_URW_ONLY set): no CJK face and no dingbats, nothing
// that has the star or the arrow. Tests of that run skip themselves in the
// others.
bool UrwOnly();

// Makes `face` the desktop's interface font (12 pixels at 96 DPI) and the
// face every new font starts from, at `dpi` on the headless screen.
void UseInterfaceFont(const String& face, int dpi);

// A test with the interface font and density it names, put back afterwards.
class OtherFontsTest : public ::testing::Test {
 protected:
  void TearDown() override;
  void Use(const String& face, int dpi) { UseInterfaceFont(face, dpi); }
};

}  // namespace velmora::fonttest
