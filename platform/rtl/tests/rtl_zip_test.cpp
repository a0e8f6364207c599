/*
 * Tests ExtractZip, ZipContents and CreateZip against archives from outside tools as well as their
 * own. The zip command and Python's zipfile build the input, and unzip and zipinfo judge the
 * output, so a mistake shared by the reader and the writer cannot hide. Other tests feed in
 * damaged archives, entry names that point outside the target, and a library that cannot be
 * loaded, and check that no file is left behind. The tests need those tools and python3 on the
 * path.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/rtl/rtl_files.h"
#include "platform/rtl/rtl_zip.h"

using namespace platform::rtl;
namespace fs = std::filesystem;

namespace {

// Each test works below its own root_, which is removed at the end. Archives and targets lie
// inside it, so even most escaping names would land where the test can see them.
class RtlZip : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("rtl-zip-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "src");
  }
  void TearDown() override { fs::remove_all(root_); }

  // The stream is a temporary and closes at the end of its statement, so the bytes are in the file
  // before the next command reads it.
  void Write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Returns the exit status, a line break, then the output with errors mixed in. Callers compare
  // the first two characters with "0\n" to test for success. The output file is overwritten by the
  // next call.
  std::string Run(const std::string& cmd) {
    const fs::path out = root_ / "cmd.out";
    const int rc = std::system((cmd + " > '" + out.string() + "' 2>&1").c_str());
    return std::to_string(rc) + "\n" + Read(out);
  }
  // A zip with the given raw entry names, made by Python's zipfile (which
  // writes names as they are, as a hostile archive would).
  fs::path Crafted(const std::vector<std::string>& names) {
    // The name is fixed, so a second call in the same test replaces the first archive.
    const fs::path zip = root_ / "crafted.zip";
    std::string script = "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n";
    // The name is pasted into a Python string literal, which halves backslashes again: four in the
    // C++ source are two in the script and one in the archive.
    for (const auto& n : names) script += "z.writestr(zipfile.ZipInfo(" + std::string("'") + n + "'),b'payload')\n";
    script += "z.close()\n";
    Write(root_ / "craft.py", script);
    EXPECT_EQ(Run("python3 '" + (root_ / "craft.py").string() + "' '" + zip.string() + "'").substr(0, 2), "0\n");
    return zip;
  }
  String U(const fs::path& p) { return Utf8ToString(p.string()); }

  fs::path root_;
};

TEST_F(RtlZip, ExtractsArchiveOfZipCommandOverwritingFiles) {
  Write(root_ / "src/a.rid", std::string(100000, 'x') + "end");
  Write(root_ / "src/sub/b.txt", "second");
  ASSERT_EQ(Run("cd '" + (root_ / "src").string() + "' && zip -q -r ../in.zip a.rid sub").substr(0, 2), "0\n");
  // A file already in the target must be replaced, with nothing of its old content left.
  Write(root_ / "out/a.rid", "old content that is longer than nothing");
  const auto written = ExtractZip(U(root_ / "in.zip"), U(root_ / "out"));
  EXPECT_EQ(Read(root_ / "out/a.rid"), std::string(100000, 'x') + "end");
  EXPECT_EQ(Read(root_ / "out/sub/b.txt"), "second");
  // Two files are reported; the entry that zip -r writes for the folder sub is not counted.
  EXPECT_EQ(written.size(), 2u);
  for (const auto& entry : fs::recursive_directory_iterator(root_ / "out"))
    EXPECT_NE(entry.path().extension(), ".part") << entry.path();
}

TEST_F(RtlZip, HostileNamesFailTheWholeArchiveBeforeAnythingIsWritten) {
  // The harmless name comes first, so code that checked names one by one while extracting would
  // already have written good.txt.
  const std::vector<std::vector<std::string>> cases = {
      {"good.txt", "../escape.txt"},
      {"good.txt", "/tmp/abs.txt"},
      {"good.txt", "sub/../../escape.txt"},
      {"good.txt", "..\\\\escape.txt"},
      {"good.txt", "C:/escape.txt"},
  };
  for (const auto& names : cases) {
    const fs::path zip = Crafted(names);
    fs::remove_all(root_ / "out");
    // The target lies one folder deeper, so "../escape.txt" would land in out, still inside root_,
    // where the checks below look for it.
    EXPECT_THROW(ExtractZip(U(zip), U(root_ / "out" / "inner")), EZipError) << names[1];
    EXPECT_FALSE(fs::exists(root_ / "out" / "inner" / "good.txt")) << names[1];
    EXPECT_FALSE(fs::exists(root_ / "out" / "escape.txt"));
    EXPECT_FALSE(fs::exists(root_ / "escape.txt"));
  }
}

// What an archive would make is told from its directory: files, the folders
// on their way (named or not, "\\" as "/"), and how deep the deepest folder lies.
TEST_F(RtlZip, ContentsAreToldFromTheDirectoryAlone) {
  const fs::path zip = Crafted({"top.rid", "a/b/c.rid", "a\\\\b\\\\d.rid", "e/", "e/f/", "x/"});
  const TZipContents contents = ZipContents(U(zip));
  EXPECT_EQ(contents.Files, 3u);
  EXPECT_EQ(contents.Entries, 3u + 5u);  // a/, a/b/, e/, e/f/, x/
  // Only folders count: a/b and e/f are both two deep, and the file inside a/b adds nothing.
  EXPECT_EQ(contents.Depth, 2u);
  EXPECT_EQ(contents.DeclaredSize, 6u * 7u);  // "payload" in each entry, the folders' too
  // A folder with nothing in it is as deep as it lies.
  EXPECT_EQ(ZipContents(U(Crafted({"top.rid", "g/h/i/"}))).Depth, 3u);
  // Asking for the contents refuses an escaping name just as extracting does.
  EXPECT_THROW(ZipContents(U(Crafted({"ok.rid", "../out.rid"}))), EZipError);
}

TEST_F(RtlZip, DamagedArchivesFail) {
  Write(root_ / "src/a.txt", std::string(5000, 'q'));
  CreateZip(U(root_ / "ok.zip"), {{u"a.txt", U(root_ / "src/a.txt")}});
  std::string bytes = Read(root_ / "ok.zip");
  // A zip keeps its directory at the end, so the first half alone has lost it.
  Write(root_ / "trunc.zip", bytes.substr(0, bytes.size() / 2));
  EXPECT_THROW(ExtractZip(U(root_ / "trunc.zip"), U(root_ / "out")), EZipError);
  Write(root_ / "junk.zip", "not a zip at all");
  EXPECT_THROW(ExtractZip(U(root_ / "junk.zip"), U(root_ / "out")), EZipError);
  EXPECT_THROW(ExtractZip(U(root_ / "missing.zip"), U(root_ / "out")), EZipError);
  // A flipped byte in the compressed data fails the check sum: no file under the name.
  bytes[40] = static_cast<char>(bytes[40] ^ 0x55);
  Write(root_ / "flip.zip", bytes);
  // A fresh target folder, so a file found there can only come from this call.
  EXPECT_THROW(ExtractZip(U(root_ / "flip.zip"), U(root_ / "out2")), EZipError);
  EXPECT_FALSE(fs::exists(root_ / "out2/a.txt"));
}

TEST_F(RtlZip, WritesDeflatedEntriesInOrderThatUnzipAccepts) {
  // The long run of zeros compresses well, which makes the deflate check below meaningful; the
  // empty reasons.dat covers an entry without data.
  Write(root_ / "src/templates.mdb", std::string(20000, '\0') + "db");
  Write(root_ / "src/users-shared.dat", "users");
  Write(root_ / "src/reasons.dat", "");
  const fs::path zip = root_ / "templates.zip";
  // The old file is not a zip, so CreateZip must replace it rather than open it and add to it.
  Write(zip, "an older archive");
  CreateZip(U(zip), {{u"templates.mdb", U(root_ / "src/templates.mdb")},
                     {u"users-shared.dat", U(root_ / "src/users-shared.dat")},
                     {u"reasons.dat", U(root_ / "src/reasons.dat")}});
  const std::string test = Run("unzip -t '" + zip.string() + "'");
  EXPECT_EQ(test.substr(0, 2), "0\n") << test;
  const std::string info = Run("zipinfo -1 '" + zip.string() + "'");
  // The leading 0 is the exit status from Run; the names follow in the order they were given.
  EXPECT_EQ(info, "0\ntemplates.mdb\nusers-shared.dat\nreasons.dat\n");
  const std::string verbose = Run("zipinfo '" + zip.string() + "'");
  // zipinfo shows the method in its listing, with "def" for deflate.
  EXPECT_NE(verbose.find(" def"), std::string::npos) << verbose;
  const auto back = ExtractZip(U(zip), U(root_ / "back"));
  EXPECT_EQ(Read(root_ / "back/templates.mdb"), Read(root_ / "src/templates.mdb"));
  EXPECT_EQ(Read(root_ / "back/reasons.dat"), "");

  // A source file that cannot be read fails the whole call and leaves no partial archive under the
  // name.
  EXPECT_THROW(CreateZip(U(root_ / "bad.zip"), {{u"x", U(root_ / "src/nope")}}), EZipError);
  EXPECT_FALSE(fs::exists(root_ / "bad.zip"));
}

}  // namespace

TEST_F(RtlZip, WithoutTheArchiveLibraryEveryCallFailsNamingItAndWritesNothing) {
  Write(root_ / "src/a.txt", "abc");
  CreateZip(U(root_ / "ok.zip"), {{u"a.txt", U(root_ / "src/a.txt")}});
  // The archive above was written with the real library, so the new name must take effect even
  // after an earlier use. It outlasts this call, which is why the real name is set again before
  // the test ends.
  SetZipLibraryForTesting("libvelmora-no-such-zip.so.4");
  // A missing exception is recorded without leaving the test, so the library name is still
  // restored afterwards.
  const auto expectFailure = [&](const std::function<void()>& call) {
    try {
      call();
      ADD_FAILURE() << "no exception";
    } catch (const EZipError& e) {
      EXPECT_NE(StringToUtf8(e.Message()).find("libvelmora-no-such-zip.so.4"), std::string::npos)
          << StringToUtf8(e.Message());
    }
  };
  expectFailure([&] { ExtractZip(U(root_ / "ok.zip"), U(root_ / "out")); });
  expectFailure([&] { ZipContents(U(root_ / "ok.zip")); });
  expectFailure([&] { CreateZip(U(root_ / "new.zip"), {{u"a.txt", U(root_ / "src/a.txt")}}); });
  // Even the target folder must not be created.
  EXPECT_FALSE(fs::exists(root_ / "out"));
  EXPECT_FALSE(fs::exists(root_ / "new.zip"));
  EXPECT_FALSE(fs::exists(root_ / "new.zip.part"));
  // Found again, the archive written before opens as usual.
  SetZipLibraryForTesting("libzip.so.4");
  EXPECT_EQ(ExtractZip(U(root_ / "ok.zip"), U(root_ / "out")).size(), 1u);
  EXPECT_EQ(Read(root_ / "out/a.txt"), "abc");
}
