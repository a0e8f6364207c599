// Reading part, weld, bond and category elements and writing request elements.
#include <gtest/gtest.h>

#include "libs/common/xml_reader.h"
#include "velmora/services/location_nodes.h"
#include "velmora/services/part_serializer.h"

using namespace velmora;
using common::TXmlDocument;

namespace {

std::unique_ptr<TXmlDocument> Parse(const std::string& xml) {
  return common::TXmlReader::LoadXmlFromBuffer(platform::rtl::Utf8ToString(xml));
}

// Takes a plain function pointer, so a lambda passed here must capture nothing; that is why the
// part id is a literal inside the lambda.
std::string Written(void (*write)(TXmlNode*, const TWeld&), const TWeld& w) {
  TXmlDocument doc(u"Weld");
  write(doc.GetRootNode(), w);
  return doc.GetAsString();
}

}  // namespace

TEST(PartElement, ReadsFieldsUidAndIndexLists) {
  auto doc = Parse(
      "<Part><id>4</id><name>Door</name><group_id>2</group_id><uid>1b4e28ba-2fa1-11d2-883f-0016d3cca427</uid>"
      "<created>2024-03-01 10:20:30</created><Image><id>9</id><HotSpot><weld_id>12</weld_id></HotSpot>"
      "<HotSpot><bond_id>7</bond_id></HotSpot><HotSpot><weld_id>3</weld_id><bond_id>8</bond_id></HotSpot></Image>"
      "<Image/></Part>");
  std::unique_ptr<TPart> part;
  const TXmlNode* root = doc->GetRootNode();
  TPartDeserializer::DeserializePartFromNode(root, root->GetChildNodesByName(u"Image"), {}, {}, {}, part);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->Id(), 4);
  EXPECT_EQ(part->GroupId(), 2);
  EXPECT_EQ(part->WeldCount(), 0);
  // The uid was given in lower case without braces and still reads as the same GUID.
  EXPECT_EQ(platform::rtl::GUIDToString(part->UId()), u"{1B4E28BA-2FA1-11D2-883F-0016D3CCA427}");
  EXPECT_NE(part->CreatedTime(), 0);
  EXPECT_EQ(part->ModifiedTime(), 0);
  // The empty Image element adds no entry.
  ASSERT_EQ(part->Images().size(), 1u);
  // Each hot spot gives one id, from weld_id or else bond_id. The third has both, so 3 is taken
  // and 8 is ignored.
  EXPECT_EQ(part->Images()[0].HotSpotWBList, (std::vector<int32_t>{12, 7, 3}));

  auto braces = Parse("<Part><uid>{1B4E28BA-2FA1-11D2-883F-0016D3CCA427}</uid></Part>");
  std::unique_ptr<TPart> same;
  TPartDeserializer::DeserializePartFromNode(braces->GetRootNode(), {}, {}, {}, {}, same);
  EXPECT_EQ(same->UId(), part->UId());
  EXPECT_EQ(same->Id(), -1);
  auto bad = Parse("<Part><uid>nonsense</uid></Part>");
  // The call replaces the part already held in "same". An unreadable uid gives GUID_NULL and does
  // not stop the part from being read.
  TPartDeserializer::DeserializePartFromNode(bad->GetRootNode(), {}, {}, {}, {}, same);
  EXPECT_EQ(same->UId(), platform::rtl::GUID_NULL);
  // An element with another name leaves the result pointer empty instead of throwing.
  auto other = Parse("<Group><id>1</id></Group>");
  std::unique_ptr<TPart> none;
  TPartDeserializer::DeserializePartFromNode(other->GetRootNode(), {}, {}, {}, {}, none);
  EXPECT_FALSE(none);
}

TEST(LocationElements, ReadDefaultsDeletedAndBadUids) {
  auto doc = Parse(
      "<r><Part><Weld><id>3</id><uid>garbage</uid><stack_front>1200</stack_front><preset_id>-1</preset_id></Weld>"
      "<Weld><id>4</id><deleted>1</deleted></Weld><Weld/></Part><Part><Bond><id>5</id><uid>x</uid></Bond></Part></r>");
  const TWelds welds = ReadWeldList(doc->GetRootNode(), u"Part");
  // Of the three welds only 3 remains: 4 is marked deleted and the last element is empty.
  ASSERT_EQ(welds.size(), 1u);
  EXPECT_EQ(welds[0].UID, platform::rtl::GUID_NULL);
  EXPECT_EQ(welds[0].StackFront, 1200);
  EXPECT_EQ(welds[0].StackBack, UnsetValue);
  // The -1 wraps round in the unsigned 64-bit field, which sets every bit.
  EXPECT_EQ(welds[0].PresetId, 0xFFFFFFFFFFFFFFFFull);
  const TBonds bonds = ReadBondList(doc->GetRootNode(), u"Part");
  // This bond sits in the second Part element, so the list reader must go on past the first.
  ASSERT_EQ(bonds.size(), 1u);
  EXPECT_EQ(bonds[0].BeadMin, UnsetValue);
  EXPECT_THROW(ReadWeldNode(nullptr), ELocationNodeError);
  try {
    // This is the empty Weld in the first Part. The list reader skips such an element, but reading
    // it directly throws.
    ReadBondNode(doc->GetRootNode()->ChildNodes[0]->ChildNodes[2]);
    FAIL();
  } catch (const ELocationNodeError& e) {
    EXPECT_EQ(e.Message(), u"ReadBondNode ANode has no children");
  }
}

// Small lengths are treated differently by each writer: the full weld blanks them, the update
// leaves them out, and a full bond writes even a 0.
TEST(LocationElements, WritersLeaveOutOrBlankLengthsByKind) {
  TWeld w;
  w.Id = 8;
  w.StackRef = 0;
  // The two indentations lie on either side of the update writer's limit: 5 is dropped and 10 is
  // written.
  w.IndentMin = 5;
  w.IndentMax = 10;
  w.StackFront = 1;
  const std::string full = Written([](TXmlNode* n, const TWeld& x) { WriteFullWeld(n, 2, x); }, w);
  // Both 0 and 1 count as no length here, and the element stays in the request with no content.
  EXPECT_NE(full.find("<stack_ref />"), std::string::npos) << full;
  EXPECT_NE(full.find("<stack_front />"), std::string::npos);
  EXPECT_EQ(full.find("slots"), std::string::npos);
  const std::string update = Written([](TXmlNode* n, const TWeld& x) { WriteUpdateWeld(n, x); }, w);
  EXPECT_EQ(update.find("indentation_min"), std::string::npos) << update;
  EXPECT_NE(update.find("<indentation_max>10</indentation_max>"), std::string::npos);
  // An update does not name the part; only the full form is given a part id.
  EXPECT_EQ(update.find("part_id"), std::string::npos);

  TBond b;
  b.BeadMin = 0;
  TXmlDocument add(u"Bond");
  WriteFullBond(add.GetRootNode(), 2, b);
  EXPECT_NE(add.GetAsString().find("<bead_min>0</bead_min>"), std::string::npos);
  b.StackFront = 1200;
  b.StackBack = 800;
  // A bead_min of 1 is left out of an update, while the stack lengths beside it are sent.
  b.BeadMin = 1;
  TXmlDocument upd(u"Bond");
  WriteUpdateBond(upd.GetRootNode(), b);
  const std::string text = upd.GetAsString();
  EXPECT_NE(text.find("<stack_front>1200</stack_front>"), std::string::npos);
  EXPECT_NE(text.find("<stack_back>800</stack_back>"), std::string::npos);
  EXPECT_EQ(text.find("bead_min"), std::string::npos);
}

TEST(CategoryElements, ColoursSwapBytes) {
  EXPECT_EQ(ColorToWire(0x000080FF), u"FF8000");
  auto doc = Parse("<Category><id>2</id><name>Safety</name><color>ff8000</color><count>3</count></Category>");
  const TLocationCategory c = ReadCategoryNode(doc->GetRootNode());
  // Reading reverses ColorToWire and accepts lower-case digits: ff8000 becomes 0x000080FF again.
  EXPECT_EQ(c.Color, 0x000080FFu);
  EXPECT_EQ(c.Count, 3);
  auto none = Parse("<Category><name>x</name></Category>");
  // A missing colour reads as white and a missing id as -1, so neither stops the category from
  // being read.
  EXPECT_EQ(ReadCategoryNode(none->GetRootNode()).Color, 0xFFFFFFu);
  EXPECT_EQ(ReadCategoryNode(none->GetRootNode()).Id, -1);
  auto bad = Parse("<Category><color>zz</color></Category>");
  // A colour that is present but is not hexadecimal throws; it does not fall back to white.
  EXPECT_THROW(ReadCategoryNode(bad->GetRootNode()), platform::rtl::EConvertError);
}
