/*
 * Checks how route, reason, revision and preset records are built from XML elements, and how the
 * v3weld settings travel between a JSON object and a struct. The XML tests parse a literal, pass
 * its root node to the reader for that record and compare fields, including the defaults left by
 * missing or unreadable elements. The JSON tests read a literal into the settings struct, and the
 * writing test sends its output back through the same reader. Each test builds its own input and
 * shares no state with the others.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

#include "libs/common/xml_reader.h"
#include "velmora/services/dm_presets.h"
#include "velmora/services/dm_reasons.h"
#include "velmora/services/dm_revisions.h"
#include "velmora/services/dm_route.h"

namespace velmora {
namespace {

using namespace platform::rtl;

// The caller owns the returned document and keeps it in a local while reading its root node.
std::unique_ptr<common::TXmlDocument> Parse(const char* xml) { return common::TXmlReader::LoadXmlFromBuffer(Str(xml)); }

TEST(RouteTest, ReadItemsAndLookups) {
  auto doc = Parse(
      "<Route><id>7</id><name>Left door</name><part_id>3</part_id><comment>Front first</comment><shape>x</shape>"
      "<RouteItem><id>1</id><route_id>7</route_id><position>10</position><weld_id>9</weld_id></RouteItem>"
      "<RouteItem>  </RouteItem>"
      "<RouteItem><id>2</id><position>30</position><bond_id>5</bond_id><weld_id>9</weld_id>"
      "<image_id>12</image_id></RouteItem>"
      "<RouteItem><id>3</id><position>20</position><bond_id>0</bond_id><weld_id>4</weld_id></RouteItem>"
      "</Route>");
  auto route = ReadRouteNode(doc->GetRootNode());
  EXPECT_EQ(route->GetId(), 7);
  EXPECT_EQ(route->GetName(), u"Left door");
  EXPECT_EQ(route->GetPartId(), 3);
  EXPECT_EQ(route->GetComment(), u"Front first");
  ASSERT_EQ(route->GetItemCount(), 3) << "an item without elements is skipped";
  const TRouteItem& second = route->GetItems()[1];
  EXPECT_EQ(second.Location, (TLocation{5, ltBond})) << "bond_id wins over weld_id";
  EXPECT_EQ(second.ImageId, 12);
  EXPECT_EQ(second.RouteId, 0);
  EXPECT_EQ(route->GetItems()[2].Location, (TLocation{4, ltWeld}));

  EXPECT_EQ(route->GetLocationPosition(4, ltWeld), 3) << "the place in the list, not the position number";
  // Places count from 1, so 0 means not found. Id and kind must both match: 9 is listed as a weld,
  // not as a bond.
  EXPECT_EQ(route->GetLocationPosition(9, ltBond), 0);
  EXPECT_EQ(route->GetLocationPosition(9, ltWeld), 1);
  EXPECT_TRUE(route->HasLocation(TLocation{5, ltBond}));
  EXPECT_FALSE(route->HasLocation(5, ltWeld));
  TRouteItem item;
  EXPECT_TRUE(route->FindItemByPosition(20, item));
  EXPECT_EQ(item.Id, 3);
  // The lookup compares position numbers. Here 3 is an item id and a place in the list, but no
  // item has position 3.
  EXPECT_FALSE(route->FindItemByPosition(3, item));
  EXPECT_TRUE(route->FindItem(2, item));
  EXPECT_EQ(item.Position, 30);
  EXPECT_FALSE(route->FindItem(99, item));

  const TJSONValue json = RouteToJsonValue(*route);
  // The route and location ids are written as text, while part_id and the count stay numbers.
  // Items keep their list order, so position 30 comes before 20.
  EXPECT_EQ(json.dump(),
            "{\"id\":\"7\",\"name\":\"Left door\",\"part_id\":3,\"route_item_count\":3,\"comment\":\"Front first\","
            "\"items\":[{\"location_id\":\"9\",\"location_kind\":\"weld\"},{\"location_id\":\"5\",\"location_kind\":"
            "\"bond\"},{\"location_id\":\"4\",\"location_kind\":\"weld\"}]}");
}

TEST(ReasonTest, ReadWithDefaults) {
  auto doc = Parse(
      "<Reason><id>4</id><uid>0F4E3C2A-1B5D-4E6F-8A7B-9C0D1E2F3A4B</uid><caption>Glue visible</caption>"
      "<colour>red</colour></Reason>");
  const TReason r = ReadReasonNode(doc->GetRootNode());
  EXPECT_EQ(r.Id, 4);
  // The uid is read without braces, and turning it back into text adds them.
  EXPECT_EQ(GUIDToString(r.Uid), u"{0F4E3C2A-1B5D-4E6F-8A7B-9C0D1E2F3A4B}");
  EXPECT_EQ(r.Caption, u"Glue visible");
  EXPECT_EQ(r.ReasonType, 1) << "no type element";
  auto empty = Parse("<Reason/>");
  EXPECT_EQ(ReadReasonNode(empty->GetRootNode()).Id, -1);
}

TEST(RevisionTest, CreatedTexts) {
  struct Case {
    const char* created;
    // Days since 1899-12-30, with the time as the fraction: 18:00 is 18/24 = 0.75. An offset is
    // subtracted, so 20:00+02:00 equals 18:00, and a text in another layout gives 0.
    double value;
  } cases[] = {
      {"2024-02-29 18:00:00", 45351.75},
      {"2024-02-29T18:00:00", 45351.75},
      {"2024-02-29T20:00:00+02:00", 45351.75},
      {"29.02.2024 18:00", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    auto doc = Parse((std::string("<Revision><id>3</id><name>Week 9</name><md5>ab12</md5><created>") + c.created +
                      "</created></Revision>")
                         .c_str());
    const TRevision r = ReadRevisionNode(doc->GetRootNode());
    EXPECT_NEAR(r.Created, c.value, 1e-9) << c.created;
    EXPECT_EQ(r.Id, 3);
    EXPECT_EQ(r.Md5, "ab12");
  }
}

TEST(PresetTest, ReadNodeWidensTheIdWithItsSign) {
  auto doc = Parse("<Preset><id>-2</id><name>Thin sheets</name><data>{\"type\":\"v3weld\"}</data></Preset>");
  const TAlgPreset p = ReadPresetNode(doc->GetRootNode());
  // The sign is carried through all 64 bits before the value becomes unsigned; widening without it
  // would give 0xFFFFFFFE.
  EXPECT_EQ(p.id, 0xFFFFFFFFFFFFFFFEull);
  EXPECT_EQ(p.content, u"{\"type\":\"v3weld\"}");
  EXPECT_EQ(p.count, 0);
}

// The text must be valid JSON, because the parse result is dereferenced at once and its value
// copied out.
TJSONValue Json(const char* text) { return *ParseJSONValue(text); }

TEST(PresetTest, V3WeldPresetReading) {
  struct Case {
    const char* json;
    // The value after limiting to the range -0.002 to 0.002: 0.005 becomes 0.002, while 0.0015
    // passes unchanged.
    float adjustment;
  } cases[] = {
      {R"({"type":"v3weld","absolute-adjustment":0.005})", 0.002f},
      {R"({"type":"v3weld","absolute-adjustment":-0.01})", -0.002f},
      {R"({"type":"v3weld","absolute-adjustment":0.0015})", 0.0015f},
      {R"({"type":"v3weld","absolute-adjustment":"0.001"})", 0.001f},
      // Not a number: the field stays as it was.
      {R"({"type":"v3weld","absolute-adjustment":"much"})", -0.0005f},
      {R"({"type":"v3weld","absolute-adjustment":null})", -0.0005f},
      {R"({"type":"v3weld","absolute-adjustment":[1]})", -0.0005f},
  };
  for (const Case& c : cases) {
    TV3WeldPreset p;
    // A start value other than zero shows that an unusable entry leaves the field alone instead of
    // resetting it.
    p.absolute_adjustment_m = -0.0005f;
    EXPECT_TRUE(ParseV3WeldPreset(Json(c.json), p)) << c.json;
    EXPECT_FLOAT_EQ(p.absolute_adjustment_m, c.adjustment) << c.json;
  }

  TV3WeldPreset p;
  ASSERT_TRUE(ParseV3WeldPreset(
      Json(R"({"type":"v3weld","peak-detector":"smart","echo-shape-processing":{"x":1},"min-size-adjustment":"on",)"
           R"("secondary-echo-processing":"full","colour":"blue"})"),
      p));
  EXPECT_EQ(p.peak_detector, u"smart");
  EXPECT_EQ(p.echo_shape_processing, u"off") << "an object has no text";
  EXPECT_EQ(p.min_size_adjustment, u"on");
  EXPECT_EQ(p.secondary_echo_processing, u"full");

  TV3WeldPreset untouched;
  untouched.peak_detector = u"aggressive";
  // The type is a precondition for reading: another type, or none at all, returns false before the
  // struct is changed.
  EXPECT_FALSE(ParseV3WeldPreset(Json(R"({"type":"v4bond","peak-detector":"smart"})"), untouched));
  EXPECT_FALSE(ParseV3WeldPreset(Json(R"({"peak-detector":"smart"})"), untouched));
  EXPECT_EQ(untouched.peak_detector, u"aggressive");
  EXPECT_EQ(GetPresetContentType(Json(R"({"peak-detector":"smart"})")), u"<Undefined>");
  EXPECT_EQ(GetPresetContentType(Json(R"({"type":"v4bond"})")), u"v4bond");
}

TEST(PresetTest, V3WeldPresetWriting) {
  TV3WeldPreset p;
  InitV3WeldPreset(p);
  p.absolute_adjustment_m = 0.0012345678f;
  p.peak_detector = u"aggressive";
  // Writing merges into the object: the foreign key name survives, peak-detector is replaced in
  // its old place, and new keys go to the end.
  TJSONValue object = Json(R"({"name":"kept","peak-detector":"smart"})");
  V3WeldPresetToJson(object, p);
  EXPECT_EQ(object.dump(),
            R"({"name":"kept","peak-detector":"aggressive","type":"v3weld","absolute-adjustment":0.00123,)"
            R"("min-size-adjustment":"off","echo-shape-processing":"off","secondary-echo-processing":"off"})");
  TV3WeldPreset back;
  ASSERT_TRUE(ParseV3WeldPreset(object, back));
  // Writing shortens 0.0012345678 to 0.00123, so a round trip returns the shortened number.
  EXPECT_FLOAT_EQ(back.absolute_adjustment_m, 0.00123f);
  EXPECT_EQ(back.peak_detector, u"aggressive");

  String text;
  EXPECT_TRUE(TryGetJsonPathString(object, u"peak-detector", text));
  EXPECT_FALSE(TryGetJsonPathString(object, u"missing", text));
}

}  // namespace
}  // namespace velmora
