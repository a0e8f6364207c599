/*
 * Checks how translation keys are parsed, looked up and loaded from JSON files, and how the
 * language table answers. The key tests add pairs or none and then ask for texts; the folder tests
 * write small files, load by language identifier and read the outcome back through the same
 * lookup. Translations stay in one dictionary for the whole process and nothing here empties it.
 * The tests therefore keep apart by namespaces such as "[pairs]" and "[load]", or by the ending
 * "(untranslated)", and a new test needs a mark of its own. The table tests only look up rows.
 */
#include "libs/typs/translation.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <filesystem>
#include <typeinfo>

#include "platform/rtl/rtl_exception.h"
#include "platform/rtl/rtl_files.h"

using namespace platform::rtl;
using namespace typs;

namespace {

// A fresh folder per test; translation files are written into it.
class TranslationFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto dir =
        std::filesystem::temp_directory_path() / ("typs-translations-" + std::to_string(::getpid())) / info->name();
    // A process identifier can come round again, so whatever an interrupted run left under the
    // same name is deleted first. Deleting a path that does not exist is no error.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    FFolder = Utf8ToString(dir.string());
  }
  void TearDown() override { std::filesystem::remove_all(SysPath(FFolder)); }

  // The bytes go to disk as given, so a test can write a byte-order mark or broken JSON. Writing
  // the same name again replaces the content, which the failure test relies on.
  void Write(const char* name, std::string_view json) { WriteAllBytesAtomic(CombinePath(FFolder, Str(name)), json); }

  String FFolder;
};

}  // namespace

TEST(TranslationKeys, ParseKey) {
  struct Case {
    const char16_t* text;
    // In this order: the namespace from the square brackets, the semantic tag from the braces, and
    // the text that remains.
    key expected;
  };
  const Case cases[] = {
      {u"[month]{short-01}Jan", {u"month", u"short-01", u"Jan"}},
      {u"{prompt}Password:", {u"", u"prompt", u"Password:"}},
      {u"[server-error]Not logged in.", {u"server-error", u"", u"Not logged in."}},
      {u"Plain text", {u"", u"", u"Plain text"}},
      {u"", {u"", u"", u""}},
      {u"[ns", {u"", u"", u"ns"}},                   // unclosed: the "[" is dropped
      {u"[a\nb]c", {u"", u"", u"a\nb]c"}},           // a control character ends the scan
      {u"[ns] {x}Text", {u"ns", u"", u" {x}Text"}},  // a semantic tag only directly after "]"
      {u"{open", {u"", u"", u"open"}},
      {u"{a\tb}c", {u"", u"", u"a\tb}c"}},
      {u"[]{}", {u"", u"", u""}},
      {u"[a]{b}{c}[d]", {u"a", u"b", u"{c}[d]"}},
      {u"x[a]y", {u"", u"", u"x[a]y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.text));
    EXPECT_EQ(ParseKey(c.text), c.expected);
  }
  // Keys differ when only the letter case of their namespace differs.
  EXPECT_FALSE(ParseKey(u"[a]b") == ParseKey(u"[A]b"));
}

// A key that the dictionary lacks gives the text after its tags. The ending "(untranslated)" keeps
// these keys from meeting a pair that another test has added.
TEST(TranslationKeys, UntranslatedKeysGiveTheirEnglishText) {
  EXPECT_EQ(TranslateKey(u"[server-error]Not logged in. (untranslated)"), u"Not logged in. (untranslated)");
  EXPECT_EQ(TranslateKey(u"A key without tags (untranslated)"), u"A key without tags (untranslated)");
  EXPECT_EQ(TranslateKey(u""), u"");
  EXPECT_EQ(TranslateKeyFmt(u"[t]{s}%d of %s (untranslated)", {3, String(u"five")}), u"3 of five (untranslated)");
  // "%0:s" names its argument by index, so one argument fills both places.
  EXPECT_EQ(TranslateKeyFmt(u"[t]%0:s-%0:s (untranslated)", {String(u"x")}), u"x-x (untranslated)");
  // A text given for "%d", and a second "%s" with no argument left, throw instead of giving a
  // half-filled text.
  EXPECT_THROW(TranslateKeyFmt(u"[t]%d (untranslated)", {String(u"no number")}), EConvertError);
  EXPECT_THROW(TranslateKeyFmt(u"[t]%s %s (untranslated)", {String(u"one")}), EConvertError);
}

// The tags belong to the lookup key: "[pairs]Save" and "[pairs]{verb}Save" hold two translations,
// and "[other]Save" finds neither and falls back to its own text.
TEST(TranslationKeys, PairsAreKeyedByTheWholeKeyText) {
  const auto json = ParseJSONValue(R"({
      "[pairs]Save": "Speichern",
      "[pairs]{verb}Save": "Sichern",
      "[pairs]Empty": "",
      "[pairs]Two\nlines": "Zwei\nZeilen",
      "[pairs]Count": 42,
      "[pairs]Flag": true,
      "[pairs]Twice": "first",
      "[pairs]Twice": "second"
    })");
  ASSERT_TRUE(json);
  AddTranslationObject(*json);
  EXPECT_EQ(TranslateKey(u"[pairs]Save"), u"Speichern");
  EXPECT_EQ(TranslateKey(u"[pairs]{verb}Save"), u"Sichern");
  EXPECT_EQ(TranslateKey(u"[other]Save"), u"Save");
  EXPECT_EQ(TranslateKey(u"[pairs]save"), u"save");  // case-sensitive
  // An empty translation counts as none, so the user sees the English text and not a blank.
  EXPECT_EQ(TranslateKey(u"[pairs]Empty"), u"Empty");
  // Line feeds of the file become CR LF in key and text alike.
  EXPECT_EQ(TranslateKey(u"[pairs]Two\r\nlines"), u"Zwei\r\nZeilen");
  // Numbers and booleans are stored in their text form.
  EXPECT_EQ(TranslateKey(u"[pairs]Count"), u"42");
  EXPECT_EQ(TranslateKey(u"[pairs]Flag"), u"true");
  // Of a key given twice in one object, the later pair wins.
  EXPECT_EQ(TranslateKey(u"[pairs]Twice"), u"second");
  EXPECT_EQ(TranslateKeyFmt(u"[pairs]Count", {}), u"42");

  // A value without a text form stops the object; the pairs before it stay.
  const auto bad = ParseJSONValue(R"({"[bad]One": "Eins", "[bad]Nested": {"a": 1}, "[bad]Two": "Zwei"})");
  ASSERT_TRUE(bad);
  EXPECT_THROW(AddTranslationObject(*bad), EJSONException);
  // Pairs go in one by one in the order of the object, with no way back: "One" was stored before
  // "Nested" threw, and "Two" was not reached.
  EXPECT_EQ(TranslateKey(u"[bad]One"), u"Eins");
  EXPECT_EQ(TranslateKey(u"[bad]Two"), u"Two");
}

// Each case fills the folder, loads for one identifier and asks which file won. The files
// translate the same key, each with its own name, so the text that comes back names the file that
// was read.
TEST_F(TranslationFiles, ChoosesTheMostSpecificFile) {
  struct Case {
    uint16_t langId;
    std::vector<const char*> files;  // present in the folder
    const char* chosen;
  };
  // A regional identifier tries its own code, then its parent language, then en.json: 0x0407 goes
  // from de-DE to de to en. 0x0807 shares only the low ten bits, the primary language, with
  // 0x0407, so it takes de.json and passes over de-DE.json. Identifier 0 and a row without a code
  // prefer en-US.json to en.json.
  const Case cases[] = {
      {0x0407, {"de-DE.json", "de.json", "en.json"}, "de-DE.json"},
      {0x0407, {"de.json", "en.json"}, "de.json"},
      {0x0407, {"en.json", "en-US.json"}, "en.json"},
      {0x0807, {"de-DE.json", "de.json"}, "de.json"},
      {0x0804, {"zh-CN.json", "zh-Hans.json"}, "zh-CN.json"},
      {0x0804, {"zh-Hans.json", "zh-Hant.json", "zh.json"}, "zh-Hans.json"},
      {0x0C04, {"zh-Hans.json", "zh-Hant.json"}, "zh-Hant.json"},
      {0x0404, {"zh-TW.json", "zh-Hant.json"}, "zh-TW.json"},
      {0x0000, {"en-US.json", "en.json"}, "en-US.json"},
      {0x0000, {"en.json"}, "en.json"},
      {0x0455, {"en-US.json", "en.json"}, "en-US.json"},  // a row without a code
      {0x3C07, {"de.json", "en.json"}, "en.json"},        // not in the table
      {0x0009, {"en.json", "en-US.json"}, "en.json"},
      // Croatian, Serbian and Bosnian share a primary identifier; each falls
      // back to its own language.
      {0x041A, {"hr.json", "bs.json", "sr.json"}, "hr.json"},
      {0x101A, {"hr.json", "bs.json"}, "hr.json"},
      {0x0C1A, {"sr.json", "bs.json", "hr.json"}, "sr.json"},
      {0x181A, {"sr.json", "bs.json"}, "sr.json"},
      {0x141A, {"bs.json", "hr.json", "sr.json"}, "bs.json"},
      {0x201A, {"bs-BA-Cyrl.json", "bs.json"}, "bs-BA-Cyrl.json"},
  };
  // Becomes part of the key. Pairs of earlier rounds stay in the dictionary, so with a fixed key a
  // round that loaded nothing could pass on an old answer.
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "LANGID " << std::hex << c.langId << " round " << std::dec << round);
    // Files of the round before would still be candidates, so the folder is made anew.
    std::filesystem::remove_all(SysPath(FFolder));
    ForceDirectories(FFolder);
    // Every file names itself under a key of its own round.
    const std::string key = "[load]Round " + std::to_string(round++);
    for (const char* file : c.files) Write(file, "{\"" + key + "\": \"" + file + "\"}");
    LoadTranslations(FFolder, c.langId);
    EXPECT_EQ(TranslateKey(Str(key)), Str(c.chosen));
  }
}

// A second load merges into the first: fr.json replaces "A", while "B", which it lacks, keeps the
// German text.
TEST_F(TranslationFiles, LaterLoadsOverrideEarlierOnes) {
  Write("de.json", R"({"[override]A": "de A", "[override]B": "de B"})");
  Write("fr.json", R"({"[override]A": "fr A", "[override]C": ""})");
  LoadTranslations(FFolder, 0x0007);
  LoadTranslations(FFolder, 0x000C);
  EXPECT_EQ(TranslateKey(u"[override]A"), u"fr A");
  EXPECT_EQ(TranslateKey(u"[override]B"), u"de B");
  // The empty text in fr.json does not turn into a blank; the lookup falls back to the key's own
  // text.
  EXPECT_EQ(TranslateKey(u"[override]C"), u"C");
}

TEST_F(TranslationFiles, FailuresLeaveTheDictionaryAlone) {
  // No en.json: en-US.json is not a fallback of its own.
  Write("en-US.json", R"({"[fail]Missing": "from en-US"})");
  try {
    LoadTranslations(FFolder, 0x0407);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    // The catch also takes derived classes, so the dynamic type is compared to make sure that it
    // is the root class itself.
    EXPECT_TRUE(typeid(e) == typeid(Exception));
    EXPECT_EQ(e.Message(), u"no translations files for fallback available (en/en-US)");
  }
  EXPECT_EQ(TranslateKey(u"[fail]Missing"), u"Missing");

  // In turn: an array at the root, an object without its closing brace, an empty file, a bare
  // string, and bytes that are not UTF-8. They share one message.
  for (const char* content : {"[\"[fail]Array\", \"x\"]", "{\"[fail]Broken\": \"x\"", "", "\"text\"", "\xFF\xFE{}"}) {
    SCOPED_TRACE(content);
    Write("de.json", content);
    try {
      LoadTranslations(FFolder, 0x0007);
      FAIL() << "no exception";
    } catch (const EJSONParseException& e) {
      EXPECT_EQ(e.Message(), u"Invalid file content");
    }
  }
  // This pair was complete before the text broke off, so its absence shows that nothing is stored
  // until the whole file has parsed.
  EXPECT_EQ(TranslateKey(u"[fail]Broken"), u"Broken");

  // A byte-order mark and non-ASCII text are read as UTF-8.
  Write("de.json",
        "\xEF\xBB\xBF{\"[fail]Gr\xC3\xBC\xC3\x9F"
        "e\": \"Gr\xC3\xBC\xC3\x9F"
        "e \xF0\x9F\x98\x80\"}");
  // The literal above is split before each "e" because a hex escape takes in every hex digit that
  // follows, and "\x9Fe" would be read as one number.
  LoadTranslations(FFolder, 0x0007);
  EXPECT_EQ(TranslateKey(u"[fail]Gr\u00FC\u00DFe"), u"Gr\u00FC\u00DFe \U0001F600");
}

TEST(LanguageTable, Rows) {
  const auto neutral = NeutralLanguages();
  ASSERT_EQ(neutral.size(), 119u);
  // Equal neighbours are allowed, since languages may share an identifier. The last loop needs
  // this order: it finds duplicates by comparing neighbours only.
  for (size_t i = 1; i < neutral.size(); ++i) EXPECT_LE(neutral[i - 1].LangId, neutral[i].LangId) << i;
  for (const TLanguageEntry& row : neutral) EXPECT_LT(row.LangId, 0x100) << StringToUtf8(row.Code);
  for (const TLanguageEntry& row : SpecificLanguages()) {
    // Identifier 4 is the one low value let through among the specific rows; it is swapped for
    // 0x100 so that it meets the bound.
    EXPECT_GE(row.LangId == 4 ? 0x100 : row.LangId, 0x100) << StringToUtf8(row.Code);
    EXPECT_FALSE(row.EnglishName.empty());
  }
  // Each neutral identifier belongs to one language, except the shared 0x1A and 0x2E.
  for (size_t i = 1; i < neutral.size(); ++i) {
    if (neutral[i].LangId == neutral[i - 1].LangId) {
      EXPECT_TRUE(neutral[i].LangId == 0x1A || neutral[i].LangId == 0x2E);
    }
  }
}

TEST(LanguageTable, Lookups) {
  struct Case {
    const char16_t* text;
    uint16_t langId;
  };
  // Codes and full English names are both accepted, mostly without regard to case, but "zh-chs"
  // does not find zh-CHS. No match gives 0, as for a trailing blank. "Invariant" gives 0 too,
  // although a row of that name exists.
  const Case byName[] = {
      {u"de-DE", 0x0407},
      {u"DE-de", 0x0407},
      {u"de", 0x0007},
      {u"DE", 0x0007},
      {u"zh-CHS", 0x0004},
      {u"zh-CHT", 0x7C04},
      {u"zh-chs", 0},
      {u"zh-Hans", 0x0004},
      {u"d", 0},
      {u"", 0},
      {u"German", 0},
      {u"german (germany)", 0x0407},
      {u"English (United States)", 0x0409},
      {u"Chinese (Simplified)", 0x0004},
      {u"Lao", 0x0054},
      {u"yi", 0x0078},
      {u"sah", 0x0085},
      {u"gsw", 0x0084},
      {u"hr", 0x001A},
      {u"sr-SP-Latn", 0x081A},
      {u"xx-YY", 0},
      {u"de-DE ", 0},
      {u"Not supported: Burmese", 0x0455},
      {u"Invariant", 0},
  };
  for (const Case& c : byName) {
    SCOPED_TRACE(StringToUtf8(c.text));
    EXPECT_EQ(LanguageIdFromName(c.text), c.langId);
  }

  // An empty code has two meanings: no such row, as for 0x3C07, or a row without a code, as for
  // 0x0455. The way back is not exact either: "hr" gives 0x001A, but 0x001A gives "bs".
  const Case byId[] = {
      {u"", 0x0000},        {u"zh", 0x0004}, {u"bs", 0x001A},    {u"de", 0x0007},  {u"de-DE", 0x0407},
      {u"zh-Hant", 0x7C04}, {u"", 0x007F},   {u"", 0x0455},      {u"sah", 0x0085}, {u"sah-RU", 0x0485},
      {u"", 0x00FF},        {u"", 0x3C07},   {u"hr-HR", 0x041A}, {u"plt", 0x008D},
  };
  for (const Case& c : byId) {
    SCOPED_TRACE(c.langId);
    EXPECT_EQ(LanguageCodeFromId(c.langId), c.text);
  }
  EXPECT_EQ(FindLanguageById(0), nullptr);
  ASSERT_NE(FindLanguageById(0x7F), nullptr);
  EXPECT_EQ(FindLanguageById(0x7F)->EnglishName, u"Invariant");
  EXPECT_EQ(FindLanguageById(0x0409)->EnglishName, u"English (United States)");
  EXPECT_EQ(FindLanguageByCode(u"zh-CHT")->EnglishName, u"Chinese (Traditional)");
  // Plain "English" names no row, while "lao" in the next line does.
  EXPECT_EQ(FindLanguageByName(u"English"), nullptr);
  EXPECT_EQ(FindLanguageByName(u"lao")->Code, u"lo");
}

TEST(LanguageTable, MapChineseLangId) {
  // 0x0404, 0x0C04 and 0x1404 become Traditional, 0x7C04, and the other Chinese identifiers listed
  // become Simplified, 0x0004. Other languages and 0 pass unchanged.
  const std::pair<uint16_t, uint16_t> cases[] = {
      {0x0404, 0x7C04}, {0x0C04, 0x7C04}, {0x1404, 0x7C04}, {0x7C04, 0x7C04}, {0x0804, 0x0004},
      {0x1004, 0x0004}, {0x0004, 0x0004}, {0x0104, 0x0004}, {0x0407, 0x0407}, {0x0000, 0x0000},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(MapChineseLangId(in), out) << std::hex << in;
}

TEST(LanguageTable, SameAsciiText) {
  EXPECT_TRUE(SameAsciiText(u"EN-us", u"en-US"));
  EXPECT_TRUE(SameAsciiText(u"", u""));
  EXPECT_FALSE(SameAsciiText(u"en", u"en-"));
  EXPECT_FALSE(SameAsciiText(u"\u00C4", u"\u00E4"));  // only A-Z fold
  // "[" is 0x5B and "{" is 0x7B, apart by 0x20 just as "A" and "a" are, so setting that bit
  // blindly would make them equal. The same holds for 0x40 and 0x60 below.
  EXPECT_FALSE(SameAsciiText(u"[", u"{"));            // no folding by bit tricks
  EXPECT_FALSE(SameAsciiText(u"@", u"`"));
}
