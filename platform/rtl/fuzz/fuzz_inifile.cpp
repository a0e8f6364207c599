// INI text of any bytes: parsed as UTF-8 and as Windows-1252, read, changed
// and written again; the written text must parse to the same values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/rtl/rtl_inifiles.h"

using namespace platform::rtl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const String& text : {Utf8ToString(bytes), Cp1252ToString(bytes)}) {
    TMemIniFile ini(u"");
    ini.SetText(text);
    std::vector<String> sections, values;
    ini.ReadSections(sections);
    for (const String& s : sections) ini.ReadSectionValues(s, values);
    if (!sections.empty()) {
      ini.WriteString(sections.front(), u"fuzz", u"value");
      ini.DeleteKey(sections.back(), u"fuzz2");
    }
    TMemIniFile again(u"");
    again.SetText(ini.GetText());
    std::vector<String> sections2, values2;
    again.ReadSections(sections2);
    if (sections2 != sections) std::abort();
    for (const String& s : sections) {
      ini.ReadSectionValues(s, values);
      again.ReadSectionValues(s, values2);
      if (values != values2) std::abort();
    }
  }
  return 0;
}
