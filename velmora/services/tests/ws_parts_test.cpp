// The product tree, part and group services against the test data server.
#include "velmora/services/ws_parts.h"

#include <gtest/gtest.h>

#include "velmora/services/tests/parts_server_fixture.h"
#include "velmora/services/ws_products.h"

using namespace velmora;
using velmora::testing::TPartsServerTest;

using ProductServices = TPartsServerTest;

// Covers the product tree with its totals, the reading of parts and groups, and their creation,
// copying, renaming, moving and deletion on a test server. Changes are checked by reading the
// object again, since most setters are called without looking at a result. Expected counts and ids
// rest on the server's starting data of three parts and three groups.
TEST_F(ProductServices, TreeAndSummary) {
  TProductIndex index;
  GetProductIndex(index);
  ASSERT_EQ(index.Parts.size(), 1u);  // outside any group
  EXPECT_EQ(index.Parts[0].Name, u"Roof bow bonded");
  ASSERT_EQ(index.Groups.size(), 2u);
  EXPECT_EQ(index.Groups[0].Name, u"Body in white");
  ASSERT_EQ(index.Groups[0].SubGroups.size(), 1u);
  EXPECT_EQ(index.Groups[0].SubGroups[0].Parts[0].MeasurementType, u"qelt-steel");
  // A group without parts is still listed.
  EXPECT_TRUE(index.Groups[1].Parts.empty());

  TProductSummary summary;
  GetSummary(summary);
  EXPECT_EQ(summary.NumWelds, 4);
  EXPECT_EQ(summary.NumBonds, 2);
  EXPECT_EQ(summary.NumImages, 4);
  EXPECT_EQ(summary.NumParts, 3);
  // The total includes the sub-group: two groups at the top and one below.
  EXPECT_EQ(summary.NumGroups, 3);
}

TEST_F(ProductServices, ReadsPartsAndGroups) {
  const auto part = GetPart(1);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->Name(), u"Door inner panel left");
  EXPECT_EQ(part->WeldCount(), 3);
  ASSERT_EQ(part->WeldIndexes().size(), 3u);
  EXPECT_EQ(part->WeldIndexes()[0].HotSpotCount, 1);
  ASSERT_EQ(part->Images().size(), 2u);
  EXPECT_EQ(part->Images()[0].HotSpotWBList, (std::vector<int32_t>{11, 12}));
  EXPECT_NE(part->UId(), platform::rtl::GUID_NULL);
  EXPECT_NE(part->CreatedTime(), 0);
  EXPECT_THROW(GetPart(999), ENotFound);
  Control("/_control/rule?path=/parts/1&status=403");
  // A refusal yields a null pointer where an unknown id throws, so callers must handle both.
  EXPECT_FALSE(GetPart(1)) << "refused";

  TParts all;
  GetAllParts(all);
  EXPECT_EQ(all.size(), 3u);

  const auto group = GetGroup(2);
  ASSERT_TRUE(group);
  EXPECT_EQ(group->ParentId(), 1);
  ASSERT_EQ(group->Parts().size(), 1u);
  EXPECT_EQ(group->Parts()[0]->WeldCount(), 3);
  // Parts reached through a group carry their weld count but not the weld indexes; GetPart loads
  // those.
  EXPECT_TRUE(group->Parts()[0]->WeldIndexes().empty());
  EXPECT_EQ(GetGroup(1)->SubGroups().size(), 1u);
  EXPECT_THROW(GetGroup(999), ENotFound);
  Control("/_control/rule?path=/groups/1&status=403");
  EXPECT_FALSE(GetGroup(1)) << "refused";

  TParts withWelds;
  TWelds welds;
  GetAllPartsWelds(withWelds, welds);
  EXPECT_EQ(welds.size(), 4u);
  // Parts without welds are returned too: part 1 holds three of the four welds, so at least one of
  // the three parts has none.
  EXPECT_EQ(withWelds.size(), 3u);
  TBonds bonds;
  GetAllPartsBonds(withWelds, bonds);
  EXPECT_EQ(bonds.size(), 2u);
}

TEST_F(ProductServices, CreatesCopiesChangesAndDeletes) {
  const int32_t id = CreatePart(u"Hood", 0, u"qelt-steel", u"m=1");
  EXPECT_GT(id, 3);
  // Group 0 stands for no group and is left out of the request.
  EXPECT_EQ(BodiesOf("/parts").back().find("group_id"), std::string::npos);
  try {
    CreatePart(u"", 1, u"qelt-steel", u"");
    FAIL();
  } catch (const EPartUpdateFailed& e) {
    EXPECT_EQ(e.Message(),
              u"The server refused adding a new part (403 Forbidden: \u201CName cannot be blank.\u201D). The change was "
              u"not made.");
  }
  const int32_t copy = CopyPart(1, 0);
  // CopyPart takes the target group, here none, while DuplicatePart stays in the source's group 2.
  EXPECT_EQ(GetPart(copy)->WeldCount(), 3);
  EXPECT_EQ(GetPart(copy)->GroupId(), 0);
  EXPECT_EQ(GetPart(DuplicatePart(1))->GroupId(), 2);
  EXPECT_THROW(DuplicatePart(999), ENotFound);  // nothing to copy from
  // DuplicatePart reports a missing source as ENotFound, CopyPart as a refused update.
  EXPECT_THROW(CopyPart(999, 0), EPartUpdateFailed);

  SetPartName(id, u"Hood outer");
  SetPartComment(id, u"painted");
  SetPartGroup(id, 3);
  // One read after all three setters shows that none of them undid another.
  const auto changed = GetPart(id);
  EXPECT_EQ(changed->Name(), u"Hood outer");
  EXPECT_EQ(changed->Comment(), u"painted");
  EXPECT_EQ(changed->GroupId(), 3);
  EXPECT_THROW(SetPartGroup(id, 77), EPartUpdateFailed);

  const int32_t group = CreateGroup(u"Roof", 1);
  EXPECT_GT(group, 3);
  EXPECT_THROW(CreateGroup(u"", 0), EGroupUpdateFailed);
  SetGroupName(group, u"Roof parts");
  EXPECT_EQ(GetGroup(group)->Name(), u"Roof parts");
  EXPECT_THROW(SetGroupParent(1, 2), EGroupUpdateFailed);  // into its own sub-group
  EXPECT_GT(CopyGroup(2), group);
  DeletePart(copy);
  EXPECT_THROW(GetPart(copy), ENotFound);
  EXPECT_THROW(DeletePart(copy), ENotFound);
  // The part was moved into group 3 above; deleting the group deletes its parts as well.
  DeleteGroup(3);  // with the hood in it
  EXPECT_THROW(GetPart(id), ENotFound);
  EXPECT_THROW(DeleteGroup(3), ENotFound);
}
