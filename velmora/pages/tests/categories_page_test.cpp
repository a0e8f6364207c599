// The joint-category dialog (the colour list: a colour that is no preset
// comes first and stays when only the name changes; the name checks) and
// the categories page against the test data server: the joint counts from
// server 4.7.0 on, the swatches, add, edit, delete and refusals.
#include <gtest/gtest.h>

#include "libs/uni/src/uni_stddialogs.h"
#include "platform/vcl/vcl_textfield.h"
#include "velmora/pages/location_category_dlg.h"
#include "velmora/pages/page_location_categories.h"
#include "velmora/services/ws_locations.h"
#include "velmora/pages/tests/settings_pages_fixture.h"

namespace velmora::testing {
namespace {

class CategoryDialogTest : public TSettingsPagesTest {};

TEST_F(CategoryDialogTest, AColourThatIsNoPresetComesFirstAndIsKept) {
  const TColor odd = 0x00123456;
  TLocationCategoryDialog d(nullptr, ltWeld, u"Safety", odd);
  TComboBox* combo = d.FColor->ComboBox();
  ASSERT_EQ(combo->Items().Count(), 6);
  EXPECT_EQ(combo->ItemIndex(), 0);
  EXPECT_EQ(d.Caption(), u"Weld Category\t 6/20");
  EXPECT_EQ(d.FOkButton->Caption(), u"Edit");
  Then([] { TypeIntoDialog(u"  Safety first  "); });
  Then([] { Key(VK_RETURN); });
  EXPECT_EQ(d.Execute(), mrOk);
  EXPECT_EQ(d.GetLocationCategoryName(), u"Safety first");
  EXPECT_EQ(d.GetLocationCategoryColor(), odd);
  // A preset colour is not repeated; a new category offers Create.
  TLocationCategoryDialog preset(nullptr, ltBond, u"", 0x0040F040);
  EXPECT_EQ(preset.FColor->ComboBox()->Items().Count(), 5);
  EXPECT_EQ(preset.FColor->ComboBox()->ItemIndex(), 2);
  EXPECT_EQ(preset.Caption(), u"Bond Category\t 0/20");
  EXPECT_EQ(preset.FOkButton->Caption(), u"Create");
}

// The colour list's swatch keeps its inset from the item's edge at twice the
// density: twice as many pixels as at 96 DPI.
TEST_F(CategoryDialogTest, TheSwatchsInsetFollowsTheDialogsDensity) {
  const vcltest::TBackTo96 back;
  auto frameColumn = [this](int dpi) {
    platform::win::Headless()->SetDpi(dpi);
    TLocationCategoryDialog d(nullptr, ltWeld, u"Safety", 0x00123456);
    int column = -1;
    Then([&] {
      TComboBox* combo = d.FColor->ComboBox();
      const int y = combo->Height() / 2;
      for (int x = 0; x < combo->Width() / 2 && column < 0; ++x)
        if ((ReadWindowPixel(combo->Handle(), x, y) & 0xFFFFFF) == 0) column = x;
    });
    Then([] { Key(VK_ESCAPE); });
    d.Execute();
    return column;
  };
  // The box's sunken edge is the system's two pixels at every density, so
  // the item starts where it did; the swatch's 3-pixel inset doubles.
  const int at96 = frameColumn(96);
  ASSERT_GT(at96, 3);
  const int itemLeft = at96 - 3;
  EXPECT_EQ(frameColumn(192) - itemLeft, 6);
}

// A name takes at most 20 characters, counted in the caption as it is
// typed: the 21st typed is refused at once, a longer paste whole with its
// length, both in the name's balloon; a blank name is refused at Create.
TEST_F(CategoryDialogTest, NamesOfAtMostTwentyCharactersAndNotBlank) {
  platform::vcl::SetTextTooLongHandler(&uni::SayTextTooLong);
  struct Case {
    const char16_t* Typed;
    const char16_t* Pasted;
    bool Accepted;
    const char16_t* Name;     // as accepted
    const char* Caption;      // after the input
    const char* Hint;         // said at the input, or at Create when refused
  } cases[] = {
      {u"12345678901234567890", nullptr, true, u"12345678901234567890", "Weld Category\t 20/20", ""},
      {u"123456789012345678901", nullptr, true, u"12345678901234567890", "Weld Category\t 20/20",
       "Too long: This field takes at most 20 characters."},
      {nullptr, u"a name pasted from a list of 256 characters", false, u"", "Weld Category\t 0/20",
       "Too long: This field takes at most 20 characters; the pasted text has 256."},
      {u"   ", nullptr, false, u"", "Weld Category\t 3/20", "Invalid Input: The input must not be an empty string."},
      {u"  123456789012345678", nullptr, true, u"123456789012345678", "Weld Category\t 20/20", ""},  // trimmed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typed ? platform::rtl::StringToUtf8(c.Typed) : "paste");
    TLocationCategoryDialog d(nullptr, ltWeld, u"", 0x00FFFFFF);
    std::string hint, caption;
    bool atName = false;
    auto noteHint = [&] {
      if (auto* b = uni::CurrentBalloonHint(); b && b->ShowingHint())
        hint = platform::rtl::StringToUtf8(b->Title + u": " + b->Description);
    };
    Then([&] {
      if (c.Typed) {
        TypeIntoDialog(c.Typed);
      } else {
        String pasted = c.Pasted;
        pasted.resize(256, u'.');
        PutOnClipboard(pasted);
        d.FName->Edit()->SetFocus();
        Press('V', ssCtrl);
        Pump();
      }
      caption = platform::rtl::StringToUtf8(d.Caption());
      noteHint();
    });
    Then([] { Key(VK_RETURN); });
    Then([&] {
      if (ActiveDialog()) {
        if (hint.empty()) noteHint();
        // The balloon points at the name to mend: the field has the focus
        // and the balloon's stem touches its lower or upper edge.
        if (auto* b = uni::CurrentBalloonHint()) {
          TEdit* name = d.FName->Edit();
          RECT w{}, e{};
          if (b->Window()) GetWindowRect(b->Window()->Handle(), &w);
          GetWindowRect(name->Handle(), &e);
          const int middle = (e.left + e.right) / 2;
          atName = GetFocus() == name->Handle() && w.left <= middle && middle < w.right &&
                   (std::abs(w.top - e.bottom) <= 2 || std::abs(w.bottom - e.top) <= 2);
        }
        Key(VK_ESCAPE);
      }
    });
    const TModalResult r = d.Execute();
    EXPECT_EQ(r == mrOk, c.Accepted);
    EXPECT_EQ(caption, c.Caption);
    EXPECT_EQ(hint, c.Hint);
    if (c.Accepted) {
      EXPECT_EQ(d.GetLocationCategoryName(), c.Name);
    } else if (c.Typed) {
      EXPECT_TRUE(atName);
    }
    Script.clear();
    uni::HideBalloonHint();
  }
  platform::vcl::SetTextTooLongHandler(nullptr);
}

class CategoriesPageTest : public TSettingsPagesTest {
 protected:
  TLocationCategoriesPage* Open(const String& login = u"admin", const String& password = u"admin") {
    StartMain(login, password);
    return OpenPage<TLocationCategoriesPage>();
  }
  TLocationCategoriesPage* P() { return static_cast<TLocationCategoriesPage*>(Page); }
  layout::TFlow* Flow() { return P()->FContent->Flow(); }
  // The Edit or Delete text of a category's row.
  layout::TInlineText* RowLink(const String& name, const String& action) {
    for (layout::TLink* l : Flow()->Links)
      if (auto* c = dynamic_cast<TLocationCategoryLink*>(l);
          c && c->FLocationCategory.Name == name && !c->InlineElements.empty())
        if (auto* t = dynamic_cast<layout::TInlineText*>(c->InlineElements[0]); t && t->Text() == action) return t;
    return nullptr;
  }
  static TLocationCategories Weld() {
    TLocationCategories c;
    GetWeldCategories(c);
    return c;
  }
  // The swatch of "Safety" (server colour FF0000) right of its name: red
  // inside, framed in black where the cell's padding ends, on a screen of
  // that density.
  void CheckSafetySwatch(int Dpi) {
    platform::win::Headless()->SetDpi(Dpi);
    Open();
    Pump();
    layout::TInlineText* name = FindText(Flow(), u"Safety");
    ASSERT_NE(name, nullptr);
    auto* table = dynamic_cast<layout::TTable*>(name->Paragraph()->Parent()->Parent());
    ASSERT_NE(table, nullptr);
    TColorCell* swatch = nullptr;
    for (layout::TTableCell* c : table->Cells)
      if (auto* s = dynamic_cast<TColorCell*>(c); s && !swatch) swatch = s;
    ASSERT_NE(swatch, nullptr);
    EXPECT_EQ(swatch->FColor, 0x000000FFu);
    EXPECT_EQ(swatch->ScaledPadding().left, swatch->Padding.left * Dpi / 96);
    int x = 0, y = 0;
    ASSERT_TRUE(swatch->GetOrigin(x, y));
    const POINT off = P()->FContent->HostScrollOffset();
    const int left = x + swatch->ScaledPadding().left - off.x;
    const int cx = left + 6 * Dpi / 96, cy = y + swatch->Height / 2 - off.y;
    EXPECT_EQ(ReadWindowPixel(P()->FContent->Handle(), cx, cy) & 0xFFFFFF, 0xFF0000u) << Dpi << " DPI";
    EXPECT_EQ(ReadWindowPixel(P()->FContent->Handle(), left, cy) & 0xFFFFFF, 0u) << "frame at " << Dpi << " DPI";
  }
};

TEST_F(CategoriesPageTest, TheCountColumnFromServer470On) {
  struct Case {
    const char* Version;
    bool Counts;
  } cases[] = {{"4.7.0", true}, {"4.6.9", false}, {"4.10", true}};
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Version);
    if (!first) {
      TearDown();
      SetUp();
    }
    first = false;
    ASSERT_EQ(Control(std::string("/_control/version?v=") + c.Version), "ok");
    Open();
    EXPECT_EQ(FindText(Flow(), u"Welds") != nullptr, c.Counts);
    EXPECT_EQ(FindText(Flow(), u"Bonds") != nullptr, c.Counts);
    EXPECT_NE(FindText(Flow(), u"Safety"), nullptr);
    EXPECT_NE(FindText(Flow(), u"Structural"), nullptr);
  }
}

TEST_F(CategoriesPageTest, SwatchesShowTheCategoryColours) { CheckSafetySwatch(96); }

TEST_F(CategoriesPageTest, SwatchesKeepTheirPlaceAtTwiceTheDensity) {
  const vcltest::TBackTo96 back;
  CheckSafetySwatch(192);
}

TEST_F(CategoriesPageTest, AddEditAndDelete) {
  Open();
  // Add under the weld table; the new row appears.
  Then([] { TypeIntoDialog(u"Critical"); });
  ThenEnter();
  ClickElement(P()->FContent, FindButton(Flow(), u"Add"));
  EXPECT_EQ(Changes(), std::vector<std::string>{"POST /categories"});
  ASSERT_NE(RowLink(u"Critical", u"Edit"), nullptr);
  // A colour that is no preset is kept when only the name changes.
  TLocationCategory odd;
  CreateWeldCategory(u"Odd", 0x00123456, odd);
  P()->Rebuild();
  ClearLog();
  int items = 0, selected = -1;
  Then([&] {
    std::function<void(uni::TWidget*)> walk = [&](uni::TWidget* w) {
      if (auto* c = dynamic_cast<uni::TComboBoxWidget*>(w)) {
        items = c->ComboBox()->Items().Count();
        selected = c->ComboBox()->ItemIndex();
      }
      if (auto* c = dynamic_cast<uni::TContainer*>(w))
        for (uni::TWidget* child : c->Children()) walk(child);
    };
    walk(ActiveDialog()->Root());
    TypeIntoDialog(u"Odd renamed");
  });
  ThenEnter();
  ClickElement(P()->FContent, RowLink(u"Odd", u"Edit"));
  EXPECT_EQ(items, 6);
  EXPECT_EQ(selected, 0);
  EXPECT_EQ(Changes(), std::vector<std::string>{"POST /categories/" + std::to_string(odd.Id)});
  bool found = false;
  for (const TLocationCategory& c : Weld())
    if (c.Id == odd.Id) {
      found = true;
      EXPECT_EQ(c.Name, u"Odd renamed");
      EXPECT_EQ(c.Color, 0x00123456u);
    }
  EXPECT_TRUE(found);
  // Deleting every weld category leaves the red line and the Add button.
  for (const char16_t* name : {u"Safety", u"Standard", u"Critical", u"Odd renamed"}) {
    std::string question;
    Then([&] {
      question = DialogTexts();
      Key(VK_RETURN);
    });
    // The page is rebuilt inside the link's click: the link goes once the click is over.
    const std::shared_ptr<bool> alive = RowLink(name, u"Delete")->Link()->AliveFlag();
    ClickElement(P()->FContent, RowLink(name, u"Delete"));
    EXPECT_FALSE(*alive);
    EXPECT_NE(question.find("\u201C" + platform::rtl::StringToUtf8(name) + "\u201D"), std::string::npos) << question;
  }
  EXPECT_TRUE(Weld().empty());
  layout::TInlineText* empty = FindText(Flow(), u"There are no entries yet.");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->Paragraph()->Font.Color, platform::win::RGB(255, 0, 0));
  EXPECT_NE(FindButton(Flow(), u"Add"), nullptr);
  EXPECT_TRUE(Unrouted.empty());
}

TEST_F(CategoriesPageTest, RefusalsAreReportedAndThePageAgreesWithTheServer) {
  Open();
  // A refused create: the page's own message box with the server's text.
  Rule("path=/categories&method=POST&status=403&errors=Name is reserved.&count=1");
  std::string report;
  Then([] { TypeIntoDialog(u"Reserved"); });
  ThenEnter();
  Then([&] {
    report = DialogTexts();
    Key(VK_RETURN);
  });
  ClickElement(P()->FContent, FindButton(Flow(), u"Add"));
  EXPECT_NE(report.find("Error creating new category"), std::string::npos) << report;
  EXPECT_NE(report.find("Name is reserved."), std::string::npos) << report;
  EXPECT_EQ(FindText(Flow(), u"Reserved"), nullptr);
  // A refused delete: the update-error dialog; the category stays listed.
  Rule("path=/categories/1&method=DELETE&status=403&errors=Category is in use.&count=1");
  ThenEnter();
  ClickElement(P()->FContent, RowLink(u"Safety", u"Delete"));
  EXPECT_EQ(UpdateErrors, std::vector<std::string>{"The server refused deleting category \u201CSafety\u201D (403 Forbidden: "
                                                    "\u201CCategory is in use.\u201D). The change was not made."});
  EXPECT_NE(RowLink(u"Safety", u"Delete"), nullptr);
  EXPECT_EQ(Weld().size(), 2u);
  EXPECT_TRUE(Unrouted.empty());
  EXPECT_EQ(Main->FViewWebServiceConfig, nullptr);
}

TEST_F(CategoriesPageTest, TheCoverWithoutTheRight) {
  Open(u"viewer", u"look");
  ASSERT_NE(P()->AccessDeniedPanel(), nullptr);
  EXPECT_TRUE(Requests().empty() || Requests() == std::vector<std::string>{"GET /ugroups"});
}

}  // namespace
}  // namespace velmora::testing
