// The format settings of a locale, read from the C library's locale data.
#include <langinfo.h>
#include <locale.h>

#include <cctype>
#include <cstdlib>

#include "platform/rtl/rtl_format.h"

namespace platform::rtl {

namespace {

// A locale object of one category; freed with the holder.
class TLocaleHandle {
 public:
  // With the character type of the same locale, which tells the character
  // set of its texts.
  TLocaleHandle(int mask, const std::string& name) : FLocale(newlocale(mask | LC_CTYPE_MASK, name.c_str(), nullptr)) {}
  ~TLocaleHandle() {
    if (FLocale) freelocale(FLocale);
  }
  TLocaleHandle(const TLocaleHandle&) = delete;
  TLocaleHandle& operator=(const TLocaleHandle&) = delete;
  explicit operator bool() const { return FLocale != nullptr; }

  // The item as text; the locale's character set is UTF-8 or taken as
  // Windows-1252, whose letters cover the Latin-1 locales.
  String Item(nl_item item) const {
    const char* text = nl_langinfo_l(item, FLocale);
    if (!text) return String();
    const std::string codeset = nl_langinfo_l(CODESET, FLocale);
    return codeset == "UTF-8" ? Utf8ToString(text) : Cp1252ToString(text);
  }
  std::string Raw(nl_item item) const {
    const char* text = nl_langinfo_l(item, FLocale);
    return text ? text : "";
  }

 private:
  locale_t FLocale;
};

bool IsInvariantName(const std::string& name) {
  if (name.empty() || name == "C" || name == "POSIX") return true;
  return name.rfind("C.", 0) == 0;  // C.UTF-8 and the like
}

// The locale name that the environment gives a category, as setlocale
// would choose it.
std::string EnvironmentLocale(const char* category) {
  for (const char* var : {"LC_ALL", category, "LANG"}) {
    const char* value = std::getenv(var);
    if (value && *value) return value;
  }
  return std::string();
}

// A separator character of a locale's text: one UTF-16 unit, else the
// fallback.
char16_t OneChar(const String& text, char16_t fallback) { return text.size() == 1 ? text[0] : fallback; }

// Turns a C library date or time form ("%d.%m.%Y", "%r") into
// FormatDateTime's letters ("dd.mm.yyyy"). Letters of the locale's own text
// are quoted.
String ConvertCFormat(const std::string& form, const TLocaleHandle& locale, int depth = 0) {
  String out;
  for (size_t i = 0; i < form.size(); ++i) {
    const char c = form[i];
    if (c != '%') {
      if (std::isalpha(static_cast<unsigned char>(c))) {
        out += u'"';
        out += static_cast<char16_t>(c);
        out += u'"';
      } else if (static_cast<unsigned char>(c) < 0x80) {
        out += static_cast<char16_t>(c);
      } else {
        // A character outside ASCII: take the whole UTF-8 sequence.
        size_t j = i + 1;
        while (j < form.size() && (static_cast<unsigned char>(form[j]) & 0xC0) == 0x80) ++j;
        out += Utf8ToString(form.substr(i, j - i));
        i = j - 1;
      }
      continue;
    }
    if (++i >= form.size()) break;
    char d = form[i];
    if ((d == 'E' || d == 'O') && i + 1 < form.size()) d = form[++i];  // alternative forms: the plain one
    if (d == '-' || d == '_' || d == '0') {                            // padding flags of GNU strftime
      if (i + 1 >= form.size()) break;
      d = form[++i];
    }
    switch (d) {
      case 'd': out += u"dd"; break;
      case 'e': out += u"d"; break;
      case 'm': out += u"mm"; break;
      case 'Y': out += u"yyyy"; break;
      case 'y': out += u"yy"; break;
      case 'b':
      case 'h': out += u"mmm"; break;
      case 'B': out += u"mmmm"; break;
      case 'a': out += u"ddd"; break;
      case 'A': out += u"dddd"; break;
      case 'H':
      case 'I': out += u"hh"; break;
      case 'k':
      case 'l': out += u"h"; break;
      case 'M': out += u"nn"; break;
      case 'S': out += u"ss"; break;
      case 'p':
      case 'P': out += u"ampm"; break;
      case 'T': out += u"hh:nn:ss"; break;
      case 'R': out += u"hh:nn"; break;
      case 'D': out += u"mm/dd/yy"; break;
      case 'F': out += u"yyyy-mm-dd"; break;
      case 'r':
        if (depth == 0) out += ConvertCFormat(locale.Raw(T_FMT_AMPM), locale, depth + 1);
        break;
      case 'n':
      case 't': out += u' '; break;
      case '%': out += u'%'; break;
      default: break;  // zones, week numbers and the like are not shown
    }
  }
  return out;
}

// The first character of a form that separates its fields; it then stands
// as `placeholder` in the form.
char16_t TakeSeparator(String& form, char16_t placeholder, char16_t fallback) {
  char16_t sep = 0;
  bool quoted = false;
  for (char16_t c : form) {
    if (c == u'"') quoted = !quoted;
    if (quoted || c == u'"' || c == u' ') continue;
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) continue;
    sep = c;
    break;
  }
  if (!sep) return fallback;
  if (sep != placeholder) {
    quoted = false;
    for (char16_t& c : form) {
      if (c == u'"') quoted = !quoted;
      if (!quoted && c == sep) c = placeholder;
    }
  }
  return sep;
}

// The time form without its seconds ("hh:nn:ss ampm" gives "hh:nn ampm").
String WithoutSeconds(String form) {
  const size_t s = form.find(u"ss");
  if (s == String::npos) return form;
  size_t from = s;
  if (from > 0 && form[from - 1] == u':') --from;
  form.erase(from, s + 2 - from);
  return form;
}

TFormatSettings& DefaultSettingsStore() {
  static TFormatSettings settings = TFormatSettings::Create(std::string());
  return settings;
}

}  // namespace

TFormatSettings TFormatSettings::Create(const std::string& localeName) {
  TFormatSettings fs;
  const std::string numeric = localeName.empty() ? EnvironmentLocale("LC_NUMERIC") : localeName;
  if (!IsInvariantName(numeric)) {
    if (TLocaleHandle locale(LC_NUMERIC_MASK, numeric); locale) {
      fs.DecimalSeparator = OneChar(locale.Item(RADIXCHAR), u'.');
      const String thousands = locale.Item(THOUSEP);
      fs.ThousandSeparator = thousands.empty() ? 0 : OneChar(thousands, u' ');
      if (fs.ThousandSeparator == fs.DecimalSeparator) fs.ThousandSeparator = 0;
    }
  }
  const std::string time = localeName.empty() ? EnvironmentLocale("LC_TIME") : localeName;
  if (!IsInvariantName(time)) {
    if (TLocaleHandle locale(LC_TIME_MASK, time); locale) {
      String date = ConvertCFormat(locale.Raw(D_FMT), locale);
      String longTime = ConvertCFormat(locale.Raw(T_FMT), locale);
      if (!date.empty() && !longTime.empty()) {
        fs.DateSeparator = TakeSeparator(date, u'/', u'/');
        fs.TimeSeparator = TakeSeparator(longTime, u':', u':');
        fs.ShortDateFormat = date;
        fs.LongTimeFormat = longTime;
        fs.ShortTimeFormat = WithoutSeconds(longTime);
      }
      const String am = locale.Item(AM_STR), pm = locale.Item(PM_STR);
      if (!am.empty() && !pm.empty()) fs.TimeAMString = am, fs.TimePMString = pm;
      for (int i = 0; i < 12; ++i) {
        fs.ShortMonthNames[i] = locale.Item(ABMON_1 + i);
        fs.LongMonthNames[i] = locale.Item(MON_1 + i);
      }
      for (int i = 0; i < 7; ++i) {
        fs.ShortDayNames[i] = locale.Item(ABDAY_1 + i);
        fs.LongDayNames[i] = locale.Item(DAY_1 + i);
      }
    }
  }
  return fs;
}

const TFormatSettings& InvariantFormatSettings() {
  static const TFormatSettings settings;
  return settings;
}

const TFormatSettings& DefaultFormatSettings() { return DefaultSettingsStore(); }

void SetDefaultFormatSettings(const TFormatSettings& settings) { DefaultSettingsStore() = settings; }

}  // namespace platform::rtl
