/*
 * Turns pasted joint names into stops of a route. CreateDescriptors gives the grid its name field;
 * DoImport then walks the validated rows, resolves each name to offered locations through the
 * mediator and appends the matches in one call. Names that gave no new stop go to
 * ReportNamesNotAdded, which sorts them by reason with IsStopName and the mediator's weld and bond
 * indexes and shows one message. The mediator may be null: nothing is then added, and the names
 * read are reported as unknown.
 */
#include "velmora/pages/dlg_import_routes.h"

#include <algorithm>

#include "libs/typs/translation.h"
#include "libs/uni/src/uni_observable.h"
#include "libs/uni/src/uni_stddialogs.h"

namespace velmora {

using typs::TranslateKey;

namespace {

bool PartHasName(const TLocationIndexes& Indexes, const String& Name) {
  return std::any_of(Indexes.begin(), Indexes.end(), [&](const TLocationIndex& i) { return i.Name == Name; });
}

}  // namespace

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
    bool Ended = false;
    void End() {
      if (!Ended) uni::EndLongOperation();
      Ended = true;
    }
    // Ends the busy state when an exception leaves DoImport early; after an explicit End() the
    // flag makes this do nothing.
    ~TEnd() { End(); }
  } end;
  TLocations found;
  // Names that matched no offered joint, and names of joints the route
  // already visits, each once, in pasted order.
  std::vector<String> missed, stops;
  const auto& columns = FImportControl->Columns();
  const auto& rows = FImportControl->Rows();
  for (size_t r = static_cast<size_t>(FImportControl->NumHeaderRows()); r < rows.size(); ++r) {
    const TImportRow& row = *rows[r];
    // A row that failed validation or has fewer cells than there are columns is passed over; the
    // width check also keeps row.Items[c] below in range.
    if (row.ValidationStatus != ivsOk || row.Items.size() < columns.size()) continue;
    for (size_t c = 0; c < columns.size(); ++c) {
      if (!columns[c]->Descriptor()) continue;
      const String& name = row.Items[c].ValueAsString();
      bool offered = false;
      // The scan goes on after a match because names need not be unique: two offered locations
      // both called A1 each become a stop.
      for (const TLocation& l : FAvailableLocations) {
        TLocationIndex index;
        if (!FRouteMediator || !FRouteMediator->FindLocationIndex(l, index) || index.Name != name) continue;
        offered = true;
        if (FRouteMediator->Route().HasLocation(l)) {
          if (std::find(stops.begin(), stops.end(), name) == stops.end()) stops.push_back(name);
          continue;
        }
        // A name pasted twice still makes one stop.
        if (std::find(found.begin(), found.end(), l) == found.end()) found.push_back(l);
      }
      // A name whose matches are all stops already still counts as offered, so it is kept in stops
      // and not in missed as well.
      if (!offered && std::find(missed.begin(), missed.end(), name) == missed.end()) missed.push_back(name);
    }
  }
  if (!found.empty() && FRouteMediator) {
    TRouteItems added;
    FRouteMediator->AddRouteItem(found, added, 0, 0);
  }
  // The busy state must end before the message opens, since that waits for the user.
  end.End();
  if (!missed.empty() || !stops.empty()) ReportNamesNotAdded(missed, stops);
  return true;
}

bool TImportRoutesDlg::IsStopName(const String& Name) const {
  if (!FRouteMediator) return false;
  // Searches the route itself and not the offered locations, so a stop that the list leaves out is
  // found too.
  for (const TRouteItem& item : FRouteMediator->Route().GetItems()) {
    TLocationIndex index;
    if (FRouteMediator->FindLocationIndex(item.Location, index) && index.Name == Name) return true;
  }
  return false;
}

// Stops is taken by value because entries of Names that turn out to be stops are appended to it.
void TImportRoutesDlg::ReportNamesNotAdded(const std::vector<String>& Names, std::vector<String> Stops) {
  // A stop the route already has is not added twice (the list may not even
  // offer it); a joint of the part that the list's filter hides could be
  // added with another filter; any other name is no joint of this part.
  std::vector<String> hidden, unknown;
  for (const String& name : Names) {
    if (IsStopName(name)) {
      if (std::find(Stops.begin(), Stops.end(), name) == Stops.end()) Stops.push_back(name);
      continue;
    }
    const bool onPart = FRouteMediator && (PartHasName(FRouteMediator->WeldIndexes(), name) ||
                                           PartHasName(FRouteMediator->BondIndexes(), name));
    (onPart ? hidden : unknown).push_back(name);
  }
  String text;
  if (!Stops.empty()) text += TranslateKey(u"Already stops of the route:") + u" " + NameListForMessage(Stops);
  if (!hidden.empty()) {
    if (!text.empty()) text += u"\r\n\r\n";
    text += TranslateKey(u"Not among the joints the list shows (another filter shows them):") + u" " +
            NameListForMessage(hidden);
  }
  if (!unknown.empty()) {
    if (!text.empty()) text += u"\r\n\r\n";
    text += TranslateKey(u"No joints of this part:") + u" " + NameListForMessage(unknown);
  }
  uni::ShowMessageDlg(TranslateKey(u"Import Data"),
                      TranslateKey(u"Some pasted names were not added to the route"), text,
                      platform::vcl::TMsgDlgType::mtInformation);
}

}  // namespace velmora
