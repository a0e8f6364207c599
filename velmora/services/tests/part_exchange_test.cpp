// Export of a part to XML and JSON and import from XML against the test
// data server: the round trip into an empty server, the id mapping of a
// weld and a bond that share an old id, the one-by-one path of older
// servers, and the import's failures.
#include "velmora/services/part_exchange.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "platform/rtl/rtl_files.h"
#include "velmora/services/tests/parts_server_fixture.h"
#include "velmora/services/ws_images.h"
#include "velmora/services/ws_locations.h"
#include "velmora/services/ws_parts.h"
#include "velmora/services/ws_route.h"

using namespace velmora;
using velmora::testing::TPartsServerTest;

namespace {

// Answers the export's question for a file name with a fixed path and keeps what it was asked and
// told, so that a test can compare the dialog texts afterwards.
class TTestUI : public IPartExchangeUI {
 public:
  explicit TTestUI(std::string file) : File(std::move(file)) {}
  // The three texts are kept before Cancel is looked at, so they can be checked for a cancelled
  // export too. On cancel fileName is left as the caller passed it.
  bool AskSaveFileName(StringView filter, StringView initialName, StringView defaultExt, String& fileName) override {
    Filter = filter;
    InitialName = initialName;
    DefaultExt = defaultExt;
    if (Cancel) return false;
    fileName = platform::rtl::Utf8ToString(File);
    return true;
  }
  void ShowMessage(StringView text) override { Messages.emplace_back(text); }

  // Held as UTF-8 bytes because the tests also put it into shell commands and std::filesystem
  // calls; AskSaveFileName converts it for the export.
  std::string File;
  bool Cancel = false;
  String Filter, InitialName, DefaultExt;
  std::vector<String> Messages;
};

// Collects only what the command writes to its standard output. Error text has to be redirected
// with 2>&1 to be seen, and the exit status is dropped, so the callers judge by the text alone. A
// command that cannot be started gives an empty string.
std::string RunCommand(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// In this file a weld and a bond share the old id 21, and hot spots and route stops refer to both.
std::string Sample() { return VELMORA_SOURCE_DIR "/velmora/services/fuzz/corpus/part_import/export.xml"; }

}  // namespace

// Adds a place for exported and hand-written files to the server fixture: they go into FCache,
// which SetUp creates because the tests write there directly.
class PartExchange : public TPartsServerTest {
 protected:
  std::string Temp(const std::string& name) { return (FCache / name).string(); }
  void SetUp() override {
    TPartsServerTest::SetUp();
    std::filesystem::create_directories(FCache);
  }
};

// Exports part 1, empties the server, imports the file and compares the copy with what was read
// before. The server gives out ids of its own, so records are matched by position and references
// by the name of the weld they lead to, not by id.
TEST_F(PartExchange, XmlRoundTripIntoAnEmptyServerGivesTheSamePart) {
  const auto part = GetPart(1);
  TTestUI ui(Temp("part.xml"));
  ExportPartToXml(*part, ui);
  EXPECT_EQ(ui.Filter, u"XML file|*.xml");
  EXPECT_EQ(ui.InitialName, u"Door inner panel left");
  EXPECT_EQ(ui.Messages, std::vector<String>{u"Export completed"});
  // xmllint with --noout prints nothing for a well-formed file, so any output, errors included
  // through 2>&1, fails the comparison.
  EXPECT_EQ(RunCommand("xmllint --noout " + ui.File + " 2>&1"), "");
  // One number checks two counts: 3 welds + 10 * 3 hot spots = 33.
  EXPECT_EQ(RunCommand("xmllint --xpath 'count(/parts/Weld) + 10 * count(/parts/Image/HotSpot)' " + ui.File), "33\n");

  EXPECT_EQ(RunCommand("xmllint --xpath 'count(/parts/Route/RouteItem)' " + ui.File), "4\n");
  // Welds, routes and images have to be read before the server is emptied below; afterwards the
  // old part is no longer there to compare with.
  TWelds oldWelds;
  GetPartWelds(1, oldWelds);
  TRoutes oldRoutes;
  GetPartRoutes(1, oldRoutes);
  ASSERT_EQ(oldRoutes.size(), 2u);
  TImagesWithThumbnails oldImages;
  GetPartImages(1, oldImages);

  Control("/_control/parts?empty=1");
  std::vector<String> messages;
  const int32_t id = ImportParts(0, platform::rtl::Utf8ToString(ui.File), messages);
  ASSERT_GT(id, 0);
  // Exactly one message means that nothing failed: errors are listed ahead of the summary, as
  // ImportFailuresAreGatheredAsMessages shows.
  ASSERT_EQ(messages.size(), 1u) << platform::rtl::StringToUtf8(messages[0]);
  EXPECT_EQ(messages[0], u"Sucessfully imported Parts:\r\nPart Door inner panel left imported with ID = " +
                             platform::rtl::IntToStr(id));

  const auto copy = GetPart(id);
  EXPECT_EQ(copy->Name(), part->Name());
  EXPECT_EQ(copy->MeasurementType(), part->MeasurementType());
  EXPECT_EQ(copy->Metafield(), part->Metafield());
  TWelds newWelds;
  GetPartWelds(id, newWelds);
  ASSERT_EQ(newWelds.size(), oldWelds.size());
  TLocationCategories categories;
  GetWeldCategories(categories);
  for (size_t i = 0; i < oldWelds.size(); ++i) {
    EXPECT_EQ(newWelds[i].Name, oldWelds[i].Name);
    EXPECT_EQ(newWelds[i].StackFront, oldWelds[i].StackFront);
    EXPECT_EQ(newWelds[i].DiamNom, oldWelds[i].DiamNom);
    EXPECT_EQ(newWelds[i].Robot, oldWelds[i].Robot);
    // The category's id may differ after the import, so only whether the weld has a category is
    // compared.
    EXPECT_EQ(newWelds[i].CategoryId != 0, oldWelds[i].CategoryId != 0);
  }
  EXPECT_EQ(categories.size(), 2u);

  TImagesWithThumbnails newImages;
  GetPartImages(id, newImages);
  ASSERT_EQ(newImages.size(), oldImages.size());
  for (size_t i = 0; i < newImages.size(); ++i) {
    EXPECT_EQ(newImages[i]->Width(), oldImages[i]->Width());
    ASSERT_EQ(newImages[i]->HotSpots().size(), oldImages[i]->HotSpots().size());
    for (size_t h = 0; h < newImages[i]->HotSpots().size(); ++h) {
      const THotSpot& a = oldImages[i]->HotSpots()[h];
      const THotSpot& b = newImages[i]->HotSpots()[h];
      EXPECT_EQ(b.LabelPos, a.LabelPos);
      EXPECT_EQ(b.TargetsPos, a.TargetsPos);
      EXPECT_EQ(b.Location.Kind, a.Location.Kind);
      // The new hot spot marks the new weld of the same name.
      const auto named = [](const TWelds& list, int32_t weldId) {
        for (const TWeld& w : list)
          if (w.Id == weldId) return w.Name;
        // An id that is not in the list gives an empty name, so a hot spot left on an unknown weld
        // differs from an old one whose weld is known.
        return String();
      };
      EXPECT_EQ(named(newWelds, b.Location.Id), named(oldWelds, a.Location.Id));
    }
  }
  // The list above is read with thumbnails; this asks for the image itself, so the width of 320
  // shows that the picture's data came through the file and not only its sizes.
  EXPECT_EQ(GetImage(newImages[1]->Id())->Pixmap()->Width(), 320);

  // Routes with their stops: the same welds by name, on the new images.
  TRoutes newRoutes;
  GetPartRoutes(id, newRoutes);
  ASSERT_EQ(newRoutes.size(), oldRoutes.size());
  const auto weldName = [](const TWelds& list, int32_t weldId) {
    for (const TWeld& w : list)
      if (w.Id == weldId) return w.Name;
    return String();
  };
  for (size_t r = 0; r < newRoutes.size(); ++r) {
    EXPECT_EQ(newRoutes[r]->GetName(), oldRoutes[r]->GetName());
    ASSERT_EQ(newRoutes[r]->GetItemCount(), oldRoutes[r]->GetItemCount());
    for (int32_t i = 0; i < newRoutes[r]->GetItemCount(); ++i) {
      const TRouteItem& a = oldRoutes[r]->GetItems()[i];
      const TRouteItem& b = newRoutes[r]->GetItems()[i];
      EXPECT_EQ(weldName(newWelds, b.Location.Id), weldName(oldWelds, a.Location.Id));
      // Part 1 has two images, so a stop's old image is turned into an index: a stop on the first
      // old image must be on newImages[0], one on the other on newImages[1].
      EXPECT_EQ(b.ImageId, newImages[a.ImageId == oldImages[0]->Id() ? 0 : 1]->Id());
    }
  }
}

// Part 3 has bonds and no welds, which shows that the export leaves out the "welds" key instead of
// writing an empty list.
TEST_F(PartExchange, JsonExportCheckedWithJq) {
  const auto part = GetPart(3);
  TTestUI ui(Temp("part.json"));
  ExportPartToJson(*part, ui);
  EXPECT_EQ(ui.Filter, u"JSON file|*.json");
  EXPECT_EQ(ui.InitialName, u"");
  // With -c jq prints each result on one line and ends it with a newline, hence the "\n" in the
  // expected texts. The filter stands in single quotes for the shell and so must not contain one.
  const auto jq = [&](const std::string& filter) { return RunCommand("jq -c '" + filter + "' " + ui.File); };
  // The id is written as a string and the count as a number: "3" against 2.
  EXPECT_EQ(jq("[.id, .name, .bond_count, has(\"welds\")]"), "[\"3\",\"Roof bow bonded\",2,false]\n");
  EXPECT_EQ(jq(".bonds[0] | [.name, .bead_min, .category, .hot_spot_count]"), "[\"B-301\",3000,\"Structural\",1]\n");
  EXPECT_EQ(jq(".images[0].hotspots[0] | [.location_type, .location_name, .label_x, (.targets | length)]"),
            "[\"bond\",\"B-301\",20,2]\n");
  // The C++ literal hands jq a backslash and an n, which jq reads as a newline. The answer false
  // means that the image data is one unbroken string.
  EXPECT_EQ(jq(".images[0].data | test(\"\\n\")"), "false\n");

  // A cancelled dialog must leave neither a file nor a "completed" message behind.
  TTestUI cancelled(Temp("never.json"));
  cancelled.Cancel = true;
  ExportPartToXml(*part, cancelled);
  EXPECT_FALSE(std::filesystem::exists(cancelled.File));
  EXPECT_TRUE(cancelled.Messages.empty());
}

// Runs the same import against two server versions, because the requests differ while the result
// must not: 4.8.0 takes bonds and welds through the import addresses, 4.5.9 gets them one by one.
// The ids have to be mapped by kind and id together; by the id alone, 21 would lead the bond's and
// the weld's hot spots and stops to the same record.
TEST_F(PartExchange, AWeldAndABondSharingAnOldIdKeepTheirHotSpotsAndStops) {
  for (const char* version : {"4.8.0", "4.5.9"}) {
    // The request counts at the end need a log that starts anew here: the two import requests of
    // the first pass would break the 0 expected in the second.
    Start({"--version", version});
    std::vector<String> messages;
    const int32_t id = ImportParts(2, platform::rtl::Utf8ToString(Sample()), messages);
    ASSERT_GT(id, 0) << version;
    EXPECT_EQ(messages.size(), 1u);
    TWelds welds;
    TBonds bonds;
    GetPartWelds(id, welds);
    GetPartBonds(id, bonds);
    ASSERT_EQ(welds.size(), 1u);
    ASSERT_EQ(bonds.size(), 1u);
    TImagesWithThumbnails images;
    GetPartImages(id, images);
    ASSERT_EQ(images.size(), 1u);
    THotSpot spot;
    // Looked up by the new id and the kind, since the two new records may again share a number.
    ASSERT_TRUE(images[0]->FindHotSpot(bonds[0].Id, ltBond, spot)) << version;
    EXPECT_EQ(spot.TargetsPos.size(), 1u);
    ASSERT_TRUE(images[0]->FindHotSpot(welds[0].Id, ltWeld, spot)) << version;
    EXPECT_EQ(spot.TargetsPos, (TVectorsW{{3, 1}}));
    TRoutes routes;
    GetPartRoutes(id, routes);
    ASSERT_EQ(routes.size(), 1u);
    // The stops keep the order of the file: the bond first, then the weld.
    EXPECT_EQ(routes[0]->GetItems()[0].Location, (TLocation{bonds[0].Id, ltBond}));
    EXPECT_EQ(routes[0]->GetItems()[1].Location, (TLocation{welds[0].Id, ltWeld}));
    EXPECT_EQ(routes[0]->GetItems()[0].ImageId, images[0]->Id());
    // Category "Safety" FF0000 exists already: reused, not created again.
    TLocationCategories categories;
    GetWeldCategories(categories);
    EXPECT_EQ(categories.size(), 2u);
    EXPECT_EQ(welds[0].CategoryId, 1);
    const auto requests = Requests();
    // Compares whole entries, so a request with a query after its path would not be counted.
    const auto count = [&](const std::string& r) { return std::count(requests.begin(), requests.end(), r); };
    // version is a char pointer; making it a std::string compares the text and not the addresses.
    if (std::string(version) == "4.8.0") {
      EXPECT_EQ(count("POST /bonds/import") + count("POST /welds/import"), 2);
      EXPECT_EQ(count("POST /hot_spots"), 2);  // one per kind
      EXPECT_EQ(count("POST /bonds") + count("POST /welds"), 0);
    } else {
      EXPECT_EQ(count("POST /bonds") + count("POST /welds"), 2);
      EXPECT_EQ(count("POST /hot_spots"), 2);  // one per hot spot
      EXPECT_EQ(count("POST /bonds/import") + count("POST /welds/import"), 0);
    }
  }
}

TEST_F(PartExchange, TheAnswerIsTheLastPartCreatedNotTheFilesLast) {
  // The file's last part is refused: the one before it is the answer, so
  // that the caller still shows what was created.
  const std::string file = Temp("last-bad.xml");
  // The second part has an empty name, which the server refuses. The first is created before it,
  // so its id is the answer and not a failure value.
  platform::rtl::WriteAllBytesAtomic(platform::rtl::Utf8ToString(file),
                                     "<parts><Part><id>1</id><name>First</name><measurement_type>qelt-steel"
                                     "</measurement_type></Part><Part><id>2</id><name></name>"
                                     "<measurement_type>qelt-steel</measurement_type></Part></parts>");
  std::vector<String> messages;
  const int32_t id = ImportParts(0, platform::rtl::Utf8ToString(file), messages);
  ASSERT_GT(id, 0);
  auto part = GetPart(id);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->Name(), u"First");
  ASSERT_FALSE(messages.empty());
  // The two spaces are the gap left by the empty name. The summary is the last message, after the
  // errors.
  EXPECT_NE(messages.back().find(u"Part  NOT imported"), String::npos);
}

TEST_F(PartExchange, ImportFailuresAreGatheredAsMessages) {
  std::vector<String> messages;
  // A file that cannot be read raises nothing to the caller: the answer is -1 and the reason is in
  // the messages.
  EXPECT_EQ(ImportParts(0, platform::rtl::Utf8ToString(Temp("missing.xml")), messages), -1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find(u"(type: EXmlException), while reading the XML file"), String::npos);

  // A part the server refuses is listed as not imported; its locations are skipped.
  const std::string file = Temp("bad.xml");
  // The blank part comes first and the weld belongs to it by part_id 1. Part 2 must still be
  // created after that refusal.
  platform::rtl::WriteAllBytesAtomic(platform::rtl::Utf8ToString(file),
                                     "<parts><Part><id>1</id><name></name><measurement_type>qelt-steel"
                                     "</measurement_type></Part><Part><id>2</id><name>Ok</name>"
                                     "<measurement_type>qelt-steel</measurement_type></Part>"
                                     "<Weld><id>5</id><part_id>1</part_id><name>W</name></Weld></parts>");
  messages.clear();
  const int32_t id = ImportParts(0, platform::rtl::Utf8ToString(file), messages);
  EXPECT_GT(id, 0);
  // One message for the refused part and one summary. A third would mean that weld 5 was tried
  // although its part does not exist.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0],
            u"The server refused adding a new part (403 Forbidden: \u201CName cannot be blank.\u201D). The change was not "
            u"made. (type: EPartUpdateFailed), while creating the part");
  EXPECT_EQ(messages[1], u"There were errors importing parts:\r\nPart  NOT imported\r\nPart Ok imported with ID = " +
                             platform::rtl::IntToStr(id));
  TTestUI ui("");
  ShowImportMessages(messages, ui);
  // Each message is shown by a call of its own, in the order gathered.
  EXPECT_EQ(ui.Messages, messages);
}
