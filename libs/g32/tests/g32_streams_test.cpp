/*
 * Checks the read, write, seek and size rules of the streams over borrowed memory, growing memory,
 * files and resources. Each test drives one stream through a sequence of calls, so most
 * expectations depend on the position left by the call before. The kinds differ in how they
 * refuse: the memory and resource streams return 0, while a file stream returns -1 for a negative
 * count or a file that did not open.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "libs/g32/g32_commonclasses.h"
#include "platform/rtl/rtl_string.h"

using namespace g32;
using platform::rtl::Utf8ToString;

namespace {
// A scratch directory for one test, removed with its contents at the end of the scope. The process
// id in its name keeps test programs running at the same time apart.
class StreamTestDir {
 public:
  StreamTestDir() {
    Path = std::filesystem::temp_directory_path() / ("g32-streams-" + std::to_string(::getpid()));
    std::filesystem::create_directories(Path);
  }
  ~StreamTestDir() { std::filesystem::remove_all(Path); }
  String File(const char* name) const { return Utf8ToString((Path / name).string()); }
  std::filesystem::path Path;
};

// A file that cannot be opened gives an empty string too, the same as an empty file.
std::string ReadAll(const String& name) {
  std::ifstream in(platform::rtl::StringToUtf8(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
}  // namespace

TEST(G32Streams, BufferStream) {
  // Without data the stated size of 100 is ignored, so reads cannot touch the null pointer.
  TG32BufferStream none(nullptr, 100);
  EXPECT_EQ(none.Size(), 0);
  char buf[8];
  EXPECT_EQ(none.Read(buf, 8), 0);

  const char data[4] = {'a', 'b', 'c', 'd'};
  TG32BufferStream s(data, 4);
  EXPECT_EQ(s.Read(buf, 3), 3);
  EXPECT_EQ(s.Read(buf, 3), 1);
  EXPECT_EQ(buf[0], 'd');
  EXPECT_EQ(s.Read(buf, 3), 0);
  EXPECT_EQ(s.Write(data, 4), 0);
  EXPECT_EQ(s.Read(buf, -1), 0);
  // Seeking before the start succeeds: 4 - 10 gives -6. It is the read that then refuses.
  EXPECT_TRUE(s.Seek(-10, 'e'));
  EXPECT_EQ(s.GetPosition(), -6);
  EXPECT_EQ(s.Read(buf, 2), 0);  // a negative position reads nothing
  EXPECT_FALSE(s.Seek(1, 'x'));
  EXPECT_EQ(s.GetPosition(), -6);
  // Position 1 from the beginning, then 1 further, leaves "cd" to read.
  EXPECT_TRUE(s.Seek(1, 'b'));
  EXPECT_TRUE(s.Seek(1, 'c'));
  EXPECT_EQ(s.Read(buf, 8), 2);
  EXPECT_EQ(std::memcmp(buf, "cd", 2), 0);
  s.SetPosition(0x100000001LL);  // only the low 32 bits are kept
  EXPECT_EQ(s.Position(), 1);
}

TEST(G32Streams, DynMemoryStreamGrowsInBlocks) {
  TG32DynMemoryStream s;
  EXPECT_EQ(s.Write("x", 1), 1);
  EXPECT_EQ(s.Capacity(), 8192);
  EXPECT_EQ(s.Size(), 1);
  std::vector<char> block(8192, 'y');
  EXPECT_EQ(s.Write(block.data(), 8192), 8192);
  // 1 + 8192 bytes no longer fit one block of 8192, so a second is added.
  EXPECT_EQ(s.Capacity(), 16384);
  EXPECT_EQ(s.Size(), 8193);
  s.SetSize(8193);  // the current size: trims the capacity to it
  EXPECT_EQ(s.Capacity(), 8193);
  EXPECT_TRUE(s.Seek(0, 'b'));
  char buf[2];
  EXPECT_EQ(s.Read(buf, 2), 2);
  EXPECT_EQ(std::memcmp(buf, "xy", 2), 0);
  s.SetSize(0);
  EXPECT_EQ(s.Memory(), nullptr);
  EXPECT_EQ(s.Capacity(), 0);
  EXPECT_EQ(s.GetPosition(), 0);
  EXPECT_EQ(s.Write("a", -1), 0);
}

TEST(G32Streams, DynMemoryStreamGapReadsAsZeros) {
  TG32DynMemoryStream s;
  EXPECT_TRUE(s.Seek(5, 'b'));
  EXPECT_EQ(s.Write("z", 1), 1);
  EXPECT_EQ(s.Size(), 6);
  const auto* p = static_cast<const uint8_t*>(s.Memory());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(p[i], 0);
  EXPECT_EQ(p[5], 'z');
  // The position was 6, after the written byte, and is pulled back to the new end.
  s.SetSize(3);
  EXPECT_EQ(s.GetPosition(), 3);
  s.Clear();
  EXPECT_EQ(s.Size(), 0);
  EXPECT_TRUE(s.Seek(-4, 'c'));
  EXPECT_EQ(s.Write("q", 1), 0);  // negative position
}

TEST(G32Streams, FileStreamModes) {
  // Declared before the streams, so it is destroyed after them and the directory goes last.
  StreamTestDir dir;
  const String name = dir.File("stream.bin");
  {
    TG32FileStream missing(name, 'r');
    char buf[4];
    EXPECT_EQ(missing.Read(buf, 4), -1);
    EXPECT_EQ(missing.Write(buf, 4), -1);
  }
  {
    // The scopes end each stream before the file is opened again or read back.
    TG32FileStream w(name, 'w');
    EXPECT_EQ(w.Write("hello", 5), 5);
    EXPECT_EQ(w.GetPosition(), 5);
    EXPECT_EQ(w.Write("x", -1), -1);
  }
  {
    TG32FileStream a(name, 'a');
    EXPECT_EQ(a.GetPosition(), 5);
    EXPECT_EQ(a.Write(" world", 6), 6);
  }
  EXPECT_EQ(ReadAll(name), "hello world");
  {
    TG32FileStream r(name, 'r');
    // Five before the end of the 11 bytes is offset 6, the start of "world". The zeroed buffer
    // ends the text for the string comparison.
    EXPECT_TRUE(r.Seek(-5, 'e'));
    char buf[8] = {};
    EXPECT_EQ(r.Read(buf, 8), 5);
    EXPECT_STREQ(buf, "world");
    EXPECT_FALSE(r.Seek(0, 'q'));
    r.SetPosition(1);
    EXPECT_EQ(r.Read(buf, 1), 1);
    EXPECT_EQ(buf[0], 'e');
  }
  {
    TG32FileStream w(name, 'w');  // truncates
  }
  EXPECT_EQ(ReadAll(name), "");
  // An unknown mode opens nothing and leaves an invalid handle instead of raising.
  TG32FileStream bad(name, 'z');
  EXPECT_EQ(bad.Handle(), platform::rtl::INVALID_HANDLE_VALUE);
  TG32FileStream appendNew(dir.File("new.bin"), 'a');
  EXPECT_EQ(appendNew.Write("n", 1), 1);
}

TEST(G32Streams, ResourceStream) {
  TG32ResourceStream s(platform::rtl::HInstance, u"sample_data", u"RCDATA");  // names ignore case
  ASSERT_NE(s.Memory(), nullptr);
  EXPECT_EQ(s.Size(), 20);
  char buf[32];
  EXPECT_EQ(s.Read(buf, 32), 20);
  // The content is 16 characters and then the bytes 0, 1, 2 and 255, so it is compared by length;
  // a string comparison would stop at the zero.
  EXPECT_EQ(std::memcmp(buf, "Velmora resource\0\1\2\xff", 20), 0);
  EXPECT_EQ(s.Write(buf, 1), 0);

  TG32ResourceStream missing(platform::rtl::HInstance, u"NO_SUCH_THING", u"RCDATA");
  EXPECT_EQ(missing.Memory(), nullptr);
  EXPECT_EQ(missing.Size(), 0);
  // The name exists, but only under another type, and both have to match.
  TG32ResourceStream wrongType(platform::rtl::HInstance, u"SAMPLE_DATA", u"PNG");
  EXPECT_EQ(wrongType.Memory(), nullptr);
  TG32ResourceStream empty(platform::rtl::HInstance, u"EMPTY_DATA", u"RCDATA");
  EXPECT_EQ(empty.Size(), 0);
}
