#include "velmora/pages/page_base.h"

#include "libs/layoutengine/src/layout_richcontrol.h"
#include "libs/layoutengine/src/layout_table.h"
#include "libs/typs/translation.h"
#include "libs/uni/src/uni_sidepanel.h"
#include "platform/rtl/rtl_convert.h"
#include "platform/vcl/vcl_textfield.h"
#include "platform/win/win_user.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/layout_helper.h"
#include "velmora/shell/nav_tree.h"
#include "velmora/pages/page_algorithm_presets.h"
#include "velmora/pages/page_all_bonds.h"
#include "velmora/pages/page_all_welds.h"
#include "velmora/pages/page_home.h"
#include "velmora/pages/page_location_categories.h"
#include "velmora/pages/page_location_columns.h"
#include "velmora/pages/page_products.h"
#include "velmora/pages/page_reasons.h"
#include "velmora/pages/page_revisions.h"
#include "velmora/pages/page_users.h"
#include "velmora/shell/view_main.h"
#include "velmora/services/ws_users.h"

namespace velmora {

using namespace platform::vcl;
namespace win = platform::win;

namespace {
typs::TSettingsManager* gPageSettings = nullptr;
}

bool TPageClassInfo::InheritsFrom(const TPageClassInfo* Other) const {
  for (const TPageClassInfo* c = this; c; c = c->Parent)
    if (c == Other) return true;
  return false;
}

namespace {
TBasePage* (*gDevicesPageFactory)(TNavNode* Node) = nullptr;
}

TPageClass DevicesPageClass() {
  static const TPageClassInfo info{u"TDevicesPage", TBasePage::Class(), [](TNavNode* Node) -> TBasePage* {
                                     VELMORA_ASSERT(gDevicesPageFactory != nullptr,
                                                    "DevicesPageClass: the device layer is not installed");
                                     return gDevicesPageFactory(Node);
                                   }};
  return &info;
}

void SetDevicesPageFactory(TBasePage* (*Create)(TNavNode* Node)) { gDevicesPageFactory = Create; }

TShellHooks& ShellHooks() {
  static TShellHooks hooks;
  return hooks;
}

TPageClass TBasePage::Class() {
  static const TPageClassInfo info{u"TBasePage", nullptr, nullptr};
  return &info;
}
VELMORA_DEFINE_ABSTRACT_PAGE_CLASS(TEntityPage, TBasePage)
VELMORA_DEFINE_ABSTRACT_PAGE_CLASS(TLandingPage, TBasePage)

TBasePage::TBasePage() : TForm(nullptr) {
  SetVisible(false);
  SetAlign(TAlign::alClient);
  SetBorderStyle(TFormBorderStyle::bsNone);
  SetBorderIcons(0);
  Position = TPosition::poDefault;
  KeyPreview = true;
  OnKeyDown = [this](TObject* Sender, uint16_t& Key, TShiftState Shift) {
    // In a text field of the page the field's keys edit its text; they are
    // the page's only where its grids and lists have the focus.
    if (IsTextField(win::GetFocus()) && IsTextFieldKey(Key, Shift)) return;
    // Nor is a key the focused control claims for itself there (Escape
    // closing a field's balloon).
    if (TWinControl* focused = TWinControl::FindControl(win::GetFocus());
        focused && focused->Perform(CM_WANTSPECIALKEY, Key, 0) != 0)
      return;
    HandleKeyDown(Sender, Key, Shift);
  };
}

TBasePage::~TBasePage() = default;

TBasePage* TBasePage::CreateNew(TPageClass PageClass, TNavNode* Node) {
  VELMORA_ASSERT(PageClass != nullptr, "TBasePage.CreateNew: no page class");
  return PageClass->Create ? PageClass->Create(Node) : nullptr;
}

void TBasePage::Populate() {
  if (Visible() && Enabled() && CanFocus()) SetFocus();
}

void TBasePage::Dispatch(TMessage& Message) {
  switch (Message.Msg) {
    case UM_DEFERRED_KEYDOWN:
      if (!FRetired) ExecuteKeyDownHandler(Message);
      return;
    case UM_FREE_RELEASED:
      FreeReleased();
      return;
    default:
      TForm::Dispatch(Message);
  }
}

void TBasePage::Resize() {
  TForm::Resize();
  if (FAccessDeniedPanel) FAccessDeniedPanel->SetBounds(0, 0, Width(), Height());
}

void TBasePage::Retire() {
  FRetired = true;
  OnShortcutEntered = nullptr;
  SetVisible(false);
}

// ---------------------------------------------------------------- settings

void TBasePage::AttachSettingsManager(typs::TSettingsManager* Store) { gPageSettings = Store; }
typs::TSettingsManager* TBasePage::SettingsManager() { return gPageSettings; }

String TBasePage::ReadPageSetting(StringView Key, StringView Default) const {
  if (!gPageSettings) return String(Default);
  return gPageSettings->GetSetting(PageClass()->ClassName, Key, Default);
}

void TBasePage::WritePageSetting(StringView Key, StringView Value) {
  // What a page keeps of its own accord (widths, filters, sorting) is
  // written behind the window thread: a file that cannot be written is said
  // once by the store, and never stops the page.
  typs::TSettingsBatch batch(gPageSettings);
  if (gPageSettings) gPageSettings->SetSetting(PageClass()->ClassName, Key, Value);
}

String TBasePage::GetPageSetting(StringView Key, StringView Default) const {
  String v;
  if (FNavNode && FNavNode->TempSettings().Find(Key, v)) return v;
  return ReadPageSetting(Key, Default);
}

int32_t TBasePage::GetPageSettingInt(StringView Key, int32_t Default) const {
  int32_t v = platform::rtl::StrToIntDef(ReadPageSetting(Key, StringView()), Default);
  String temp;
  if (FNavNode && FNavNode->TempSettings().Find(Key, temp)) v = platform::rtl::StrToIntDef(temp, v);
  return v;
}

void TBasePage::SetPageSetting(StringView Key, StringView Value, bool Persistent) {
  if (Persistent)
    WritePageSetting(Key, Value);
  else if (FNavNode)
    FNavNode->TempSettings().Set(Key, Value);
}

void TBasePage::SetPageSettingInt(StringView Key, int32_t Value, bool Persistent) {
  SetPageSetting(Key, platform::rtl::IntToStr(Value), Persistent);
}

// ---------------------------------------------------------------- rights

bool TBasePage::CheckAccess(int Group, bool Ask) {
  TUser* user = GetSignedInUser();
  if (user && user->IsMemberOf(Group)) return true;
  if (!Ask) return false;
  String groupName = GetWebService() ? GetUserGroupDescription(static_cast<uint8_t>(Group)) : String();
  platform::rtl::TVarRec args[] = {groupName};
  String text =
      typs::TranslateKeyFmt(u"[access]This feature is only available to users with access permissions “%s”.", args);
  String title = typs::TranslateKey(u"Operation Prohibited");
  auto show = ShellHooks().ShowSignInDialog;
  if (user) {
    if (show) show(title, title, text, false);
    return false;
  }
  if (show) show(title, typs::TranslateKey(u"Sign into your account."), text, true);
  // Somebody signed in at the prompt: he may still lack the right.
  if (GetSignedInUser()) return CheckAccess(Group, true);
  return false;
}

void TBasePage::ShowAccessDenied(const String& Text, bool AllowSignIn) {
  using namespace layout;
  if (!FAccessDeniedPanel) {
    FAccessDeniedPanel = new TRichContentControl(this);
    FAccessDeniedPanel->SetParent(this);
    FAccessDeniedPanel->SetBounds(0, 0, Width(), Height());
    FAccessDeniedPanel->Flow()->Padding = {16, 16, 16, 16};
    FAccessDeniedPanel->SetColor(static_cast<TColor>(0xFFFFFF));
  } else {
    FAccessDeniedPanel->Flow()->Clear();
  }
  FAccessDeniedPanel->BringToFront();
  TFlow* flow = FAccessDeniedPanel->Flow();
  CreateLockParagraph(flow);
  TParagraph* p = flow->CreateParagraph();
  p->Align = caCenter;
  p->Font.Bold = 1;
  p->Add(Text);
  if (!GetSignedInUser() && AllowSignIn) {
    p = flow->CreateParagraph();
    p->Align = caCenter;
    p->SpaceBefore = 30;
    auto* button = new TInlineButton(p, typs::TranslateKey(u"[action]Sign In"));
    button->SetMinWidthDLU(50);
    auto* link = new TLink(flow);
    link->FOnClick = [](TObject*) {
      if (auto signIn = ShellHooks().SignIn) signIn();
    };
    button->SetLink(link);
  }
  FAccessDeniedPanel->InvalidateLayout();
  // Keys held by a control behind the cover would act on what the user
  // cannot see (a later Return on a hidden Deactivate): they go to the cover.
  if (HandleAllocated() && FAccessDeniedPanel->CanFocus()) {
    const HWND focus = win::GetFocus();
    if (focus && win::IsChild(Handle(), focus) && focus != FAccessDeniedPanel->Handle() &&
        !win::IsChild(FAccessDeniedPanel->Handle(), focus))
      FAccessDeniedPanel->SetFocus();
  }
}

void TBasePage::GetTabOrderList(std::vector<platform::vcl::TWinControl*>& list) const {
  if (FAccessDeniedPanel && FAccessDeniedPanel->Visible()) {
    list.push_back(FAccessDeniedPanel);
    FAccessDeniedPanel->GetTabOrderList(list);
    return;
  }
  TForm::GetTabOrderList(list);
}

void TBasePage::HideAccessDenied() {
  if (!FAccessDeniedPanel) return;
  // The panel's own Sign In button may be what led here: hide it now, free
  // it once that click has returned.
  FAccessDeniedPanel->SetVisible(false);
  FReleasedPanels.push_back(FAccessDeniedPanel);
  FAccessDeniedPanel = nullptr;
  if (HandleAllocated())
    win::PostMessageW(Handle(), UM_FREE_RELEASED, 0, 0);
  else
    FreeReleased();
}

void TBasePage::FreeReleased() {
  std::vector<layout::TRichContentControl*> panels;
  panels.swap(FReleasedPanels);
  for (layout::TRichContentControl* p : panels) delete p;
}

// ---------------------------------------------------------------- navigation

TViewMain* TBasePage::ViewMain() const {
  for (TWinControl* p = Parent(); p; p = p->Parent())
    if (auto* v = dynamic_cast<TViewMain*>(p)) return v;
  return nullptr;
}

TNavTree* TBasePage::NavTree() const {
  if (FNavNode)
    if (auto* t = dynamic_cast<TNavTree*>(FNavNode->TreeView())) return t;
  if (TViewMain* v = ViewMain()) return v->NavTree();
  return nullptr;
}

TNavLink* TBasePage::CreateNavLink(layout::TFlow* Owner, TPageClass PageClass, int32_t EntityId) {
  auto* link = new TNavLink(Owner, PageClass, EntityId, -1);
  link->FOnClick = [this](TObject* Sender) { HandleNavLinkClick(Sender); };
  return link;
}

void TBasePage::HandleNavLinkClick(TObject* Link) {
  auto* link = dynamic_cast<TNavLink*>(Link);
  TNavTree* tree = NavTree();
  if (!link || !tree) return;
  bool entity = link->FPageClass->InheritsFrom(TEntityPage::Class());
  tree->SelectNode(link->FPageClass, entity ? link->FEntityId : 0, 0);
}

void TBasePage::SelectNavNode(TPageClass PageClass, int32_t EntityId) { SelectNavNode(PageClass, EntityId, {}); }

void TBasePage::SelectNavNode(TPageClass PageClass, int32_t EntityId, const std::vector<TSettingPair>& Settings) {
  TNavTree* tree = NavTree();
  if (!tree) return;
  TNavNode* node = tree->FindNode(PageClass, EntityId);
  if (!node) return;
  for (const TSettingPair& s : Settings) node->TempSettings().Set(s.Key, s.Value);
  if (!node->Selected()) tree->SelectFromCode(node);
}

void TBasePage::SwitchPage(TObject*, TPageClass PageClass) { SelectNavNode(PageClass, 0); }

void TBasePage::NotifyProductIndexChanged() {
  if (TViewMain* v = ViewMain()) v->RefreshProductIndex();
}

void TBasePage::ShowNewNodeName(const String& Name) {
  if (FNavNode) FNavNode->SetCaption(Name);
}

void TBasePage::HandlePanelResize(TObject* Sender) {
  auto* parent = dynamic_cast<TWinControl*>(Sender);
  if (!parent) return;
  for (int i = 0; i < parent->ControlCount(); ++i)
    if (auto* panel = dynamic_cast<uni::TSidePanel*>(parent->Controls(i))) panel->UpdateSize();
}

void TBasePage::AddPageLinkRow(layout::TFlow* Flow, layout::TTableSection* Section, const String& Title,
                               const String& Description, int ImageIndex, TPageClass PageClass) {
  using namespace layout;
  constexpr COLORREF kLinkColor = 0xD06040;  // RGB(64, 96, 208)
  TNavLink* link = CreateNavLink(Flow, PageClass, -1);
  TTableRow* row = Section->CreateRow();
  // The cells keep the gaps of the key/value rows: 2 pixels above each row,
  // so the icons of two rows do not meet, and 5 between icon and text.
  TTableCell* imageCell = row->CreateCell();
  imageCell->Padding = RECT{0, 2, 5, 0};
  TParagraph* p = imageCell->CreateParagraph();
  uni::TUniImageList* images = SharedImageLists().ProjectImagesMedium.get();
  auto* image = new TInlineImage(p, images ? images->ItemWidth() : 32, images ? images->ItemHeight() : 32);
  if (images) {
    image->SetImageList(images);
    image->SetImageIndex(ImageIndex);
  }
  image->SetLink(link);
  TTableCell* textCell = row->CreateCell();
  textCell->Padding = RECT{0, 2, 0, 0};
  textCell->VertAlign = caCenter;
  p = textCell->CreateParagraph();
  p->Font.Bold = 1;
  p->Font.Color = kLinkColor;
  p->Add(Title)->SetLink(link);
  p = textCell->CreateParagraph();
  p->Font.Color = kLinkColor;
  p->Add(Description)->SetLink(link);
}

// ---------------------------------------------------------------- keys

void TBasePage::HandleKeyDown(TObject*, uint16_t& Key, TShiftState Shift) { DeferKey(Key, Shift, false); }

void TBasePage::HandleTreeKeyDown(uint16_t Key, TShiftState Shift) { DeferKey(Key, Shift, true); }

void TBasePage::DeferKey(uint16_t Key, TShiftState Shift, bool FromTree) {
  // A character typed with AltGr ("@" on a German keyboard) comes as Ctrl
  // with Alt: it is the focused control's to type, never a page's shortcut.
  if (IsAltGrCharacterKey(Key)) return;
  FDefferedKey = Key;
  FDefferedShift = static_cast<uint16_t>(Shift);
  FDefferedFromTree = FromTree;
  if (HandleAllocated()) win::PostMessageW(Handle(), UM_DEFERRED_KEYDOWN, 0, 0);
}

void TBasePage::ExecuteKeyDownHandler(TMessage&) {
  HandleGlobalKeyDown(this, FDefferedKey, FDefferedShift);
  // Del in the tree deletes the chosen node (a group, a part, a route) as
  // its menu does, never what the page has selected.
  if (FDefferedFromTree && FDefferedKey == win::VK_DELETE && (FDefferedShift & (ssShift | ssCtrl | ssAlt)) == 0) {
    TShortcutEnteredEvent h = OnShortcutEntered;
    if (h) h(this, u"delete-node");
  }
}

TGlobalKey GlobalKeyOf(uint16_t Key, TShiftState Shift) {
  if (Key == win::VK_F5) return {u"refresh"};
  // F6 moves between the navigation tree and the page, as desktop programs do.
  if (Key == win::VK_F6 && (Shift == 0 || Shift == ssShift)) return {u"navigation"};
  if (Shift == ssCtrl) {
    if (Key == 'F') return {u"search"};
    if (Key == 'L') return {u"login"};
    return {};
  }
  if (Shift != (ssCtrl | ssShift)) return {};
  switch (Key) {
    case 'L': return {u"logs"};
    case '1': return {nullptr, THomePage::Class()};
    case '2': return {nullptr, DevicesPageClass()};
    case '3': return {nullptr, TRevisionsPage::Class()};
    case '4': return {nullptr, TUsersPage::Class()};
    case '5': return {nullptr, TLocationColumnsPage::Class()};
    case '6': return {nullptr, TLocationCategoriesPage::Class()};
    case '7': return {nullptr, TReasonsPage::Class()};
    case '8': return {nullptr, TAlgorithmPresetsPage::Class()};
    case '9': return {nullptr, TProductsPage::Class()};
    case 'B': return {nullptr, TAllBondsPage::Class()};
    case 'W': return {nullptr, TAllWeldsPage::Class()};
    default: return {};
  }
}

void TBasePage::HandleGlobalKeyDown(TObject* Sender, uint16_t Key, TShiftState Shift) {
  if (!dynamic_cast<TBasePage*>(Sender)) return;
  const TGlobalKey key = GlobalKeyOf(Key, Shift);
  if (key.Shortcut) {
    // A copy: the handler may retire this page, which clears the event.
    TShortcutEnteredEvent h = OnShortcutEntered;
    if (h) h(this, key.Shortcut);
  } else if (key.Page) {
    SwitchPage(this, key.Page);
  }
}

// ---------------------------------------------------------------- entity pages

void TEntityPage::InitForNode(TNavNode* Node) {
  TBasePage::InitForNode(Node);
  FEntityId = Node ? Node->NodeData() : 0;
}

}  // namespace velmora
