// Keyed texts and their translations.
//
// Every user-visible text is written in the code as a key: the English text,
// optionally preceded by a namespace tag in brackets and a semantic tag in
// braces, as "[server-error]Not logged in." or "[month]{short-01}Jan". The
// whole key text is looked up in one process-wide dictionary; when it has no
// entry, the English text after the tags is shown.
//
// The dictionary is filled on the user-interface thread during start-up,
// before any worker thread exists, and only read afterwards: it has no lock.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

#include "platform/rtl/rtl_format.h"
#include "platform/rtl/rtl_json.h"
#include "platform/rtl/rtl_string.h"

namespace typs {

using platform::rtl::String;
using platform::rtl::StringView;

// A parsed translation key. Equal when all three texts are equal
// (case-sensitive).
struct key {
  String namespace_;  // between the leading "[" and "]"
  String semantic;    // between "{" and "}" directly after the namespace tag or at the start
  String original;    // the English text after the tags: the fallback

  bool operator==(const key&) const = default;
};

// Splits a key text into its tags and its English text. An unclosed tag (end
// of text or a control character before its closing bracket) is no tag: its
// opening bracket is dropped and the rest is the English text.
key ParseKey(StringView keyText);

// The dictionary's text for the whole key text, else the parsed `original`.
String LookupTranslation(const key& parsed, StringView keyText);

// The translation of a key text. Never fails.
String TranslateKey(StringView keyText);

// The translation of a key text, formatted with `args` under the default
// format settings. A bad format or argument list raises the format error.
String TranslateKeyFmt(StringView keyText, std::span<const platform::rtl::TVarRec> args);
inline String TranslateKeyFmt(StringView keyText, std::initializer_list<platform::rtl::TVarRec> args) {
  return TranslateKeyFmt(keyText, std::span<const platform::rtl::TVarRec>(args.begin(), args.size()));
}

// Adds the translations of the language `langId` (a Windows LANGID) from
// `folder`: "<specific code>.json", else "<neutral code>.json", else
// "en.json". Raises Exception when none of them exists and
// EJSONParseException "Invalid file content" when the file is not a JSON
// object; in both cases the dictionary is unchanged. Later loads add to and
// override what earlier loads gave.
void LoadTranslations(StringView folder, uint16_t langId);

// Adds every pair of a JSON object, in document order.
void AddTranslationObject(const platform::rtl::TJSONValue& object);

// Adds one pair: `name` is the key text, `value` is read as text. An empty
// text is skipped; otherwise line feeds in key and text become CR LF and the
// key's entry is set (replaced when present). A value that has no text form
// (object, array) raises the JSON reader's conversion error.
void AddTranslationPair(StringView name, const platform::rtl::TJSONValue& value);

// One row of the language table.
struct TLanguageEntry {
  uint16_t LangId;         // Windows language identifier
  StringView Code;         // "en", "en-US"; empty in two rows
  StringView EnglishName;  // "English", "German (Germany)"
};

// The constant language table: neutral languages (primary identifiers below
// 256, ordered by LangId) and specific languages (grouped by language).
std::span<const TLanguageEntry> NeutralLanguages();
std::span<const TLanguageEntry> SpecificLanguages();

// The first row with this LangId; none (nullptr) for 0. Identifiers up to
// 0xFF are searched among the neutral rows, larger ones among the specific.
const TLanguageEntry* FindLanguageById(uint16_t langId);
// The first row with this code (ASCII case ignored). Codes of 2 or 3
// characters are neutral, longer ones specific ("zh-CHS" and "zh-CHT" stand
// for "zh-Hans" and "zh-Hant"); shorter ones find none.
const TLanguageEntry* FindLanguageByCode(StringView code);
// The first row with this English name, by the same length rule as codes.
const TLanguageEntry* FindLanguageByName(StringView name);

// A code or an English name to its LangId; 0 when neither is known.
uint16_t LanguageIdFromName(StringView codeOrName);
// The code of a LangId; empty when the table has none.
String LanguageCodeFromId(uint16_t langId);

// Traditional Chinese identifiers (0x0404, 0x0C04, 0x1404, 0x7C04) give
// 0x7C04, other Chinese ones 4; any other identifier is returned unchanged.
uint16_t MapChineseLangId(uint16_t langId);

// Equal length and equal characters after folding A-Z to lower case; no
// other character is folded.
bool SameAsciiText(StringView a, StringView b);

}  // namespace typs
