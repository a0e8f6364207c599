/*
 * Shows one product group and runs the commands on it. Populate reads the group into FGroup, and
 * ShowGroup rebuilds the content from that field, so a changed group appears only after another
 * read. Buttons, menu items and keys lead to the same Handle... methods, which check the user's
 * rights themselves before acting. Handlers that need the group's data go through CanEdit, while
 * the others work from FEntityId alone. Changes go to the server first; the navigation tree, the
 * product index and the page follow.
 */
#include "velmora/pages/page_group.h"

#include <algorithm>

#include "libs/layoutengine/src/layout_richcontrol.h"
#include "libs/layoutengine/src/layout_table.h"
#include "libs/typs/natural_compare.h"
#include "libs/typs/translation.h"
#include "libs/typs/verinfo.h"
#include "libs/uni/src/uni_accel.h"
#include "libs/uni/src/uni_baritems.h"
#include "libs/uni/src/uni_stddialogs.h"
#include "libs/uni/src/uni_uigfx.h"
#include "platform/rtl/rtl_convert.h"
#include "platform/rtl/rtl_format.h"
#include "platform/win/win_gdi.h"
#include "velmora/pages/dlg_part.h"
#include "velmora/pages/page_admin_helper.h"
#include "velmora/pages/page_images.h"
#include "velmora/pages/page_part.h"
#include "velmora/pages/page_products.h"
#include "velmora/services/service_globals.h"
#include "velmora/services/web_service.h"
#include "velmora/services/ws_parts.h"
#include "velmora/services/ws_users.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/layout_helper.h"
#include "velmora/shell/nav_tree.h"

namespace velmora {

using namespace layout;
using namespace platform::vcl;
namespace win = platform::win;
using typs::TranslateKey;
using typs::TranslateKeyFmt;

VELMORA_DEFINE_PAGE_CLASS(TGroupPage, TEntityPage)

namespace {

// Returns pointers instead of copies, so Items must outlive the result and must not be resized
// meanwhile. The stable sort keeps entries with equal names in their incoming order.
template <typename T, typename Name>
std::vector<const T*> SortedByName(const std::vector<T>& Items, Name NameOf) {
  std::vector<const T*> out;
  for (const T& i : Items) out.push_back(&i);
  std::stable_sort(out.begin(), out.end(),
                   [&](const T* a, const T* b) { return typs::NaturalCompare(NameOf(*a), NameOf(*b)) < 0; });
  return out;
}

// What of a group's subtree could not be read: a subgroup or a part, by
// name; no name when everything was read.
struct TUnreadInGroup {
  bool Subgroup = false;
  String Name;
};

// Every part of the group and of the groups below it, read in full (with
// the weld and bond indexes a group's own list lacks). Stops at the first
// subgroup or part whose read is refused and answers it.
TUnreadInGroup CollectParts(const TGroup& Group, std::vector<std::unique_ptr<TPart>>& Parts) {
  for (const auto& p : Group.Parts()) {
    // The part held by the group is used only for its id and name; the copy read here is the one
    // that carries the indexes.
    std::unique_ptr<TPart> full = GetPart(p->Id());
    if (!full) return {false, p->Name()};
    Parts.push_back(std::move(full));
  }
  for (const TSubGroup& s : Group.SubGroups()) {
    std::unique_ptr<TGroup> sub = GetGroup(s.Id);
    if (!sub) return {true, s.Name};
    // The answer of the deepest failure is passed up unchanged. If group A holds subgroup B and
    // B's part "x" is refused, the caller of A gets {false, "x"}, not B's name.
    if (TUnreadInGroup unread = CollectParts(*sub, Parts); !unread.Name.empty()) return unread;
  }
  return {};
}

}  // namespace

// Without a connection the answer is false, so the menu item and the button for comments are both
// left out.
bool GroupCommentsSupported() {
  TWSInstance* ws = GetWebService();
  return ws && typs::verinfo::IsSupportedVersion(ws->Version(), u"4.7.0");
}

TGroupPage::~TGroupPage() = default;

void TGroupPage::Build() {
  FContent = CreateAdminContent(this);
  // Nothing has been read at this point, so this first call shows the loading text until Populate
  // draws the page again.
  ShowGroup();
}

void TGroupPage::Populate() {
  TEntityPage::Populate();
  // The old group is dropped before the read, so that a failure cannot leave outdated data on the
  // page or let CanEdit accept it.
  FGroup.reset();
  // From here on the page is no longer loading: a read that fails leaves
  // it saying so, not "Loading" for ever.
  FReadDone = true;
  // A read can fail in two ways: GetGroup answers null, or it throws. Both end in ShowGroup with
  // FGroup null; the exception is then passed on so that the caller still learns of it.
  try {
    FGroup = GetGroup(FEntityId);
  } catch (...) {
    ShowGroup();
    throw;
  }
  ShowGroup();
}

void TGroupPage::LoggedInUserChanged() {
  TEntityPage::LoggedInUserChanged();
  // The rights decide whether the action buttons or the access line appear, so the content is
  // rebuilt from the group already held, without a new read.
  ShowGroup();
}

void TGroupPage::PopulateEditMenu(uni::TUBCustomItem* AEditItem) {
  TEntityPage::PopulateEditMenu(AEditItem);
  using uni::MakeKeyAccelerator;
  using uni::modCtrl;
  using uni::modShift;
  // The actions capture the page itself, so the menu items must not be invoked after the page is
  // gone.
  auto add = [AEditItem](const String& Caption, uni::TAccelerator Accel, std::function<void()> Action) {
    AddProductMenuItem(AEditItem, Caption, Accel, std::move(Action));
  };
  add(TranslateKey(u"Create Part") + u"...", MakeKeyAccelerator(modCtrl, 'N'),
      [this] { HandleCreatePartClicked(this); });
  add(TranslateKey(u"Create Subgroup") + u"...", MakeKeyAccelerator(modCtrl | modShift, 'N'),
      [this] { HandleCreateSubgroupClicked(this); });
  add(TranslateKey(u"[action]Rename") + u"...", MakeKeyAccelerator(0, win::VK_F2),
      [this] { HandleRenameClicked(this); });
  add(TranslateKey(u"[action]Clone"), MakeKeyAccelerator(modCtrl | modShift, 'C'), [this] { HandleCloneClicked(this); });
  add(TranslateKey(u"[action]Delete") + u"...", MakeKeyAccelerator(0, win::VK_DELETE),
      [this] { HandleDeleteClicked(this); });
  add(TranslateKey(u"[action]Import") + u" (XML)", MakeKeyAccelerator(modCtrl | modShift, 'I'),
      [this] { HandleImportClicked(this); });
  // This command is given no accelerator here and has no counterpart in ExecuteKeyDownHandler.
  if (GroupCommentsSupported())
    add(TranslateKey(u"Edit Comment"), 0, [this] { HandleEditCommentClicked(this); });
}

void TGroupPage::ExecuteKeyDownHandler(TMessage& AMessage) {
  TEntityPage::ExecuteKeyDownHandler(AMessage);
  // The check comes after the inherited handler, whose work may have retired the page; a retired
  // page must start no further command.
  if (Retired()) return;
  // Key and shift state are copied to locals, so the comparisons that follow a handler do not
  // depend on what it did to the fields. The tests name different keys or different shift states,
  // so one key press runs at most one handler.
  const uint16_t key = FDefferedKey;
  const TShiftState shift = FDefferedShift;
  // The shift state is compared for equality, so Ctrl+Alt+N, for example, matches neither of the
  // two commands on N.
  const TShiftState ctrl = ssCtrl, ctrlShift = ssCtrl | ssShift;
  if (key == 'N' && shift == ctrl) HandleCreatePartClicked(this);
  if (key == 'N' && shift == ctrlShift) HandleCreateSubgroupClicked(this);
  if (key == 'C' && shift == ctrlShift) HandleCloneClicked(this);
  if (key == win::VK_F2) HandleRenameClicked(this);
  // (From the tree Del is the node's own command: the tree's.)
  if (key == win::VK_DELETE && !FDefferedFromTree) HandleDeleteClicked(this);
  if (key == 'I' && shift == ctrlShift) HandleImportClicked(this);
}

// Callers dereference FGroup right after a true result, so RaiseGroupNotRead has to leave by an
// exception. Rights are checked first: a user without them is told about that and not about the
// failed read.
bool TGroupPage::CanEdit() {
  if (!CheckAccess(kProductEditors, true)) return false;
  // Without the group (its read was refused) there is nothing to act on:
  // the user learns why, rather than seeing nothing happen.
  if (!FGroup) RaiseGroupNotRead(NavNode() ? NavNode()->Caption() : platform::rtl::IntToStr(FEntityId));
  return true;
}

// ---------------------------------------------------------------- content

void TGroupPage::ShowGroup() {
  // Populate and LoggedInUserChanged also end here, and there is nothing to draw into until Build
  // has created the content.
  if (!FContent) return;
  TFlow* flow = FContent->Flow();
  // The flow is rebuilt from nothing, so pointers to its paragraphs, buttons or links must not be
  // kept across a call.
  flow->Clear();
  // FGroup null covers two states, told apart by FReadDone: not yet asked for, or asked for and
  // not obtained. The caption of the tree node stands in for the unknown name, and the id does so
  // when there is no node.
  if (!FGroup) {
    flow->CreateSimplePara(
        FReadDone ? TranslateKeyFmt(u"The group “%s” could not be read.",
                                    {NavNode() ? NavNode()->Caption() : platform::rtl::IntToStr(FEntityId)})
                  : TranslateKeyFmt(u"[page-group]Loading group %d...", {FEntityId}));
  } else {
    AddProductTitle(flow, FGroup->Name(), "folder");
    if (!FGroup->Comment().empty()) AddCommentExcerpt(flow->CreateParagraph(), FGroup->Comment());
    ShowGroupActions();
    ShowDetails();
  }
  FContent->InvalidateLayout();
}

void TGroupPage::ShowGroupActions() {
  TFlow* flow = FContent->Flow();
  std::vector<TButtonInfo> buttons = {
      {TranslateKey(u"Create Part"), [this](TObject* s) { HandleCreatePartClicked(s); }, "part plus", true},
      {TranslateKey(u"Create Subgroup"), [this](TObject* s) { HandleCreateSubgroupClicked(s); }, "folder plus", false},
      {TranslateKey(u"[action]Rename"), [this](TObject* s) { HandleRenameClicked(s); }, "edit", true},
      {TranslateKey(u"[action]Clone"), [this](TObject* s) { HandleCloneClicked(s); }, "copy", false},
      {TranslateKey(u"[action]Delete"), [this](TObject* s) { HandleDeleteClicked(s); }, "recycle bin", false},
      {TranslateKey(u"[action]Import") + u" (XML)", [this](TObject* s) { HandleImportClicked(s); },
       "inspection import", true},
  };
  // Added last and without a new paragraph, so it stands beside Import.
  if (GroupCommentsSupported())
    buttons.push_back({TranslateKey(u"[noun]Comment"), [this](TObject* s) { HandleEditCommentClicked(s); }, "edit", false});

  // The widest caption in pixels, as dialog units by the inline button's
  // own rule, so that the buttons are as wide as their longest caption.
  int widest = 60;
  win::HDC dc = win::GetDC(nullptr);
  // Measuring needs the page's font in the device context, as a fresh one has the system's
  // default. The previous font is kept because it must be selected back before the context is
  // released.
  win::HGDIOBJ old = win::SelectObject(dc, Font().Handle());
  win::TEXTMETRICW tm{};
  win::GetTextMetricsW(dc, &tm);
  for (const TButtonInfo& b : buttons) {
    win::SIZE size{};
    win::GetTextExtentPoint32W(dc, reinterpret_cast<const win::WCHAR*>(b.Caption.c_str()),
                               static_cast<int>(b.Caption.size()), &size);
    widest = std::max<int>(widest, size.cx);
  }
  win::SelectObject(dc, old);
  win::ReleaseDC(nullptr, dc);
  // The metrics start zeroed, so a failed call would give height 0; the lower bound of 1 keeps the
  // division below valid.
  const int textHeight = std::max<int>(tm.tmHeight, 1);
  // Rounded up so that the widest caption is not cut. With a text height of 16, a caption of 91
  // pixels gives (728 + 15) / 16 = 46, where plain division would give 45.
  FButtonWidthDLU = (widest * 8 + textHeight - 1) / textHeight;

  CreateSectionHeader(flow, TranslateKey(u"[noun]Actions"));
  // The width is measured before this check, so FButtonWidthDLU is set even when the user sees the
  // access line in place of the buttons.
  if (!HasProductRight()) {
    AddProductAccessLine(flow);
    return;
  }
  uni::TUniImageList* tools = SharedImageLists().ToolbarImagesSmall.get();
  TParagraph* p = nullptr;
  for (const TButtonInfo& b : buttons) {
    // NewParagraph starts a new row, which gives three: the two create commands, then rename,
    // clone and delete, then import with the optional comment. The test for null covers a list
    // whose first entry does not ask for a row.
    if (b.NewParagraph || !p) p = flow->CreateParagraph();
    TInlineButton* button = CreateInlineButton(p, b.Caption, FButtonWidthDLU, b.OnClick);
    if (tools) {
      button->SetImageList(tools);
      button->SetImageIndex(tools->FindIndex(b.IconName.c_str()));
    }
    // The upper bound is twice the minimum: a width of 46 units allows up to 92.
    button->SetMaxWidthDLU(2 * FButtonWidthDLU);
    (new TInlineStub(p))->SetWidth(10);
  }
}

// Dereferences FGroup without a check, so it may be called only from the branch of ShowGroup that
// holds a group. A section without entries gets no header.
void TGroupPage::ShowDetails() {
  TFlow* flow = FContent->Flow();
  if (!FGroup->SubGroups().empty()) {
    CreateSectionHeader(flow, TranslateKey(u"[page-group]Subgroups"));
    for (const TSubGroup* s : SortedByName(FGroup->SubGroups(), [](const TSubGroup& g) -> const String& { return g.Name; }))
      ShowSubgroup(*s);
  }
  if (!FGroup->Parts().empty()) {
    CreateSectionHeader(flow, TranslateKey(u"[noun]Parts"));
    TTable* table = flow->CreateTable();
    table->HorzGrow = tgProportionally;
    table->HorzGrowLimit = 400;
    std::vector<const TPart*> parts;
    // Parts are held by unique_ptr, so plain pointers are gathered here instead of going through
    // SortedByName. They stay valid only as long as FGroup keeps its parts.
    for (const auto& p : FGroup->Parts()) parts.push_back(p.get());
    std::stable_sort(parts.begin(), parts.end(),
                     [](const TPart* a, const TPart* b) { return typs::NaturalCompare(a->Name(), b->Name()) < 0; });
    for (const TPart* part : parts) ShowPartRow(table->Body(), *part);
  }
}

void TGroupPage::ShowSubgroup(const TSubGroup& Subgroup) {
  TFlow* flow = FContent->Flow();
  TParagraph* p = flow->CreateParagraph();
  p->SpaceBefore = 3;
  p->SpaceAfter = 3;
  p->Font.Bold = 1;
  // A hanging indent: the first line starts at 25 - 20 = 5, and the prefix of 20 for the icon
  // brings the name to 25, where wrapped lines start too.
  p->IndentFirst = -20;
  p->IndentLeft = 25;
  p->PrefixWidth = 20;
  TNavLink* link = CreateNavLink(flow, TGroupPage::Class(), Subgroup.Id);
  TInlineText* name = p->Add(Subgroup.Name);
  name->SetLink(link);
  name->SetShorten(true);
  if (!Subgroup.Comment.empty()) p->Add(platform::rtl::Format(u" - %s", {CommentExcerpt(Subgroup.Comment)}))->Font.Bold = -1;
  uni::TUniImageList* small = SharedImageLists().ProjectImagesSmall.get();
  // Without an image list the icon still takes 16 by 16, so the name keeps its place.
  auto* icon = new TInlineImage(p, small ? small->ItemWidth() : 16, small ? small->ItemHeight() : 16, true);
  if (small) {
    icon->SetImageList(small);
    icon->SetImageIndex(small->FindIndex("folder"));
  }
  icon->SetLink(link);
}

void TGroupPage::ShowPartRow(TTableSection* Section, const TPart& Part) {
  TFlow* flow = FContent->Flow();
  TTableCell* cell = Section->CreateRow()->CreateCell();
  cell->Padding = {8, 8, 8, 8};
  // The frame is inset by 2 pixels and the fill by one more, leaving the frame visible. A cell at
  // X 10 with width 300 gets a frame from 12 to 308 and a fill from 13 to 307.
  cell->FOnPaintBackground = [](win::HDC DC, TBlock* Block, int X, int Y, int, int, int Height) {
    RECT r{X + 2, Y + 2, X + Block->Width - 2, Y + Height - 2};
    uni::FrameRectColor(DC, r, 0xB0D0D0);
    RECT inner{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    uni::FillRectColor(DC, inner, 0xF7FFFF);
  };
  TParagraph* name = cell->CreateParagraph();
  name->Font.Bold = 1;
  name->IndentFirst = -20;
  name->IndentLeft = 20;
  name->PrefixWidth = 20;
  TNavLink* link = CreateNavLink(flow, TPartPage::Class(), Part.Id());
  TInlineText* text = name->Add(Part.Name());
  text->SetLink(link);
  text->SetShorten(true);
  uni::TUniImageList* small = SharedImageLists().ProjectImagesSmall.get();
  auto* icon = new TInlineImage(name, small ? small->ItemWidth() : 16, small ? small->ItemHeight() : 16, true);
  if (small) {
    icon->SetImageList(small);
    icon->SetImageIndex(small->FindIndex("part"));
  }
  icon->SetLink(link);
  if (!Part.Comment().empty()) {
    TParagraph* comment = cell->CreateParagraph();
    comment->IndentFirst = -20;
    comment->IndentLeft = 50;
    comment->Add(CommentExcerpt(Part.Comment()));
  }
  TParagraph* images = cell->CreateParagraph();
  images->IndentFirst = -20;
  images->IndentLeft = 50;
  // The label links to the images page even when the part has no images, so that page can be
  // reached from here in either case.
  images->Add(platform::rtl::Format(u"%s: ", {TranslateKey(u"[noun]Images")}))
      ->SetLink(CreateNavLink(flow, TImagesPage::Class(), Part.Id()));
  if (Part.Images().empty()) {
    images->Add(TranslateKey(u"This part does not yet contain any images."));
    return;
  }
  TParagraph* thumbs = cell->CreateParagraph();
  thumbs->IndentLeft = 50;
  for (const TImageIndex& image : Part.Images()) {
    // Each thumbnail gets a link of its own, because the click handler learns the part and the
    // image from its sender alone. PartId has to be set here, as the base link type does not have
    // it.
    auto* thumbLink = new TInlineThumbnailLinkWithPartId(flow);
    thumbLink->PartId = Part.Id();
    thumbLink->FOnClick = [this](TObject* s) { HandleImageThumbnailClicked(s); };
    AddImageThumbnail(thumbs, image, thumbLink);
  }
}

// ---------------------------------------------------------------- actions

int32_t TGroupPage::CreateGroup(int32_t ProductId, const std::vector<String>& ExistingGroupNames) {
  String name = MakeUniqueName(TranslateKey(u"[noun]Group"), ExistingGroupNames);
  if (!uni::InputTextDlg(name, TMsgDlgType::mtCustom, TranslateKey(u"[noun]Products"), TranslateKey(u"Create Group"),
                         TranslateKey(u"{prompt}Enter group name:"), TranslateKey(u"[action]Create"), uni::AllowSame,
                         MaxEntityNameLength(), kSoftNameLength, &ExistingGroupNames, nullptr, nullptr))
    return 0;
  // Started only after the dialog has closed, so that it spans the server call and not the time
  // the user spends typing.
  TLongOperation busy;
  // The qualification is needed: inside the class the plain name finds this static method, which
  // hides the service function.
  return velmora::CreateGroup(name, ProductId);
}

// CopyGroup answers -1 for a refusal; other values count as success.
bool TGroupPage::CloneGroup() { return CopyGroup(FEntityId) != -1; }

void TGroupPage::HandleCreatePartClicked(TObject*) {
  if (!CheckAccess(kProductEditors, true)) return;
  TPartPage::CreatePart(this, FEntityId);
}

void TGroupPage::HandleCreateSubgroupClicked(TObject*) {
  if (!CheckAccess(kProductEditors, true)) return;
  // The names come from the tree, so this works even when the group itself could not be read.
  // Without a node the list is empty.
  std::vector<String> names = NavNode() ? NavNode()->GetEntityNames(u"TGroupPage") : std::vector<String>();
  const int32_t id = CreateGroup(FEntityId, names);
  NotifyProductIndexChanged();
  SelectNavNode(TGroupPage::Class(), id);
}

void TGroupPage::HandleRenameClicked(TObject*) {
  if (!CanEdit()) return;
  std::vector<String> siblings;
  // A top-level group has no parent group to read, so its siblings are taken from the tree. For a
  // nested one the parent is read again; if that read is refused, the list stays empty.
  if (FGroup->ParentId() <= 0) {
    auto* parent = NavNode() ? dynamic_cast<TNavNode*>(NavNode()->Parent()) : nullptr;
    if (parent) siblings = parent->GetEntityNames(u"TGroupPage");
  } else if (std::unique_ptr<TGroup> parent = GetGroup(FGroup->ParentId())) {
    for (const TSubGroup& s : parent->SubGroups()) siblings.push_back(s.Name);
  }
  // Both sources include this group, so its own name is removed to leave those of the others.
  siblings.erase(std::remove(siblings.begin(), siblings.end(), FGroup->Name()), siblings.end());
  String name = FGroup->Name();
  if (!uni::InputTextDlg(name, TMsgDlgType::mtCustom, TranslateKey(u"[noun]Products"), TranslateKey(u"Rename Group"),
                         TranslateKey(u"{prompt}Enter group name:"), TranslateKey(u"[action]Rename"), 0,
                         MaxEntityNameLength(), kSoftNameLength, &siblings, nullptr, nullptr))
    return;
  TLongOperation busy;
  // The server comes first: if it throws, the tree and the page keep the old name. Populate comes
  // last and reads the group again, so the title shows what the server holds.
  SetGroupName(FEntityId, name);
  ShowNewNodeName(name);
  NotifyProductIndexChanged();
  Populate();
}

void TGroupPage::HandleCloneClicked(TObject*) {
  if (!CheckAccess(kProductEditors, true)) return;
  // After a refusal nothing has changed, so the index is not announced as changed.
  if (CloneGroup()) NotifyProductIndexChanged();
}

void TGroupPage::HandleDeleteClicked(TObject*) {
  if (!CanEdit()) return;
  const String message =
      TranslateKeyFmt(u"You are about to permanently delete the group “%s”, including its contained subgroups and parts.",
                      {FGroup->Name()}) +
      u"\r\n\r\n" + TranslateKey(u"WARNING: This operation cannot be undone.");
  if (!uni::ConfirmDlg(TranslateKey(u"[noun]Products"), TranslateKey(u"Delete Group"), message,
                       TMsgDlgType::mtWarning, TranslateKey(u"[action]Delete")))
    return;
  // Copied while the group is at hand, since it decides where to go once the group is deleted.
  const int32_t parentId = FGroup->ParentId();
  {
    // The block ends the busy state before the navigation below.
    TLongOperation busy;
    // The server deletes the whole subtree: every part below leaves the
    // quick collection with its welds and bonds, read while they exist.
    // What cannot be read could not be taken out, so nothing is deleted
    // and the user is told what failed.
    std::vector<std::unique_ptr<TPart>> parts;
    const TUnreadInGroup unread = CollectParts(*FGroup, parts);
    if (!unread.Name.empty())
      throw EGroupUpdateFailed(
          TranslateKeyFmt(unread.Subgroup ? u"The group “%s” was not deleted: the subgroup “%s” could not be read."
                                          : u"The group “%s” was not deleted: the part “%s” could not be read.",
                          {FGroup->Name(), unread.Name}));
    // The quick collection is touched only after the server has deleted the group. If this call
    // throws, the parts still exist and stay in the collection.
    DeleteGroup(FEntityId);
    for (const auto& p : parts) RemovePartFromQuickCollection(*p);
  }
  // The page shown belongs to a group that no longer exists, so the user is taken to the parent
  // group or, for a top-level group, to the products page.
  if (parentId > 0)
    SelectNavNode(TGroupPage::Class(), parentId);
  else
    SelectNavNode(TProductsPage::Class(), 0);
  NotifyProductIndexChanged();
}

void TGroupPage::HandleImportClicked(TObject*) {
  if (!CheckAccess(kProductEditors, true)) return;
  ImportPartXml(this, FEntityId);
}

void TGroupPage::HandleEditCommentClicked(TObject*) {
  if (!CanEdit()) return;
  // The dialog edits a copy, so cancelling leaves the group held by the page unchanged.
  String comment = FGroup->Comment();
  // An emptied comment removes it; an unchanged one is still refused.
  if (!uni::InputTextDlg(comment, TMsgDlgType::mtCustom, TranslateKey(u"Edit Comment"), TranslateKey(u"Edit Comment"),
                         TranslateKey(u"[noun]Comment"), TranslateKey(u"[action]Update"), uni::AllowEmpty, kMaxCommentLength, 0,
                         nullptr, nullptr, nullptr))
    return;
  TLongOperation busy;
  SetGroupComment(FEntityId, comment);
  Populate();
}

void TGroupPage::HandleImageThumbnailClicked(TObject* Sender) {
  // Expects the link built in ShowPartRow. A thumbnail link of the base type would give null here,
  // because it cannot tell which part owns the image.
  auto* link = dynamic_cast<TInlineThumbnailLinkWithPartId*>(Sender);
  VELMORA_ASSERT(link != nullptr,
                 "TGroupPage: HandleImageThumbnailClicked ASender is not a TInlineThumbnailLinkWithPartId");
  // The page is selected by the part's id; the image travels as a text parameter, so an image id
  // of 12 is passed as "12".
  SelectNavNode(TImagesPage::Class(), link->PartId, {{u"image-id", platform::rtl::IntToStr(link->ImageId)}});
}

}  // namespace velmora
