// The page of one part of the product tree: its name, the operations a
// product editor may run on it (also in the Edit menu and on keys), and its
// measurement type, comment, weld or bond count, inspection routes and
// image thumbnails. Every change goes to the server at once and the page
// is then read again.
#pragma once

#include <map>
#include <memory>

#include "shared/signal_processing/measurement_type.h"
#include "velmora/pages/page_base.h"
#include "velmora/pages/page_product_helper.h"
#include "velmora/services/dm_parts.h"

namespace layout {
class TParagraph;
}

namespace velmora {

class TPartPage : public TEntityPage {
  VELMORA_PAGE_CLASS(TPartPage)

 public:
  ~TPartPage() override;
  void Build() override;
  void Populate() override;
  void LoggedInUserChanged() override;
  void PopulateEditMenu(uni::TUBCustomItem* AEditItem) override;
  void ExecuteKeyDownHandler(platform::vcl::TMessage& AMessage) override;

  // Asks for the new part's name and kind and creates it in the group
  // (0: at the root); the new id, 0 when nothing was created.
  static int32_t CreatePart(TBasePage* Page, int32_t GroupId);
  // Copies the part on the server under the progress dialog; true when the
  // copy was made.
  bool ClonePart();
  void HandleDeleteClicked(platform::vcl::TObject* Sender);
  void HandleExportXMLClicked(platform::vcl::TObject* Sender);
  void HandleExportJSONClicked(platform::vcl::TObject* Sender);
  void HandleCreateRouteClicked(platform::vcl::TObject* Sender);
  void HandleRenameClicked(platform::vcl::TObject* Sender);
  void HandleChangeMaterialClicked(platform::vcl::TObject* Sender);
  void HandleCloneClicked(platform::vcl::TObject* Sender);
  void HandleEditMetadataClicked(platform::vcl::TObject* Sender);
  void HandleEditCommentClicked(platform::vcl::TObject* Sender);
  void HandleThumbnailClicked(platform::vcl::TObject* Sender);

  const TPart* Part() const { return FPart.get(); }
  layout::TRichContentControl* Content() const { return FContent; }

 private:
  void RefreshContent();
  void ShowActions();
  void ShowPartDetails();
  void ShowLocationCount();
  void ShowRoutes();
  void ShowImages();
  // The user may edit the part (asking when not); a part that could not be
  // read raises, telling the user so.
  bool CanEdit();
  // The part held; raises when its read was refused.
  const TPart& RequirePart() const;

  // The stops of each route (by id) at the part's own welds and bonds, as
  // the route's page lists them; a route not read shows the server's count.
  void CountRouteStops();
  std::map<int32_t, int32_t> FRouteStops;
  std::unique_ptr<TPart> FPart;
  bool FReadDone = false;  // the part was asked for (FPart null: it could not be read)
  signal_processing::TMeasurementType FMeasurementType;
  layout::TRichContentControl* FContent = nullptr;
};

}  // namespace velmora
