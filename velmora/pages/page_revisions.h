// The template revisions page: the server's revisions in a table with
// check boxes, creating one under a default name, deleting one or the
// checked ones, downloading a revision into the local cache, verifying a
// cached copy against the server's MD5 and clearing the whole cache.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "libs/layoutengine/src/layout_inline.h"
#include "libs/layoutengine/src/layout_richcontrol.h"
#include "velmora/services/dm_revisions.h"
#include "velmora/pages/page_base.h"

namespace velmora {

// A link that knows the revision of its row and, for Download and Verify,
// the text it makes a link of.
class TRevisionLink : public layout::TLink {
 public:
  TRevisionLink(layout::TFlow* AOwner, int32_t ARevisionId, layout::TInlineText* ALinkText = nullptr);
  // Takes the link out of its flow, its text staying as plain text; freed
  // at once or, while an event of the flow runs (its own click), after it.
  void Release();

  int32_t FRevisionId;
  layout::TInlineText* FLinkText;
};

// The select-all box of the table's header: sets every row's box to its
// own new state before it reports the click.
class TRevisionCheckBoxAll : public layout::TInlineCheckBox {
 public:
  using TInlineCheckBox::TInlineCheckBox;
  void LinkClick() override;
  int NumChecked() const;

  std::vector<layout::TInlineCheckBox*> FCheckBoxes;  // the rows' boxes, not owned
};

class TRevisionsPage : public TBasePage {
  VELMORA_PAGE_CLASS(TRevisionsPage)

 public:
  void Build() override;
  void Populate() override;
  void LoggedInUserChanged() override;
  void ExecuteKeyDownHandler(platform::vcl::TMessage& Message) override;

  void Rebuild();
  void HandleCreateClicked();
  void HandleClearCacheClicked();
  void HandleDeleteSelectedClicked();
  void HandleDeleteClicked(platform::vcl::TObject* Sender);
  void HandleDownloadClicked(platform::vcl::TObject* Sender);
  void HandleVerifyClicked(platform::vcl::TObject* Sender);
  void HandleCheckBoxClicked(platform::vcl::TObject* Sender);

  layout::TRichContentControl* Content() const { return FContent; }
  TRevisionCheckBoxAll* CheckAll() const { return FCheckAll; }
  layout::TInlineButton* DeleteSelectedButton() const { return FDeleteSelectedButton; }
  const TRevisions& Revisions() const { return FRevisions; }

 private:
  // The clicked link gives way to the status text; the revision it stood
  // for, when it is still listed.
  const TRevision* StartRevisionAction(platform::vcl::TObject* Sender, const String& Status,
                                       layout::TInlineText*& Text);

  layout::TRichContentControl* FContent = nullptr;
  TRevisions FRevisions;
  // Why each download that failed since the list was read failed: its row
  // says so and offers to try again.
  std::map<int32_t, String> FDownloadFailures;
  TRevisionCheckBoxAll* FCheckAll = nullptr;
  layout::TInlineButton* FDeleteSelectedButton = nullptr;
};

}  // namespace velmora
