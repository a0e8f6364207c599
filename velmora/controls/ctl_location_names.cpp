/*
 * Splits a name around its counter and counts on from there until a name is free.
 * NameForNewLocation serves a new row: it splits the template's name, asks NameStep how the
 * neighbouring names are spaced, and tries candidates against the set of taken names. NameStep
 * uses the same split, so both agree on what a counter is. No state is kept between calls.
 */
#include "velmora/controls/ctl_location_names.h"

#include <unordered_set>

#include "libs/typs/char_properties.h"
#include "libs/typs/number_text.h"

namespace velmora {

namespace {

bool IsDigit(char16_t c) { return typs::UnicodeDigitValue(c) >= 0; }

}  // namespace

bool SplitNumberedName(StringView AText, TNumberedName& AName) {
  const size_t n = AText.size();
  size_t runStart = String::npos, runEnd = 0;
  for (size_t i = 0; i < n;) {
    if (IsDigit(AText[i])) {
      runStart = i;
      while (i < n && IsDigit(AText[i])) ++i;
      runEnd = i;
    } else if (AText[i] == u'(') {
      // Digits straight after the bracket are passed over without becoming a run, so "A12(3)"
      // counts on from 12.
      ++i;
      while (i < n && IsDigit(AText[i])) ++i;
    } else {
      ++i;
    }
  }
  if (runStart == String::npos) return false;
  const StringView digits = AText.substr(runStart, runEnd - runStart);
  size_t pos = 0;
  int64_t value = 0;
  if (typs::ParseInt64(digits, pos, -1, value) != typs::pirNumber || pos != digits.size() || value > 2147483647)
    return false;

  size_t postfixEnd = n;
  // "Weld 7 (2)" ends its postfix at the blank before the bracket, which leaves it empty. "Weld 7
  // (2) L" keeps " (2) L", because the bracket does not end the text.
  for (size_t j = runEnd; j + 1 < n; ++j) {
    if (AText[j] != u' ' || AText[j + 1] != u'(') continue;
    size_t k = j + 2;
    while (k < n && IsDigit(AText[k])) ++k;
    if (k < n && AText[k] == u')' && k + 1 == n) {
      postfixEnd = j;
      break;
    }
  }

  char16_t zero = 0;
  bool mixed = false;
  for (char16_t c : digits) {
    char16_t z;
    typs::UnicodeDigitValueEx(c, z);
    if (zero && z != zero) mixed = true;
    zero = z;
  }
  AName.Prefix = String(AText.substr(0, runStart));
  AName.Digits = String(digits);
  AName.Number = value;
  AName.Postfix = String(AText.substr(runEnd, postfixEnd - runEnd));
  AName.DigitZero = mixed ? u'0' : zero;
  return true;
}

int32_t NameStep(const std::vector<String>& ANames, size_t ATemplateIndex) {
  TNumberedName t;
  if (ATemplateIndex >= ANames.size() || !SplitNumberedName(ANames[ATemplateIndex], t)) return 1;
  bool plus1 = false, plus2 = false, minus1 = false, minus2 = false;
  for (size_t i = 0; i < ANames.size(); ++i) {
    if (i == ATemplateIndex) continue;
    TNumberedName o;
    if (!SplitNumberedName(ANames[i], o) || o.Prefix != t.Prefix || o.Postfix != t.Postfix) continue;
    const int64_t d = o.Number - t.Number;
    plus1 |= d == 1;
    plus2 |= d == 2;
    minus1 |= d == -1;
    minus2 |= d == -2;
  }
  // Upward neighbours win over downward ones: with 9, 10 and 12 and the template at 10, the step
  // is 2.
  if (plus1) return 1;
  if (plus2) return 2;
  if (minus1) return 1;
  if (minus2) return 2;
  return 1;
}

String NameForNewLocation(const std::vector<String>& ANames, const size_t* ATemplateIndex, StringView ANoun) {
  const std::unordered_set<String> taken(ANames.begin(), ANames.end());
  if (!ANames.empty() && ATemplateIndex && *ATemplateIndex < ANames.size()) {
    TNumberedName name;
    int width;
    if (SplitNumberedName(ANames[*ATemplateIndex], name)) {
      width = static_cast<int>(name.Digits.size());
    } else {
      name.Prefix = ANames[*ATemplateIndex] + u" ";
      name.Number = 2;
      name.Postfix.clear();
      name.DigitZero = u'0';
      width = 0;
    }
    const int64_t step = NameStep(ANames, *ATemplateIndex);
    // The first candidate carries the template's own number and is normally taken, but for "Weld 7
    // (2)" it is "Weld 7", which is returned if free. The step is at least 1 and the taken names
    // are finite, so the loop ends.
    for (;;) {
      String candidate = name.Prefix + typs::FormatInt64Digits(name.Number, name.DigitZero, width) + name.Postfix;
      if (!taken.count(candidate)) return candidate;
      name.Number += step;
    }
  }
  String candidate(ANoun);
  for (int64_t number = 2; taken.count(candidate); ++number)
    candidate = String(ANoun) + u" " + typs::FormatInt64Digits(number, u'0', 0);
  return candidate;
}

}  // namespace velmora
