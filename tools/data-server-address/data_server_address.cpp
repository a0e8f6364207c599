// Prints the data server that the program connects to when it is started
// without -url=: the address in section [connection] of the user's
// webservice.ini, or of the machine-wide one when the user has none, read by
// the program's own settings code (a byte-order mark, names in any letter
// case, a section written twice). Nothing is made, moved or written.
//
// Exit status: 0 with the address on standard output; 3 when no address is
// configured (the program would try its default); 1 when the program would
// not start at all (its folders cannot be found: it says why itself).
#include <cstdio>

#include "libs/typs/environment.h"
#include "libs/typs/settings_manager.h"
#include "platform/rtl/rtl_string.h"

int main() {
  try {
    typs::FindAppPaths();
  } catch (const platform::rtl::Exception& e) {
    std::fprintf(stderr, "%s\n", platform::rtl::StringToUtf8(e.Message()).c_str());
    return 1;
  }
  platform::rtl::String url;
  if (!typs::TSettingsManager::PeekSetting(typs::WebServiceFileName, typs::SystemWebServiceFileName, u"connection",
                                           u"url", url) ||
      url.empty())
    return 3;
  std::printf("%s\n", platform::rtl::StringToUtf8(url).c_str());
  return 0;
}
