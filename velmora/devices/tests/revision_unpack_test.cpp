// A revision file that matches its checksum but inflates without bound (a
// gzip bomb): writing it to a stick and building the legacy package from it
// stop at the cap, leaving nothing behind.
#include "velmora/devices/revision_unpack.h"

#include <gtest/gtest.h>

#include "platform/rtl/rtl_exception.h"
#include "velmora/devices/tests/devices_test_support.h"
#include "velmora/devices/tests/small_volume.h"
#include "velmora/devices/stick_files.h"
#include "velmora/devices/v3_revision_creater.h"

namespace velmora::testing {
namespace {

class RevisionUnpackTest : public StickTest {
 protected:
  void SetUp() override {
    StickTest::SetUp();
    FSaved = MaxRevisionDocumentSize;
  }
  void TearDown() override {
    MaxRevisionDocumentSize = FSaved;
    StickTest::TearDown();
  }
  // A gzip file of a revision whose root holds `mb` MiB of blanks (with
  // `packed` false, the revision as it is).
  fs::path Bomb(int mb, bool packed = true) {
    const fs::path file = FTree.Root() / ("bomb-" + std::to_string(mb) + (packed ? ".gz" : ".xml"));
    Shell("{ printf '<templates server_uid=\"{33333333-0000-0000-0000-000000000003}\" revision_id=\"7\">'; "
          "head -c " +
          std::to_string(mb) + "M /dev/zero | tr '\\000' ' '; printf '</templates>'; }" + (packed ? " | gzip -9" : "") +
          " > '" + file.string() + "'");
    return file;
  }
  int64_t FSaved = 0;
};

TEST_F(RevisionUnpackTest, StickWriteStopsAtTheCap) {
  const TOwnTempFolder temp(FTree.Root() / "temp");
  const fs::path bomb = Bomb(8);
  ASSERT_LT(fs::file_size(bomb), 64u << 10);
  const fs::path stored = FStick / "korvanthe-sync/templates/{33333333-0000-0000-0000-000000000003}/revision-7.xml";

  MaxRevisionDocumentSize = 1 << 20;
  try {
    TMemoryStick::WriteTemplateRevision(FKey, U(bomb));
    ADD_FAILURE() << "a revision beyond the cap was written";
  } catch (const EMemoryStickError& e) {
    EXPECT_NE(e.Message().find(u"the revision unpacks to more than 1048576 bytes"), String::npos)
        << platform::rtl::StringToUtf8(e.Message());
  }
  EXPECT_FALSE(fs::exists(stored));
  EXPECT_TRUE(fs::is_empty(temp.Folder())) << "the partly unpacked file is removed";

  // Under the cap the same file is written whole.
  MaxRevisionDocumentSize = 16 << 20;
  TMemoryStick::WriteTemplateRevision(FKey, U(bomb));
  EXPECT_EQ(fs::file_size(stored), (8u << 20) + 91u);
  EXPECT_TRUE(fs::is_empty(temp.Folder()));
}

// The legacy package's build refuses a revision beyond the cap saying why,
// and leaves neither the unpacked copy nor its half-built folder behind.
TEST_F(RevisionUnpackTest, PackageBuildStopsAtTheCap) {
  const TOwnTempFolder temp(FTree.Root() / "temp");
  const fs::path bomb = Bomb(4);
  const String expected =
      u"Cannot unpack the revision file \"" + U(bomb) + u"\": it unpacks to more than 1048576 bytes.";
  MaxRevisionDocumentSize = 1 << 20;
  try {
    LoadV3RevisionDocument(U(bomb));
    ADD_FAILURE() << "a revision beyond the cap was unpacked";
  } catch (const platform::rtl::EReadError& e) {
    EXPECT_EQ(e.Message(), expected);
  }
  EXPECT_TRUE(fs::is_empty(temp.Folder()));

  const fs::path cache = FTree.Root() / "cache";
  TV3RevisionCreater creater(U(bomb), U(cache), platform::rtl::GUID_NULL);
  String built;
  try {
    creater.Generate(built);
    ADD_FAILURE() << "a package was built from a revision beyond the cap";
  } catch (const platform::rtl::Exception& e) {
    EXPECT_EQ(e.Message(), expected);
  }
  EXPECT_FALSE(fs::exists(cache / "revisions-v3" / "tmp")) << "the database and the images folder are removed";
  EXPECT_TRUE(fs::is_empty(temp.Folder()));

  MaxRevisionDocumentSize = 16 << 20;
  const auto doc = LoadV3RevisionDocument(U(bomb));
  EXPECT_EQ(doc->GetRootNode()->GetAttribute(u"revision_id"), u"7");
  EXPECT_TRUE(fs::is_empty(temp.Folder()));
}

TEST_F(RevisionUnpackTest, LimitIsTheSmallerOfRoomAndMaximum) {
  MaxRevisionDocumentSize = 1000;
  EXPECT_EQ(RevisionUnpackLimit(U(FStick)), 1000);
  MaxRevisionDocumentSize = int64_t{1} << 62;  // more than any disk here holds
  const int64_t room = static_cast<int64_t>(fs::space(FStick).available);
  EXPECT_LE(RevisionUnpackLimit(U(FStick)), room + (64 << 20));  // the room moves while tests run
  EXPECT_GT(RevisionUnpackLimit(U(FStick)), 0);
  // A path that does not exist: the maximum alone.
  EXPECT_EQ(RevisionUnpackLimit(u"/no/such/volume/here"), int64_t{1} << 62);
}

// The stick is a volume of 1 MiB: a revision that does not fit is refused
// naming the lack of room, whether it comes packed or plain, and the
// revision already there stays whole; so does a file whose writing runs
// out of room half-way.
TEST_F(RevisionUnpackTest, DISABLED_ARevisionWithoutRoomIsRefused) {
  if (!InSmallVolumeRun()) GTEST_SKIP() << "runs only through RunWithSmallVolume";
  const TOwnTempFolder temp(FTree.Root() / "temp");
  const fs::path packed = Bomb(4), plain = Bomb(2, false), fits = Bomb(0, false);
  const SmallVolume volume(FStick, 1 << 20);
  ASSERT_TRUE(volume.Mounted()) << volume.Error();
  const fs::path folder = FStick / "korvanthe-sync/templates/{33333333-0000-0000-0000-000000000003}";
  const fs::path stored = folder / "revision-7.xml";
  TMemoryStick::WriteTemplateRevision(FKey, U(fits));
  const std::string former = ReadText(stored);
  for (const fs::path& source : {packed, plain}) {
    try {
      TMemoryStick::WriteTemplateRevision(FKey, U(source));
      ADD_FAILURE() << source << " was written to a stick without room";
    } catch (const EMemoryStickError& e) {
      EXPECT_EQ(platform::rtl::StringToUtf8(e.Message()).rfind("Not enough room on the memory stick for the revision: ", 0),
                0u)
          << platform::rtl::StringToUtf8(e.Message());
    }
    EXPECT_EQ(ReadText(stored), former) << source;
    EXPECT_TRUE(fs::is_empty(temp.Folder())) << source;
  }
  // Past the room checks (a file written as it is): the write fails when
  // the volume is full, and leaves the former file and no part of the new.
  const TStickFiles stick(U(FStick));
  const String rel = u"korvanthe-sync/templates/{33333333-0000-0000-0000-000000000003}/revision-7.xml";
  EXPECT_THROW(stick.WriteFile(rel, std::string(2 << 20, ' ')), EMemoryStickError);
  EXPECT_THROW(stick.CopyIn(U(plain), rel), EMemoryStickError);
  EXPECT_EQ(ReadText(stored), former);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"revision-7.xml"});
}

TEST(RevisionSmallVolume, ARevisionWithoutRoomIsRefused) {
  RunWithSmallVolume("RevisionUnpackTest.DISABLED_ARevisionWithoutRoomIsRefused");
}

// Broken files are refused with their error, never written past the cap.
TEST_F(RevisionUnpackTest, BrokenFilesAreRefused) {
  const fs::path target = FTree.Root() / "out.xml";
  struct Case {
    std::string name, bytes;
  } cases[] = {{"not gzip", "\x1f\x8bnot gzip at all"}, {"empty", ""}, {"cut", ""}};
  const std::string whole = ReadText(Bomb(1));
  cases[2].bytes = whole.substr(0, whole.size() / 2);
  for (const Case& c : cases) {
    const fs::path source = FTree.Root() / "broken.gz";
    WriteText(source, c.bytes);
    String error;
    EXPECT_FALSE(InflateRevision(U(source), U(target), 1 << 30, error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
  // The package's loader says why, too.
  const fs::path source = FTree.Root() / "cut.gz";
  WriteText(source, cases[2].bytes);
  try {
    LoadV3RevisionDocument(U(source));
    ADD_FAILURE() << "a cut revision was unpacked";
  } catch (const platform::rtl::EReadError& e) {
    const String start = u"Cannot unpack the revision file \"" + U(source) + u"\": ";
    EXPECT_EQ(e.Message().substr(0, start.size()), start);
    EXPECT_GT(e.Message().size(), start.size() + 2) << platform::rtl::StringToUtf8(e.Message());
  }
}

}  // namespace
}  // namespace velmora::testing
