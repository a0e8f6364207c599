// Reading an exported part file for the import.
#include "velmora/services/part_exchange_reader.h"

#include <gtest/gtest.h>

#include "libs/common/xml_reader.h"

using namespace velmora;

// The corpus file is the one the import tests send to the server, so the old ids checked here are
// the ones their mapping starts from.
TEST(PartExchangeReader, ReadsTheExportSampleWithKindsKept) {
  auto doc = LoadPartExchangeFile(
      platform::rtl::Utf8ToString(VELMORA_SOURCE_DIR "/velmora/services/fuzz/corpus/part_import/export.xml"));
  const TParts parts = ReadExchangeParts(doc->GetRootNode());
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0]->Id(), 3);
  const TPartExchangeContents c = ReadExchangeContents(doc->GetRootNode());
  EXPECT_TRUE(c.HasWeldCategories && c.HasBondCategories);
  EXPECT_EQ(c.WeldCategories[0].Color, 0x0000FFu);
  ASSERT_EQ(c.Bonds.size(), 1u);
  ASSERT_EQ(c.Welds.size(), 1u);
  EXPECT_EQ(c.Welds[0].Id, c.Bonds[0].Id);  // a weld and a bond may share an old id
  ASSERT_EQ(c.Images.size(), 1u);
  const auto& spots = c.Images[0].HotSpots;
  ASSERT_EQ(spots.size(), 2u);
  // Both hot spots carry the old id 21, so only the kind tells them apart. The order of the file
  // is kept: the bond's spot comes first, then the weld's.
  EXPECT_EQ(spots[0].OldLocation, (TLocation{21, ltBond}));
  EXPECT_EQ(spots[1].OldLocation, (TLocation{21, ltWeld}));
  EXPECT_EQ(spots[1].TargetsPos, (TVectorsW{{3, 1}}));  // the older form
  ASSERT_EQ(c.Routes.size(), 1u);
  EXPECT_EQ(c.Routes[0].Items[0].Location, (TLocation{21, ltBond}));
  EXPECT_EQ(c.Routes[0].Items[1].Location, (TLocation{21, ltWeld}));
}

// An id counts only when it is above zero. The first hot spot has bond 0 and weld 7 and so belongs
// to weld 7; the second (0 and 0) and the third (-1 and -1) name no location and are dropped,
// which leaves one of three.
TEST(PartExchangeReader, HotSpotBelongsToABondOnlyWhenItNamesOne) {
  auto doc = common::TXmlReader::LoadXmlFromBuffer(
      u"<parts><Image><id>1</id><part_id>2</part_id>"
      u"<HotSpot><bond_id>0</bond_id><weld_id>7</weld_id><data>x</data></HotSpot>"
      u"<HotSpot><bond_id>0</bond_id><weld_id>0</weld_id></HotSpot>"
      u"<HotSpot><bond_id>-1</bond_id><weld_id>-1</weld_id></HotSpot></Image></parts>");
  const TPartExchangeContents c = ReadExchangeContents(doc->GetRootNode());
  ASSERT_EQ(c.Images[0].HotSpots.size(), 1u);
  EXPECT_EQ(c.Images[0].HotSpots[0].OldLocation, (TLocation{7, ltWeld}));
  // Data that gives no targets does not cost the hot spot its place: it stays, with an empty list.
  EXPECT_TRUE(c.Images[0].HotSpots[0].TargetsPos.empty());
}
