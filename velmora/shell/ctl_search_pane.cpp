#include "velmora/shell/ctl_search_pane.h"

#include "libs/typs/translation.h"
#include "platform/vcl/vcl_textfield.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/nav_tree.h"
#include "velmora/pages/page_bonds.h"
#include "velmora/pages/page_group.h"
#include "velmora/pages/page_locations.h"
#include "velmora/pages/page_part.h"
#include "velmora/pages/page_users.h"
#include "velmora/pages/page_welds.h"
#include "velmora/shell/view_main.h"

namespace velmora {

using namespace platform::vcl;
using namespace layout;
namespace win = platform::win;

namespace {

struct TMatchKind {
  const char16_t* Type;
  TPageClass (*Page)();
  TPageClass (*Parent)();
};

const TMatchKind kKinds[] = {
    {u"Group", &TGroupPage::Class, &TGroupPage::Class}, {u"Part", &TPartPage::Class, &TGroupPage::Class},
    {u"Weld", &TWeldsPage::Class, &TPartPage::Class},   {u"Bond", &TBondsPage::Class, &TPartPage::Class},
    {u"User", &TUsersPage::Class, &TUsersPage::Class},
};

const TMatchKind* FindKind(StringView Type) {
  for (const TMatchKind& k : kKinds)
    if (Type == k.Type) return &k;
  return nullptr;
}

// A 16 x 16 picture of the page class's icon; an unknown class has no
// picture at all, rather than an empty gap (false).
bool AddIcon(TParagraph* P, TPageClass PageClass) {
  const char* name = PageClassIconName(PageClass);
  if (!*name) return false;
  auto* image = new TInlineImage(P, 16, 16);
  if (uni::TUniImageList* images = SharedImageLists().ProjectImagesSmall.get()) {
    image->SetImageList(images);
    image->SetImageIndex(images->FindIndex(name));
  }
  return true;
}

// Whether the font, or a face it falls back on, draws the text.
bool FontDraws(TFont& Font, const String& Text) {
  win::HDC dc = win::GetDC(nullptr);
  win::HGDIOBJ old = win::SelectObject(dc, Font.Handle());
  const bool draws = win::TextHasGlyphsW(dc, Text.c_str(), static_cast<int>(Text.size()));
  win::SelectObject(dc, old);
  win::ReleaseDC(nullptr, dc);
  return draws;
}

// The arrow before what a match lies in: the sign, or where no installed
// face has it (a box, or nothing, would show) the toolbar's picture of the
// level above.
void AddParentArrow(TParagraph* P, TFont& Font) {
  static const String arrow = u"\u2794";
  uni::TUniImageList* images = SharedImageLists().ToolbarImagesSmall.get();
  if (!images || images->FindIndex("level up") < 0 || FontDraws(Font, arrow)) {
    P->Add(arrow + u" ");
    return;
  }
  auto* image = new TInlineImage(P, 16, 16);
  image->SetImageList(images);
  image->SetImageIndex(images->FindIndex("level up"));
  P->Add(u" ");
}

}  // namespace

TPageClass MatchPageClass(StringView MatchType) {
  const TMatchKind* k = FindKind(MatchType);
  return k ? k->Page() : nullptr;
}

TPageClass MatchParentPageClass(StringView MatchType) {
  const TMatchKind* k = FindKind(MatchType);
  return k ? k->Parent() : nullptr;
}

const char* PageClassIconName(TPageClass PageClass) {
  if (!PageClass) return "";
  if (PageClass == TGroupPage::Class()) return "folder";
  if (PageClass == TPartPage::Class()) return "part";
  if (PageClass == TWeldsPage::Class() || PageClass == TBondsPage::Class()) return "spots";
  if (PageClass == TUsersPage::Class()) return "user";
  return "";
}

TSearchPane::TSearchPane(TComponent* AOwner, TNavTree* NavTree) : uni::TSidePanel(AOwner), FNavTreeRef(NavTree) {
  SetColor(static_cast<TColor>(win::RGB(85, 85, 80)));
  SetSplitterSize(1);
  SetEdgeColor(static_cast<TColor>(win::RGB(96, 96, 96)));
  SetMinSize(TPoint{0, 0});
  SetMaxPercentage(40);
  SetUserSize(120, 120);

  FSearchBox = new TEdit(this);
  FSearchBox->SetParent(this);
  // The box takes what a search takes; a longer paste is refused and said.
  FSearchBox->MaxLength = static_cast<int>(kMaxSearchLength);
  FSearchBox->OnChange = [this](TObject*) { HandleQueryChanged(); };
  FSearchBox->OnKeyDown = [this](TObject*, uint16_t& Key, TShiftState Shift) { HandleSearchBoxKeyDown(Key, Shift); };

  FSearchResults = new TRichContentControl(this);
  FSearchResults->SetParent(this);
  FSearchResults->SetShowBorder(true);
  FSearchResults->SetColor(clWindow);
  FSearchResults->Flow()->Padding = RECT{6, 6, 6, 6};
  FSearchResults->SetCursorNavigation(true);
  FSearchResults->SetEmptyText(typs::TranslateKey(u"Start typing in the search box to see the results."));
  // The program's shortcuts work from the results as from the box (Ctrl+F
  // back to the box among them); the results keep their own keys.
  FSearchResults->OnKeyDown = [this](TObject*, uint16_t& Key, TShiftState Shift) { PassGlobalKey(Key, Shift); };
}

TSearchPane::~TSearchPane() = default;

void TSearchPane::Resize() {
  uni::TSidePanel::Resize();
  if (!FSearchBox || !FSearchResults) return;
  win::HDC dc = win::GetDC(nullptr);
  win::HGDIOBJ old = win::SelectObject(dc, Font().Handle());
  win::TEXTMETRICW tm{};
  win::GetTextMetricsW(dc, &tm);
  win::SelectObject(dc, old);
  win::ReleaseDC(nullptr, dc);
  const int w = tm.tmAveCharWidth, h = tm.tmHeight;
  const int left = 7 * w / 4, top = 7 * h / 8;
  const int right = ClientWidth() - 7 * w / 4, bottom = ClientHeight() - 7 * h / 8;
  // The pane is often made after its form was laid out at the screen's
  // density: the box's height, 23 pixels at 96 DPI, follows the form's.
  const platform::vcl::TCustomForm* form = platform::vcl::GetParentForm(this);
  const int ppi = form && form->PixelsPerInch > 0 ? form->PixelsPerInch : 96;
  FSearchBox->SetBounds(left, top, right - left, 23 * ppi / 96);
  const int resultsTop = FSearchBox->Top() + FSearchBox->Height() + 6 * h / 8;
  FSearchResults->SetBounds(left, resultsTop, right - left, bottom - resultsTop);
}

void TSearchPane::Focus() {
  if (FSearchBox->CanFocus()) FSearchBox->SetFocus();
}

TViewMain* TSearchPane::View() const {
  for (TWinControl* p = Parent(); p; p = p->Parent())
    if (auto* v = dynamic_cast<TViewMain*>(p)) return v;
  return nullptr;
}

TBasePage* TSearchPane::CurrentPage() const {
  TViewMain* view = View();
  return view ? view->CurrentPage() : nullptr;
}

void TSearchPane::SetEmptyText(const String& Text) {
  FSearchResults->SetEmptyText(Text);
  FSearchResults->InvalidateLayout();
}

void TSearchPane::HandleQueryChanged() {
  FSearchResults->Flow()->Clear();
  if (FSearchBox->GetTextLen() < 3) {
    SetEmptyText(typs::TranslateKey(u"[search]Enter at least 3 characters."));
    return;
  }
  RunSearch();
}

void TSearchPane::HandleSearchBoxKeyDown(uint16_t& Key, TShiftState Shift) {
  if (Key == win::VK_ESCAPE) {
    if (FCloseRequest) FCloseRequest(this);
  } else if (Key == win::VK_RETURN && !FSearchBox->Text().empty()) {
    // Enter searches for one or two characters too.
    FSearchResults->Flow()->Clear();
    RunSearch();
  } else if (Key == win::VK_DOWN && !(Shift & (ssShift | ssCtrl | ssAlt)) && FSearchResults->FocusFirstLink()) {
    // Down goes on into the matches, as in a list below the box.
    Key = 0;
    return;
  }
  PassGlobalKey(Key, Shift);
}

void TSearchPane::PassGlobalKey(uint16_t Key, TShiftState Shift) {
  // The page may be taken out of use by a shortcut (F5 re-creates it): it
  // is then hidden at once and freed after the key's handler has returned,
  // so nothing here touches it afterwards. A character typed with AltGr
  // ("ł" on a Polish keyboard, Ctrl+Alt+L) is the box's, never a shortcut.
  // Without a page (making it failed) the main view takes the keys.
  if (platform::vcl::IsAltGrCharacterKey(Key)) return;
  if (TBasePage* page = CurrentPage()) {
    page->HandleGlobalKeyDown(page, Key, Shift);
    return;
  }
  if (TViewMain* view = View()) view->HandleKeyDownWithoutPage(Key, Shift);
}

void TSearchPane::SearchAgain() {
  if (!Visible() || FSearchBox->GetTextLen() < 3) return;
  FSearchResults->Flow()->Clear();
  RunSearch();
}

void TSearchPane::RunSearch() {
  TMatches matches;
  {
    // Typed on while the server searches, the keys follow in the box
    // afterwards rather than going with the wait's input.
    win::TKeepKeysWhileBusy keys;
    if (FSearcher) FSearcher->Search(FSearchBox->Text(), matches);
  }
  if (matches.empty()) {
    SetEmptyText(typs::TranslateKey(u"Search returned no results."));
    return;
  }
  ShowMatches(matches);
}

void TSearchPane::ShowMatches(const TMatches& Matches) {
  TFlow* flow = FSearchResults->Flow();
  flow->Clear();
  const size_t count = std::min(Matches.size(), MaxShownMatches);
  for (size_t i = 0; i < count; ++i) {
    const TMatch& m = Matches[i];
    const TPageClass page = MatchPageClass(m.MatchType);
    TParagraph* p = flow->CreateParagraph();
    p->SpaceBefore = 1;
    p->SpaceAfter = 1;
    AddIcon(p, page);
    p->Add(u" ");
    TInlineText* text = p->Add(m.MatchText + u" ");
    // Names stay beside their icons, cut short in a narrow pane (whole in
    // the hint).
    text->SetShorten(true);
    if (page) {
      // Made before the parent's link: Tab goes through the results as they
      // read, the match first and then what it lies in.
      const bool location = page == TWeldsPage::Class() || page == TBondsPage::Class();
      // A weld or bond opens the location page of its part with it selected.
      auto* link =
          location ? new TNavLink(flow, page, m.MatchParentId, m.MatchId) : new TNavLink(flow, page, m.MatchId, -1);
      link->FOnClick = [this](TObject* Sender) { HandleMatchClick(Sender); };
      text->SetLink(link);
    }
    if (m.MatchParentId != -1 && !m.MatchParentName.empty()) {
      const TPageClass parentPage = MatchParentPageClass(m.MatchType);
      TParagraph* pp = flow->CreateParagraph();
      // A blank either side of the icon, as in the match's own row: the
      // arrow, the icon and the name do not touch.
      AddParentArrow(pp, FSearchResults->Font());
      if (AddIcon(pp, parentPage)) pp->Add(u" ");
      TInlineText* parentText = pp->Add(m.MatchParentName);
      parentText->SetShorten(true);
      if (parentPage) {
        auto* link = new TNavLink(flow, parentPage, m.MatchParentId, -1);
        link->FOnClick = [this](TObject* Sender) { HandleMatchClick(Sender); };
        parentText->SetLink(link);
      }
    }
  }
  FSearchResults->InvalidateLayout();
}

void TSearchPane::HandleMatchClick(TObject* Sender) {
  auto* link = dynamic_cast<TNavLink*>(Sender);
  if (!link || !link->FPageClass || !FNavTreeRef) return;
  if (link->FPageClass->InheritsFrom(TEntityPage::Class())) {
    // The location page already showing the part only moves its selection.
    auto* current = dynamic_cast<TLocationPage*>(CurrentPage());
    if (current && !current->Retired() && current->PageClass() == link->FPageClass &&
        current->EntityId() == link->FEntityId && link->FLocationId > 0) {
      current->HandleSelectLocation(link->FLocationId);
      return;
    }
    FNavTreeRef->SelectNode(link->FPageClass, link->FEntityId, link->FLocationId);
    return;
  }
  const int32_t id = link->FEntityId;
  FNavTreeRef->SelectNode(link->FPageClass, 0, 0);
  if (link->FPageClass == TUsersPage::Class())
    if (auto* users = dynamic_cast<TUsersPage*>(CurrentPage())) users->SelectUser(id);
}

}  // namespace velmora
