// The page of one group of the product tree: its name and comment, the
// group operations (also in the Edit menu and on keys), its subgroups as
// links and its parts as framed cards with their thumbnails.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "velmora/pages/page_base.h"
#include "velmora/services/dm_parts.h"
#include "velmora/shell/layout_helper.h"

namespace velmora {

// One button of the Actions section.
struct TButtonInfo {
  String Caption;
  platform::vcl::TNotifyEvent OnClick;
  std::string IconName;  // in the small toolbar icons
  bool NewParagraph = false;
};

// A thumbnail's link that also names the part owning the image.
class TInlineThumbnailLinkWithPartId : public TInlineThumbnailLink {
 public:
  using TInlineThumbnailLink::TInlineThumbnailLink;
  int32_t PartId = 0;
};

class TGroupPage : public TEntityPage {
  VELMORA_PAGE_CLASS(TGroupPage)

 public:
  ~TGroupPage() override;
  void Build() override;
  void Populate() override;
  void LoggedInUserChanged() override;
  void PopulateEditMenu(uni::TUBCustomItem* AEditItem) override;
  void ExecuteKeyDownHandler(platform::vcl::TMessage& AMessage) override;

  // Asks for a name unlike the existing ones and creates the group under
  // ProductId (0: at the top level); the new id, 0 when cancelled.
  static int32_t CreateGroup(int32_t ProductId, const std::vector<String>& ExistingGroupNames);
  // Copies the group on the server; true unless the server refused.
  bool CloneGroup();
  void HandleDeleteClicked(platform::vcl::TObject* Sender);
  void HandleCreatePartClicked(platform::vcl::TObject* Sender);
  void HandleCreateSubgroupClicked(platform::vcl::TObject* Sender);
  void HandleRenameClicked(platform::vcl::TObject* Sender);
  void HandleCloneClicked(platform::vcl::TObject* Sender);
  void HandleImportClicked(platform::vcl::TObject* Sender);
  void HandleEditCommentClicked(platform::vcl::TObject* Sender);
  void HandleImageThumbnailClicked(platform::vcl::TObject* Sender);

  const TGroup* Group() const { return FGroup.get(); }
  layout::TRichContentControl* Content() const { return FContent; }
  // The minimum width, in dialog units, of the action buttons last shown.
  int ActionButtonWidthDLU() const { return FButtonWidthDLU; }

 private:
  void ShowGroup();
  void ShowGroupActions();
  void ShowDetails();
  void ShowSubgroup(const TSubGroup& Subgroup);
  void ShowPartRow(layout::TTableSection* Section, const TPart& Part);
  // The group is held and the user may edit it (asking when not).
  bool CanEdit();

  layout::TRichContentControl* FContent = nullptr;
  std::unique_ptr<TGroup> FGroup;
  bool FReadDone = false;  // the group was asked for (FGroup null: it could not be read)
  int FButtonWidthDLU = 0;
};

// True when the server takes comments on groups ("4.7.0" on).
bool GroupCommentsSupported();

}  // namespace velmora
