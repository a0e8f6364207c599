/*
 * Exercises path handling, file streams, atomic saves with their temporary files, and JSON lookup.
 * The file tests work on real files in a per-process temporary folder. The link and stale-file
 * tests each clear a subfolder of their own before and after, while the JSON test needs no files.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "platform/rtl/rtl_exception.h"
#include "platform/rtl/rtl_files.h"
#include "platform/rtl/rtl_json.h"

using namespace platform::rtl;

namespace {
// The process id keeps test programs running side by side apart. Calling it again returns the same
// folder, as creating one that exists does nothing.
String TempDir() {
  const auto dir = std::filesystem::temp_directory_path() / ("rtl-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return Utf8ToString(dir.string());
}
}  // namespace

TEST(RtlFiles, PathParts) {
  EXPECT_EQ(ExtractFilePath(u"/a/b/c.txt"), u"/a/b/");
  EXPECT_EQ(ExtractFileDir(u"/a/b/c.txt"), u"/a/b");
  EXPECT_EQ(ExtractFileName(u"/a/b/c.txt"), u"c.txt");
  // A dot in a folder's name does not start an extension.
  EXPECT_EQ(ExtractFileExt(u"/a/b.d/c"), u"");
  EXPECT_EQ(ChangeFileExt(u"x/y.json", u".bak"), u"x/y.bak");
  EXPECT_EQ(CombinePath(u"/a/", u"b"), u"/a/b");
  EXPECT_EQ(IncludeTrailingPathDelimiter(u"/a"), u"/a/");
  EXPECT_EQ(ExcludeTrailingPathDelimiter(u"/a//"), u"/a");
}

TEST(RtlFiles, StreamsAndAtomicWrites) {
  const String dir = CombinePath(TempDir(), u"n\u00E9sted/deeper");
  ASSERT_TRUE(ForceDirectories(dir));
  const String name = CombinePath(dir, u"f\u00FCr.bin");
  {
    // The enclosing block closes the stream before the file is read back by name.
    TFileStream f(name, TFileStream::fmCreate);
    f.WriteBuffer("hello", 5);
    EXPECT_EQ(f.Size(), 5);
  }
  EXPECT_TRUE(FileExists(name));
  // A folder does not count as a file, even though the path exists.
  EXPECT_FALSE(FileExists(dir));
  EXPECT_EQ(ReadAllBytes(name), "hello");
  WriteAllBytesAtomic(name, "new");
  EXPECT_EQ(ReadAllBytes(name), "new");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(SysPath(dir)), std::filesystem::directory_iterator()),
            1);  // no temporary file left beside it
  TFileStream r(name, fmOpenRead);
  char buf[8];
  // The file holds 3 bytes by now, and ReadBuffer must deliver all 8 or throw.
  EXPECT_THROW(r.ReadBuffer(buf, 8), EReadError);
  EXPECT_THROW(TFileStream(CombinePath(dir, u"missing"), fmOpenRead), EFOpenError);
  EXPECT_THROW(WriteAllBytesAtomic(CombinePath(dir, u"no/such/dir/file"), "x"), EStreamError);
  EXPECT_TRUE(DeleteFile(name));
}

// Nothing is written through a link: one in the file's place is replaced,
// and one waiting where a temporary file could go catches nothing.
TEST(RtlFiles, AtomicWritesNeverGoThroughALink) {
  const std::filesystem::path dir = SysPath(CombinePath(TempDir(), u"links"));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const String outside = Utf8ToString((dir / "outside").string());
  WriteAllBytesAtomic(outside, "kept");
  // The first link sits in the place of the file to be saved, the second at a plain temporary name
  // beside b.ini. Writing through either would change "outside", which is compared at the end.
  for (const char* link : {"a.ini", "b.ini.tmp~"}) std::filesystem::create_symlink(dir / "outside", dir / link);
  for (const char* name : {"a.ini", "b.ini"}) {
    WriteAllBytesAtomic(Utf8ToString((dir / name).string()), "new");
    EXPECT_FALSE(std::filesystem::is_symlink(dir / name)) << name;
    EXPECT_EQ(ReadAllBytes(Utf8ToString((dir / name).string())), "new") << name;
  }
  EXPECT_EQ(ReadAllBytes(outside), "kept");
  std::filesystem::remove_all(dir);
}

// A program killed during a save leaves its temporary file: a later start
// removes it once its process is gone, never one a running program still
// writes, nor anything else beside the file.
TEST(RtlFiles, StaleTemporaryFilesOfASaveAreRemoved) {
  const std::filesystem::path dir = SysPath(CombinePath(TempDir(), u"stale"));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // A process that has ended, and one that runs.
  const pid_t ended = ::fork();
  // _exit ends the child at once, without running the test program's exit handlers a second time.
  // The wait that follows reaps it, so its id no longer belongs to a process.
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  // This child sleeps until it is killed below, so its id stays in use during the clean-up.
  const pid_t running = ::fork();
  if (running == 0) {
    ::pause();
    ::_exit(0);
  }
  const std::string gone = std::to_string(ended), alive = std::to_string(running);
  // Names follow the pattern file, process id, counter. With an ended process, 120 seconds is old
  // enough and 5 is not. With a running one, 120 seconds is too young but two hours is enough. The
  // program's own id protects a file even then, and names of another shape or for another file are
  // left alone.
  struct TCase {
    std::string Name;
    int AgeSeconds;
    bool Removed;
  } cases[] = {
      {"ui-settings.ini." + gone + "-0.tmp~", 120, true},
      {"ui-settings.ini." + gone + "-7.tmp~", 5, false},  // it may be another container's write, still going
      {"ui-settings.ini." + alive + "-0.tmp~", 120, false},
      {"ui-settings.ini." + alive + "-1.tmp~", 2 * 3600, true},
      {"ui-settings.ini." + std::to_string(::getpid()) + "-3.tmp~", 2 * 3600, false},  // this program's own
      {"ui-settings.ini.x-0.tmp~", 2 * 3600, false},
      {"ui-settings.ini.tmp~", 2 * 3600, false},
      {"config-cache.ini." + gone + "-0.tmp~", 120, false},
      {"ui-settings.ini", 2 * 3600, false},
  };
  for (const TCase& c : cases) {
    WriteAllBytesAtomic(Utf8ToString((dir / c.Name).string()), "x");
    // Sets both access and modification time back. This has to follow the write, which would stamp
    // the file with the current time.
    const timespec times[2] = {{std::time(nullptr) - c.AgeSeconds, 0}, {std::time(nullptr) - c.AgeSeconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / c.Name).c_str(), times, 0), 0);
  }
  RemoveStaleTemporaryFiles(Utf8ToString((dir / "ui-settings.ini").string()));
  ::kill(running, SIGKILL);
  ::waitpid(running, nullptr, 0);
  // Looks at the whole table after a single clean-up, so files wrongly kept and files wrongly
  // removed both show up by name.
  for (const TCase& c : cases) EXPECT_EQ(!std::filesystem::exists(dir / c.Name), c.Removed) << c.Name;
  std::filesystem::remove_all(dir);
}

TEST(RtlJson, ParseTextAndPaths) {
  // Cut-off or empty text gives an empty optional rather than an exception.
  EXPECT_FALSE(ParseJSONValue("{\"a\":").has_value());
  EXPECT_FALSE(ParseJSONValue("").has_value());
  // The text starts with a UTF-8 byte order mark, which the parser has to skip.
  auto v = ParseJSONValue("\xEF\xBB\xBF{\"b\":1,\"a\":{\"list\":[10,\"x\",true,null,1.5]},\"c.d\":\"\xC3\xA9\"}");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->begin().key(), "b");  // document order kept
  EXPECT_EQ(JSONValueToText(*FindJSONValue(*v, u"a.list[0]")), u"10");
  EXPECT_EQ(JSONValueToText(*FindJSONValue(*v, u"a.list[1]")), u"x");
  EXPECT_EQ(JSONValueToText(*FindJSONValue(*v, u"a.list[2]")), u"true");
  // A JSON null is found, so the pointer is valid, but its text is empty.
  EXPECT_EQ(JSONValueToText(*FindJSONValue(*v, u"a.list[3]")), u"");
  EXPECT_EQ(JSONValueToText(*FindJSONValue(*v, u"a.list[4]")), u"1.5");
  // A key that itself contains a dot is put in brackets and quotes, or it would be split into two
  // steps.
  EXPECT_EQ(JSONValueToText(*FindJSONValue(*v, u"['c.d']")), u"\u00E9");
  // A path that leads nowhere gives nullptr: an index past the last element, an empty step, or a
  // step into a number.
  EXPECT_EQ(FindJSONValue(*v, u"a.list[5]"), nullptr);
  EXPECT_EQ(FindJSONValue(*v, u"a..list"), nullptr);
  EXPECT_EQ(FindJSONValue(*v, u"b.x"), nullptr);
  // An object has no plain text form, so asking for one throws.
  EXPECT_THROW(JSONValueToText(*FindJSONValue(*v, u"a")), EJSONException);
}
