#include "velmora/pages/page_revisions.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "libs/typs/translation.h"
#include "libs/uni/src/uni_observable.h"
#include "libs/uni/src/uni_stddialogs.h"
#include "platform/rtl/rtl_dateutils.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/layout_helper.h"
#include "velmora/pages/page_admin_helper.h"
#include "velmora/shell/progress_dlg.h"
#include "velmora/services/ws_revisions.h"
#include "velmora/services/ws_users.h"

namespace velmora {

using namespace layout;
using platform::vcl::TMessage;
using platform::vcl::TObject;
using typs::TranslateKey;
using typs::TranslateKeyFmt;

VELMORA_DEFINE_PAGE_CLASS(TRevisionsPage, TBasePage)

namespace {

constexpr int kGroup = 6;  // template revisions and synchronization

// A time of day in UTC as the local wall-clock time of that instant.
platform::rtl::TDateTime UtcToLocal(platform::rtl::TDateTime utc) {
  const double seconds = std::floor((utc - 25569.0) * 86400.0 + 0.5);
  const time_t t = static_cast<time_t>(seconds);
  struct tm local {};
  if (!localtime_r(&t, &local)) return utc;
  return utc + static_cast<double>(local.tm_gmtoff) / 86400.0;
}

// The current local time as "yymmdd hhnn".
String LocalTimeStamp() {
  const time_t now = time(nullptr);
  struct tm t {};
  localtime_r(&now, &t);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d%02d%02d %02d%02d", t.tm_year % 100, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min);
  return platform::rtl::Utf8ToString(buf);
}

TTableCell* PaddedCell(TTableRow* Row) {
  TTableCell* c = Row->CreateCell();
  c->Padding.right = 10;
  return c;
}

TParagraph* TextCell(TTableRow* Row, const String& Text, bool Bold = false) {
  TParagraph* p = PaddedCell(Row)->CreateParagraph();
  if (Bold) p->Font.Bold = 1;
  p->Add(Text);
  return p;
}

}  // namespace

// ---------------------------------------------------------------- links and boxes

TRevisionLink::TRevisionLink(TFlow* AOwner, int32_t ARevisionId, TInlineText* ALinkText)
    : TLink(AOwner), FRevisionId(ARevisionId), FLinkText(ALinkText) {}

void TRevisionLink::Release() {
  TFlow* flow = FOwner;
  for (TInlineElement* e : std::vector<TInlineElement*>(InlineElements)) e->SetLink(nullptr);
  if (!flow) {
    delete this;
    return;
  }
  if (flow->FocusedLink() == this) flow->SetFocusedLink(nullptr);
  if (flow->HotLink() == this) flow->SetHotLink(nullptr);
  if (flow->PushedLink() == this) flow->SetPushedLink(nullptr);
  flow->Links.erase(std::remove(flow->Links.begin(), flow->Links.end(), this), flow->Links.end());
  FOwner = nullptr;
  if (flow->InEvent())
    flow->DeferFree(this);
  else
    delete this;
}

void TRevisionCheckBoxAll::LinkClick() {
  SetState(State() == cbChecked ? cbUnchecked : cbChecked);
  for (TInlineCheckBox* box : FCheckBoxes) box->SetState(State());
  if (FOnLinkClick) {
    auto handler = FOnLinkClick;
    handler(this);
  }
}

int TRevisionCheckBoxAll::NumChecked() const {
  return static_cast<int>(
      std::count_if(FCheckBoxes.begin(), FCheckBoxes.end(), [](TInlineCheckBox* b) { return b->State() == cbChecked; }));
}

// ---------------------------------------------------------------- the page

void TRevisionsPage::Build() {
  FContent = CreateAdminContent(this);
}

void TRevisionsPage::Populate() {
  TBasePage::Populate();
  GetRevisions(FRevisions);
  FDownloadFailures.clear();
  Rebuild();
}

void TRevisionsPage::LoggedInUserChanged() {
  TBasePage::LoggedInUserChanged();
  Rebuild();
}

void TRevisionsPage::ExecuteKeyDownHandler(TMessage& Message) {
  TBasePage::ExecuteKeyDownHandler(Message);
  const auto shift = static_cast<platform::vcl::TShiftState>(FDefferedShift);
  if (FDefferedKey == 78 && shift == platform::vcl::ssCtrl)
    HandleCreateClicked();
  else if (FDefferedKey == 46 && shift == 0 && !FDefferedFromTree && CheckAccess(kGroup, false))
    HandleDeleteSelectedClicked();
}

void TRevisionsPage::Rebuild() {
  if (!GrantAdminAccess(this, kGroup)) return;
  TFlow* flow = FContent->Flow();
  flow->Clear();
  FCheckAll = nullptr;
  FDeleteSelectedButton = nullptr;

  CreateTitleSimplePara(flow, TranslateKey(u"[noun]Template Revisions"));
  flow->CreateSimplePara(TranslateKey(
      u"Revisions are essential for synchronizing templates (parts, images, users, and reasons) across devices.\r\n"
      u"They provide a snapshot of the template elements at a particular point in time.\r\n"
      u"At least one revision is required to transfer the templates.\r\n\r\n"
      u"Template revisions may be downloaded to the Velmora computer to speed up the USB synchronization process.\r\n"
      u"This is not necessary for Wi-Fi transfer, which is initiated from the QOV web page.\r\n"
      u"The local revision cache can be cleared at any time without any data loss.\r\n"
      u"Deleting template revisions will also delete them from the QOV server. This is irreversible."));

  CreateSectionHeader(flow, TranslateKey(u"[noun]Template Revisions"));
  if (FRevisions.empty()) {
    CreateInfoBox(flow, TranslateKey(u"{empty-list}There are no template revisions created yet."),
                  platform::win::RGB(173, 216, 230));
  } else {
    TTable* table = flow->CreateTable();
    table->SpaceBefore = 10;
    TTableRow* header = table->Header()->CreateRow();
    FCheckAll = new TRevisionCheckBoxAll(PaddedCell(header)->CreateParagraph());
    FCheckAll->SetLink(new TRevisionLink(flow, 0));
    FCheckAll->FOnLinkClick = [this](TObject* Sender) { HandleCheckBoxClicked(Sender); };
    TextCell(header, TranslateKey(u"[noun]{identifier-abbrev}ID"), true);
    TextCell(header, TranslateKey(u"[noun]{inanimate}Name"), true);
    TextCell(header, TranslateKey(u"{timestamp-created-at}Created"), true);
    TextCell(header, TranslateKey(u"[page-revisions]Local"), true);
    for (const TRevision& r : FRevisions) {
      TTableRow* row = table->Body()->CreateRow();
      auto* box = new TInlineCheckBox(PaddedCell(row)->CreateParagraph());
      box->SetLink(new TRevisionLink(flow, r.Id));
      box->FOnLinkClick = [this](TObject* Sender) { HandleCheckBoxClicked(Sender); };
      FCheckAll->FCheckBoxes.push_back(box);
      TextCell(row, platform::rtl::IntToStr(r.Id));
      TextCell(row, r.Name);
      TextCell(row, platform::rtl::DateTimeToStr(UtcToLocal(r.Created)));
      const bool cached = IsRevisionCached(r, false);
      TParagraph* local = TextCell(row, TranslateKey(cached ? u"[confirm]Yes" : u"[confirm]No"));
      (new TInlineStub(local))->SetWidth(5);
      local->Add(u"(");
      const auto failure = cached ? FDownloadFailures.end() : FDownloadFailures.find(r.Id);
      if (failure != FDownloadFailures.end())
        local->Add(TranslateKeyFmt(u"[page-revisions]Download failed: %s.", {failure->second}) + u" ");
      TInlineText* action = local->Add(TranslateKey(cached                                 ? u"[page-revisions]Verify"
                                                    : failure != FDownloadFailures.end() ? u"[page-revisions]Retry"
                                                                                         : u"[page-revisions]Download"));
      auto* link = new TRevisionLink(flow, r.Id, action);
      action->SetLink(link);
      if (cached)
        link->FOnClick = [this](TObject* Sender) { HandleVerifyClicked(Sender); };
      else
        link->FOnClick = [this](TObject* Sender) { HandleDownloadClicked(Sender); };
      local->Add(u")");
      TInlineText* remove = PaddedCell(row)->CreateParagraph()->Add(TranslateKey(u"[action]Delete"));
      auto* removeLink = new TRevisionLink(flow, r.Id);
      remove->SetLink(removeLink);
      removeLink->FOnClick = [this](TObject* Sender) { HandleDeleteClicked(Sender); };
    }
  }

  TParagraph* buttons = flow->CreateParagraph();
  buttons->SpaceBefore = 20;
  CreateInlineButton(buttons, TranslateKey(u"[action]Create"), 50, [this](TObject*) { HandleCreateClicked(); })
      ->SetMaxWidthDLU(160);
  (new TInlineStub(buttons))->SetWidth(8);
  CreateInlineButton(buttons, TranslateKey(u"[page-revisions]Clear Local Revision Cache"), 80,
                     [this](TObject*) { HandleClearCacheClicked(); })
      ->SetMaxWidthDLU(180);
  if (!FRevisions.empty()) {
    (new TInlineStub(buttons))->SetWidth(8);
    FDeleteSelectedButton = CreateInlineButton(buttons, TranslateKey(u"[action]Delete Selected"), 80,
                                               [this](TObject*) { HandleDeleteSelectedClicked(); });
    FDeleteSelectedButton->SetMaxWidthDLU(180);
    FDeleteSelectedButton->Link()->SetEnabled(false);
  }
  FContent->InvalidateLayout();
}

void TRevisionsPage::HandleCheckBoxClicked(TObject* Sender) {
  if (!FCheckAll) return;
  if (FDeleteSelectedButton) FDeleteSelectedButton->Link()->SetEnabled(FCheckAll->NumChecked() > 0);
  if (Sender != FCheckAll) {
    const bool all = FCheckAll->NumChecked() == static_cast<int>(FCheckAll->FCheckBoxes.size());
    FCheckAll->SetState(all ? cbChecked : cbUnchecked);
  }
}

void TRevisionsPage::HandleCreateClicked() {
  if (!CheckAccess(kGroup, true)) return;
  String account;
  if (TWSInstance* ws = GetWebService())
    if (std::unique_ptr<TUser> self = ws->GetSelfUser()) account = self->GetName();
  String name = TranslateKeyFmt(u"[page-revision-default-name]%s %s", {LocalTimeStamp(), account});
  try {
    if (uni::InputTextDlg(name, platform::vcl::TMsgDlgType::mtCustom, TranslateKey(u"[noun]Template Revisions"),
                          TranslateKey(u"Create a New Template Revision"), TranslateKey(u"{prompt}Enter revision name:"),
                          TranslateKey(u"[action]Create"), uni::AllowSame, 0, 0, nullptr, nullptr, nullptr)) {
      TProgressWaiter::Work(this, TranslateKey(u"[page-revision]Creating Revision..."),
                            [name] { CreateRevision(name, String()); });
    }
  } catch (...) {
    // The list shows what the server has before the refusal is reported.
    Populate();
    throw;
  }
  Populate();
}

void TRevisionsPage::HandleDeleteClicked(TObject* Sender) {
  auto* link = dynamic_cast<TRevisionLink*>(Sender);
  VELMORA_ASSERT(link != nullptr, "TRevisionsPage.HandleDeleteClicked: not a revision link");
  const int32_t id = link->FRevisionId;
  if (!CheckAccess(kGroup, true)) return;
  if (!uni::ConfirmDlg(TranslateKey(u"[noun]Template Revisions"), TranslateKey(u"Delete Template Revision"),
                       TranslateKey(u"You are about to permanently delete the selected template revision.") +
                           u"\r\n\r\n" + TranslateKey(u"WARNING: This operation cannot be undone."),
                       platform::vcl::TMsgDlgType::mtWarning, TranslateKey(u"[action]Delete")))
    return;
  {
    TLongOperation busy;
    DeleteRevision(id);
  }
  Populate();
}

void TRevisionsPage::HandleDeleteSelectedClicked() {
  if (!CheckAccess(kGroup, true) || !FCheckAll) return;
  if (!uni::ConfirmDlg(TranslateKey(u"[noun]Template Revisions"), TranslateKey(u"Delete Template Revision"),
                       TranslateKey(u"You are about to permanently delete the selected template revisions.") +
                           u"\r\n\r\n" + TranslateKey(u"WARNING: This operation cannot be undone."),
                       platform::vcl::TMsgDlgType::mtWarning, TranslateKey(u"[action]Delete")))
    return;
  if (!FCheckAll) return;  // rebuilt while the question was open
  std::vector<int32_t> ids;
  for (TInlineCheckBox* box : FCheckAll->FCheckBoxes)
    if (box->State() == cbChecked)
      if (auto* link = dynamic_cast<TRevisionLink*>(box->Link())) ids.push_back(link->FRevisionId);
  try {
    TLongOperation busy;
    for (int32_t id : ids) DeleteRevision(id);
  } catch (...) {
    // Those deleted before the refusal are gone: the list must not show them.
    Populate();
    throw;
  }
  Populate();
}

const TRevision* TRevisionsPage::StartRevisionAction(TObject* Sender, const String& Status, TInlineText*& Text) {
  auto* link = dynamic_cast<TRevisionLink*>(Sender);
  if (!link || !link->FLinkText) return nullptr;
  const int32_t id = link->FRevisionId;
  Text = link->FLinkText;
  Text->SetText(Status);
  link->Release();
  FContent->InvalidateLayout();
  FContent->Repaint();
  auto it = std::find_if(FRevisions.begin(), FRevisions.end(), [id](const TRevision& r) { return r.Id == id; });
  return it == FRevisions.end() ? nullptr : &*it;
}

void TRevisionsPage::HandleDownloadClicked(TObject* Sender) {
  TInlineText* text = nullptr;
  const TRevision* listed = StartRevisionAction(Sender, TranslateKey(u"{status}Downloading..."), text);
  if (!listed) return;
  const TRevision revision = *listed;
  bool ok;
  String why;
  {
    TLongOperation busy;
    ok = DownloadRevision(revision, &why);
  }
  if (ok) {
    text->SetText(TranslateKey(u"[page-revisions]Download succeeded"));
    FDownloadFailures.erase(revision.Id);
  } else {
    // The row says why (the event log has the rest) and offers to try again.
    FDownloadFailures[revision.Id] = why.empty() ? TranslateKey(u"[page-revisions]the file could not be kept") : why;
  }
  Rebuild();
  FContent->InvalidateLayout();
}

void TRevisionsPage::HandleVerifyClicked(TObject* Sender) {
  TInlineText* text = nullptr;
  const TRevision* listed = StartRevisionAction(Sender, TranslateKey(u"[page-revisions]Verifying..."), text);
  if (!listed) return;
  const TRevision revision = *listed;
  bool valid;
  {
    TLongOperation busy;
    valid = IsRevisionCached(revision, true);
  }
  if (valid) {
    text->SetText(TranslateKey(u"[page-revisions]Valid revision file"));
  } else {
    text->SetText(TranslateKey(u"[page-revisions]Invalid revision file"));
    uni::ShowMessageDlg(TranslateKey(u"[page-revisions]Invalid revision file"),
                        TranslateKey(u"[page-revisions]This revision file is invalid, local cache has been cleared."),
                        String(), platform::vcl::TMsgDlgType::mtError);
    Rebuild();
  }
  FContent->InvalidateLayout();
}

void TRevisionsPage::HandleClearCacheClicked() {
  {
    TLongOperation busy;
    ClearRevisionCache();
  }
  uni::ShowMessageDlg(TranslateKey(u"[page-revisions]Operation Completed"),
                      TranslateKey(u"[page-revisions]Revision cache has been cleared."), String(),
                      platform::vcl::TMsgDlgType::mtInformation);
  Rebuild();
}

}  // namespace velmora
