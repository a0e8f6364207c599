// The joint-category dialog: the colour list (a colour that is no preset
// comes first and stays when only the name changes) and the name checks.
#include <gtest/gtest.h>

#include "velmora/pages/location_category_dlg.h"
#include "velmora/tests/settings_pages_fixture.h"

namespace velmora::testing {
namespace {

class CategoryDialogTest : public TSettingsPagesTest {};

TEST_F(CategoryDialogTest, AColourThatIsNoPresetComesFirstAndIsKept) {
  const TColor odd = 0x00123456;
  TLocationCategoryDialog d(nullptr, ltWeld, u"Safety", odd);
  TComboBox* combo = d.FColor->ComboBox();
  ASSERT_EQ(combo->Items().Count(), 6);
  EXPECT_EQ(combo->ItemIndex(), 0);
  EXPECT_EQ(d.Caption(), u"Weld Category");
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
  EXPECT_EQ(preset.Caption(), u"Bond Category");
  EXPECT_EQ(preset.FOkButton->Caption(), u"Create");
}

TEST_F(CategoryDialogTest, NamesOfAtMostTwentyCharactersAndNotBlank) {
  struct Case {
    const char16_t* Name;
    bool Accepted;
    const char* Hint;
  } cases[] = {
      {u"12345678901234567890", true, ""},
      {u"123456789012345678901", false, "The input string exceeds the maximum allowed length."},
      {u"   ", false, "The input must not be an empty string."},
      {u"  12345678901234567890  ", true, ""},  // trimmed first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::rtl::StringToUtf8(c.Name));
    TLocationCategoryDialog d(nullptr, ltWeld, u"", 0x00FFFFFF);
    std::string hint;
    Then([&] { TypeIntoDialog(c.Name); });
    Then([] { Key(VK_RETURN); });
    Then([&] {
      if (auto* b = uni::CurrentBalloonHint()) hint = platform::rtl::StringToUtf8(b->Title + u": " + b->Description);
      if (ActiveDialog()) Key(VK_ESCAPE);
    });
    const TModalResult r = d.Execute();
    EXPECT_EQ(r == mrOk, c.Accepted);
    if (!c.Accepted) {
      EXPECT_EQ(hint, std::string("Invalid Input: ") + c.Hint);
    }
    Script.clear();
    uni::HideBalloonHint();
  }
}

}  // namespace
}  // namespace velmora::testing
