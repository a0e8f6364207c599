/*
 * Runs TMemIniFile and TIniFile against real files in a temporary folder and compares the bytes on
 * disk with the values read back. TMemIniFile keeps changes in memory until UpdateFile, while
 * TIniFile writes with every change. The tests cover how odd lines are read, how little of a file
 * a rewrite touches, which files are refused, and what happens when a name, a value or the path
 * cannot be written.
 */
#include "platform/rtl/rtl_inifiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/rtl/rtl_files.h"

using namespace platform::rtl;

namespace {

// Gives each test an empty folder of its own and removes it afterwards. Put and Get work on raw
// bytes, so line ends, byte order mark and encoding are compared exactly.
class IniFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep test runs in parallel processes out of each other's folder.
    FDir = std::filesystem::temp_directory_path() / ("rtl-ini-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed may have left a folder under the same process id.
    std::filesystem::remove_all(FDir);
    std::filesystem::create_directories(FDir);
  }
  void TearDown() override { std::filesystem::remove_all(FDir); }
  String Path(const char* name) const { return Utf8ToString((FDir / name).string()); }
  void Put(const char* name, std::string_view bytes) const { WriteAllBytesAtomic(Path(name), bytes); }
  RawByteString Get(const char* name) const { return ReadAllBytes(Path(name)); }

  std::filesystem::path FDir;
};

std::vector<String> Sections(const TCustomIniFile& ini) {
  std::vector<String> names;
  ini.ReadSections(names);
  return names;
}

}  // namespace

TEST_F(IniFiles, ReadsSectionsAndKeysAsTheSystemDoes) {
  // Two keys differ only in case, one section comes back in capitals, and several lines are no
  // pair at all: a comment, a line without "=", one without a name, and a key before the first
  // section.
  Put("a.ini",
      "\xEF\xBB\xBF"
      "stray=before any section\r\n"
      "; comment\r\n"
      "[Main]\r\n"
      "  Name = Left, Top  \r\n"
      "name=second of the name\r\n"
      "no pair here\r\n"
      "=no name\r\n"
      "Empty=\r\n"
      "[other] ; trailing text\r\n"
      "Ünïcode=wärt\r\n"
      "[MAIN]\r\n"
      "Late=1\r\n");
  const TMemIniFile ini(Path("a.ini"));
  EXPECT_EQ(Sections(ini), (std::vector<String>{u"Main", u"other"}));
  // Of two lines with the same name the first wins. Spaces around name and value are dropped,
  // those inside the value stay.
  EXPECT_EQ(ini.ReadString(u"main", u"NAME", u"-"), u"Left, Top");
  EXPECT_EQ(ini.ReadString(u"Main", u"Empty", u"-"), u"");
  EXPECT_TRUE(ini.ValueExists(u"Main", u"empty"));
  EXPECT_FALSE(ini.ValueExists(u"Main", u"no pair here"));
  EXPECT_EQ(ini.ReadString(u"Main", u"Late", u"1"), u"1");      // a repeated section is one section
  EXPECT_EQ(ini.ReadString(u"Other", u"ünïcode", u"-"), u"-");  // only A-Z ignore case
  EXPECT_EQ(ini.ReadString(u"Other", u"Ünïcode", u"-"), u"wärt");
  EXPECT_EQ(ini.ReadString(u"", u"stray", u"-"), u"-");
  std::vector<String> lines;
  ini.ReadSectionValues(u"MAIN", lines);
  // Both lines of the doubled name are listed, although ReadString returns only the first. Lines
  // that are no pair are left out, and Late from the repeated section comes last.
  EXPECT_EQ(lines, (std::vector<String>{u"Name=Left, Top", u"name=second of the name", u"Empty=", u"Late=1"}));
  // The vector still holds the values from the call before, so this also shows that ReadSection
  // replaces its content instead of adding to it.
  ini.ReadSection(u"main", lines);
  EXPECT_EQ(lines, (std::vector<String>{u"Name", u"name", u"Empty", u"Late"}));
  EXPECT_TRUE(ini.SectionExists(u"OTHER"));
  EXPECT_FALSE(ini.SectionExists(u"missing"));
}

TEST_F(IniFiles, RewritesOnlyWhatChanged) {
  const std::string original =
      "\xEF\xBB\xBF; settings\r\n"
      "[A]\r\n"
      "  x = 1\r\n"
      "y=2\r\n"
      "\r\n"
      "; about B\r\n"
      "[B]\r\n"
      "z=3\r\n";
  Put("a.ini", original);
  TMemIniFile ini(Path("a.ini"));
  ini.UpdateFile();
  EXPECT_EQ(Get("a.ini"), original);  // byte for byte when nothing changed

  ini.WriteString(u"a", u"New", u"n");  // after the last key of its section
  ini.WriteString(u"A", u"Y", u"two");  // in place, keeping the spelling of the file
  ini.WriteString(u"C", u"w", u"4");    // new section at the end
  // This removes the last key of B, yet the header and the comment above it must stay; dropping a
  // section takes EraseSection.
  ini.DeleteKey(u"b", u"Z");
  ini.UpdateFile();
  // The spaces in "  x = 1", the byte order mark and the CRLF line ends survive, and New goes
  // before the blank line that ends section A.
  EXPECT_EQ(Get("a.ini"),
            "\xEF\xBB\xBF; settings\r\n"
            "[A]\r\n"
            "  x = 1\r\n"
            "y=two\r\n"
            "New=n\r\n"
            "\r\n"
            "; about B\r\n"
            "[B]\r\n"
            "[C]\r\n"
            "w=4\r\n");

  ini.EraseSection(u"b");
  ini.UpdateFile();
  // Fresh objects read the file again, so these checks see what is on disk and not what ini holds
  // in memory.
  EXPECT_EQ(TMemIniFile(Path("a.ini")).ReadString(u"C", u"W", u""), u"4");
  EXPECT_FALSE(TMemIniFile(Path("a.ini")).SectionExists(u"B"));
}

// A hand-written file that repeats a section, the second copy with values
// that contradict the first: read as one section (the first line of a key
// wins), and written as one, each key written once with its one value.
TEST_F(IniFiles, ARepeatedSectionIsReadAndWrittenAsOne) {
  Put("a.ini",
      "[Application]\n"
      "window-left=10\n"
      "window-top=20\n"
      "; by hand\n"
      "[TViewMain]\n"
      "tree-width=200\n"
      "[application]\n"
      "window-top=999\n"
      "window-width=640\n");
  TMemIniFile ini(Path("a.ini"));
  EXPECT_EQ(Sections(ini), (std::vector<String>{u"Application", u"TViewMain"}));
  // The 999 of the second copy is hidden, but window-width, which stands only there, is still
  // found.
  EXPECT_EQ(ini.ReadString(u"application", u"window-top", u""), u"20");
  EXPECT_EQ(ini.ReadString(u"application", u"window-width", u""), u"640");
  ini.WriteString(u"application", u"window-top", u"30");
  ini.WriteString(u"application", u"window-width", u"800");
  ini.UpdateFile();
  // window-width moves up behind the last line of the first copy, here a comment. The second
  // header and its window-top=999 are gone, so no later reader can pick the other value.
  EXPECT_EQ(Get("a.ini"),
            "[Application]\n"
            "window-left=10\n"
            "window-top=30\n"
            "; by hand\n"
            "window-width=800\n"
            "[TViewMain]\n"
            "tree-width=200\n");
}

TEST_F(IniFiles, IniFileWritesAtOnceAndNewFilesUseLf) {
  {
    TIniFile ini(Path("new.ini"));
    // Opening a file that does not exist does not create it; the first write does.
    EXPECT_FALSE(FileExists(Path("new.ini")));
    ini.WriteString(u"S", u"k", u"v é");
    // Read while ini is still open: the text is on disk without UpdateFile, as UTF-8 with no byte
    // order mark.
    EXPECT_EQ(Get("new.ini"), "[S]\nk=v \xC3\xA9\n");
    ini.WriteBool(u"S", u"b", true);
    ini.WriteInteger(u"S", u"i", -42);
    ini.DeleteKey(u"S", u"k");
    EXPECT_EQ(Get("new.ini"), "[S]\nb=1\ni=-42\n");
    ini.EraseSection(u"S");
    // Erasing the last section leaves an empty file rather than removing it.
    EXPECT_EQ(Get("new.ini"), "");
  }
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FDir), std::filesystem::directory_iterator()), 1);
}

// Only a regular file within the limit is read (a link is followed to one);
// anything else is refused unread, so that a link to a device, a pipe or a
// huge file costs nothing. A folder in the file's place reads as no file.
TEST_F(IniFiles, OnlyARegularFileWithinTheLimitIsRead) {
  Put("real.ini", "[S]\nk=v\n");
  std::filesystem::create_symlink(FDir / "real.ini", FDir / "link.ini");
  EXPECT_EQ(TMemIniFile(Path("link.ini")).ReadString(u"S", u"k", u""), u"v");
  std::filesystem::create_directory(FDir / "folder.ini");
  EXPECT_TRUE(Sections(TMemIniFile(Path("folder.ini"))).empty());
  // The header line takes 4 bytes, so the file is exactly MaxFileBytes long and must still be
  // read. The semicolons form one long comment and add no section.
  Put("limit.ini", "[S]\n" + std::string(TMemIniFile::MaxFileBytes - 4, ';'));
  EXPECT_EQ(Sections(TMemIniFile(Path("limit.ini"))), std::vector<String>{u"S"});

  // One byte over the limit.
  Put("big.ini", "[S]\n" + std::string(TMemIniFile::MaxFileBytes - 3, ';'));
  // Opening a pipe that has no writer normally blocks, so code that tried to read this one could
  // hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((FDir / "fifo.ini").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", FDir / "zero.ini");
  for (const char* name : {"big.ini", "fifo.ini", "zero.ini"}) {
    try {
      TMemIniFile ini(Path(name));
      // ADD_FAILURE does not leave the function, so the remaining names are still tried.
      ADD_FAILURE() << name << " was read";
    } catch (const EUnusableFile& e) {
      EXPECT_NE(e.Message().find(Path(name)), String::npos) << StringToUtf8(e.Message());
    }
  }
}

TEST_F(IniFiles, TypedValues) {
  Put("t.ini", "[T]\nhex=$1F\nchex=0x10\nneg=-7\nbad=12a\nt=TRUE\nf=false\none=-1\nzero=0\nword=yes\nfl=2.5\nsp= 8 \n");
  const TMemIniFile ini(Path("t.ini"));
  const struct {
    const char16_t* key;
    int32_t expected;
  } ints[] = {{u"hex", 31}, {u"chex", 16}, {u"neg", -7}, {u"bad", 99}, {u"missing", 99}, {u"sp", 8}};
  // The default 99 comes back for a missing key and for text that is not wholly a number: "12a" is
  // not read as 12. Both $ and 0x mark hexadecimal, and spaces around the number do not matter.
  for (const auto& c : ints) EXPECT_EQ(ini.ReadInteger(u"T", c.key, 99), c.expected) << StringToUtf8(c.key);
  // "word" appears with both defaults to show that text which is no boolean yields the default and
  // not a fixed value. Any case of true is accepted, and so is a nonzero number such as -1.
  const struct {
    const char16_t* key;
    bool def;
    bool expected;
  } bools[] = {{u"t", false, true},    {u"f", true, false},   {u"one", false, true},
               {u"zero", true, false}, {u"word", true, true}, {u"word", false, false}};
  for (const auto& c : bools) EXPECT_EQ(ini.ReadBool(u"T", c.key, c.def), c.expected) << StringToUtf8(c.key);
  EXPECT_DOUBLE_EQ(ini.ReadFloat(u"T", u"fl", 0), 2.5);
  EXPECT_DOUBLE_EQ(ini.ReadFloat(u"T", u"word", 1.5), 1.5);
}

TEST_F(IniFiles, FileThatIsNotUtf8IsReadAsWindows1252) {
  // The byte E9 followed by a space is not valid UTF-8, which makes the reader take the file as
  // Windows-1252, where E9 is é and 80 is the euro sign.
  Put("ansi.ini", "[S]\nname=caf\xE9 \x80\n");
  TMemIniFile ini(Path("ansi.ini"));
  EXPECT_EQ(ini.ReadString(u"S", u"name", u""), u"café €");
  // No key was changed, yet the file is rewritten, unlike a UTF-8 file, which stays byte for byte
  // the same.
  ini.UpdateFile();  // written back as UTF-8
  EXPECT_EQ(Get("ansi.ini"), "[S]\nname=caf\xC3\xA9 \xE2\x82\xAC\n");
}

TEST_F(IniFiles, RejectsWhatTheFormatCannotHold) {
  Put("a.ini", "[S]\nk=v\n");
  TIniFile ini(Path("a.ini"));
  // Each row would read back as something else: a line break starts a new line, "=" moves the end
  // of the name, a leading "[" looks like a header, and "]" ends the section name early.
  const struct {
    const char16_t* section;
    const char16_t* ident;
    const char16_t* value;
  } bad[] = {{u"S", u"k", u"line\nbreak"}, {u"S", u"a=b", u"v"}, {u"S", u"  ", u"v"},
             {u"S", u"[x", u"v"},          {u"S]", u"k", u"v"},  {u"S\r", u"k", u"v"}};
  for (const auto& c : bad)
    EXPECT_THROW(ini.WriteString(c.section, c.ident, c.value), EIniFileException) << StringToUtf8(c.ident);
  // The refused writes left the file as it was, although TIniFile writes at once.
  EXPECT_EQ(Get("a.ini"), "[S]\nk=v\n");
}

TEST_F(IniFiles, UnwritableFileRaisesAndKeepsTheOldFile) {
  Put("plain", "not a folder");
  // "plain" is a file, so nothing can exist below it. The constructor takes this as no file; the
  // error comes with the first write.
  TIniFile ini(Path("plain") + u"/x.ini");
  try {
    ini.WriteString(u"S", u"k", u"v");
    FAIL() << "no exception";
  } catch (const EIniFileException& e) {
    // Where, and why.
    EXPECT_EQ(e.Message(), u"Unable to write to " + Path("plain") + u"/x.ini: Not a directory.");
  }
  EXPECT_EQ(ini.ReadString(u"S", u"k", u""), u"v");  // the memory copy keeps the value
  EXPECT_EQ(Get("plain"), "not a folder");
}
