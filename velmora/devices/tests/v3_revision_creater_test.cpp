/*
 * Runs the code that turns a revision document into V3 database rows against TRecorder, which
 * keeps each statement's parameters as text under its table name, so rows can be compared without
 * a real database. One sample document, kRevision, feeds the row test and, compressed with gzip,
 * the loader test. The others check which faults in a document end the build and what a failed
 * Generate leaves in its cache folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "libs/common/xml_reader.h"
#include "libs/typs/eventlog.h"
#include "velmora/devices/import_manager.h"
#include "velmora/devices/tests/devices_test_support.h"
#include "velmora/devices/v3_revision_creater.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using platform::rtl::StringToUtf8;
using platform::rtl::Utf8ToString;

// Records each statement's table and parameters as text.
class TRecorder : public IV3Database {
 public:
  void Execute(StringView ASql, const TV3Params& AParams) override {
    // Only the first 40 bytes are kept, so the table name has to lie within them.
    std::string row = StringToUtf8(ASql).substr(0, 40);
    const auto into = row.find("INTO ");
    // Skips the five characters of the marker. Statements without it, such as CREATE TABLE, are
    // collected under "?".
    std::string table = into == std::string::npos ? "?" : row.substr(into + 5);
    // Cuts at the first space or bracket: "part_group ( group_id" becomes "part_group".
    table = table.substr(0, table.find_first_of(" ("));
    std::string values;
    for (const auto& [name, value] : AParams) {
      values += values.empty() ? "" : " ";
      values += StringToUtf8(name) + "=";
      // At most one of these three tests matches, as a variant holds one type at a time; a value
      // of another type leaves just "name=".
      if (const auto* s = std::get_if<String>(&value)) values += StringToUtf8(*s);
      if (const auto* i = std::get_if<int32_t>(&value)) values += std::to_string(*i);
      if (const auto* d = std::get_if<double>(&value)) {
        char buf[32];
        // %g drops trailing zeros and rounds to six significant digits, so 3.0 reads "3" and 0.8
        // reads "0.8".
        std::snprintf(buf, sizeof buf, "%g", *d);
        values += buf;
      }
    }
    // A statement without parameters still adds an empty entry, so the size of the list is the
    // number of statements.
    Rows[table].push_back(values);
  }
  // Indexing a table that was never written creates an empty list, so a missing table shows up as
  // a failed comparison, not a crash.
  std::map<std::string, std::vector<std::string>> Rows;
};

std::string Weld(int id, const std::string& uid, const std::string& extra) {
  return "<Weld><id>" + std::to_string(id) + "</id><uid>" + uid + "</uid><name>W" + std::to_string(id) + "</name>" +
         extra + "</Weld>";
}

// Mixes good entries with ones to be skipped or corrected: a schedule that is not a number, a hot
// spot for the unknown weld 9, one with unreadable data, two route items at position 3, a nested
// group, a group without a uid and a part outside any group.
const std::string kRevision =
    "<templates>"
    "<Group><uid>G1</uid><name>Body</name>"
    "<Part><uid>P1</uid><name>Door</name><measurement_type>qelt-steel</measurement_type>" +
    Weld(1, "AAAAAAAA-0000-0000-0000-000000000001",
         "<stack_front>800</stack_front><stack_middle>0</stack_middle><stack_back>1500</stack_back>"
         "<diameter_min>3000</diameter_min><diameter_target>4500</diameter_target><schedule>12</schedule>") +
    Weld(2, "AAAAAAAA-0000-0000-0000-000000000002",
         "<stack_front>700</stack_front><stack_middle>900</stack_middle><stack_back>1100</stack_back>"
         "<schedule>x</schedule>") +
    "<Image><uid>I1</uid><data>x</data>"
    "<HotSpot><weld_id>1</weld_id><data>{\"lx\":10, \"ly\":-20, \"ts\": [{\"x\":100, \"y\":200}]}</data></HotSpot>"
    "<HotSpot><weld_id>2</weld_id><data>{\"lx\":-100, \"ly\":0, \"ts\": [{\"x\":0, \"y\":5}]}</data></HotSpot>"
    "<HotSpot><weld_id>9</weld_id><data>{\"lx\":1, \"ly\":1, \"ts\": [{\"x\":1, \"y\":1}]}</data></HotSpot>"
    "<HotSpot><weld_id>2</weld_id><data>broken</data></HotSpot>"
    "</Image>"
    "<Route><uid>R1</uid><name>Round</name>"
    "<RouteItem><position>3</position><weld_id>1</weld_id></RouteItem>"
    "<RouteItem><position>3</position><weld_id>2</weld_id></RouteItem>"
    "<RouteItem><position>4</position><weld_id>1</weld_id></RouteItem>"
    "</Route></Part>"
    "<Group><uid>G2</uid><name>Nested</name>"
    "<Part><uid>P2</uid><name>Bonded</name><measurement_type>tarvo-steel</measurement_type>" +
    Weld(3, "AAAAAAAA-0000-0000-0000-000000000003", "") +
    "<Image><uid>I2</uid><data>x</data></Image><Route><uid>R2</uid><name>B</name></Route></Part>"
    "<Part><uid>P3</uid><name>Default type</name></Part>"
    "</Group></Group>"
    "<Group><uid>G3</uid></Group>"
    "<Group/>"
    "<Part><uid>P4</uid><name>Outside</name></Part>"
    "</templates>";

TEST(V3RevisionCreater, RowsOfWeldPartsOnly) {
  auto doc = common::TXmlReader::LoadXmlFromBuffer(Utf8ToString(kRevision));
  TRecorder db;
  WriteV3Tables(doc->GetRootNode(), db);
  // Only top-level groups with a uid get a row. The nested G2 and the empty group are left out,
  // and G3 has no name, so its description is empty.
  EXPECT_EQ(db.Rows["part_group"], (std::vector<std::string>{"uid=G1 desc=Body", "uid=G3 desc="}));
  // Parts without a type are bond parts ("tarvo-steel"), like P2: only P1 is written.
  EXPECT_EQ(db.Rows["part"], (std::vector<std::string>{"uid=P1 desc=Door group_uid=G1"}));
  ASSERT_EQ(db.Rows["weld"].size(), 2u);  // not the bond part's weld
  // Sizes are divided by 1000: 4500 gives 4.5 and 800 gives 0.8. The middle sheet is 0, so
  // stack_3T is N, the back sheet's 1.5 moves up to p2 and p3 stays 0.
  EXPECT_EQ(db.Rows["weld"][0],
            "uid=AAAAAAAA-0000-0000-0000-000000000001 desc=W1 part_uid=P1 stack_3T=N schedule=12 min_ind=0 "
            "max_ind=0 setup_size=4.5 min_size=3 p1=0.8 p2=1.5 p3=0");
  // The middle sheet is 900, so stack_3T is Y and p1 to p3 hold front, middle and back. The
  // schedule "x" and the absent diameters become 0.
  EXPECT_EQ(db.Rows["weld"][1],
            "uid=AAAAAAAA-0000-0000-0000-000000000002 desc=W2 part_uid=P1 stack_3T=Y schedule=0 min_ind=0 "
            "max_ind=0 setup_size=0 min_size=0 p1=0.7 p2=0.9 p3=1.1");
  EXPECT_EQ(db.Rows["picture"], (std::vector<std::string>{"uid=I1 part_uid=P1"}));
  // Each coordinate is shifted by 64, so lx 10 gives 74 and ly -20 gives 44. A result below zero
  // is raised to 0: lx -100 would give -36. The hot spots of weld 9 and with broken data add no
  // row and do not stop the build.
  EXPECT_EQ(db.Rows["marker"],
            (std::vector<std::string>{
                "pic_uid=I1 weld_uid={AAAAAAAA-0000-0000-0000-000000000001} label_x=74 label_y=44 target_x=164 "
                "target_y=264",
                "pic_uid=I1 weld_uid={AAAAAAAA-0000-0000-0000-000000000002} label_x=0 label_y=64 target_x=64 "
                "target_y=69"}));
  EXPECT_EQ(db.Rows["insp_order"], (std::vector<std::string>{"uid=R1 desc=Round part_uid=P1"}));
  // The later item wins a shared position, so weld 2 replaces weld 1 at 3. Weld 1 may still stand
  // at 4, since one weld can appear in a route more than once.
  EXPECT_EQ(db.Rows["insp_order_weld"],
            (std::vector<std::string>{"order_uid=R1 weld_uid={AAAAAAAA-0000-0000-0000-000000000002} position=3",
                                      "order_uid=R1 weld_uid={AAAAAAAA-0000-0000-0000-000000000001} position=4"}));
}

TEST(V3RevisionCreater, BrokenDocumentsEndTheBuild) {
  // Left open on purpose; each case adds its content and the closing tags.
  const std::string part =
      "<templates><Group><uid>G</uid><Part><uid>P</uid><measurement_type>qelt-steel</measurement_type>";
  const std::string cases[] = {
      part + Weld(1, "A", "") + Weld(1, "B", "") + "</Part></Group></templates>",  // repeated weld id
      part + Weld(1, "A", "") +
          "<Route><uid>R</uid><RouteItem><position>1</position><weld_id>7</weld_id></RouteItem></Route>"
          "</Part></Group></templates>",  // an item of a missing weld
  };
  for (const auto& text : cases) {
    auto doc = common::TXmlReader::LoadXmlFromBuffer(Utf8ToString(text));
    TRecorder db;
    // A route item must refer to a known weld, unlike a hot spot, which is skipped when its weld
    // is missing.
    EXPECT_THROW(WriteV3Tables(doc->GetRootNode(), db), EListError);
  }
  // A type that is present but unknown is an error, whereas a part without a type is taken as a
  // bond part.
  auto doc = common::TXmlReader::LoadXmlFromBuffer(
      u"<templates><Group><uid>G</uid><Part><uid>P</uid><measurement_type>no-such</measurement_type></Part>"
      u"</Group></templates>");
  TRecorder db;
  EXPECT_THROW(WriteV3Tables(doc->GetRootNode(), db), platform::rtl::EConvertError);
}

TEST(V3RevisionCreater, SchemaAndServerRowsAndGzipRevision) {
  TRecorder db;
  CreateV3Schema(db, platform::rtl::StringToGUID(u"{12345678-1234-1234-1234-123456789ABC}"));
  // The reference stays valid although the part_group lookup below may add a key, because
  // inserting into a std::map does not move its elements.
  const auto& info = db.Rows["db_info"];
  ASSERT_EQ(info.size(), 2u);
  // This is the schema's own default group, written before any document is read.
  EXPECT_EQ(db.Rows["part_group"].size(), 1u);

  const fs::path dir = fs::temp_directory_path() / ("v3-rev-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "revision.xml") << kRevision;
  // gzip replaces revision.xml with revision.xml.gz, the name the loader is given below.
  ASSERT_EQ(std::system(("gzip -f '" + (dir / "revision.xml").string() + "'").c_str()), 0);
  {
    // The loader's decompressed copy goes to the temporary folder.
    const testing::TOwnTempFolder temp(dir / "temp");
    const auto doc = LoadV3RevisionDocument(Utf8ToString((dir / "revision.xml.gz").string()));
    EXPECT_EQ(doc->GetRootNode()->GetName(), u"templates");
    // The document is still in use here, so it must not depend on the decompressed copy once
    // loading is done.
    EXPECT_TRUE(fs::is_empty(temp.Folder()));  // the copy is gone again
    // A load that fails must leave no copy behind either, which the next check confirms.
    EXPECT_THROW(LoadV3RevisionDocument(Utf8ToString((dir / "missing.gz").string())), platform::rtl::Exception);
    EXPECT_TRUE(fs::is_empty(temp.Folder()));
  }
  fs::remove_all(dir);
}

TEST(V3RevisionCreater, GenerateFailuresAreExceptions) {
  const fs::path dir = fs::temp_directory_path() / ("v3-generate-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // A cache "folder" that is a file: the build folder cannot be made.
  std::ofstream(dir / "cache-file") << "x";
  const String cacheFile = Utf8ToString((dir / "cache-file").string());
  // The revision path does not exist either, yet the expected error is about the folder: that is
  // prepared before the revision is read.
  TV3RevisionCreater blocked(u"/nonexistent.gz", cacheFile, platform::rtl::GUID_NULL);
  String built;
  try {
    blocked.Generate(built);
    ADD_FAILURE() << "no error";
  } catch (const ERevisionV3Error& e) {
    EXPECT_EQ(e.Message(), u"Cannot prepare temporary directory (" + blocked.BuildPath() + u").");
  }
  // A missing revision file ends the build after the folder was prepared,
  // and the partly built folder goes with it; a build starts from an empty
  // folder whatever an earlier one left there.
  const String cache = Utf8ToString((dir / "cache").string());
  TV3RevisionCreater missing(Utf8ToString((dir / "missing.gz").string()), cache, platform::rtl::GUID_NULL);
  EXPECT_THROW(missing.Generate(built), platform::rtl::Exception);
  EXPECT_FALSE(fs::exists(dir / "cache" / "revisions-v3" / "tmp"));
  // Puts back what an interrupted build could leave. The second Generate on the same object fails
  // as before, and the stale image must not survive it.
  fs::create_directories(dir / "cache" / "revisions-v3" / "tmp" / "images");
  std::ofstream(dir / "cache" / "revisions-v3" / "tmp" / "images" / "stale.png") << "x";
  EXPECT_THROW(missing.Generate(built), platform::rtl::Exception);
  EXPECT_FALSE(fs::exists(dir / "cache" / "revisions-v3" / "tmp" / "images" / "stale.png"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace velmora
