// The pieces of the part exchange files, checked by xmllint and jq.
#include "velmora/services/part_export.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "libs/common/xml_reader.h"

using namespace velmora;

namespace {

// Returns what the command writes to standard output, or an empty string when it cannot be
// started. The exit status is not looked at, so callers add 2>&1 to bring a tool's error messages
// into the text they compare.
std::string ReadCommandOutput(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The process id in the name keeps test processes that run at the same time from sharing a file.
// Removing the file is left to the caller.
std::string WriteTemp(const std::string& name, const std::string& text) {
  const auto path = std::filesystem::temp_directory_path() / ("velmora_" + std::to_string(getpid()) + "_" + name);
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before a command reads it.
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

// The name needs escaping in both XML and JSON. The tests look up weld 11 and bond 21 in the two
// index lists: the 3 of W1 comes back as hot_spot_count, the last 2 of B1 as route_item_count.
TPart SamplePart(int32_t weldCount) {
  return *TPart::Create2(4, u"Door <left> & \"right\"", 2, u"qelt-steel", 1, weldCount, {{21, u"B1", 1, 2}},
                         {{11, u"W1", 3, 4}}, {}, {}, 0, 0, 0,
                         platform::rtl::StringToGUID(u"{1B4E28BA-2FA1-11D2-883F-0016D3CCA427}"), u"m", u"not exported");
}

}  // namespace

TEST(PartExportXml, WellFormedWithOptionalElementsByRule) {
  const TPart part = SamplePart(1);
  common::TXmlDocument doc(u"parts");
  AppendCategoriesNode(doc.GetRootNode(), u"weld_categories", {{1, u"Safety", 0x000080FF, 2}});
  AppendPartExportNode(doc.GetRootNode(), part);
  TWeld w;
  w.Id = 11;
  // An unset length and a length of 0 are both left out of the export, while 900 is written.
  w.StackRef = UnsetValue;
  w.StackFront = 0;
  w.StackBack = 900;
  // This id needs more than 32 bits: cut to 32 it would read 1 instead of 4294967297.
  w.PresetId = 0x100000001ull;
  AppendWeldExportNode(doc.GetRootNode(), part, w);
  // Weld 12 is not in the part's index list, so there is no count to export for it.
  w.Id = 12;
  AppendWeldExportNode(doc.GetRootNode(), part, w);
  TBond b;
  b.Id = 22;
  b.BeadMin = 700;
  AppendBondExportNode(doc.GetRootNode(), part, b);
  const std::string file = WriteTemp("export.xml", doc.GetAsString());
  // With --noout xmllint prints nothing for a well-formed file, so any text here is an error
  // message.
  EXPECT_EQ(ReadCommandOutput("xmllint --noout " + file + " 2>&1"), "");
  // The XPath goes to the shell in single quotes and so must not contain one itself. tr takes off
  // the line end that the tool adds.
  const auto q = [&](const std::string& xpath) {
    return ReadCommandOutput("xmllint --xpath '" + xpath + "' " + file + " 2>&1 | tr -d \"\\n\"");
  };
  // The bytes of 0x000080FF, taken from the lowest up, are FF, 80 and 00.
  EXPECT_EQ(q("string(/parts/weld_categories/Category/color)"), "FF8000");
  EXPECT_EQ(q("string(/parts/Part/uid)"), "{1B4E28BA-2FA1-11D2-883F-0016D3CCA427}");
  EXPECT_EQ(q("string(/parts/Part/name)"), "Door <left> & \"right\"");
  EXPECT_EQ(q("count(/parts/Part/comment)"), "0");
  EXPECT_EQ(q("count(/parts/Part/bond_count)"), "1");
  // Counts cannot be negative, so a sum of 0 shows that both elements are absent.
  EXPECT_EQ(q("count(/parts/Weld[1]/stack_ref) + count(/parts/Weld[1]/stack_front)"), "0");
  EXPECT_EQ(q("string(/parts/Weld[1]/stack_back)"), "900");
  EXPECT_EQ(q("string(/parts/Weld[1]/preset_id)"), "4294967297");
  EXPECT_EQ(q("string(/parts/Weld[1]/hot_spot_count)"), "3");
  EXPECT_EQ(q("count(/parts/Weld[2]/hot_spot_count)"), "0");
  EXPECT_EQ(q("count(/parts/Bond/hot_spot_count) + count(/parts/Bond/uid)"), "0");
  std::filesystem::remove(file);

  common::TXmlDocument none(u"parts");
  AppendPartExportNode(none.GetRootNode(), SamplePart(0));
  EXPECT_EQ(none.GetAsString().find("weld_count"), std::string::npos);
}

TEST(PartExportJson, MembersInOrderWithNamesAndGeometry) {
  const TPart part = SamplePart(1);
  TJSONValue root = PartHeaderToJson(part);
  TWeld w;
  w.Id = 11;
  w.Name = u"W1";
  w.CategoryId = 1;
  w.DiamMin = 5000;
  root["welds"] = TJSONValue::array({WeldToJson(part, w, {{1, u"Safety", 0, 0}})});
  TBond b;
  b.Id = 21;
  b.Name = u"B1";
  // With no categories to look up, the bond gets no category member at all, unlike the weld above.
  root["bonds"] = TJSONValue::array({BondToJson(part, b, {})});
  // Hot spot data is JSON inside XML and comes in two shapes: a list "ts" of points, or one point
  // as "tx" and "ty". Both must end up as a "targets" array. The line break inside the image data
  // must disappear.
  auto image = common::TXmlReader::LoadXmlFromBuffer(
      u"<Image><id>9</id><data>AAAA\nBBBB</data><HotSpot><id>1</id><weld_id>11</weld_id>"
      u"<data>{\"lx\":5, \"ly\":6, \"ts\": [{\"x\":7, \"y\":8}]}</data></HotSpot>"
      u"<HotSpot><id>2</id><bond_id>21</bond_id><data>{\"lx\":1,\"ly\":2,\"tx\":3,\"ty\":4}</data></HotSpot></Image>");
  root["images"] = TJSONValue::array({ImageNodeToJson(image->GetRootNode(), {w}, {b})});
  const std::string text = JsonText(root);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. It
  // also pins id as a string and group_id as a number.
  EXPECT_EQ(text.rfind("{\"uid\":\"{1B4E28BA-2FA1-11D2-883F-0016D3CCA427}\",\"id\":\"4\",\"group_id\":2,", 0), 0u);
  const std::string file = WriteTemp("export.json", text);
  const auto jq = [&](const std::string& filter) {
    return ReadCommandOutput("jq -c '" + filter + "' " + file + " 2>&1 | tr -d \"\\n\"");
  };
  // keys_unsorted gives the members in file order; plain keys would sort them and hide a wrong
  // order.
  EXPECT_EQ(jq("keys_unsorted"),
            "[\"uid\",\"id\",\"group_id\",\"name\",\"created\",\"modified\",\"deleted\",\"measurement_type\",\"meta\","
            "\"welds\",\"bonds\",\"images\"]");
  // The sample's times are 0, which is written as the start of the Unix epoch.
  EXPECT_EQ(jq(".created"), "\"1970-01-01 00:00:00\"");
  EXPECT_EQ(jq(".welds[0] | [.diam_min, .category, .hot_spot_count, has(\"stack_ref\")]"), "[5000,\"Safety\",3,false]");
  EXPECT_EQ(jq(".bonds[0] | [.route_item_count, has(\"category\")]"), "[2,false]");
  EXPECT_EQ(jq(".images[0] | [.id, .data, .part_id]"), "[\"9\",\"AAAABBBB\",\"\"]");
  EXPECT_EQ(jq(".images[0].hotspots"),
            "[{\"id\":\"1\",\"location_id\":\"11\",\"location_name\":\"W1\",\"location_type\":\"weld\",\"label_x\":5,"
            "\"label_y\":6,\"targets\":[{\"x\":7,\"y\":8}]},{\"id\":\"2\",\"location_id\":\"21\",\"location_name\":"
            "\"B1\",\"location_type\":\"bond\",\"label_x\":1,\"label_y\":2,\"targets\":[{\"x\":3,\"y\":4}]}]");
  std::filesystem::remove(file);
}
