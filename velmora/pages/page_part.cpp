/*
 * Shows one part as read from the server and runs the product editor's commands on it. Populate
 * replaces FPart, FMeasurementType and FRouteStops; RefreshContent then clears the flow and lays
 * it out anew from them, so the Show methods need FPart to be set. Menu items, keys and buttons
 * end in the same Handle methods, which pass CanEdit first, except for the thumbnail click that
 * merely navigates. Handlers that alter the part and stay on the page call Populate again, while
 * those that change the tree also announce it through NotifyProductIndexChanged.
 */
#include "velmora/pages/page_part.h"

#include <algorithm>
#include <set>
#include <utility>

#include "libs/layoutengine/src/layout_richcontrol.h"
#include "libs/layoutengine/src/layout_table.h"
#include "libs/typs/natural_compare.h"
#include "libs/typs/translation.h"
#include "libs/uni/src/uni_accel.h"
#include "libs/uni/src/uni_baritems.h"
#include "libs/uni/src/uni_stddialogs.h"
#include "platform/rtl/rtl_convert.h"
#include "velmora/pages/dlg_part.h"
#include "velmora/pages/page_admin_helper.h"
#include "velmora/pages/page_bonds.h"
#include "velmora/pages/page_group.h"
#include "velmora/pages/page_images.h"
#include "velmora/pages/page_products.h"
#include "velmora/pages/page_route.h"
#include "velmora/pages/page_welds.h"
#include "velmora/services/part_exchange.h"
#include "velmora/services/service_globals.h"
#include "velmora/services/ws_parts.h"
#include "velmora/services/ws_products.h"
#include "velmora/services/ws_route.h"
#include "velmora/services/ws_users.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/layout_helper.h"
#include "velmora/shell/nav_tree.h"
#include "velmora/shell/part_exchange_ui.h"
#include "velmora/shell/progress_dlg.h"

namespace velmora {

using namespace layout;
using namespace platform::vcl;
namespace win = platform::win;
using typs::TranslateKey;
using typs::TranslateKeyFmt;

VELMORA_DEFINE_PAGE_CLASS(TPartPage, TEntityPage)

namespace {
// COLORREF holds blue in its high byte, so this is red 255, green 215, blue 0: an amber yellow.
constexpr COLORREF kWarningColor = 0x00D7FF;
}  // namespace

TPartPage::~TPartPage() = default;

// The content control has to exist before the refresh, which returns at once without it. With
// FReadDone still false, this first refresh puts up the loading line.
void TPartPage::Build() {
  FContent = CreateAdminContent(this);
  RefreshContent();
}

// The held part is dropped before the read, so a refused read cannot leave the former data on
// show. FMeasurementType may keep its old value then, which does no harm because the details are
// laid out only when FPart is set.
void TPartPage::Populate() {
  TEntityPage::Populate();
  FPart.reset();
  // From here on the page is no longer loading: a read that fails leaves
  // it saying so, not "Loading" for ever.
  FReadDone = true;
  try {
    FPart = GetPart(FEntityId);
    // A null result raises nothing here; the refresh below then reports that the part could not be
    // read.
    if (FPart) FMeasurementType.FromString(FPart->MeasurementType());
    CountRouteStops();
  } catch (...) {
    // The page is redrawn before the error goes on to the caller. If GetPart succeeded and only
    // the reading of the routes failed, FPart is still set, so the part is shown with the server's
    // own route counts.
    RefreshContent();
    throw;
  }
  RefreshContent();
}

// Rebuilds FRouteStops from the full routes, counting the items whose location is among the part's
// welds or bonds. A route with the items weld 3, weld 9 and weld 3 again, on a part that has lost
// weld 9, counts 2 stops.
void TPartPage::CountRouteStops() {
  // A route may still name welds or bonds the part no longer has; the
  // route's page leaves those out, and so does the count shown here.
  FRouteStops.clear();
  // A part without routes costs no further request to the server.
  if (!FPart || FPart->Routes().empty()) return;
  TRoutes routes;
  GetPartRoutes(FEntityId, routes);
  // The key pairs the kind with the id, so that a weld and a bond with the same number stay apart.
  std::set<std::pair<int32_t, int32_t>> locations;
  for (const TLocationIndex& l : FPart->WeldIndexes()) locations.insert({ltWeld, l.Id});
  for (const TLocationIndex& l : FPart->BondIndexes()) locations.insert({ltBond, l.Id});
  for (const auto& r : routes) {
    // A route that came back null gets no entry, and ShowRoutes then falls back to the index's
    // ItemCount.
    if (!r) continue;
    int32_t stops = 0;
    for (const TRouteItem& i : r->GetItems()) stops += locations.count({i.Location.Kind, i.Location.Id}) ? 1 : 0;
    FRouteStops[r->GetId()] = stops;
  }
}

// Another user may have other rights, which decide between the action buttons and the access line.
// The part itself is not read again.
void TPartPage::LoggedInUserChanged() {
  TEntityPage::LoggedInUserChanged();
  RefreshContent();
}

// The shortcuts given here are compared once more in ExecuteKeyDownHandler, so a change to one
// must be made in both. JSON export and metadata have keys there but no item in this menu.
void TPartPage::PopulateEditMenu(uni::TUBCustomItem* AEditItem) {
  TEntityPage::PopulateEditMenu(AEditItem);
  if (!HasProductRight()) {
    (new uni::TUBItem(AEditItem, -1, TranslateKey(u"[message]You must sign in first.")))->SetEnabled(false);
    return;
  }
  using uni::MakeKeyAccelerator;
  using uni::modCtrl;
  using uni::modShift;
  AddProductMenuItem(AEditItem, TranslateKey(u"Create Inspection Route"), MakeKeyAccelerator(modCtrl, 'N'),
                     [this] { HandleCreateRouteClicked(this); });
  AddProductMenuItem(AEditItem, TranslateKey(u"Rename Part"), MakeKeyAccelerator(0, win::VK_F2),
                     [this] { HandleRenameClicked(this); });
  AddProductMenuItem(AEditItem, TranslateKey(u"[page-part]Change Material"),
                     MakeKeyAccelerator(modCtrl | modShift, 'M'), [this] { HandleChangeMaterialClicked(this); });
  AddProductMenuItem(AEditItem, TranslateKey(u"Clone Part"), MakeKeyAccelerator(modCtrl | modShift, 'C'),
                     [this] { HandleCloneClicked(this); });
  AddProductMenuItem(AEditItem, TranslateKey(u"Delete Part"), MakeKeyAccelerator(0, win::VK_DELETE),
                     [this] { HandleDeleteClicked(this); });
  AddProductMenuItem(AEditItem, TranslateKey(u"[action]Export") + u" (XML)", MakeKeyAccelerator(modCtrl, 'E'),
                     [this] { HandleExportXMLClicked(this); });
  AddProductMenuItem(AEditItem, TranslateKey(u"Edit Comment"), 0, [this] { HandleEditCommentClicked(this); });
}

void TPartPage::ExecuteKeyDownHandler(TMessage& AMessage) {
  TEntityPage::ExecuteKeyDownHandler(AMessage);
  // The base handler has run by now; a page that is retired must not start a command.
  if (Retired()) return;
  // Key and shift state are copied first, and at most one of the tests below can match. A handler
  // may navigate to another page, and the tests after it then read these local copies alone. F2
  // and Del are taken whatever the shift state, unlike the letter keys.
  const uint16_t key = FDefferedKey;
  const TShiftState shift = FDefferedShift;
  const TShiftState ctrl = ssCtrl, ctrlShift = ssCtrl | ssShift;
  if (key == 'N' && shift == ctrl) HandleCreateRouteClicked(this);
  if (key == win::VK_F2) HandleRenameClicked(this);
  if (key == 'M' && shift == ctrlShift) HandleChangeMaterialClicked(this);
  if (key == 'C' && shift == ctrlShift) HandleCloneClicked(this);
  // (From the tree Del is the node's own command: the tree's.)
  if (key == win::VK_DELETE && !FDefferedFromTree) HandleDeleteClicked(this);
  if (key == 'E' && shift == ctrl) HandleExportXMLClicked(this);
  if (key == 'E' && shift == ctrlShift) HandleExportJSONClicked(this);
  if (key == 'M' && shift == ctrl) HandleEditMetadataClicked(this);
}

// False means that access was refused, on which the handlers return quietly. A missing part raises
// instead, and it is tested second, so a user without the right is dealt with before any read
// error is told.
bool TPartPage::CanEdit() {
  if (!CheckAccess(kProductEditors, true)) return false;
  RequirePart();
  return true;
}

// The part is named by its tree caption, or by its id when the page has no node. RaisePartNotRead
// does not return, so the dereference is reached only with a part.
const TPart& TPartPage::RequirePart() const {
  // Without the part (its read was refused) there is nothing to act on:
  // the user learns why, rather than seeing nothing happen.
  if (!FPart) RaisePartNotRead(NavNode() ? NavNode()->Caption() : platform::rtl::IntToStr(FEntityId));
  return *FPart;
}

// ---------------------------------------------------------------- content

void TPartPage::RefreshContent() {
  // Without the content control there is nothing to draw into.
  if (!FContent) return;
  TFlow* flow = FContent->Flow();
  flow->Clear();
  // Three states are told apart: a part to show, a read that ended without one, and a read not yet
  // tried.
  if (!FPart) {
    TSimplePara* p = flow->CreateSimplePara(
        FReadDone ? TranslateKeyFmt(u"The part “%s” could not be read.",
                                    {NavNode() ? NavNode()->Caption() : platform::rtl::IntToStr(FEntityId)})
                  : TranslateKeyFmt(u"[page-part]Loading part %d...", {FEntityId}));
    p->Align = caCenter;
  } else {
    AddProductTitle(flow, FPart->Name(), "part");
    ShowActions();
    ShowPartDetails();
  }
  // The layout is invalidated once, after the flow is complete, whichever branch filled it.
  FContent->InvalidateLayout();
}

// Hiding the buttons is a matter of display; the handlers check the right again, since menu and
// keys reach them without passing here.
void TPartPage::ShowActions() {
  TFlow* flow = FContent->Flow();
  CreateSectionHeader(flow, TranslateKey(u"[noun]Actions"));
  if (!HasProductRight()) {
    AddProductAccessLine(flow);
    return;
  }
  struct TButton {
    String Caption;
    TNotifyEvent OnClick;
  };
  // Gaps go between the buttons and not after the last one: five buttons get four stubs.
  auto row = [&](TParagraph* p, const std::vector<TButton>& buttons) {
    for (size_t i = 0; i < buttons.size(); ++i) {
      CreateInlineButton(p, buttons[i].Caption, 80, buttons[i].OnClick);
      if (i + 1 < buttons.size()) (new TInlineStub(p))->SetWidth(10);
    }
  };
  row(flow->CreateParagraph(),
      {{TranslateKey(u"Create Inspection Route"), [this](TObject* s) { HandleCreateRouteClicked(s); }},
       {TranslateKey(u"Rename Part"), [this](TObject* s) { HandleRenameClicked(s); }},
       {TranslateKey(u"[page-part]Change Material"), [this](TObject* s) { HandleChangeMaterialClicked(s); }},
       {TranslateKey(u"Clone Part"), [this](TObject* s) { HandleCloneClicked(s); }},
       {TranslateKey(u"Delete Part"), [this](TObject* s) { HandleDeleteClicked(s); }}});
  TParagraph* second = flow->CreateParagraph();
  second->SpaceBefore = 10;
  row(second, {{TranslateKey(u"[action]Export") + u" (JSON)", [this](TObject* s) { HandleExportJSONClicked(s); }},
               {TranslateKey(u"[action]Export") + u" (XML)", [this](TObject* s) { HandleExportXMLClicked(s); }},
               {TranslateKey(u"[noun]Metadata"), [this](TObject* s) { HandleEditMetadataClicked(s); }},
               {TranslateKey(u"[noun]Comment"), [this](TObject* s) { HandleEditCommentClicked(s); }}});
}

void TPartPage::ShowPartDetails() {
  TFlow* flow = FContent->Flow();
  CreateSectionHeader(flow, TranslateKey(u"[noun]Details"));
  auto bold = [flow](const String& Text, int SpaceBefore) {
    TParagraph* p = flow->CreateParagraph();
    p->SpaceBefore = SpaceBefore;
    p->Font.Bold = 1;
    if (!Text.empty()) p->Add(Text);
    return p;
  };
  auto indented = [flow](const String& Text) { flow->CreateSimplePara(Text)->IndentLeft = 20; };
  bold(TranslateKey(u"[page-part]Measurement Type"), 20);
  indented(FMeasurementType.ToDisplay());
  // An empty comment gets no heading either. A long one is cut by AddCommentExcerpt, which keeps
  // the layout small.
  if (!FPart->Comment().empty()) {
    bold(TranslateKey(u"[noun]Comment"), 10);
    TParagraph* comment = flow->CreateParagraph();
    comment->IndentLeft = 20;
    AddCommentExcerpt(comment, FPart->Comment());
  }
  ShowLocationCount();
  ShowRoutes();
  ShowImages();
}

void TPartPage::ShowLocationCount() {
  TFlow* flow = FContent->Flow();
  TParagraph* p = flow->CreateParagraph();
  p->SpaceBefore = 10;
  p->Font.Bold = 1;
  // The measurement type picks one kind: the heading, its link and the number must all follow the
  // same flag, or the link would open a page that does not match the count.
  const bool bonds = FMeasurementType.IsBond();
  p->Add(TranslateKey(bonds ? u"[noun]Adhesive Bonds" : u"[noun]Spot Welds"))
      ->SetLink(CreateNavLink(flow, bonds ? TBondsPage::Class() : TWeldsPage::Class(), FEntityId));
  flow->CreateSimplePara(platform::rtl::IntToStr(bonds ? FPart->BondCount() : FPart->WeldCount()))->IndentLeft = 20;
}

void TPartPage::ShowRoutes() {
  TFlow* flow = FContent->Flow();
  TParagraph* p = flow->CreateParagraph();
  p->SpaceBefore = 10;
  p->Font.Bold = 1;
  p->Add(TranslateKey(u"[noun]Inspection Routes"));
  if (FPart->Routes().empty()) {
    flow->CreateSimplePara(TranslateKey(u"This part does not yet contain any inspection routes."))->IndentLeft = 20;
    return;
  }
  const bool bonds = FMeasurementType.IsBond();
  const TLocationIndexes& locations = bonds ? FPart->BondIndexes() : FPart->WeldIndexes();
  // One location with no route item is enough for the warning. A part without locations gives
  // false here and shows no box.
  if (std::any_of(locations.begin(), locations.end(), [](const TLocationIndex& l) { return l.RouteItemCount == 0; }))
    CreateInfoBox(flow,
                  TranslateKey(bonds ? u"[page-part]Some bonds have not been assigned to a route so they will not be inspected."
                                     : u"[page-part]Some welds have not been assigned to a route so they will not be inspected."),
                  kWarningColor);
  // Pointers are sorted rather than copies of the entries. They point into FPart and must not
  // outlive this method, since Populate replaces the part.
  std::vector<const TRouteIndex*> routes;
  for (const TRouteIndex& r : FPart->Routes()) routes.push_back(&r);
  // The stable sort leaves routes whose names compare equal in the order the server gave.
  std::stable_sort(routes.begin(), routes.end(), [](const TRouteIndex* a, const TRouteIndex* b) {
    return typs::NaturalCompare(a->Name, b->Name) < 0;
  });
  TTable* table = flow->CreateTable();
  table->IndentLeft = 20;
  const int32_t total = bonds ? FPart->BondCount() : FPart->WeldCount();
  for (const TRouteIndex* r : routes) {
    TTableRow* row = table->Body()->CreateRow();
    TParagraph* name = row->CreateCell()->CreateParagraph();
    layout::TInlineText* text = name->Add(r->Name);
    text->SetLink(CreateNavLink(flow, TRoutePage::Class(), r->Id));
    text->SetShorten(true);
    TParagraph* count = row->CreateCell()->CreateParagraph();
    count->Align = caFar;
    count->IndentLeft = 20;
    // The recount is preferred over the index's figure. With an ItemCount of 12, two of them at
    // locations since removed, and 40 welds, the cell reads (10 of 40); with no recount it reads
    // (12 of 40).
    const auto counted = FRouteStops.find(r->Id);
    count->Add(TranslateKeyFmt(u"[page-part](%d of %d)",
                               {counted != FRouteStops.end() ? counted->second : r->ItemCount, total}))
        ->SetKeepWhole(true);
  }
}

void TPartPage::ShowImages() {
  TFlow* flow = FContent->Flow();
  TParagraph* p = flow->CreateParagraph();
  p->SpaceBefore = 10;
  p->Font.Bold = 1;
  // The link is set before the test for images, so the images page can be reached from a part that
  // has none.
  p->Add(TranslateKey(u"[noun]Images"))->SetLink(CreateNavLink(flow, TImagesPage::Class(), FEntityId));
  if (FPart->Images().empty()) {
    flow->CreateSimplePara(TranslateKey(u"This part does not yet contain any images."))->IndentLeft = 20;
    return;
  }
  const TLocationIndexes& locations = FMeasurementType.IsBond() ? FPart->BondIndexes() : FPart->WeldIndexes();
  if (std::any_of(locations.begin(), locations.end(), [](const TLocationIndex& l) { return l.HotSpotCount == 0; }))
    CreateInfoBox(flow, TranslateKey(u"[page-part]{warning}There are entries that are not assigned to any image."),
                  kWarningColor);
  TParagraph* thumbs = flow->CreateParagraph();
  thumbs->SpaceBefore = 3;
  thumbs->IndentLeft = 20;
  for (const TImageIndex& image : FPart->Images()) {
    // AddImageThumbnail stores the image's id in this link, and HandleThumbnailClicked reads it
    // from there on a click.
    auto* link = new TInlineThumbnailLink(flow);
    link->FOnClick = [this](TObject* s) { HandleThumbnailClicked(s); };
    AddImageThumbnail(thumbs, image, link);
  }
}

// ---------------------------------------------------------------- actions

int32_t TPartPage::CreatePart(TBasePage* Page, int32_t GroupId) { return TAddPartDialog::Execute(Page, GroupId); }

void TPartPage::HandleCreateRouteClicked(TObject*) {
  if (!CanEdit()) return;
  int32_t id = 0;
  {
    TLongOperation busy;
    std::vector<String> names;
    // The names already taken in this part go along with the creation.
    for (const TRouteIndex& r : FPart->Routes()) names.push_back(r.Name);
    id = TRoutePage::CreateRoute(FEntityId, names, FPart->Name());
  }
  // Nothing was created, so tree and page stay as they are.
  if (id <= 0) return;
  // The creation ended its own busy indication: the tree's reading and the
  // new route's page come up under one as well, so that what the user
  // clicks or types meanwhile is dropped rather than run on the new page.
  TLongOperation busy;
  // The index is announced before the new route is selected, because the tree does not know its id
  // until then.
  NotifyProductIndexChanged();
  SelectNavNode(TRoutePage::Class(), id);
}

void TPartPage::HandleRenameClicked(TObject*) {
  if (!CanEdit()) return;
  // Collects the names the new one is checked against: the index's parts for a part outside any
  // group, otherwise the parts of its group. If the group cannot be had, the list stays empty and
  // the dialog works without it.
  std::vector<String> siblings;
  if (FPart->GroupId() <= 0) {
    TProductIndex index;
    GetProductIndex(index);
    for (const TPartIndex& p : index.Parts) siblings.push_back(p.Name);
  } else if (std::unique_ptr<TGroup> group = GetGroup(FPart->GroupId())) {
    for (const auto& p : group->Parts()) siblings.push_back(p->Name());
  }
  String name = FPart->Name();
  if (!uni::InputTextDlg(name, TMsgDlgType::mtCustom, TranslateKey(u"[action]Rename"), TranslateKey(u"Rename Part"),
                         TranslateKey(u"{prompt}Enter part name:"), TranslateKey(u"[action]Rename"), 0,
                         MaxEntityNameLength(), kSoftNameLength, &siblings, nullptr, nullptr))
    return;
  TLongOperation busy;
  // The server comes first: if it refuses, the exception leaves before tree and page have taken on
  // the new name.
  SetPartName(FEntityId, name);
  ShowNewNodeName(name);
  NotifyProductIndexChanged();
  Populate();
}

void TPartPage::HandleChangeMaterialClicked(TObject*) {
  if (!CanEdit()) return;
  if (!TChangeMaterialDialog::Execute(FPart.get())) return;
  TLongOperation busy;
  Populate();
}

// May be called without CanEdit, so it makes sure of the part itself. The dialog gets a bare
// pointer; the worker is owned here and lives until the dialog has returned.
bool TPartPage::ClonePart() {
  RequirePart();
  auto worker = std::make_unique<TCloneWorker>(FEntityId);
  return TProgressDialog::ExecuteWithWorkerThread(this, TranslateKey(u"[page-part]Cloning Part..."),
                                                  TranslateKey(u"Please wait..."), worker.get(), false);
}

void TPartPage::HandleCloneClicked(TObject*) {
  if (!CanEdit()) return;
  // This part is unchanged by the copy, so there is no Populate; only the tree has something new
  // to show.
  if (ClonePart()) NotifyProductIndexChanged();
}

void TPartPage::HandleDeleteClicked(TObject*) {
  if (!CanEdit()) return;
  const String message =
      TranslateKeyFmt(u"You are about to permanently delete the part “%s”.", {FPart->Name()}) + u"\r\n\r\n" +
      TranslateKey(u"WARNING: This operation cannot be undone.");
  if (!uni::ConfirmDlg(TranslateKey(u"[noun]Parts"), TranslateKey(u"Delete Part"), message, TMsgDlgType::mtWarning,
                       TranslateKey(u"[action]Delete")))
    return;
  // Copied while the page is still on the part, for the choice of the next page below.
  const int32_t groupId = FPart->GroupId();
  {
    TLongOperation busy;
    // FPart stays held after the deletion because the quick collection is cleared by it. If the
    // server refuses, the exception skips that step and the collection keeps its entries.
    DeletePart(FEntityId);
    RemovePartFromQuickCollection(*FPart);
  }
  // A part of group 7 leads to the page of group 7; one with group 0 leads to the products page.
  if (groupId > 0)
    SelectNavNode(TGroupPage::Class(), groupId);
  else
    SelectNavNode(TProductsPage::Class(), 0);
  // Announced last, when the selection has already been moved off the deleted part's node.
  NotifyProductIndexChanged();
}

// Export hands over the part as last read by Populate. It asks for the editing right too, although
// it changes nothing on this page.
void TPartPage::HandleExportXMLClicked(TObject*) {
  if (!CanEdit()) return;
  TDialogExchangeUI ui;
  ExportPartToXml(*FPart, ui);
}

void TPartPage::HandleExportJSONClicked(TObject*) {
  if (!CanEdit()) return;
  TDialogExchangeUI ui;
  ExportPartToJson(*FPart, ui);
}

void TPartPage::HandleEditMetadataClicked(TObject*) {
  if (!CanEdit()) return;
  if (!TEditMetafieldDialog::Execute(FPart.get())) return;
  TLongOperation busy;
  Populate();
}

void TPartPage::HandleEditCommentClicked(TObject*) {
  if (!CanEdit()) return;
  // The dialog edits a copy of the whole comment, not the excerpt on the page; FPart keeps the old
  // text until Populate.
  String comment = FPart->Comment();
  // An emptied comment removes it; an unchanged one is still refused.
  if (!uni::InputTextDlg(comment, TMsgDlgType::mtCustom, TranslateKey(u"Edit Comment"), TranslateKey(u"Edit Comment"),
                         TranslateKey(u"[noun]Comment"), TranslateKey(u"[action]Update"), uni::AllowEmpty, kMaxCommentLength, 0,
                         nullptr, nullptr, nullptr))
    return;
  TLongOperation busy;
  SetPartComment(FEntityId, comment);
  Populate();
}

// Needs no editing right, as it only navigates. The images page opens for this part, with the
// clicked image's id passed as text: 42 becomes "42".
void TPartPage::HandleThumbnailClicked(TObject* Sender) {
  auto* link = dynamic_cast<TInlineThumbnailLink*>(Sender);
  VELMORA_ASSERT(link != nullptr, "TPartPage: HandleThumbnailClicked ASender is not a TInlineThumbnailLink");
  SelectNavNode(TImagesPage::Class(), FEntityId, {{u"image-id", platform::rtl::IntToStr(link->ImageId)}});
}

}  // namespace velmora
