#include "velmora/pages/dlg_import_routes.h"

#include <algorithm>

#include "libs/uni/src/uni_observable.h"

namespace velmora {

TImportRoutesDlg::TImportRoutesDlg(platform::vcl::TComponent* AOwner, int32_t ARouteId,
                                   const TLocations& AAvailableLocations, TRouteMediator* ARouteMediator)
    : TImportLocationsDlg(AOwner, u"TImportRoutesDlg", ARouteId),
      FRouteId(ARouteId),
      FAvailableLocations(AAvailableLocations),
      FRouteMediator(ARouteMediator) {}

void TImportRoutesDlg::CreateDescriptors() { AddDescriptor(u"name", u"[noun]{inanimate}Name", lfCaption); }

bool TImportRoutesDlg::DoImport() {
  uni::BeginLongOperation();
  struct TEnd {
    ~TEnd() { uni::EndLongOperation(); }
  } end;
  TLocations found;
  const auto& columns = FImportControl->Columns();
  const auto& rows = FImportControl->Rows();
  for (size_t r = static_cast<size_t>(FImportControl->NumHeaderRows()); r < rows.size(); ++r) {
    const TImportRow& row = *rows[r];
    if (row.ValidationStatus != ivsOk || row.Items.size() < columns.size()) continue;
    for (size_t c = 0; c < columns.size(); ++c) {
      if (!columns[c]->Descriptor()) continue;
      const String& name = row.Items[c].ValueAsString();
      for (const TLocation& l : FAvailableLocations) {
        TLocationIndex index;
        // A name pasted twice still makes one stop.
        if (FRouteMediator && FRouteMediator->FindLocationIndex(l, index) && index.Name == name &&
            std::find(found.begin(), found.end(), l) == found.end())
          found.push_back(l);
      }
    }
  }
  if (!found.empty() && FRouteMediator) {
    TRouteItems added;
    FRouteMediator->AddRouteItem(found, added, 0, 0);
  }
  return true;
}

}  // namespace velmora
