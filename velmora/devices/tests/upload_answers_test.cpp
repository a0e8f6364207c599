// Uploads whose answer a gateway in front of the server spoils on its way
// back (its own web page, an empty body, a body of another type, all with
// status 200) after the server took the inspection: the answer is no
// confirmation, so the inspection stays where it was, is said to have been
// imported perhaps, and goes up again at the next import.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "velmora/devices/import_manager_v3.h"
#include "velmora/devices/tests/import_test_support.h"

namespace velmora {
namespace {

using namespace testing;
using platform::rtl::StringToUtf8;
using ::testing::HasSubstr;

struct TSpoiledAnswer {
  std::string fields, reason;
};

const TSpoiledAnswer kSpoiledAnswers[] = {
    {"type=text/html&body=<html><head><title>502 Bad Gateway</title></head><body>nginx</body></html>",
     "it was a web page (text/html): \u201C502 Bad Gateway\u201D"},
    {"status=200", "it was empty"},
    {"type=application/json&body={\"ok\": true}", "it was of the type application/json: \u201C{\"ok\": true}\u201D"},
};

// The stick's own documents, sent as they are.
TEST_F(ImportTest, AStickInspectionWhoseUploadAnswerCannotBeReadStaysOnTheStick) {
  int n = 0;
  for (const TSpoiledAnswer& a : kSpoiledAnswers) {
    SCOPED_TRACE(a.fields);
    Control("/_control/inspections?clear=1");
    const std::string uid = Uid(++n);
    const auto file = AddStickFile(kDeviceA, "202305", uid, StickDocument(uid, "Door left"));
    Rule("path=/inspections/import&method=POST&made=1&" + a.fields);
    {
      TStorageInspectionImportManager m(FEntry);
      m.Populate();
      WaitFor(m, imsDonePopulating);
      m.ImportInspections();
      WaitFor(m, imsErrorImporting);
      EXPECT_THAT(StringToUtf8(m.StatusMessage()),
                  HasSubstr("The server's answer to the upload of the inspection \u201CDoor left\u201D could not be "
                            "read: " +
                            a.reason + ". The inspection may have been imported"));
      EXPECT_EQ(m.ImportStats().ImportedCount, 0);
    }
    EXPECT_EQ(UploadsOf(uid), 1) << "the server took it";
    EXPECT_TRUE(fs::exists(file));
    // The next import sends it again; confirmed, it leaves the stick.
    TStorageInspectionImportManager again(FEntry);
    again.Populate();
    WaitFor(again, imsDonePopulating);
    again.ImportInspections();
    WaitFor(again, imsDoneImporting);
    EXPECT_EQ(UploadsOf(uid), 2);
    EXPECT_FALSE(fs::exists(file));
  }
}

// The older units' files, streamed.
TEST_F(ImportV3Test, AnArchiveWhoseUploadAnswerCannotBeReadStaysOnTheStick) {
  int n = 0;
  for (const TSpoiledAnswer& a : kSpoiledAnswers) {
    SCOPED_TRACE(a.fields);
    Control("/_control/inspections?clear=1");
    const std::string uid = Uid(++n);
    const std::string name = "unit" + std::to_string(n) + ".zip";
    const auto zip = Zip(Exports() / name, {Rid(FWork / name / (uid + ".rid"), uid, "Door left")});
    Rule("path=/inspections/import&method=POST&made=1&" + a.fields);
    {
      TInspectionV3ImportManager m(FKey);
      ASSERT_NO_FATAL_FAILURE(FindAndImport(m, 1));
      EXPECT_EQ(m.ImportStats().ImportedCount, 0);
      EXPECT_EQ(m.ImportStats().FailedCount, 1);
      EXPECT_EQ(m.ImportNote(), u"Left on the memory stick: QELT_sync/export/" + platform::rtl::Utf8ToString(name) +
                                    u" (1 of 1 inspections not imported).");
    }
    EXPECT_EQ(UploadsOf(uid), 1) << "the server took it";
    EXPECT_TRUE(fs::exists(zip));
    std::string said;
    for (const auto& e : Log(u"INSPECTION"))
      if (e.Message == u"Could not import inspection " + platform::rtl::Utf8ToString(uid)) said = StringToUtf8(e.Details);
    EXPECT_THAT(said, HasSubstr("The server's answer to the upload of the inspection \u201CDoor left\u201D could not "
                                "be read: " +
                                a.reason + ". The inspection may have been imported"));
    // The next import sends it again; confirmed, the archive leaves.
    TInspectionV3ImportManager again(FKey);
    again.Populate();
    WaitFor(again, imsDonePopulating);
    again.ImportInspections();
    WaitFor(again, imsDoneImporting);
    EXPECT_EQ(UploadsOf(uid), 2);
    EXPECT_FALSE(fs::exists(zip));
  }
}

}  // namespace
}  // namespace velmora
