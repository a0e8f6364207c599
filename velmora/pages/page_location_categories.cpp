/*
 * Shows the weld and bond categories to those with admin access and carries out their adding,
 * editing and deleting. Populate and a change of the logged-in user both end in Rebuild, which
 * checks access, reads both lists anew and lays out the whole flow from them. The links in each
 * row carry their own copy of the category and hand it to EditCategory or DeleteCategory. After a
 * change goes through, Rebuild runs again, so the tables come from a fresh read, not from a local
 * patch. Build has to run first, because it creates the FContent that Rebuild fills.
 */
#include "velmora/pages/page_location_categories.h"

#include "libs/typs/translation.h"
#include "libs/typs/verinfo.h"
#include "libs/uni/src/uni_observable.h"
#include "libs/uni/src/uni_stddialogs.h"
#include "libs/uni/src/uni_uigfx.h"
#include "velmora/services/app_exceptions.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/layout_helper.h"
#include "velmora/pages/location_category_dlg.h"
#include "velmora/pages/page_admin_helper.h"
#include "velmora/services/ws_locations.h"
#include "velmora/services/ws_users.h"

namespace velmora {

using namespace layout;
using platform::vcl::TObject;
using typs::TranslateKey;
using typs::TranslateKeyFmt;

VELMORA_DEFINE_PAGE_CLASS(TLocationCategoriesPage, TBasePage)

namespace {

constexpr int kCategoriesGroup = 4;  // template editing

// Bold is only ever switched on; with false the paragraph keeps the font it was created with. The
// paragraph is returned so that a caller can go on formatting it, as the count column does with
// Align.
TParagraph* CellText(TTableCell* Cell, const String& Text, bool Bold) {
  TParagraph* p = Cell->CreateParagraph();
  if (Bold) p->Font.Bold = 1;
  p->Add(Text);
  return p;
}

}  // namespace

void TColorCell::Paint(HDC DC, int X, int Y) {
  TTableCell::Paint(DC, X, Y);
  const int x = X + Left;
  // The swatch fills the cell's content area, whose padding follows the
  // density of the page.
  RECT r{x + ScaledPadding().left, Y + Top, x + LastLayoutWidth - Px(2), Y + Top + Height};
  if (!platform::win::RectVisible(DC, &r)) return;
  // The inset keeps swatches of neighbouring rows apart. With Px(2) equal to 2, a cell 20 high
  // gets a swatch 16 high.
  r.top += Px(2);
  r.bottom -= Px(2);
  // A cell narrower than its padding, or lower than the two insets, leaves an empty or inverted
  // rectangle, which must not be filled.
  if (r.right <= r.left || r.bottom <= r.top) return;
  uni::FillRectCoords(DC, r.left, r.top, r.right, r.bottom, FColor);
  // FrameRect draws with a brush, so the frame goes over the edge of the fill. The brush is a GDI
  // object owned here and has to be deleted on each paint, or handles pile up.
  platform::win::HBRUSH black = platform::win::CreateSolidBrush(0);
  platform::win::FrameRect(DC, &r, black);
  platform::win::DeleteObject(black);
}

void TLocationCategoriesPage::Build() {
  FContent = CreateAdminContent(this);
}

void TLocationCategoriesPage::Populate() {
  TBasePage::Populate();
  Rebuild();
}

void TLocationCategoriesPage::LoggedInUserChanged() {
  TBasePage::LoggedInUserChanged();
  Rebuild();
}

void TLocationCategoriesPage::Rebuild() {
  // On a refusal nothing below runs: no categories are read and the flow is not cleared here.
  if (!GrantAdminAccess(this, kCategoriesGroup)) return;
  {
    // The block ends the busy state before the layout work. Both reads come before Clear, so if
    // one throws, the old rows are still in the flow.
    TLongOperation busy(u"Refreshing...");
    GetWeldCategories(FWeldCategories);
    GetBondCategories(FBondCategories);
  }
  TFlow* flow = FContent->Flow();
  flow->Clear();
  TParagraph* title = CreateTitleParagraph(flow, TranslateKey(u"[noun]Categories of Joints"));
  AddTitleInfoImage(title);
  // Without a web service the test stops at the null check and the counts are left out. The result
  // is worked out once, so header and rows of both tables agree on their columns.
  const bool withCount = GetWebService() && typs::verinfo::IsSupportedVersion(GetWebService()->Version(), u"4.7.0");
  AddSection(ltWeld, withCount);
  AddSection(ltBond, withCount);
  FContent->InvalidateLayout();
}

// Appends one section to the end of the flow, so the order of the calls is the order on the page.
// Type picks the list and the captions, and the click handlers keep it to choose the matching
// server call later.
void TLocationCategoriesPage::AddSection(TLocationType Type, bool WithCount) {
  TFlow* flow = FContent->Flow();
  const bool weld = Type == ltWeld;
  CreateSectionHeader(flow, TranslateKey(weld ? u"[noun]Spot Welds" : u"[noun]Adhesive Bonds"));
  const TLocationCategories& categories = weld ? FWeldCategories : FBondCategories;
  // Only the table depends on the list having entries; the Add button below is made either way, so
  // a first category can be created.
  if (categories.empty()) {
    TParagraph* p = flow->CreateParagraph();
    p->SpaceBefore = 12;
    p->Font.Color = platform::win::RGB(255, 0, 0);
    p->Add(TranslateKey(u"{empty-list}There are no entries yet."));
  } else {
    TTable* table = flow->CreateTable();
    // The header has no cells for Edit and Delete: with counts it has three cells over rows of
    // five, without them two over four.
    TTableRow* header = table->Header()->CreateRow();
    CellText(header->CreateCell(), TranslateKey(u"[noun]{inanimate}Name"), true);
    TTableCell* colorHead = header->CreateCell();
    colorHead->Padding.left = 15;
    CellText(colorHead, TranslateKey(u"[noun]Color"), true);
    if (WithCount) {
      TTableCell* countHead = header->CreateCell();
      countHead->Padding.left = 15;
      CellText(countHead, TranslateKey(weld ? u"[noun]Welds" : u"[noun]Bonds"), true);
    }
    for (const TLocationCategory& c : categories) {
      TTableRow* row = table->Body()->CreateRow();
      CellText(row->CreateCell(), c.Name, false);
      // Constructed directly, since CreateCell returns a plain TTableCell. It is made between name
      // and count to stand under the Color heading.
      auto* color = new TColorCell(row, c.Color);
      color->Padding.left = 15;
      if (WithCount) {
        TTableCell* count = row->CreateCell();
        count->Padding.left = 25;
        CellText(count, platform::rtl::IntToStr(c.Count), false)->Align = caFar;
      }
      TTableCell* edit = row->CreateCell();
      edit->Padding.left = 20;
      TInlineText* editText = edit->CreateParagraph()->Add(TranslateKey(u"[action]Edit"));
      // The link copies c, because the click comes long after this loop and the lists are refilled
      // by each Rebuild.
      auto* editLink = new TLocationCategoryLink(flow, c);
      editText->SetLink(editLink);
      // The category is taken from Sender, so this handler may only be set on a
      // TLocationCategoryLink; the static_cast does not check it.
      editLink->FOnClick = [this, Type](TObject* Sender) {
        EditCategory(Type, static_cast<TLocationCategoryLink*>(Sender)->FLocationCategory);
      };
      TTableCell* remove = row->CreateCell();
      remove->Padding.left = 10;
      TInlineText* removeText = remove->CreateParagraph()->Add(TranslateKey(u"[action]Delete"));
      auto* removeLink = new TLocationCategoryLink(flow, c);
      removeText->SetLink(removeLink);
      removeLink->FOnClick = [this, Type](TObject* Sender) {
        DeleteCategory(Type, static_cast<TLocationCategoryLink*>(Sender)->FLocationCategory);
      };
    }
  }
  TParagraph* buttons = flow->CreateParagraph();
  buttons->SpaceBefore = 12;
  TInlineButton* add = CreateInlineImageButton(buttons, TranslateKey(u"[action]Add"),
                                               SharedImageLists().ToolbarImagesSmall.get(), 20, "orange plus",
                                               [this, Type](TObject*) { AddCategory(Type); });
  add->SetMaxWidthDLU(20);
}

// The dialog starts with an empty name and white. Any result but mrOk ends here, before the server
// is called.
void TLocationCategoriesPage::AddCategory(TLocationType Type) {
  TLocationCategoryDialog dialog(nullptr, Type, String(), 0x00FFFFFF);
  if (dialog.Execute() != platform::vcl::mrOk) return;
  try {
    // The call needs somewhere to put its result, but nothing reads it afterwards: Rebuild fetches
    // the lists again.
    TLocationCategory stored;
    if (Type == ltWeld)
      CreateWeldCategory(dialog.GetLocationCategoryName(), dialog.GetLocationCategoryColor(), stored);
    else
      CreateBondCategory(dialog.GetLocationCategoryName(), dialog.GetLocationCategoryColor(), stored);
  } catch (const EUpdateFailed& e) {
    // Only EUpdateFailed is turned into a message; other exceptions pass to the caller. Rebuild is
    // skipped, so the tables stay as they were.
    uni::ShowMessageDlg(u"Error", u"Error creating new category", e.Message(), platform::vcl::TMsgDlgType::mtError);
    return;
  }
  Rebuild();
}

// Category refers to the copy inside the clicked link, so it is used only before Rebuild, which
// clears the flow that owns the link. Its Id picks the entry to save, while name and colour come
// from the dialog.
void TLocationCategoriesPage::EditCategory(TLocationType Type, const TLocationCategory& Category) {
  TLocationCategoryDialog dialog(nullptr, Type, Category.Name, Category.Color);
  if (dialog.Execute() != platform::vcl::mrOk) return;
  try {
    TLocationCategory stored;
    if (Type == ltWeld)
      SaveWeldCategory(Category.Id, dialog.GetLocationCategoryName(), dialog.GetLocationCategoryColor(), stored);
    else
      SaveBondCategory(Category.Id, dialog.GetLocationCategoryName(), dialog.GetLocationCategoryColor(), stored);
  } catch (const EUpdateFailed& e) {
    uni::ShowMessageDlg(u"Error", u"Error updating", e.Message(), platform::vcl::TMsgDlgType::mtError);
    return;
  }
  Rebuild();
}

void TLocationCategoriesPage::DeleteCategory(TLocationType Type, const TLocationCategory& Category) {
  // Asks first and returns unless confirmed, so a declined question changes nothing and causes no
  // new read.
  if (!uni::ConfirmDlg(TranslateKey(u"[noun]Categories of Joints"), TranslateKey(u"Delete Category"),
                       TranslateKeyFmt(u"You are about to permanently delete the category \u201C%s\u201D.",
                                       {Category.Name}) +
                           u"\r\n\r\n" + TranslateKey(u"WARNING: This operation cannot be undone."),
                       platform::vcl::TMsgDlgType::mtWarning, TranslateKey(u"[action]Delete")))
    return;
  if (Type == ltWeld)
    DeleteWeldCategory(Category.Id);
  else
    DeleteBondCategory(Category.Id);
  Rebuild();
}

}  // namespace velmora
