// The route editor's import of stops: a column of joint names copied to the
// clipboard, matched against the joints the route page offers and appended
// to the route in the pasted order; names that match none are listed to
// the user afterwards.
#pragma once

#include <cstdint>
#include <vector>

#include "velmora/controls/ctl_route_edit.h"
#include "velmora/pages/dlg_import_locations.h"

namespace velmora {

class TImportRoutesDlg : public TImportLocationsDlg {
 public:
  // ARouteMediator is the page's and is not owned; the locations are copied.
  TImportRoutesDlg(platform::vcl::TComponent* AOwner, int32_t ARouteId, const TLocations& AAvailableLocations,
                   TRouteMediator* ARouteMediator);
  // Always true: the dialog closes once the names were sent, after saying
  // which pasted names were not added.
  bool DoImport() override;
  int32_t RouteId() const { return FRouteId; }

 protected:
  void CreateDescriptors() override;

 private:
  // Says which pasted names were not added and why: joints the route
  // already visits (Stops), a joint of the part hidden by the list's filter,
  // or no joint of the part.
  void ReportNamesNotAdded(const std::vector<String>& Names, std::vector<String> Stops);
  // Whether a joint of that name is a stop of the route.
  bool IsStopName(const String& Name) const;

  int32_t FRouteId;
  TLocations FAvailableLocations;
  TRouteMediator* FRouteMediator;
};

}  // namespace velmora
