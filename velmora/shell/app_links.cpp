/*
 * Hands an address to the desktop shell, whose results above 32 mean success.
 */
#include "velmora/shell/app_links.h"

#include "platform/sys/sys_shell.h"

namespace velmora {

bool OpenAddress(const String& Url) {
  return platform::sys::ShellExecuteW(nullptr, u"open", Url, u"", u"", platform::sys::SW_SHOWNORMAL) > 32;
}

}  // namespace velmora
