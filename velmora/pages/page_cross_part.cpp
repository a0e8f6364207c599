/*
 * Decides whether a cross-part page may work with the connected server, and recognises key
 * combinations by exact match.
 */
#include "velmora/pages/page_cross_part.h"

#include "libs/typs/translation.h"
#include "libs/typs/verinfo.h"
#include "velmora/services/service_globals.h"

namespace velmora {

bool CrossPartPageSupported(TBasePage* APage, StringView AMinimumVersion) {
  TWSInstance* ws = GetWebService();
  // No web service counts as an unsupported version.
  if (ws && typs::verinfo::IsSupportedVersion(ws->Version(), AMinimumVersion)) return true;
  // Sign-in is not offered, since signing in cannot change the server's version.
  APage->ShowAccessDenied(typs::TranslateKey(AMinimumVersion == u"4.6.0"
                                                 ? u"This page requires a QOV of v4.6.0 or higher"
                                                 : u"This page requires a QOV of v4.8.0 or higher"),
                          false);
  return false;
}

bool IsAddingKey(uint16_t AKey, uint16_t AShift) {
  const auto shift = static_cast<platform::vcl::TShiftState>(AShift);
  const platform::vcl::TShiftState ctrl = platform::vcl::ssCtrl, ctrlShift = platform::vcl::ssCtrl | platform::vcl::ssShift;
  // Modifiers must match exactly: Ctrl+V alone or Ctrl+Alt+N gives false.
  return (AKey == 'N' && (shift == ctrl || shift == ctrlShift)) || (AKey == 'V' && shift == ctrlShift);
}

}  // namespace velmora
