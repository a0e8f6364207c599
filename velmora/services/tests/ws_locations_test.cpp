// The weld, bond, category and column services against the test data server.
#include "velmora/services/ws_locations.h"

#include <gtest/gtest.h>

#include "velmora/services/tests/parts_server_fixture.h"

using namespace velmora;
using velmora::testing::TPartsServerTest;

using LocationServices = TPartsServerTest;

namespace {

// Exercises reading, creating, importing, changing and deleting welds and bonds, then their
// categories and optional columns, against a test server. Most checks come in two halves: what was
// sent, taken from the recorded request bodies, and what a new read returns. Comparing request
// counts before and after a call shows which calls must stay silent. Weld builds an entry whose
// stack fields cover a real value, an unset one and a zero, as these are treated differently when
// sent.
TWeld Weld(const char16_t* name) {
  TWeld w;
  w.Name = name;
  w.StackFront = 800;
  w.StackBack = UnsetValue;
  w.StackRef = 0;
  return w;
}

}  // namespace

TEST_F(LocationServices, ReadsByPartAndById) {
  TWelds welds;
  GetPartWelds(1, welds);
  ASSERT_EQ(welds.size(), 3u);
  EXPECT_EQ(welds[0].Name, u"W-101");
  EXPECT_EQ(welds[0].StackMiddle, UnsetValue);
  EXPECT_EQ(welds[0].CategoryId, 1);
  EXPECT_THROW(GetPartWelds(999, welds), ENotFound);
  Control("/_control/rule?path=/parts/1&status=403");
  // Unlike the unknown part above, a refusal does not throw, and the three welds from the earlier
  // read stay in the list. Pass an empty list if old entries must not be mistaken for new ones.
  GetPartWelds(1, welds);  // refused: left as it was
  EXPECT_EQ(welds.size(), 3u);
  TBonds bonds;
  // The result follows the order asked for, and unknown ids are dropped: 22, 21, 99 gives two
  // bonds with 22 first. Match by id, not by index.
  GetBondsById({22, 21, 99}, bonds);
  ASSERT_EQ(bonds.size(), 2u);
  EXPECT_EQ(bonds[0].Id, 22);
  EXPECT_EQ(bonds[0].BeadMin, 3000);
  const size_t before = Requests().size();
  // No ids means no request, yet the list is still cleared.
  GetWeldsById({}, welds);
  EXPECT_TRUE(welds.empty());
  EXPECT_EQ(Requests().size(), before);
}

TEST_F(LocationServices, CreatesAndImportsPairingOnlyWhatWasSent) {
  TWeld weld;
  CreateWeld(1, u"W-new", 0, weld);
  EXPECT_GT(weld.Id, 0);
  EXPECT_NE(BodiesOf("/welds").back().find("<ref_id>0</ref_id>"), std::string::npos);
  TBond bond;
  CreateBond(3, u"B-new", 0, bond);
  // A 0 goes out as ref_id 0 for a weld, but for a bond the element is left out.
  EXPECT_EQ(BodiesOf("/bonds").back().find("ref_id"), std::string::npos);
  EXPECT_THROW(CreateBond(999, u"B", 0, bond), EBondUpdateFailed);

  TWeld stored;
  AddWeld(1, Weld(u"W-add"), stored);
  EXPECT_EQ(stored.StackFront, 800);
  EXPECT_EQ(stored.StackRef, UnsetValue);  // sent as an empty element
  EXPECT_THROW(AddWeld(1, Weld(u""), stored), EWeldUpdateFailed);

  // One empty entry is not sent; a full success reports success.
  EXPECT_TRUE(ImportWelds(1, {Weld(u"W-i1"), TWeld{}}));
  // With nothing but empty entries there is nothing to import, which is reported as false and not
  // as an exception.
  EXPECT_FALSE(ImportWelds(1, {TWeld{}}));
  TWelds readBack;
  ImportWeldsAndRead(2, {Weld(u"W-a"), TWeld{}, Weld(u"W-b")}, readBack);
  // The list read back keeps the positions of the input: the skipped entry returns as an empty
  // weld at index 1, so results can be paired by index.
  ASSERT_EQ(readBack.size(), 3u);
  EXPECT_EQ(readBack[0].Name, u"W-a");
  EXPECT_TRUE(readBack[1].IsEmpty());
  EXPECT_EQ(readBack[2].Name, u"W-b");
  EXPECT_GT(readBack[2].Id, readBack[0].Id);
  TBond b;
  b.Name = u"B-i";
  // Zero is a real value for BeadMin and must survive the round trip, whereas a StackRef of 0
  // comes back unset.
  b.BeadMin = 0;
  TBonds bondsBack;
  ImportBondsAndRead(3, {b}, bondsBack);
  EXPECT_EQ(bondsBack[0].BeadMin, 0);
  EXPECT_THROW(ImportBonds(999, {b}), EBondUpdateFailed);
}

TEST_F(LocationServices, UpdatesFlipsSizesAndDeletes) {
  TWelds welds;
  GetWeldsById({11}, welds);
  welds[0].Name = u"W-101a";
  welds[0].IndentMin = 5;
  welds[0].Comment = u"checked";
  UpdateWeld(welds);
  // The changed IndentMin is not part of a weld update, so setting it locally does not reach the
  // server.
  EXPECT_EQ(BodiesOf("/welds/update").back().find("indentation_min"), std::string::npos);
  EXPECT_NE(BodiesOf("/welds/update").back().find("<comment>checked</comment>"), std::string::npos);
  GetWeldsById({11}, welds);
  EXPECT_EQ(welds[0].Name, u"W-101a");
  // Without the comment the element has none, so that the server keeps its own.
  UpdateWeld(welds, false);
  EXPECT_EQ(BodiesOf("/welds/update").back().find("comment"), std::string::npos);
  TBonds merged;
  GetBondsById({21}, merged);
  UpdateBond(merged, false);
  EXPECT_EQ(BodiesOf("/bonds/update").back().find("comment"), std::string::npos);
  UpdateBond(merged);
  // The match stops before the closing bracket, so it holds for an empty comment element as well
  // as a filled one.
  EXPECT_NE(BodiesOf("/bonds/update").back().find("<comment"), std::string::npos);
  welds[0].Id = 999;
  EXPECT_THROW(UpdateWeld(welds), ELocationUpdateFailed);

  // The lists run in parallel: ids, front stacks, back stacks. Weld 11 goes from 800/1200 to
  // 1200/800; weld 13 has 1000 on both sides, so flipping changes nothing and it is left out of
  // the body.
  FlipLocationStacks(ltWeld, {11, 13}, {800, 1000}, {1200, 1000});
  GetWeldsById({11}, welds);
  EXPECT_EQ(welds[0].StackFront, 1200);
  EXPECT_EQ(welds[0].StackBack, 800);
  EXPECT_EQ(BodiesOf("/welds/update").back().find("<id>13</id>"), std::string::npos);
  const size_t before = Requests().size();
  // When every location is left out this way, no request is sent at all.
  FlipLocationStacks(ltWeld, {13}, {1000}, {1000});
  EXPECT_EQ(Requests().size(), before);

  // The last two lists hold the lower and upper sizes. Weld 12 pairs 4100 with -1 and reads back
  // as 4500, so its 4100 was not stored.
  UpdateNuggetSizes(ltWeld, {11, 12}, {4000, 4100}, {5000, -1});
  GetWeldsById({11, 12}, welds);
  EXPECT_EQ(welds[0].DiamMin, 4000);
  EXPECT_EQ(welds[1].DiamMin, 4500);
  UpdateNuggetSizes(ltBond, {21}, {1}, {1});
  // The two requests are the weld update and the read after it; the call for a bond sends nothing.
  EXPECT_EQ(Requests().size(), before + 2);

  UpdateLocationsField(ltBond, {21, 22}, u"robot", u"B9");
  TBonds bonds;
  GetBondsById({21, 22}, bonds);
  EXPECT_EQ(bonds[1].Robot, u"B9");

  // Two new names join the two bonds already there, which makes four.
  NewLocations(ltBond, 3, {u"B-n1", u"B-n2"});
  GetPartBonds(3, bonds);
  EXPECT_EQ(bonds.size(), 4u);
  EXPECT_THROW(NewLocations(ltWeld, 999, {u"x"}), ELocationUpdateFailed);
  DeleteLocationsById(ltBond, {bonds[2].Id});
  GetPartBonds(3, bonds);
  EXPECT_EQ(bonds.size(), 3u);
  EXPECT_THROW(DeleteLocationsById(ltWeld, {999}), ELocationUpdateFailed);
}

TEST_F(LocationServices, CategoriesAndColumns) {
  TLocationCategories categories;
  GetWeldCategories(categories);
  ASSERT_EQ(categories.size(), 2u);
  // Colours are held with red in the lowest byte and sent as RRGGBB, so the bytes swap: 0x000080FF
  // below becomes FF8000.
  EXPECT_EQ(categories[0].Color, 0x0000FFu);  // FF0000 on the wire
  EXPECT_EQ(categories[0].Count, 2);
  TLocationCategory created;
  CreateWeldCategory(u"Cosmetic", 0x000080FF, created);
  EXPECT_GT(created.Id, 0);
  EXPECT_NE(BodiesOf("/categories").back().find("<color>FF8000</color>"), std::string::npos);
  EXPECT_THROW(CreateWeldCategory(u"Cosmetic", 0, created), EWeldCategoryUpdateFailed);
  SaveBondCategory(3, u"Structural 2", 0x00FF00, created);
  GetBondCategories(categories);
  EXPECT_EQ(categories[0].Name, u"Structural 2");
  DeleteBondCategory(3);
  GetBondCategories(categories);
  EXPECT_TRUE(categories.empty());
  EXPECT_THROW(DeleteWeldCategory(999), ENotFound);

  TLocationOptionalColumns columns;
  ReadColumns(ltWeld, columns);
  ASSERT_EQ(columns.size(), 10u);
  EXPECT_EQ(columns[1].Name, u"schedule");
  EXPECT_FALSE(columns[1].Visible);
  // The 2 names the column found at index 1 and is not a zero-based index.
  UpdateColumns(ltWeld, 2, true);
  ReadColumns(ltWeld, columns);
  EXPECT_TRUE(columns[1].Visible);
  // The exception type says weld even when a bond column is refused.
  EXPECT_THROW(UpdateColumns(ltBond, 1, true), EWeldColumnUpdateFailed);

  // The validator asks the server once per kind.
  TLocationValidator validator(lfWeldCategory);
  EXPECT_TRUE(validator.IsValid(u"Safety"));
  // This name is valid only because the category was created above, before the validator first
  // asked the server.
  EXPECT_TRUE(validator.IsValid(u"Cosmetic"));
  EXPECT_FALSE(validator.IsValid(u"Nothing"));
}
