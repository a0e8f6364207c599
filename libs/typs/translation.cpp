/*
 * Turns key texts into display texts and fills the dictionary that the lookup reads. Loading goes
 * from a LANGID through the language table to a file name, then writes the JSON pairs into one
 * shared map under keys with expanded line feeds. The lookup searches that map with the key text
 * exactly as passed, tags included, so a multi-line key matches only if it already holds CR LF.
 * ParseKey merely supplies the fallback, which is what a text looked up before loading shows.
 */
#include "libs/typs/translation.h"

#include <nlohmann/json.hpp>
#include <unordered_map>

#include "platform/rtl/rtl_exception.h"
#include "platform/rtl/rtl_files.h"

namespace typs {

using namespace platform::rtl;

namespace {

using TTranslationDictionary = std::unordered_map<String, String>;

// Created empty on first use (before any load, during start-up) and freed at
// program end; never cleared in between.
TTranslationDictionary& Dictionary() {
  static TTranslationDictionary dictionary;
  return dictionary;
}

// Scans from `from` for `closing`, stopping at the end of the text or at a
// control character. Gives the position where the scan stopped.
size_t ScanTag(StringView text, size_t from, char16_t closing) {
  // A space may be part of a tag, a line feed may not. Callers must check the character at the
  // returned position, because a closing bracket and a failed scan are reported the same way.
  size_t i = from;
  while (i < text.size() && text[i] >= u' ' && text[i] != closing) ++i;
  return i;
}

String ExpandLineFeeds(StringView text) { return ReplaceAll(text, u"\n", u"\r\n"); }

constexpr uint16_t kPrimaryChinese = 0x04;
constexpr uint16_t kPrimarySerboCroatian = 0x1A;

}  // namespace

key ParseKey(StringView keyText) {
  key result;
  size_t pos = 0;        // where a semantic tag may start
  size_t textStart = 0;  // where the English text starts
  // "[month]{short-01}Jan": the scan stops at 6, giving "month" and pos 7; the brace scan stops at
  // 16, giving "short-01" and the text "Jan" from 17.
  if (!keyText.empty() && keyText[0] == u'[') {
    const size_t stop = ScanTag(keyText, 1, u']');
    if (stop < keyText.size() && keyText[stop] == u']') {
      result.namespace_ = String(keyText.substr(1, stop - 1));
      pos = textStart = stop + 1;
    } else {
      // The scan stopped at the end or at a control character, neither of which is a brace, so the
      // semantic step below is skipped and "[abc" yields "abc".
      pos = stop;
      textStart = 1;
    }
  }
  if (pos < keyText.size() && keyText[pos] == u'{') {
    const size_t stop = ScanTag(keyText, pos + 1, u'}');
    if (stop < keyText.size() && keyText[stop] == u'}') {
      result.semantic = String(keyText.substr(pos + 1, stop - pos - 1));
      textStart = stop + 1;
    } else {
      textStart = pos + 1;
    }
  }
  result.original = String(keyText.substr(textStart));
  return result;
}

String LookupTranslation(const key& parsed, StringView keyText) {
  const TTranslationDictionary& dictionary = Dictionary();
  const auto it = dictionary.find(String(keyText));
  return it != dictionary.end() ? it->second : parsed.original;
}

String TranslateKey(StringView keyText) { return LookupTranslation(ParseKey(keyText), keyText); }

// The translation itself is the format string, so its placeholders must fit `args` just as those
// of the English text do.
String TranslateKeyFmt(StringView keyText, std::span<const TVarRec> args) {
  return Format(TranslateKey(keyText), args, DefaultFormatSettings());
}

void LoadTranslations(StringView folder, uint16_t langId) {
  const uint16_t primary = langId & 0xFF;
  String neutralCode = LanguageCodeFromId(primary);
  String specificCode = LanguageCodeFromId(langId);
  if (primary == kPrimaryChinese) {
    const uint16_t mapped = MapChineseLangId(langId);
    // One of these two tests holds for every Chinese identifier: 0x0C04 maps to 0x7C04 and selects
    // "zh-Hant", 0x0804 maps to 4 and selects "zh-Hans".
    if (mapped == 0x0004) neutralCode = u"zh-Hans";
    if (mapped == 0x7C04) neutralCode = u"zh-Hant";
  }
  // Croatian, Serbian and Bosnian share one primary identifier, whose first
  // neutral row is Bosnian; a specific one falls back to its own language.
  if (primary == kPrimarySerboCroatian && langId > 0xFF && !specificCode.empty()) {
    // A code such as "hr-HR" gives "hr"; without a hyphen the whole code is kept.
    neutralCode = specificCode.substr(0, specificCode.find(u'-'));
  }
  // One missing code is enough to switch both to English, so an unknown region of a known language
  // does not try the neutral file.
  if (neutralCode.empty() || specificCode.empty()) {
    neutralCode = u"en";
    specificCode = u"en-US";
  }

  String fileName;
  // The first existing file is the only one loaded. Keys it lacks show their own English text, not
  // the neutral file's translation.
  for (const String& code : {specificCode, neutralCode, String(u"en")}) {
    const String candidate = CombinePath(folder, code + u".json");
    if (FileExists(candidate)) {
      fileName = candidate;
      break;
    }
  }
  if (fileName.empty()) throw Exception(u"no translations files for fallback available (en/en-US)");

  const std::optional<TJSONValue> value = ParseJSONValue(ReadAllBytes(fileName));
  if (!value || !value->is_object()) throw EJSONParseException(u"Invalid file content");
  AddTranslationObject(*value);
}

void AddTranslationObject(const TJSONValue& object) {
  VELMORA_ASSERT(object.is_object(), "typs::AddTranslationObject: not a JSON object");
  // Pairs are stored one at a time, so when one raises, those before it stay in the dictionary.
  for (const auto& pair : object.items()) AddTranslationPair(JSONKey(pair.key()), pair.value());
}

void AddTranslationPair(StringView name, const TJSONValue& value) {
  const String text = JSONValueToText(value);
  // Skipping keeps an earlier entry, or the English fallback, from being replaced by a blank.
  if (text.empty()) return;
  Dictionary()[ExpandLineFeeds(name)] = ExpandLineFeeds(text);
}

const TLanguageEntry* FindLanguageById(uint16_t langId) {
  if (langId == 0) return nullptr;
  for (const TLanguageEntry& row : langId <= 0xFF ? NeutralLanguages() : SpecificLanguages()) {
    if (row.LangId == langId) return &row;
  }
  return nullptr;
}

const TLanguageEntry* FindLanguageByCode(StringView code) {
  if (code.size() < 2) return nullptr;
  if (code.size() <= 3) {
    for (const TLanguageEntry& row : NeutralLanguages()) {
      if (SameAsciiText(row.Code, code)) return &row;
    }
    return nullptr;
  }
  // The older names of the two Chinese scripts.
  if (code == u"zh-CHS") code = u"zh-Hans";
  if (code == u"zh-CHT") code = u"zh-Hant";
  for (const TLanguageEntry& row : SpecificLanguages()) {
    if (SameAsciiText(row.Code, code)) return &row;
  }
  return nullptr;
}

const TLanguageEntry* FindLanguageByName(StringView name) {
  if (name.size() < 2) return nullptr;
  for (const TLanguageEntry& row : name.size() <= 3 ? NeutralLanguages() : SpecificLanguages()) {
    if (SameAsciiText(row.EnglishName, name)) return &row;
  }
  return nullptr;
}

uint16_t LanguageIdFromName(StringView codeOrName) {
  const TLanguageEntry* row = FindLanguageByCode(codeOrName);
  if (!row) row = FindLanguageByName(codeOrName);
  // 0 can stand for "unknown" because FindLanguageById finds no row for it either.
  return row ? row->LangId : 0;
}

String LanguageCodeFromId(uint16_t langId) {
  const TLanguageEntry* row = FindLanguageById(langId);
  return row ? String(row->Code) : String();
}

uint16_t MapChineseLangId(uint16_t langId) {
  switch (langId) {
    case 0x0404:
    case 0x0C04:
    case 0x1404:
    case 0x7C04: return 0x7C04;
    default: return (langId & 0xFF) == kPrimaryChinese ? 0x0004 : langId;
  }
}

bool SameAsciiText(StringView a, StringView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace typs
