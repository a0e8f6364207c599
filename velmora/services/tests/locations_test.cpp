// Location records, the field validator and the quick collections.
#include <gtest/gtest.h>

#include "platform/rtl/tests/locale_scope.h"
#include "velmora/services/dm_locations.h"
#include "velmora/services/dm_parts.h"
#include "velmora/services/dm_quick_collection.h"

using namespace velmora;
using platform::rtl::String;

namespace {

// Fixed lookups replace the real sources. Weld categories use ids 1 and 2 and bond categories use
// 3, so an id of one kind is refused for the other.
TLocationValidatorSources TestSources() {
  TLocationValidatorSources s;
  s.WeldCategories = [](TLocationCategories& out) { out = {{1, u"safety", 0, 0}, {2, u"Main", 0, 0}}; };
  s.BondCategories = [](TLocationCategories& out) { out = {{3, u"Seam", 0, 0}}; };
  s.PresetExists = [](platform::rtl::StringView name) { return name == u"Steel 2T"; };
  return s;
}

// For a refused input Normal is null and must not be turned into a String.
struct TCase {
  TLocationFieldType Type;
  const char16_t* Input;
  bool Valid;
  const char16_t* Normal;  // the text after a valid check
};

}  // namespace

TEST(LocationValidator, NormalisesAndChecksByFieldType) {
  platform::rtl::testing::TLocaleScope invariant("C");  // these expectations use the point
  const String s255(255, u'x'), s256(256, u'x');
  // Lengths are typed in millimetres and normalised to whole thousandths: 1.25 becomes 1250, and
  // 9.0005 drops its half unit to give 9000. A category passes by id or by exact name, so "Main"
  // is accepted and "main" is not. A lone "?" becomes 0 for lfStackMiddle but is refused for
  // lfStack.
  const TCase cases[] = {
      {lfIndentation, u"0.005", false, nullptr},
      {lfStack, u"?", false, nullptr},
      {lfStackMiddle, u"?", true, u"0"},
      {lfStackMiddle, u" 0 ", true, u"0"},
      {lfDiameter, u"-", true, u""},
      {lfDiameter, u"", true, u""},
      {lfBead, u"0.5", true, u"500"},
      {lfBead, u"15.001", false, nullptr},
      {lfDiameter, u"1.25", true, u"1250"},
      {lfDiameter, u"abc", false, nullptr},
      {lfThickness, u"9", true, u"9000"},
      {lfThickness, u"9.0005", true, u"9000"},
      {lfSlots, u"11", false, nullptr},
      {lfSlots, u"1.5", false, nullptr},
      {lfSlots, u"  3 ", true, u"3"},
      // A whole number however it is written goes on as the number.
      {lfSlots, u"2,0", true, u"2"},
      {lfSlots, u"2.0", true, u"2"},
      {lfSlots, u"1.2.3", false, nullptr},
      {lfCaption, u"", false, nullptr},
      {lfRobot, u"", true, u""},
      {lfWeldCategory, u"1", true, u"1"},
      {lfWeldCategory, u"Main", true, u"Main"},
      {lfWeldCategory, u"main", false, nullptr},
      {lfWeldCategory, u"", true, u""},
      {lfBondCategory, u"1", false, nullptr},
      {lfBondCategory, u"Seam", true, u"Seam"},
      {lfPreset, u"Steel 2T", true, u"Steel 2T"},
      {lfPreset, u"Other", false, nullptr},
  };
  for (const TCase& c : cases) {
    TLocationValidator v(c.Type, TestSources());
    String text = c.Input;
    EXPECT_EQ(v.NormalizeAndValidate(text), c.Valid) << int(c.Type) << " " << platform::rtl::StringToUtf8(c.Input);
    // A failed check leaves the typed text as it was, spaces included. The condition also keeps
    // the null Normal of refused cases from being converted.
    EXPECT_EQ(text, c.Valid ? String(c.Normal) : String(c.Input));
  }
  TLocationValidator caption(lfCaption, TestSources());
  // Both ends of the limit are tested: 255 characters pass and 256 fail.
  EXPECT_TRUE(caption.IsValid(s255));
  EXPECT_FALSE(caption.IsValid(s256));
  EXPECT_EQ(caption.ValidationError(), u"Please provide between 1 and 255 characters of text.");
}

TEST(LocationValidator, MessagesNameTheRangeInMillimetres) {
  platform::rtl::testing::TLocaleScope invariant("C");  // these expectations use the point
  TLocationValidator v(lfIndentation, TestSources());
  String text = u"0.005";
  EXPECT_FALSE(v.NormalizeAndValidate(text));
  EXPECT_EQ(v.ValidationError(), u"Please provide a numeric value between 0.01 and 2.00");
  text = u"1";
  EXPECT_TRUE(v.NormalizeAndValidate(text));
  // A successful check clears the message left by the failed one before it.
  EXPECT_TRUE(v.ValidationError().empty());
  TLocationValidator slots(lfSlots, TestSources());
  // 0 is a readable number outside the range, so the message gives only the range. "abc" is no
  // number, so the hint on how to write one is added.
  EXPECT_FALSE(slots.IsValid(u"0"));
  EXPECT_EQ(slots.ValidationError(), u"Please provide a whole number between 1 and 10");
  EXPECT_FALSE(slots.IsValid(u"abc"));
  EXPECT_EQ(slots.ValidationError(), u"Please provide a whole number between 1 and 10. Numbers are written like 1.25.");
}

TEST(LocationValidator, FetchesCategoriesOncePerKind) {
  int fetches = 0;
  TLocationValidatorSources s = TestSources();
  s.WeldCategories = [&](TLocationCategories& out) {
    ++fetches;
    out = {{1, u"A", 0, 0}};
  };
  // The lambda counts its calls through a reference. Two checks on one validator, a hit and a
  // miss, must share a single fetch, so a failed lookup does not ask the source again.
  TLocationValidator v(lfWeldCategory, s);
  EXPECT_TRUE(v.IsValid(u"A"));
  EXPECT_FALSE(v.IsValid(u"B"));
  EXPECT_EQ(fetches, 1);
}

TEST(LocationValidator, UnknownFieldTypeIsAnAssertion) {
  // The constructor itself rejects a value one past lfMetafield, so no validator exists for an
  // unknown type.
  EXPECT_THROW(TLocationValidator(static_cast<TLocationFieldType>(lfMetafield + 1)), platform::rtl::EAssertionFailed);
}

TEST(LocationRecords, EmptyTestsDifferInPreset) {
  TWeld w;
  // A weld with only a preset and a comment still counts as empty, while for a bond the preset
  // alone makes it non-empty.
  w.PresetId = 5;
  w.Comment = u"x";
  EXPECT_TRUE(w.IsEmpty());
  // UnsetValue counts as content here, so it differs from the state of a fresh record.
  w.StackRef = UnsetValue;
  EXPECT_FALSE(w.IsEmpty());
  TBond b;
  b.Comment = u"x";
  EXPECT_TRUE(b.IsEmpty());
  b.PresetId = 5;
  EXPECT_FALSE(b.IsEmpty());
  // An empty list counts as all empty; one filled bond is enough to make the answer false.
  EXPECT_TRUE(AllWeldsEmpty({}));
  EXPECT_FALSE(AllBondsEmpty({TBond{}, b}));
  EXPECT_EQ(LocationTypeName(ltBond), u"bond");
}

TEST(QuickCollection, KeepsOrderAndUniqueness) {
  // The collection is state shared by free functions, so welds and bonds are cleared before the
  // first check.
  ClearQuickCollectionLocations();
  // The result is not the number of ids added: this call stores 5 and 7, drops the second 5 and
  // returns 0.
  EXPECT_EQ(AddWeldsToQuickCollection({5, 7, 5}), 0);
  EXPECT_EQ(GetQuickCollectionWelds(), (TIdList{5, 7}));
  EXPECT_EQ(AddWeldsToQuickCollection({9, 7}), 1);
  // Removing 42, which is not listed, has no effect, and the remaining ids keep their order. Weld
  // 9 then sits at index 1, counted from 0.
  RemoveWeldsFromQuickCollection({5, 42});
  EXPECT_EQ(GetQuickCollectionWelds(), (TIdList{7, 9}));
  EXPECT_EQ(IndexOfQuickCollectionWeld(9), 1);
  EXPECT_EQ(AddBondsToQuickCollection({}), 0);
  TWeld w;
  w.Id = 9;
  // The record holds no flag of its own that is set here; giving it the id 9 is enough for it to
  // be found in the collection.
  EXPECT_TRUE(w.IsQuickCollection());

  // Removing a part takes its welds and bonds along, listed or not.
  AddBondsToQuickCollection({3});
  AddPartsToQuickCollection({100});
  // Part 200 is not in the collection, but its bond 3 and weld 9 are. Both go, while weld 7 and
  // part 100 stay.
  TPart part(200, u"P", 0, u"", 1, 1, {{3, u"b", 0, 0}}, {{9, u"w", 0, 0}}, {}, {}, u"", u"");
  RemovePartFromQuickCollection(part);
  EXPECT_EQ(GetQuickCollectionWelds(), (TIdList{7}));
  EXPECT_TRUE(GetQuickCollectionBonds().empty());
  EXPECT_EQ(GetQuickCollectionParts(), (TIdList{100}));
  ClearQuickCollectionLocations();
  EXPECT_TRUE(GetQuickCollectionWelds().empty());
  // Clearing locations covers welds and bonds only, so the listed part remains.
  EXPECT_EQ(GetQuickCollectionParts(), (TIdList{100}));
}
