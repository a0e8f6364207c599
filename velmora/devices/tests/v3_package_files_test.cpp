/*
 * Feeds small template documents, built in memory, to the writers of the V3 package's images, user
 * files and reasons, and checks what they leave on disk. User and Image produce XML fragments, Doc
 * wraps them in a root element, and the fixture gives each test an empty folder to write to. The
 * files are read back by a Python script, so a mistake in the C++ format code cannot cancel itself
 * out. Further tests pin the schema statements and the way a built package replaces an installed
 * one.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "libs/common/xml_reader.h"
#include "platform/rtl/rtl_files.h"
#include "velmora/devices/revision_v3.h"
#include "velmora/devices/v3_package_files.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using platform::rtl::Utf8ToString;

// 2x2 images made by ImageMagick.
const char* kPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACAQMAAABIeJ9nAAAABlBMVEX/AAD///9BHTQRAAAADElEQVQI12NgYGAAAAAEAAEnNCcKAAAAAElFTkSu"
    "QmCC";
const char* kJpeg =
    "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAMCAgICAgMCAgIDAwMDBAYEBAQEBAgGBgUGCQgKCgkICQkKDA8MCgsOCwkJDRENDg8QEBEQCgwSExIQEw8Q"
    "EBD/2wBDAQMDAwQDBAgEBAgQCwkLEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBD/wAARCAACAAIDAREAAhEB"
    "AxEB/8QAFAABAAAAAAAAAAAAAAAAAAAACP/EABQQAQAAAAAAAAAAAAAAAAAAAAD/xAAVAQEBAAAAAAAAAAAAAAAAAAAHCf/EABQRAQAAAAAAAAAAAAAAAAAA"
    "AAD/2gAMAwEAAhEDEQA/ADoDFU3/2Q==";
// The writer refuses this kind of image, so it serves both as the failure case and as a trap in
// the part that must not be collected.
const char* kBmp =
    "Qk2aAAAAAAAAAIoAAAB8AAAAAgAAAAIAAAABABgAAAAAABAAAAAAAAAAAAAAAAAAAAAAAAAAAAD/AAD/AAD/AAAAAAAA/0JHUnMAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAEAAAAAAAAAAAAAAAAAAAAAAD/AAD/AAAAAP8AAP8AAA==";

// Written without braces on purpose: the expected output shows the same id with braces added.
const char* kAdmin = "3C5E81F0-6B2D-4E9A-9F14-C7A2E05B8D36";
// The three hashes differ in the first character after "$2b$10$", so the output shows whose hash
// was written.
const std::string kHashA = "$2b$10$abcdefghijklmnopqrstuvABCDEFGHIJKLMNOPQRSTUVWXYZ01234";
const std::string kHashB = "$2b$10$bbcdefghijklmnopqrstuvABCDEFGHIJKLMNOPQRSTUVWXYZ01234";
const std::string kHashC = "$2b$10$cbcdefghijklmnopqrstuvABCDEFGHIJKLMNOPQRSTUVWXYZ01234";

// The name doubles as the login, and the fixed image index 3 comes back as the "img" attribute. An
// empty alt still writes the alt_id element, so the writer has to tell empty from filled.
std::string User(const std::string& uid, const std::string& name, const std::string& hash, const std::string& alt,
                 std::vector<int> groups, bool upgrade = false) {
  std::string x = "<User><uid>" + uid + "</uid><name>" + name + "</name><login>" + name +
                  "</login><pwd_hash_public>" + hash + "</pwd_hash_public><alt_id>" + alt +
                  "</alt_id><image_index>3</image_index>";
  if (upgrade) x += "<network_account_upgrade_required>true</network_account_upgrade_required>";
  for (int g : groups) x += "<Ugroup>" + std::to_string(g) + "</Ugroup>";
  return x + "</User>";
}

// The checksum is 1 whatever the data, so these tests say nothing about checksum handling.
std::string Image(const std::string& uid, const char* data) {
  return "<Image><uid>" + uid + "</uid><data>" + data + "</data><crc32>1</crc32></Image>";
}

class V3PackageFiles : public ::testing::Test {
 protected:
  // The process id keeps parallel runs apart. Tests within one process share the path, so the
  // folder is cleared here as well as in TearDown.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("v3-files-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    // Created here because the tests hand this subfolder to WriteV3Images as its target.
    fs::create_directories(dir_ / "images");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Callers keep the returned document for as long as they use its nodes or the parts collected
  // from them.
  std::unique_ptr<common::TXmlDocument> Doc(const std::string& body) {
    return common::TXmlReader::LoadXmlFromBuffer(Utf8ToString("<templates>" + body + "</templates>"));
  }
  std::string Read() {
    // Error output is merged in, so a Python traceback appears in the failed comparison instead of
    // being lost.
    const std::string cmd = "/usr/bin/python3 '" + (fs::path(DEVICES_TEST_DATA) / "read_v3_side_files.py").string() + "' '" +
                            dir_.string() + "' 2>&1";
    std::string out;
    // If the command cannot be started the result is empty, which no comparison here accepts.
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      pclose(p);
    }
    return out;
  }
  platform::rtl::String Dir() const { return Utf8ToString(dir_.string()); }

  fs::path dir_;
};

TEST_F(V3PackageFiles, UsersReasonsAndImagesReadBackByAnIndependentReader) {
  // Each user covers one case: Anna has no alternative id, admin is the built-in account, Bo has
  // an alternative id and other groups, and Old still needs its upgrade.
  const auto doc = Doc(
      User("{11111111-0000-0000-0000-000000000001}", "Anna", kHashA, "", {2, 4}) +
      User(kAdmin, "admin", kHashB, "", {3}) +
      User("{11111111-0000-0000-0000-000000000002}", "Bo", kHashC, "B-7", {3, 1}) +
      User("{11111111-0000-0000-0000-000000000003}", "Old", kHashC, "", {1}, true) +
      "<Reason><uid>3E1B7C52-90D4-4F3A-B8E6-2C5D7A91F043</uid><caption>Weld outside</caption><type>1</type></Reason>"
      "<Reason><uid>9C4E2A17-5B8D-4A61-93F2-E07D1B4C8A35</uid><caption>Unreachable</caption><type>2</type></Reason>"
      "<Reason><uid>D15B8E3C-7A2F-4C09-8E64-B3A9F2D07C16</uid><caption>Repair</caption><type>3</type></Reason>"
      "<Group><uid>G1</uid><name>Body</name><Part><uid>P1</uid>" +
      Image("{AAAAAAAA-0000-0000-0000-00000000000A}", kPng) + "</Part><Group><Part><uid>P2</uid>" +
      Image("{AAAAAAAA-0000-0000-0000-00000000000B}", kJpeg) + "</Part></Group></Group>"
      "<Part><uid>P3</uid>" + Image("{AAAAAAAA-0000-0000-0000-00000000000C}", kBmp) + "</Part>");
  const auto* root = doc->GetRootNode();
  // P2 sits in a group within G1 and is still found, so the search goes down through nested
  // groups.
  const auto parts = CollectV3Parts(root);
  ASSERT_EQ(parts.size(), 2u);  // the part outside any group is not collected
  WriteV3Images(parts, Dir() + u"/images");
  WriteV3UserFiles(root, Dir());
  WriteV3Reasons(root, Dir());
  const std::string got = Read();
  // The reader prints one line of JSON. Old appears nowhere, and admin is in the hash list but not
  // among the shared users. Reason types 1 and 2 come out as 0 and 1, while type 3 is dropped.
  // Anna's groups 2 and 4 give four rights; Bo's 3 and 1 give the same four and two more. An empty
  // alternative id leaves out "ident".
  const std::string expected =
      R"({"admin": "$2b$10$bbcdefghijklmnopqrstuvABCDEFGHIJKLMNOPQRSTUVWXYZ01234", )"
      R"("bc": [["{11111111-0000-0000-0000-000000000001}", ")" + kHashA + R"("], )"
      R"(["{3C5E81F0-6B2D-4E9A-9F14-C7A2E05B8D36}", ")" + kHashB + R"("], )"
      R"(["{11111111-0000-0000-0000-000000000002}", ")" + kHashC + R"("]], )"
      R"("images": ["{AAAAAAAA-0000-0000-0000-00000000000A}.png", "{AAAAAAAA-0000-0000-0000-00000000000B}.jpg"], )"
      R"("reasons": [["{3E1B7C52-90D4-4F3A-B8E6-2C5D7A91F043}", 0, "Weld outside", ""], )"
      R"(["{9C4E2A17-5B8D-4A61-93F2-E07D1B4C8A35}", 1, "Unreachable", ""]], )"
      R"("shared": [{"attrs": [["name", "Anna"], ["img", "3"]], "rights": ["ae-normal", "ae-adv", "ae-calib", )"
      R"("designer-edit"], "uid": "{11111111-0000-0000-0000-000000000001}"}, )"
      R"({"attrs": [["name", "Bo"], ["ident", "B-7"], ["img", "3"]], "rights": ["ae-normal", "ae-adv", "ae-calib", )"
      R"("designer-edit", "lnchr-sysadmin", "lnchr-explorer"], "uid": "{11111111-0000-0000-0000-000000000002}"}]})"
      "\n";
  EXPECT_EQ(got, expected);
}

TEST_F(V3PackageFiles, FailuresNameTheirCause) {
  // No default administrator: the users files are written, then the build fails.
  auto doc = Doc(User("{11111111-0000-0000-0000-000000000001}", "Anna", kHashA, "", {1}));
  try {
    WriteV3UserFiles(doc->GetRootNode(), Dir());
    // Reached only if the writer did not throw; without it a missing exception would pass
    // unnoticed.
    ADD_FAILURE();
  } catch (const ERevisionV3Error& e) {
    EXPECT_EQ(e.Message(), u"Could not read admin user password");
  }
  EXPECT_TRUE(fs::exists(dir_ / "users-shared.dat"));
  EXPECT_FALSE(fs::exists(dir_ / "admin-pwd.dat"));

  struct TCase {
    const char* data;
    const char16_t* message;
  };
  // The first entry is an image of a kind that is not accepted, the second is no readable image at
  // all. Only the second message names the image's id.
  const TCase cases[] = {{kBmp, u"Unknown image type (1)"},
                         {"AAAA", u"Cannot read image data (id: {AAAAAAAA-0000-0000-0000-00000000000C})"}};
  for (const TCase& c : cases) {
    doc = Doc("<Group><Part>" + Image("{AAAAAAAA-0000-0000-0000-00000000000C}", c.data) + "</Part></Group>");
    try {
      // The collected parts are a temporary that lives until the whole call has finished, and doc
      // holds their nodes for the same time.
      WriteV3Images(CollectV3Parts(doc->GetRootNode()), Dir() + u"/images");
      ADD_FAILURE();
    } catch (const ERevisionV3Error& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST(V3Schema, StatementsInOrder) {
  const auto statements = V3SchemaStatements();
  int tables = 0, indexes = 0;
  for (const auto& s : statements) {
    // StartsStr gives a bool, which adds 1 or 0.
    tables += platform::rtl::StartsStr(u"CREATE TABLE", s);
    indexes += platform::rtl::StartsStr(u"CREATE INDEX", s);
  }
  EXPECT_EQ(tables, 18);
  EXPECT_EQ(indexes, 12);
  // Has to be an ASSERT: the checks below index up to statement 2 and would read past a shorter
  // list.
  ASSERT_GE(statements.size(), 3u);
  EXPECT_TRUE(platform::rtl::StartsStr(u"CREATE TABLE db_info", statements[0]));
  // The default group goes in third, after db_info's table, so statement 1 has to be the one that
  // creates part_group.
  EXPECT_EQ(statements[2], u"INSERT INTO part_group ( group_id, group_desc ) VALUES (0, 'Default')");
  EXPECT_EQ(statements.back(),
            u"INSERT INTO korvanthe (CreateDate, SchemaVersion, SchemaAuthor, SchemaDate, SchemaCommands, Version, "
            u"Author)\r\nVALUES ( now(), 1, 'generator', now(), '', 1, 'generator' )");
}

TEST_F(V3PackageFiles, InstallingReplacesAnOldOrHalfPackage) {
  const fs::path build = dir_ / "build", package = dir_ / "pkg";
  // The tag becomes both the image's file name and the zip's content, so every file can be traced
  // to the package it came from. The unnamed streams close at the end of their statements, which
  // puts the text on disk before the next step.
  auto make = [](const fs::path& d, const std::string& tag) {
    fs::create_directories(d / "images");
    std::ofstream(d / "images" / (tag + ".png")) << tag;
    std::ofstream(d / "templates.zip") << tag;
  };
  make(package, "old");
  make(build, "new");
  EXPECT_TRUE(TRevisionV3::IsAvailableAt(Utf8ToString(package.string())));
  TRevisionV3::InstallBuiltPackage(Utf8ToString(build.string()), Utf8ToString(package.string()));
  EXPECT_TRUE(TRevisionV3::IsAvailableAt(Utf8ToString(package.string())));
  EXPECT_TRUE(fs::exists(package / "images" / "new.png"));
  // The old image must be gone: installing swaps the images folder instead of merging into it, or
  // pictures of an earlier revision would remain.
  EXPECT_FALSE(fs::exists(package / "images" / "old.png"));
  std::ifstream zip(package / "templates.zip");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(zip), {}), "new");

  // A half package (only images) is not available, and is replaced whole.
  fs::remove(package / "templates.zip");
  EXPECT_FALSE(TRevisionV3::IsAvailableAt(Utf8ToString(package.string())));
  // Installing takes the items out of the build folder, so it has to be filled again before each
  // install.
  make(build, "third");
  TRevisionV3::InstallBuiltPackage(Utf8ToString(build.string()), Utf8ToString(package.string()));
  EXPECT_TRUE(fs::exists(package / "images" / "third.png"));
  EXPECT_FALSE(fs::exists(package / "images" / "new.png"));
  EXPECT_TRUE(TRevisionV3::IsAvailableAt(Utf8ToString(package.string())));
  // Nothing built: the call fails.
  EXPECT_THROW(TRevisionV3::InstallBuiltPackage(Utf8ToString(build.string()), Utf8ToString(package.string())),
               ERevisionV3Error);
}

}  // namespace
}  // namespace velmora
