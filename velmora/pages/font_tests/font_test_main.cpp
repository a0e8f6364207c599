// The main of the test program in other fonts: a fontconfig of the process's
// own, set before anything asks fontconfig or Qt for a font.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/vcl/vcl_graphics.h"
#include "platform/win/win_headless.h"
#include "velmora/pages/font_tests/other_fonts.h"

namespace velmora::fonttest {

void UseInterfaceFont(const String& face, int dpi) {
  platform::win::Headless()->SetInterfaceFont(face, 12);
  platform::win::Headless()->SetDpi(dpi);
  platform::vcl::DefaultFontData = platform::vcl::TFontData{face, -12};
}

void OtherFontsTest::TearDown() { UseInterfaceFont(kLatinFace, 96); }

bool UrwOnly() {
  const char* v = std::getenv("VELMORA_FONT_TESTS_URW_ONLY");
  return v && *v && std::string(v) != "0";
}

namespace {

// The system's configuration less every DejaVu face (and, for the run with
// the URW text faces only, every other face and the URW dingbats, so that no
// face has the signs), with Nimbus Sans as the sans-serif face.
bool WriteConfiguration(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  std::fputs(
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
      "<fontconfig>\n"
      "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
      "  <selectfont><rejectfont><glob>*DejaVu*</glob><glob>*dejavu*</glob></rejectfont></selectfont>\n",
      f);
  if (UrwOnly())
    std::fputs(
        "  <selectfont><rejectfont><glob>*wqy*</glob><glob>*WenQuanYi*</glob><glob>*Noto*</glob>"
        "<glob>*noto*</glob><glob>*Liberation*</glob><glob>*liberation*</glob>"
        "<glob>*d050000l*</glob><glob>*D050000L*</glob></rejectfont></selectfont>\n",
        f);
  std::fputs(
      "  <alias binding=\"strong\"><family>sans-serif</family><prefer><family>Nimbus Sans</family></prefer></alias>\n"
      "</fontconfig>\n",
      f);
  return std::fclose(f) == 0;
}

// The family fontconfig gives for a name.
std::string MatchedFamily(const char* name) {
  FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>(name));
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult r = FcResultNoMatch;
  FcPattern* m = FcFontMatch(nullptr, p, &r);
  std::string family;
  FcChar8* s = nullptr;
  if (m && FcPatternGetString(m, FC_FAMILY, 0, &s) == FcResultMatch) family = reinterpret_cast<const char*>(s);
  if (m) FcPatternDestroy(m);
  FcPatternDestroy(p);
  return family;
}

}  // namespace
}  // namespace velmora::fonttest

int main(int argc, char** argv) {
  using namespace velmora::fonttest;
  const std::string conf = "/tmp/velmora-font-tests-" + std::to_string(::getpid()) + ".conf";
  if (!WriteConfiguration(conf)) {
    std::fprintf(stderr, "cannot write %s\n", conf.c_str());
    return 1;
  }
  setenv("FONTCONFIG_FILE", conf.c_str(), 1);
  // The faces must be there and DejaVu gone, or the tests would lay out in
  // whatever fontconfig picked instead (Debian: fonts-urw-base35, fonts-wqy-zenhei).
  const std::string latin = MatchedFamily("Nimbus Sans"), cjk = MatchedFamily("WenQuanYi Zen Hei"),
                    sans = MatchedFamily("DejaVu Sans");
  // Kept while the program runs: fontconfig may read it again.
  static std::string keep = conf;
  std::atexit([] { std::remove(keep.c_str()); });
  if (latin != "Nimbus Sans" || (cjk != "WenQuanYi Zen Hei") != UrwOnly() || sans.rfind("DejaVu", 0) == 0) {
    std::fprintf(stderr, "fonts: Nimbus Sans -> %s, WenQuanYi Zen Hei -> %s, DejaVu Sans -> %s\n", latin.c_str(),
                 cjk.c_str(), sans.c_str());
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  UseInterfaceFont(kLatinFace, 96);
  return RUN_ALL_TESTS();
}
