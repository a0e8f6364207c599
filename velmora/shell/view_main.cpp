#include "velmora/shell/view_main.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <new>
#include <set>

#include "libs/typs/settings_manager.h"
#include "libs/typs/translation.h"
#include "libs/layoutengine/src/layout_richcontrol.h"
#include "libs/uni/src/uni_accel.h"
#include "libs/uni/src/uni_barpopup.h"
#include "libs/uni/src/uni_dialogbuilder.h"
#include "libs/uni/src/uni_observable.h"
#include "platform/net/net_http.h"
#include "platform/rtl/rtl_convert.h"
#include "platform/rtl/rtl_exception.h"
#include "platform/vcl/vcl_dialogs.h"
#include "platform/vcl/vcl_hints.h"
#include "platform/vcl/vcl_textfield.h"
#include "platform/win/win_user.h"
#include "velmora/shell/app_links.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/main_form.h"
#include "velmora/shell/part_exchange_ui.h"
#include "velmora/pages/page_algorithm_presets.h"
#include "velmora/pages/page_all_bonds.h"
#include "velmora/pages/page_all_welds.h"
#include "velmora/pages/page_bonds.h"
#include "velmora/pages/page_group.h"
#include "velmora/pages/page_home.h"
#include "velmora/pages/page_images.h"
#include "velmora/pages/page_location_categories.h"
#include "velmora/pages/page_location_columns.h"
#include "velmora/pages/page_part.h"
#include "velmora/pages/page_products.h"
#include "velmora/pages/page_quick_collection_bonds.h"
#include "velmora/pages/page_quick_collection_welds.h"
#include "velmora/pages/page_reasons.h"
#include "velmora/pages/page_revisions.h"
#include "velmora/pages/page_route.h"
#include "velmora/pages/page_settings.h"
#include "velmora/pages/page_users.h"
#include "velmora/pages/page_welds.h"
#include "velmora/services/part_exchange.h"
#include "velmora/services/ws_parts.h"
#include "velmora/services/web_service_changes.h"
#include "velmora/services/ws_products.h"

namespace velmora {

using namespace platform::vcl;
namespace win = platform::win;
using uni::TUBCustomItem;
using uni::TUBItem;
using uni::TUBSeparatorItem;
using uni::TUBSubmenuItem;

namespace {

constexpr TColor kPaneColor = 0x505555;     // RGB(85, 85, 80)
constexpr TColor kEdgeColor = 0x606060;     // RGB(96, 96, 96)
constexpr TColor kContentColor = 0x550055;  // RGB(85, 0, 85)
constexpr win::UINT_PTR kRetryFreeTimer = 0x7F5;
// How long a wait on the server goes unsaid: pages that come within it, as
// the arrows go through the tree, show no balloon that would only flash.
constexpr std::chrono::milliseconds kSayWaitAfter{500};
constexpr char16_t kSection[] = u"TViewMain";
const char16_t kHomePageUrl[] = u"https://www.korvanthe.com/";
const char16_t kDocumentationUrl[] = u"https://www.korvanthe.com/docs/velmora/";

// Whether the exception being handled leaves the page being made half-made:
// memory ran out, or the user gave up a wait on the server.
bool LeavesPageHalfMade() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return true;
  } catch (const platform::rtl::EOutOfMemory&) {
    return true;
  } catch (const platform::net::EIdCancelled&) {
    return true;
  } catch (...) {
    return false;
  }
}

// How the user is told which page: by its node, and the part or group it
// belongs to.
String PageNameOf(TNavNode* Node) {
  if (!Node) return String();
  auto* parent = dynamic_cast<TNavNode*>(Node->Parent());
  return parent && parent->NodeData() > 0
             ? typs::TranslateKeyFmt(u"“%s” of “%s”", {Node->Caption(), parent->Caption()})
             : u"“" + Node->Caption() + u"”";
}

// The busy cursor around a command.
struct TBusy {
  TBusy() { uni::BeginLongOperation(); }
  ~TBusy() { uni::EndLongOperation(); }
};

// The desktop's browser, unless the shell routes addresses elsewhere.
void Open(const String& Address) {
  if (auto open = ShellHooks().OpenAddress)
    open(Address);
  else
    OpenAddress(Address);
}

bool IsWeldType(StringView t) { return t == u"qelt-steel" || t == u"qelt-aluminum"; }
bool IsBondType(StringView t) { return t == u"tarvo-steel" || t == u"tarvo-aluminum"; }

}  // namespace

TViewMain::TViewMain(TComponent* Owner, TWinControl* Parent) : uni::TSidePanel(Owner) {
  SetParent(Parent);
  SetAlign(TAlign::alClient);
  SetSplitterSize(0);
  SetVisible(false);
  OnResize = [this](TObject*) {
    if (FNavPane) FNavPane->UpdateSize();
  };
  CreateMenuBar();
  CreatePanes();
  FNavProductsNode->SetExpanded(true);
  RestorePaneSizes();
}

TViewMain::~TViewMain() {
  delete FCurrentPage;
  FCurrentPage = nullptr;
  for (TBasePage* p : FRetiredPages) delete p;
  FRetiredPages.clear();
}

int TViewMain::PixelsPerInch() const {
  const TCustomForm* form = GetParentForm(const_cast<TViewMain*>(this));
  return form && form->PixelsPerInch > 0 ? form->PixelsPerInch : 96;
}

int TViewMain::ToDevice(int v) const {
  return static_cast<int>(std::lround(static_cast<double>(v) * PixelsPerInch() / 96));
}

int TViewMain::FromDevice(int v) const {
  return static_cast<int>(std::lround(static_cast<double>(v) * 96 / PixelsPerInch()));
}

void TViewMain::PostToMainForm(unsigned Msg) {
  if (TCustomForm* form = GetParentForm(this)) win::PostMessageW(form->Handle(), Msg, 0, 0);
}

// ---------------------------------------------------------------- menu bar

void TViewMain::CreateMenuBar() {
  using typs::TranslateKey;
  FMenu = new uni::TUBToolbar(this);
  FMenu->SetParent(this);
  FMenu->SetAlign(TAlign::alTop);
  FMenu->SetMenuBar(true);
  FMenu->SetEdgeBottomColor(kEdgeColor);
  TUBCustomItem* root = FMenu->Items();

  auto* file = new TUBSubmenuItem(root, -1, TranslateKey(u"[menu-item]File"));
  auto* source = new TUBSubmenuItem(file, -1, TranslateKey(u"[menu-item]Data Source"));
  (new TUBItem(source, -1, TranslateKey(u"[menu-item]Open QOV in Browser")))->OnClick = [](TObject*) {
    if (TWSInstance* client = GetWebService())
      Open(client->Url());
  };
  (new TUBItem(source, -1, TranslateKey(u"[menu-item]Configure Data Source")))->OnClick = [this](TObject*) {
    PostToMainForm(UM_SHOW_WS_CONFIG);
  };
  new TUBSeparatorItem(file);
  (new TUBItem(file, -1, TranslateKey(u"[menu-item]Exit")))->OnClick = [this](TObject*) {
    if (TCustomForm* form = GetParentForm(this)) form->Close();
  };

  FEditItem = new TUBSubmenuItem(root, -1, TranslateKey(u"[action]Edit"));
  FEditItem->Tag = 1;
  FEditItem->OnPopup = [this](TUBCustomItem* Sender, bool) { HandleEditMenuItemClicked(Sender); };

  auto* help = new TUBSubmenuItem(root, -1, TranslateKey(u"[action]Help"));
  auto* logs = new TUBItem(help, -1, TranslateKey(u"[menu-item]View Logs"));
  logs->SetAccelerator(uni::MakeKeyAccelerator(uni::modCtrl | uni::modShift, 'L'));
  logs->OnClick = [this](TObject*) { PostToMainForm(UM_SHOW_LOG_WINDOW); };
  (new TUBItem(help, -1, TranslateKey(u"[menu-item]Keyboard Shortcuts")))->OnClick = [this](TObject*) {
    PostToMainForm(UM_SHOW_SHORTCUTS);
  };
  new TUBSeparatorItem(help);
  (new TUBItem(help, -1, TranslateKey(u"[menu-item]Korvanthe Home Page")))->OnClick = [](TObject*) {
    Open(kHomePageUrl);
  };
  (new TUBItem(help, -1, TranslateKey(u"[menu-item]Korvanthe Documentation")))->OnClick = [](TObject*) {
    Open(kDocumentationUrl);
  };
  (new TUBItem(help, -1, TranslateKey(u"[menu-item]About")))->OnClick = [this](TObject*) {
    PostToMainForm(UM_SHOW_ABOUT);
  };

  FSignInButton = new TUBItem(root, -1, TranslateKey(u"[action]Sign In"));
  FSignInButton->SetRightAlign(true);
  FSignInButton->OnClick = [](TObject*) {
    if (auto signIn = ShellHooks().SignIn) signIn();
  };
  FSignOutButton = new TUBSubmenuItem(root, -1, u"????");
  FSignOutButton->SetRightAlign(true);
  FSignOutButton->SetVisible(false);
  FSignOutButton->SetSubMenuImages(SharedImageLists().UserImagesSmall.get());
  FSignOutButton->SetImages(SharedImageLists().UserImagesSmall.get());
  FSignOutButton->SetOptions(uni::uboDropdownArrow);
  (new TUBItem(FSignOutButton, -1, TranslateKey(u"[action]Sign Out")))->OnClick = [](TObject*) {
    if (auto signOut = ShellHooks().SignOut) signOut();
  };
  FSearchButton = new TUBItem(root, -1, TranslateKey(u"[action]Search"));
  FSearchButton->SetRightAlign(true);
  FSearchButton->OnClick = [this](TObject*) { ShowSearchPane(); };
  FHideSearchButton = new TUBItem(root, -1, TranslateKey(u"{hide-search-panel}Hide Search"));
  FHideSearchButton->SetRightAlign(true);
  FHideSearchButton->SetVisible(false);
  FHideSearchButton->OnClick = [this](TObject*) { HideSearchPane(); };
}

// ---------------------------------------------------------------- panes and nodes

void TViewMain::CreatePanes() {
  FNavPane = new uni::TSidePanel(this);
  FNavPane->SetParent(this);
  FNavPane->SetAlign(TAlign::alLeft);
  FNavPane->SetColor(kPaneColor);
  FNavPane->Font().SetColor(clWhite);
  FNavPane->SetSplitterSize(1);
  FNavPane->SetEdgeColor(kEdgeColor);
  FNavPane->SetMinSize(TPoint{ToDevice(80), ToDevice(80)});
  FNavPane->SetMaxPercentage(40);
  FNavPane->SetUserSize(ToDevice(120), ToDevice(120));

  FNavTree = new TNavTree(this);
  FNavTree->SetParent(FNavPane);
  FNavTree->SetAlign(TAlign::alClient);
  FNavTree->SetAlternateRowColor(false);
  FNavTree->SetShowBorder(false);
  FNavTree->SetParentColor(true);
  FNavTree->SetHotTrack(false);
  FNavTree->SetImages(SharedImageLists().ProjectImagesSmall.get());
  FNavTree->OnSelectionChange = [this](TObject*) { HandleSelectionChange(); };
  FNavTree->OnContextMenu = [this](const TPoint& P) { PopupTreeMenu(P); };
  // The program's shortcuts and those of the page shown work from the tree
  // as from the page (but for what acts on the page's selection): the page
  // acts on the key once the tree is done with it, as it does for its own
  // controls.
  FNavTree->OnKeyDown = [this](TObject*, uint16_t& Key, TShiftState Shift) {
    if (TBasePage* page = FCurrentPage)
      page->HandleTreeKeyDown(Key, Shift);
    else
      HandleKeyDownWithoutPage(Key, Shift);
  };
  FTreePopup = new uni::TUBPopupMenu(this);
  FTreePopup->SetImages(SharedImageLists().ProjectImagesSmall.get());

  // The search pane; the search box and results live in it.
  FSearchPane = new TSearchPane(this, FNavTree);
  FSearchPane->SetParent(this);
  FSearchPane->SetAlign(TAlign::alRight);
  FSearchPane->SetSearcher(std::make_unique<TSearcher>());
  FSearchPane->SetUserSize(ToDevice(180), ToDevice(180));
  FSearchPane->SetVisible(false);
  FSearchPane->FCloseRequest = [this](TObject*) { HideSearchPane(); };

  FContentPane = new uni::TSidePanel(this);
  FContentPane->SetParent(this);
  FContentPane->SetAlign(TAlign::alClient);
  FContentPane->SetSplitterSize(0);
  FContentPane->SetColor(kContentColor);

  CreateFixedNodes();
}

TNavNode* TViewMain::AddNode(uni::TUniTreeNode* Parent, const String& Caption, TPageClass PageClass, int Priority,
                             const char* Image, const char* ImageDk) {
  uni::TUniImageList* images = SharedImageLists().ProjectImagesSmall.get();
  return new TNavNode(Parent, Caption, PageClass, Priority, images ? images->FindIndex(Image) : -1,
                      images ? images->FindIndex(ImageDk) : -1);
}

void TViewMain::CreateFixedNodes() {
  using typs::TranslateKey;
  uni::TUniTreeNode* root = FNavTree->Root();
  TNavNode* home = AddNode(root, TranslateKey(u"[nav-node]Home"), THomePage::Class(), 10, "home", "home-white");
  AddNode(root, TranslateKey(u"[noun]Synchronization"), DevicesPageClass(), 9, "devices", "devices-white");
  AddNode(root, TranslateKey(u"[noun]Template Revisions"), TRevisionsPage::Class(), 8, "revisions", "revisions-white");
  AddNode(root, TranslateKey(u"[noun]Users"), TUsersPage::Class(), 7, "user", "user-white");
  TNavNode* settings =
      AddNode(root, TranslateKey(u"[noun]Settings"), TSettingsPage::Class(), 6, "settings", "settings-white");
  AddNode(settings, TranslateKey(u"[noun]Categories of Joints"), TLocationCategoriesPage::Class(), 10, "info",
          "info-white");
  AddNode(settings, TranslateKey(u"[noun]Decision Reasons"), TReasonsPage::Class(), 9, "decisions",
          "decisions-white");
  AddNode(settings, TranslateKey(u"[noun]Algorithm Presets"), TAlgorithmPresetsPage::Class(), 8, "info",
          "info-white");
  AddNode(settings, TranslateKey(u"[noun]Columns"), TLocationColumnsPage::Class(), 11, "info", "info-white");
  AddNode(root, u"Quick Welds", TQuickCollectionWeldsPage::Class(), 5, "star", "star-white");
  AddNode(root, u"All Welds", TAllWeldsPage::Class(), 4, "spots", "spots-white");
  AddNode(root, u"Quick Bonds", TQuickCollectionBondsPage::Class(), 3, "star", "star-white");
  AddNode(root, u"All Bonds", TAllBondsPage::Class(), 2, "spots", "spots-white");
  FNavProductsNode =
      AddNode(root, TranslateKey(u"[noun]Products"), TProductsPage::Class(), 1, "part folder", "part folder-white");
  FNavTree->Sort();
  home->SetSelected(true);
}

void TViewMain::RestorePaneSizes() {
  typs::TSettingsManager* s = GetUISettings();
  if (!s) return;
  // Stored widths are in the units the view is laid out in (96 DPI), so
  // that they mean the same on screens of any density.
  auto restore = [&](uni::TSidePanel* pane, const char16_t* key) {
    int32_t w = 0;
    if (platform::rtl::TryStrToInt(s->GetSetting(kSection, key, StringView()), w))
      pane->SetUserSize(ToDevice(w), pane->UserSize().Y);
  };
  restore(FNavPane, u"sidebar-width");
  restore(FSearchPane, u"searchbar-width");
}

void TViewMain::CacheSettings() {
  typs::TSettingsManager* s = GetUISettings();
  if (!s) return;
  // The width the user gave the pane, not the narrower one a small window
  // makes (nor none, for a pane never shown), within the least it takes.
  auto width = [this](uni::TSidePanel* pane) {
    const int user = pane->UserSize().X > 0 ? pane->UserSize().X : pane->Width();
    return FromDevice(std::max(user, pane->MinSize().X));
  };
  typs::TSettingsBatch batch(s);
  s->SetSetting(kSection, u"sidebar-width", platform::rtl::IntToStr(width(FNavPane)));
  s->SetSetting(kSection, u"searchbar-width", platform::rtl::IntToStr(width(FSearchPane)));
}

// ---------------------------------------------------------------- pages

void TViewMain::HandleSelectionChange() {
  TNavNode* node = FNavTree->FirstSelectedNavNode();
  if (node) SwitchTo(node);
}

void TViewMain::SwitchTo(TNavNode* Node) {
  // A stopped or stalled server would hold the window under the hourglass
  // until the stall limit, however the node was chosen: the user sees whom
  // it waits on and may give the page up.
  WaitOnServerInSight([this, Node] { OpenPageOf(Node); });
}

void TViewMain::OpenPageOf(TNavNode* Node) {
  struct TCursorGuard {
    TCursorGuard() { Screen->SetCursor(crHourGlass); }
    ~TCursorGuard() { Screen->SetCursor(crDefault); }
  } cursor;
  // Arrows typed on in the tree while the page loads move on from it
  // afterwards, rather than being dropped with the page's busy input.
  win::TKeepKeysWhileBusy keys;
  // The same page made again (the product tree read again after a
  // command) keeps the keyboard on the link it was on, so that the person
  // goes on from the command he used.
  const int focusedLink = FocusedLinkOfSamePage(Node);
  const String keysPlace = IsSamePage(Node) ? FCurrentPage->KeysPlace() : String();
  FPageInMaking = nullptr;
  if (FCurrentPage) {
    TBasePage* old = FCurrentPage;
    FCurrentPage = nullptr;
    if (FNavTree->SelectingFromCode()) {
      // The code may be the page's own handler, which goes on after this
      // returns: the page is taken out of use now and freed after it.
      old->Retire();
      FRetiredPages.push_back(old);
      if (HandleAllocated()) win::PostMessageW(Handle(), UM_FREE_RETIRED_PAGES, 0, 0);
    } else {
      // The user chose another node: no code of the page is running. It is
      // freed before the next page is made, so that the next page of its
      // node finds what it kept there.
      delete old;
    }
  }
  // Opened from the tree with the keyboard, the focus stays in the tree so
  // that the next arrow moves on; the page takes it otherwise.
  const bool treeFocused = FNavTree->Focused();
  FUnbuiltPage = false;
  FUnbuiltPageName.clear();
  TBasePage* page = nullptr;
  try {
    page = TBasePage::CreateNew(Node->PageClass(), Node);
  } catch (...) {
    // Some pages read the server as they are built: given up there, no page
    // is left, and the handler says which one went.
    if (LeavesPageHalfMade()) {
      FUnbuiltPage = true;
      FUnbuiltPageName = PageNameOf(Node);
    }
    throw;
  }
  if (!page) return;
  FCurrentPage = page;
  page->OnShortcutEntered = [this](TBasePage* Sender, const String& Shortcut) { HandleShortcut(Sender, Shortcut); };
  page->SetParent(FContentPane);
  page->Show();
  page->Invalidate();
  page->Update();
  MakePage(page);
  // The page may have read names the tree does not show yet.
  if (FCurrentPage == page) FollowNamesRead();
  if (treeFocused && FCurrentPage == page && FNavTree->CanFocus()) FNavTree->SetFocus();
  if (!treeFocused && !keysPlace.empty() && FCurrentPage == page) page->RestoreKeysPlace(keysPlace);
  if (focusedLink >= 0 && FCurrentPage == page) {
    auto* rich = dynamic_cast<layout::TRichContentControl*>(TWinControl::FindControl(win::GetFocus()));
    if (rich && page->ContainsControl(rich) && focusedLink < rich->Flow()->LinkCount()) {
      layout::TLink* link = rich->Flow()->Links[size_t(focusedLink)];
      if (link->Enabled()) rich->Flow()->SetFocusedLink(link);
    }
  }
}

bool TViewMain::IsSamePage(TNavNode* Node) const {
  if (!FCurrentPage || FCurrentPage->PageClass() != Node->PageClass()) return false;
  auto* entity = dynamic_cast<TEntityPage*>(FCurrentPage);
  return !entity || entity->EntityId() == Node->NodeData();
}

int TViewMain::FocusedLinkOfSamePage(TNavNode* Node) const {
  if (!IsSamePage(Node)) return -1;
  auto* rich = dynamic_cast<layout::TRichContentControl*>(TWinControl::FindControl(win::GetFocus()));
  if (!rich || !FCurrentPage->ContainsControl(rich)) return -1;
  return rich->Flow()->IndexOfLink(rich->Flow()->FocusedLink());
}

void TViewMain::FreeRetiredPages() {
  // Inside a modal loop the handler that retired a page may still be
  // running below it: try again later.
  if (Application->ModalLevel() > 0) {
    if (HandleAllocated()) win::SetTimer(Handle(), kRetryFreeTimer, 250, nullptr);
    return;
  }
  std::vector<TBasePage*> pages;
  pages.swap(FRetiredPages);
  for (TBasePage* p : pages) delete p;
}

void TViewMain::Dispatch(TMessage& Message) {
  if (Message.Msg == UM_FREE_RETIRED_PAGES) {
    FreeRetiredPages();
    return;
  }
  if (Message.Msg == UM_PAGELESS_KEYDOWN) {
    // A page made meanwhile, by a key before this one, takes the keys.
    if (!FCurrentPage)
      ExecuteKeyDownWithoutPage(static_cast<uint16_t>(Message.WParam), static_cast<TShiftState>(Message.LParam));
    return;
  }
  if (Message.Msg == win::WM_TIMER && Message.WParam == kRetryFreeTimer) {
    win::KillTimer(Handle(), kRetryFreeTimer);
    FreeRetiredPages();
    return;
  }
  uni::TSidePanel::Dispatch(Message);
}

void TViewMain::ShowConnected(bool Changed, bool HasConnectionView, bool ConnectionViewChangedServer) {
  // Whether the keys were in another view (the connection view, the
  // sign-in) before this one comes back: what follows may hand the focus
  // to a page on the way.
  const win::HWND focus = win::GetFocus();
  const bool focusElsewhere = !focus || !HandleAllocated() || (focus != Handle() && !win::IsChild(Handle(), focus));
  if (!FCurrentPage) {
    // No page shows: making it failed (a page reads the server as it is
    // made, and the error sent the person to the connection view). A
    // changed server opens the home page; otherwise the page of the chosen
    // node is made again, now that the server answers.
    if (HasConnectionView && ConnectionViewChangedServer)
      GoHome();
    else if (TNavNode* node = FNavTree->FirstSelectedNavNode())
      SwitchTo(node);
  } else {
    if (HasConnectionView && ConnectionViewChangedServer) GoHome();
    if ((!HasConnectionView || ConnectionViewChangedServer) && FCurrentPage) {
      MakePage(FCurrentPage);
      Changed = true;
    }
    if (Changed && FCurrentPage) FCurrentPage->LoggedInUserChanged();
  }
  RefreshProductIndex();
  SetVisible(true);
  UpdateSize();
  BringToFront();
  UpdateSignInButtons();
  if (focusElsewhere) FocusCurrentPage();
}

void TViewMain::FocusCurrentPage() {
  // The view was hidden or covered while the focus was elsewhere. The tree
  // takes it, so that the arrow keys move through the pages at once; the
  // program's shortcuts work from there too.
  if (FNavTree->CanFocus())
    FNavTree->SetFocus();
  else if (FCurrentPage && FCurrentPage->CanFocus())
    FCurrentPage->SetFocus();
}

void TViewMain::SwitchFocusPane() {
  if (!FNavTree->Focused() && FNavTree->CanFocus())
    FNavTree->SetFocus();
  else if (FCurrentPage && FCurrentPage->CanFocus())
    FCurrentPage->SetFocus();
}

void TViewMain::GoHome() { FNavTree->SelectNode(THomePage::Class(), 0, 0); }

void TViewMain::MakePage(TBasePage* Page) {
  // The record ends with the making, however it ends, but for memory that
  // ran out or a wait the user gave up: that page is half-made, and the
  // handler that says so drops it by the record. Another error (a refused
  // read) leaves a page that stays, and a later lack of memory in one of its
  // handlers must not drop it.
  FPageInMaking = Page;
  try {
    Page->Populate();
  } catch (...) {
    if (!LeavesPageHalfMade()) FPageInMaking = nullptr;
    throw;
  }
  FPageInMaking = nullptr;
}

bool TViewMain::DropPageInMaking(String& Name) {
  TBasePage* page = FCurrentPage;
  const bool inMaking = page && page == FPageInMaking;
  // A page that reads the server as it is built left none: named all the same.
  const bool unbuilt = !page && FUnbuiltPage;
  Name = inMaking ? PageNameOf(page->NavNode()) : unbuilt ? FUnbuiltPageName : String();
  FPageInMaking = nullptr;
  FUnbuiltPage = false;
  FUnbuiltPageName.clear();
  if (!inMaking) return unbuilt;
  FCurrentPage = nullptr;
  // The keys were on the page (F5 from its grid): hidden, it would keep
  // them, and the F5 the user is told to press would reach nothing.
  const win::HWND focus = win::GetFocus();
  const bool hadKeys =
      page->HandleAllocated() && focus && (focus == page->Handle() || win::IsChild(page->Handle(), focus));
  // A loop inside one of its handlers may be what reported it.
  page->Retire();
  if (hadKeys && FNavTree->CanFocus()) FNavTree->SetFocus();
  FRetiredPages.push_back(page);
  if (HandleAllocated()) win::PostMessageW(Handle(), UM_FREE_RETIRED_PAGES, 0, 0);
  return true;
}


void TViewMain::TellCurrentPageLoggedInUserChanged() {
  if (FCurrentPage) FCurrentPage->LoggedInUserChanged();
}

void TViewMain::UpdateSignInButtons() {
  if (TUser* user = GetSignedInUser()) {
    FSignOutButton->SetCaption(user->GetName());
    FSignOutButton->SetImageIndex(user->GetImageIndex());
    FSignOutButton->SetVisible(true);
    FSignInButton->SetVisible(false);
  } else {
    FSignInButton->SetVisible(true);
    FSignOutButton->SetCaption(u"????");
    FSignOutButton->SetImageIndex(-1);
    FSignOutButton->SetVisible(false);
  }
}

void TViewMain::HandleEditMenuItemClicked(TUBCustomItem*) {
  FEditItem->Clear();
  auto* refresh = new TUBItem(FEditItem, -1, typs::TranslateKey(u"[action]Refresh"));
  refresh->SetAccelerator(uni::MakeKeyAccelerator(0, win::VK_F5));
  refresh->OnClick = [this](TObject* Sender) { HandleRefreshRequested(Sender); };
  if (FCurrentPage) FCurrentPage->PopulateEditMenu(FEditItem);
}

void TViewMain::HandleRefreshRequested(TObject*) {
  // A stopped or stalled server would hold the window until the stall
  // limit: the user sees whom it waits on and may give the wait up.
  WaitOnServerInSight([this] {
    // The user's own rights are read again too: another user may have
    // changed them since the sign-in.
    RefreshSignedInUser();
    RefreshProductIndex();
    // No page shows when making it failed (the server refused its first
    // read): the refresh makes the chosen node's page again.
    if (!FCurrentPage)
      if (TNavNode* node = FNavTree->FirstSelectedNavNode()) SwitchTo(node);
  });
}

void TViewMain::WaitOnServerInSight(const std::function<void()>& work) {
  TWSInstance* client = GetWebService();
  // Inside another such wait, that one is in sight and gives up.
  if (!client || !FWaitingOn.empty() || !HandleAllocated()) return work();
  platform::vcl::TBalloonHint waiting(nullptr);
  struct TShowing {
    TViewMain& View;
    platform::vcl::TBalloonHint& Hint;
    ~TShowing() {
      View.FWaitingOn.clear();
      View.FWaitingHint = nullptr;
      Hint.HideHint();
    }
  } showing{*this, waiting};
  FWaitingOn = client->Url();
  waiting.Delay = 0;
  waiting.HideAfter = -1;
  waiting.Title = typs::TranslateKeyFmt(u"[msg]Waiting for %s\u2026 (Escape gives it up)",
                                        {platform::net::MaskUserInfo(FWaitingOn)});
  win::HWND window = win::GetAncestor(Handle(), win::GA_ROOT);
  win::TGiveUpWhileBlocked giveUp(window, nullptr, [client] { client->Cancel(); });
  // Said from inside the wait, once it has lasted: timers wait with the
  // window thread.
  giveUp.ShowAfter(kSayWaitAfter, [this, &waiting] {
    uni::HideBalloonHint();
    const TRect c = FContentPane->ClientRect();
    FWaitingHint = &waiting;
    waiting.ShowHint(FContentPane->ClientToScreen(TPoint{(c.Left + c.Right) / 2, c.Top}));
  });
  const auto forget = [&] {
    // A give-up that came as the last call ended must not end the next one.
    if (giveUp.GivenUp() != win::TGiveUp::None) client->ClearCancel();
  };
  try {
    work();
  } catch (...) {
    forget();
    throw;
  }
  forget();
}

void TViewMain::HandleKeyDownWithoutPage(uint16_t Key, TShiftState Shift) {
  // The keys a page acts on, run as the page runs them: once the tree is
  // done with the key, so that a dialog they open does not come up inside
  // the tree's key handling. A character typed with AltGr is no shortcut.
  if (platform::vcl::IsAltGrCharacterKey(Key)) return;
  const TGlobalKey key = GlobalKeyOf(Key, Shift);
  if ((key.Shortcut || key.Page) && HandleAllocated())
    win::PostMessageW(Handle(), UM_PAGELESS_KEYDOWN, Key, static_cast<win::LPARAM>(Shift));
}

void TViewMain::ExecuteKeyDownWithoutPage(uint16_t Key, TShiftState Shift) {
  const TGlobalKey key = GlobalKeyOf(Key, Shift);
  if (key.Shortcut) {
    HandleShortcut(nullptr, key.Shortcut);
  } else if (key.Page) {
    if (TNavNode* node = FNavTree->FindNode(key.Page, 0); node && !node->Selected()) FNavTree->SelectFromCode(node);
  }
}

void TViewMain::RefreshSignedInUser() {
  TWSInstance* client = GetWebService();
  TUser* user = GetSignedInUser();
  if (!client || !user) return;
  std::unique_ptr<TUser> self = client->GetSelfUser();
  // Only the same account: a sign-in that has changed hands is the sign-in's.
  if (!self || self->GetId() != user->GetId()) return;
  SetSignedInUser(std::move(self));
  UpdateSignInButtons();
}

void TViewMain::HandleSearchRequested(TObject*) {
  if (FSearchButton->Visible())
    ShowSearchPane();
  else
    FSearchPane->Focus();
}

void TViewMain::HandleShortcut(TBasePage* Sender, const String& Shortcut) {
  if (Shortcut == u"refresh") {
    HandleRefreshRequested(Sender);
  } else if (Shortcut == u"search") {
    HandleSearchRequested(Sender);
  } else if (Shortcut == u"login") {
    if (!GetSignedInUser())
      if (auto signIn = ShellHooks().SignIn) signIn();
  } else if (Shortcut == u"logs") {
    PostToMainForm(UM_SHOW_LOG_WINDOW);
  } else if (Shortcut == u"navigation") {
    SwitchFocusPane();
  } else if (Shortcut == u"delete-node") {
    DeleteNodeCommand();
  } else if (Shortcut == u"signout") {
    if (auto signOut = ShellHooks().SignOut) signOut();
  }
}

void TViewMain::ShowSearchPane() {
  FSearchButton->SetVisible(false);
  FHideSearchButton->SetVisible(true);
  FSearchPane->SetVisible(true);
  FSearchPane->Focus();
}

void TViewMain::HideSearchPane() {
  FSearchButton->SetVisible(true);
  FHideSearchButton->SetVisible(false);
  FSearchPane->SetVisible(false);
  if (FCurrentPage && FCurrentPage->CanFocus()) FCurrentPage->SetFocus();
}

// ---------------------------------------------------------------- product subtree

namespace {

void CollectExpanded(uni::TUniTreeNode* Node, const String& ParentPath, std::set<String>& Keys) {
  auto* nav = dynamic_cast<TNavNode*>(Node);
  if (!nav) return;
  if (nav->Expanded()) Keys.insert(ParentPath + u"/" + nav->PageClass()->ClassName + nav->Caption());
  String path = ParentPath + u"/" + nav->Caption();
  for (int i = 0; i < Node->ItemCount(); ++i) CollectExpanded(Node->GetItem(i), path, Keys);
}

void ExpandCollected(uni::TUniTreeNode* Node, const String& ParentPath, const std::set<String>& Keys) {
  auto* nav = dynamic_cast<TNavNode*>(Node);
  if (!nav) return;
  if (Keys.count(ParentPath + u"/" + nav->PageClass()->ClassName + nav->Caption())) nav->SetExpanded(true);
  String path = ParentPath + u"/" + nav->Caption();
  for (int i = 0; i < Node->ItemCount(); ++i) ExpandCollected(Node->GetItem(i), path, Keys);
}

// The tree changed from code: drawn once at the end, and no selection it
// makes counts as the user's.
struct TTreeUpdateGuard {
  TNavTree* Tree;
  explicit TTreeUpdateGuard(TNavTree* t) : Tree(t) {
    Tree->BeginUpdate();
    Tree->BeginCodeSelection();
  }
  ~TTreeUpdateGuard() {
    Tree->EndCodeSelection();
    Tree->EndUpdate();
  }
};

}  // namespace

void TViewMain::RefreshProductIndex() {
  // A refresh may run inside a page's handler: the pages it replaces are
  // freed after it.
  TTreeUpdateGuard guard(FNavTree);
  TPageClass pageClass = FCurrentPage ? FCurrentPage->PageClass() : nullptr;
  int32_t entityId = -1;
  if (auto* entity = dynamic_cast<TEntityPage*>(FCurrentPage)) entityId = entity->EntityId();
  // Without a page (making it failed) the chosen node is chosen again: its
  // page is made anew, also when the node is a product's, made anew here.
  if (TNavNode* chosen = FCurrentPage ? nullptr : FNavTree->FirstSelectedNavNode(); chosen && chosen->NodeData() > 0) {
    pageClass = chosen->PageClass();
    entityId = chosen->NodeData();
  }
  std::set<String> expanded;
  CollectExpanded(FNavProductsNode, String(), expanded);
  TProductIndex index;
  GetProductIndex(index);  // a failure leaves the subtree as it was
  FProductIndex = std::move(index);
  FNavProductsNode->DeleteChildren();
  if (FCurrentPage) FCurrentPage->UnsetNavNode();
  for (TBasePage* p : FRetiredPages) p->UnsetNavNode();
  for (const TPartIndex& part : FProductIndex.Parts) AddPart(FNavProductsNode, part);
  for (const TGroupIndex& group : FProductIndex.Groups) AddGroup(FNavProductsNode, group);
  ExpandCollected(FNavProductsNode, String(), expanded);
  // In order before the page opens again: its server calls wait with the
  // tree on the screen, which would show the nodes as the server listed them.
  FNavTree->Sort();
  if (pageClass) {
    if (entityId < 1)
      FNavTree->SelectNode(pageClass, 0, 0);
    else if (FNavTree->FindNode(pageClass, entityId))
      FNavTree->SelectNode(pageClass, entityId, 0);
    else
      FNavTree->SelectNode(TProductsPage::Class(), 0, 0);
  }
  if (FSearchPane) FSearchPane->SearchAgain();
}

void TViewMain::RenameProductNodes() {
  TProductIndex index;
  GetProductIndex(index);
  TTreeUpdateGuard guard(FNavTree);
  const auto rename = [this](TPageClass PageClass, int32_t Id, const String& Name) {
    if (TNavNode* node = FNavTree->FindNode(PageClass, Id)) node->SetCaption(Name);
  };
  const auto renameParts = [&](const TPartIndexes& Parts) {
    for (const TPartIndex& part : Parts) {
      rename(TPartPage::Class(), part.Id, part.Name);
      for (const TRouteIndex& route : part.Routes) rename(TRoutePage::Class(), route.Id, route.Name);
    }
  };
  const std::function<void(const TGroupIndexes&)> renameGroups = [&](const TGroupIndexes& Groups) {
    for (const TGroupIndex& group : Groups) {
      rename(TGroupPage::Class(), group.Id, group.Name);
      renameParts(group.Parts);
      renameGroups(group.SubGroups);
    }
  };
  renameParts(index.Parts);
  renameGroups(index.Groups);
  FNavTree->Sort();
}

void TViewMain::FollowNamesRead() {
  TWSInstance* client = GetWebService();
  if (!client) return;
  const TRecordNames& names = client->RecordNames();
  bool renamed = false;
  const std::function<void(uni::TUniTreeNode*)> follow = [&](uni::TUniTreeNode* Parent) {
    for (int i = 0; i < Parent->ItemCount(); ++i) {
      auto* node = dynamic_cast<TNavNode*>(Parent->GetItem(i));
      if (!node) continue;
      const char16_t* element = node->PageClass() == TGroupPage::Class()  ? u"Group"
                                : node->PageClass() == TPartPage::Class() ? u"Part"
                                : node->PageClass() == TRoutePage::Class() ? u"Route"
                                                                            : nullptr;
      if (element) {
        const String name = names.NameOf(element, platform::rtl::IntToStr(node->NodeData()));
        if (!name.empty() && name != node->Caption()) {
          node->SetCaption(name);
          renamed = true;
        }
      }
      follow(node);
    }
  };
  follow(FNavProductsNode);
  if (renamed) FNavTree->Sort();
}

TNavNode* TViewMain::ChildWithData(uni::TUniTreeNode* Parent, TPageClass PageClass, int32_t Id) {
  for (int i = 0; i < Parent->ItemCount(); ++i)
    if (auto* n = dynamic_cast<TNavNode*>(Parent->GetItem(i)); n && n->PageClass() == PageClass && n->NodeData() == Id)
      return n;
  return nullptr;
}

void TViewMain::AddPart(uni::TUniTreeNode* Parent, const TPartIndex& Part) {
  using typs::TranslateKey;
  TNavNode* node = ChildWithData(Parent, TPartPage::Class(), Part.Id);
  if (node) {
    node->SetCaption(Part.Name);
  } else {
    node = AddNode(Parent, Part.Name, TPartPage::Class(), 10, "part", "part-white");
    node->SetNodeData(Part.Id);
    TNavNode* child = nullptr;
    if (IsWeldType(Part.MeasurementType))
      child = AddNode(node, TranslateKey(u"[noun]Spot Welds"), TWeldsPage::Class(), 20, "spots", "spots-white");
    else if (IsBondType(Part.MeasurementType))
      child = AddNode(node, TranslateKey(u"[noun]Adhesive Bonds"), TBondsPage::Class(), 15, "spots", "spots-white");
    if (child) child->SetNodeData(Part.Id);
    AddNode(node, TranslateKey(u"[noun]Images"), TImagesPage::Class(), 10, "images", "images-white")
        ->SetNodeData(Part.Id);
  }
  for (const TRouteIndex& route : Part.Routes) {
    if (TNavNode* r = ChildWithData(node, TRoutePage::Class(), route.Id))
      r->SetCaption(route.Name);
    else
      AddNode(node, route.Name, TRoutePage::Class(), 0, "paths", "paths-white")->SetNodeData(route.Id);
  }
}

void TViewMain::AddGroup(uni::TUniTreeNode* Parent, const TGroupIndex& Group) {
  TNavNode* node = ChildWithData(Parent, TGroupPage::Class(), Group.Id);
  if (node) {
    node->SetCaption(Group.Name);
  } else {
    node = AddNode(Parent, Group.Name, TGroupPage::Class(), 20, "folder", "folder-white");
    node->SetNodeData(Group.Id);
  }
  for (const TPartIndex& part : Group.Parts) AddPart(node, part);
  for (const TGroupIndex& sub : Group.SubGroups) AddGroup(node, sub);
}

// ---------------------------------------------------------------- product commands

void TViewMain::PopupTreeMenu(const TPoint& ScreenPos) {
  if (!PopulateProductCommands(FTreePopup->Items())) return;  // nothing to offer: no menu at all
  FTreePopup->PopupEx(ScreenPos.X, ScreenPos.Y, false);
}

bool TViewMain::PopulateProductCommands(TUBCustomItem* Root) {
  using typs::TranslateKey;
  Root->Clear();
  TUser* user = GetSignedInUser();
  TNavNode* node = FNavTree->FirstSelectedNavNode();
  if (!user || !user->IsMemberOf(4) || !node || !FCurrentPage) return false;
  TPageClass pageClass = FCurrentPage->PageClass();
  auto add = [&](const String& Caption, std::function<void()> Action) {
    (new TUBItem(Root, -1, Caption))->OnClick = [Action = std::move(Action)](TObject*) { Action(); };
  };
  if (pageClass == TProductsPage::Class()) {
    add(TranslateKey(u"Create Group"), [this] { CreateGroupCommand(0); });
    add(TranslateKey(u"Create Part"), [this] { CreatePartCommand(0); });
  } else if (pageClass == TGroupPage::Class()) {
    const int32_t id = static_cast<TGroupPage*>(FCurrentPage)->EntityId();
    add(TranslateKey(u"Create Subgroup"), [this, id] { CreateGroupCommand(id); });
    add(TranslateKey(u"Create Part"), [this, id] { CreatePartCommand(id); });
    add(TranslateKey(u"[action]Clone"), [this] {
      if (auto* page = dynamic_cast<TGroupPage*>(FCurrentPage)) {
        TBusy busy;
        if (page->CloneGroup()) RefreshProductIndex();
      }
    });
    add(TranslateKey(u"[action]Move"), [this, id] { MoveGroupCommand(id); });
    add(TranslateKey(u"[action]Delete"), [this] { DeleteNodeCommand(); });
  } else if (pageClass == TPartPage::Class()) {
    const int32_t id = static_cast<TPartPage*>(FCurrentPage)->EntityId();
    add(TranslateKey(u"Create Inspection Route"), [this, id] { CreateRouteCommand(id); });
    add(TranslateKey(u"[action]Clone"), [this] {
      if (auto* page = dynamic_cast<TPartPage*>(FCurrentPage)) {
        TBusy busy;
        if (page->ClonePart()) RefreshProductIndex();
      }
    });
    add(TranslateKey(u"[action]Move"), [this, id] { MovePartCommand(id); });
    add(TranslateKey(u"[action]Delete"), [this] { DeleteNodeCommand(); });
    add(TranslateKey(u"Export Part Images"), [this, id] { ExportPartImagesCommand(id); });
    add(TranslateKey(u"[action]Export") + u" (XML)", [this] {
      if (auto* page = dynamic_cast<TPartPage*>(FCurrentPage)) page->HandleExportXMLClicked(page);
    });
  } else if (pageClass == TRoutePage::Class()) {
    const int32_t id = static_cast<TRoutePage*>(FCurrentPage)->EntityId();
    add(TranslateKey(u"[action]Rename"), [this, id] {
      auto* page = dynamic_cast<TRoutePage*>(FCurrentPage);
      if (page && page->RenameRoute()) FNavTree->SelectNode(TRoutePage::Class(), id, 0);
    });
    add(TranslateKey(u"[action]Clone"), [this] { HandleCloneRouteClicked(this); });
    add(TranslateKey(u"[action]Delete"), [this] { DeleteNodeCommand(); });
  }
  return Root->Count() > 0;
}

void TViewMain::DeleteNodeCommand() {
  if (auto* group = dynamic_cast<TGroupPage*>(FCurrentPage))
    group->HandleDeleteClicked(group);
  else if (auto* part = dynamic_cast<TPartPage*>(FCurrentPage))
    part->HandleDeleteClicked(part);
  else if (dynamic_cast<TRoutePage*>(FCurrentPage))
    HandleDeleteRouteClicked(this);
}

void TViewMain::HandleCloneRouteClicked(TObject*) {
  if (auto* page = dynamic_cast<TRoutePage*>(FCurrentPage)) page->CloneRoute();
}

void TViewMain::HandleDeleteRouteClicked(TObject*) {
  auto* page = dynamic_cast<TRoutePage*>(FCurrentPage);
  if (!page) return;
  // Read before the deletion, whose refresh replaces the route's node.
  TNavNode* node = page->NavNode();
  auto* part = node ? dynamic_cast<TNavNode*>(node->Parent()) : nullptr;
  const int32_t partId = part ? part->NodeData() : 0;
  if (page->DeleteRoute()) FNavTree->SelectNode(TPartPage::Class(), partId, 0);
}

void TViewMain::CreateGroupCommand(int32_t ParentId) {
  TBusy busy;
  TNavNode* node = FNavTree->FirstSelectedNavNode();
  std::vector<String> names = node ? node->GetEntityNames(u"TGroupPage") : std::vector<String>();
  const int32_t id = TGroupPage::CreateGroup(ParentId, names);
  if (id <= 0) return;
  RefreshProductIndex();
  FNavTree->SelectNode(TGroupPage::Class(), id, 0);
}

void TViewMain::CreatePartCommand(int32_t GroupId) { TPartPage::CreatePart(FCurrentPage, GroupId); }

void TViewMain::CreateRouteCommand(int32_t PartId) {
  TBusy busy;
  TNavNode* node = FNavTree->FirstSelectedNavNode();
  std::vector<String> names = node ? node->GetEntityNames(u"TRoutePage") : std::vector<String>();
  TNavNode* part = FNavTree->FindNode(TPartPage::Class(), PartId);
  const int32_t id = TRoutePage::CreateRoute(PartId, names, part ? part->Caption() : String());
  if (id <= 0) return;
  RefreshProductIndex();
  FNavTree->SelectNode(TRoutePage::Class(), id, 0);
}

void TViewMain::MoveGroupCommand(int32_t GroupId) {
  if (!GroupSelector) return;
  TProductIndex index;
  GetProductIndex(index);
  int32_t target = 0;
  if (!GroupSelector(index, GroupId, target)) return;
  SetGroupParent(GroupId, target);
  RefreshProductIndex();
}

void TViewMain::MovePartCommand(int32_t PartId) {
  if (!GroupSelector) return;
  TProductIndex index;
  GetProductIndex(index);
  int32_t target = 0;
  if (!GroupSelector(index, 0, target)) return;
  SetPartGroup(PartId, target);
  RefreshProductIndex();
}

void TViewMain::ExportPartImagesCommand(int32_t PartId) {
  std::unique_ptr<TPart> part = GetPart(PartId);
  if (!part) {
    TNavNode* node = FNavTree->FindNode(TPartPage::Class(), PartId);
    RaisePartNotRead(node ? node->Caption() : platform::rtl::IntToStr(PartId));
  }
  TDialogExchangeUI dialogs;
  ExportPartToJson(*part, ExchangeUI ? *ExchangeUI : static_cast<IPartExchangeUI&>(dialogs));
}

}  // namespace velmora
