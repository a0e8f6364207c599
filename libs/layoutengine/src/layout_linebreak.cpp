/*
 * Turns the UTF-16 units of a text into break actions in two passes over the caller's array. The
 * first pass looks up a class for each unit, and the second walks the classes and asks the pair
 * table about neighbours, so classification must come first. The second pass works segment by
 * segment, where a hard break or the end of the array closes a segment. The file also holds the
 * routine that formats and raises the layout code's assertion failures.
 */
#include "libs/layoutengine/src/layout_linebreak.h"

#include <string>

#include "libs/layoutengine/src/layout_assert.h"
#include "platform/rtl/rtl_exception.h"
#include "platform/rtl/rtl_string.h"

namespace layout {

void LayoutAssertionFailure(const char* file, int line) {
  std::string unit = file;
  if (auto slash = unit.find_last_of('/'); slash != std::string::npos) unit.erase(0, slash + 1);
  if (auto dot = unit.find_last_of('.'); dot != std::string::npos) unit.erase(dot);
  platform::rtl::AssertionFailure(
      platform::rtl::Str("Assertion failure (" + unit + ", line " + std::to_string(line) + ")"));
}

namespace {

// Indexed directly by code point. A tab is lbBA, so a line may end after it, while vertical tab
// and form feed are hard breaks.
constexpr uint8_t AsciiClasses[128] = {
    // U+0000..U+000F
    lbCM, lbCM, lbCM, lbCM, lbCM, lbCM, lbCM, lbCM, lbCM, lbBA, lbLF, lbBK, lbBK, lbCR, lbCM, lbCM,
    // U+0010..U+001F
    lbCM, lbCM, lbCM, lbCM, lbCM, lbCM, lbCM, lbCM, lbCM, lbCM, lbCM, lbCM, lbCM, lbCM, lbCM, lbCM,
    // space ! " # $ % & ' ( ) * + , - . /
    lbSP, lbEX, lbQU, lbAL, lbPR, lbPO, lbAL, lbQU, lbOP, lbCL, lbAL, lbPR, lbIS, lbHY, lbIS, lbSY,
    // 0..9 : ; < = > ?
    lbNU, lbNU, lbNU, lbNU, lbNU, lbNU, lbNU, lbNU, lbNU, lbNU, lbIS, lbIS, lbAL, lbAL, lbAL, lbEX,
    // @ A..O
    lbAL, lbAL, lbAL, lbAL, lbAL, lbAL, lbAL, lbAL, lbAL, lbAL, lbAL, lbAL, lbAL, lbAL, lbAL, lbAL,
    // P..Z [ \ ] ^ _
    lbAL, lbAL, lbAL, lbAL, lbAL, lbAL, lbAL, lbAL, lbAL, lbAL, lbAL, lbOP, lbPR, lbCL, lbAL, lbAL,
    // ` a..o
    lbAL, lbAL, lbAL, lbAL, lbAL, lbAL, lbAL, lbAL, lbAL, lbAL, lbAL, lbAL, lbAL, lbAL, lbAL, lbAL,
    // p..z { | } ~ DEL
    lbAL, lbAL, lbAL, lbAL, lbAL, lbAL, lbAL, lbAL, lbAL, lbAL, lbAL, lbOP, lbBA, lbCL, lbAL, lbCM};

// Row: class before, column: class after, both OP..JT.
// '_' direct, '%' indirect, '#' combining indirect, '@' combining prohibited, '^' prohibited.
constexpr const char* PairTable[26] = {
    "^^^^^^^^^^^^^^^^^^^@^^^^^^",  // OP
    "_^%%^^^^%%____%%__^#^_____",  // CL
    "^^%%%^^^%%%%%%%%%%^#^%%%%%",  // QU
    "%^%%%^^^%%%%%%%%%%^#^%%%%%",  // GL
    "_^%%%^^^______%%__^#^_____",  // NS
    "_^%%%^^^______%%__^#^_____",  // EX
    "_^%%%^^^__%___%%__^#^_____",  // SY
    "_^%%%^^^__%%__%%__^#^_____",  // IS
    "%^%%%^^^__%%%_%%__^#^%%%%%",  // PR
    "%^%%%^^^__%%__%%__^#^_____",  // PO
    "_^%%%^^^%%%%_%%%__^#^_____",  // NU
    "_^%%%^^^__%%_%%%__^#^_____",  // AL
    "_^%%%^^^_%___%%%__^#^_____",  // ID
    "_^%%%^^^_____%%%__^#^_____",  // IN
    "_^%_%^^^__%___%%__^#^_____",  // HY
    "_^%_%^^^______%%__^#^_____",  // BA
    "%^%%%^^^%%%%%%%%%%^#^%%%%%",  // BB
    "_^%%%^^^______%%_^^#^_____",  // B2
    "__________________^_______",  // ZW
    "_^%%%^^^__%%_%%%__^#^_____",  // CM
    "%^%%%^^^%%%%%%%%%%^#^%%%%%",  // WJ
    "_^%%%^^^_%___%%%__^#^___%%",  // H2
    "_^%%%^^^_%___%%%__^#^____%",  // H3
    "_^%%%^^^_%___%%%__^#^%%%%_",  // JL
    "_^%%%^^^_%___%%%__^#^___%%",  // JV
    "_^%%%^^^_%___%%%__^#^____%",  // JT
};

// Classes count from 1, so both indexes are shifted down by one. A hyphen (15) before a letter
// (12) reads row 14, column 11, which is '_': a line may end after the hyphen. Before a digit (11)
// the entry is '%', which keeps "-5" together.
uint8_t PairAction(uint8_t before, uint8_t after) {
  if (before < 1 || before > 26 || after < 1 || after > 26) return PROHIBITED_BREAK;
  switch (PairTable[before - 1][after - 1]) {
    case '_': return DIRECT_BREAK;
    case '%': return INDIRECT_BREAK;
    case '#': return COMBINING_INDIRECT_BREAK;
    case '@': return COMBINING_PROHIBITED_BREAK;
    default: return PROHIBITED_BREAK;
  }
}

bool IsHigh(uint16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(uint16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Break actions for the segment starting at Chars[0]; answers the number of
// units the segment took.
int ComputeSegment(TCharBreakInfo* Chars, int Count) {
  uint8_t cls = Chars[0].CharClass;
  // A segment that opens with a line feed is complete at one unit. One that opens with a space
  // starts as lbWJ, because the pair table has no row for spaces.
  if (cls == lbLF || cls == lbNL) cls = lbBK;
  else if (cls == lbSP) cls = lbWJ;
  int i = 1;
  // A carriage return ends the segment unless a line feed follows, so CR LF stays one hard break.
  while (i < Count && cls != lbBK && (cls != lbCR || Chars[i].CharClass == lbLF)) {
    TCharBreakInfo& prev = Chars[i - 1];
    const uint8_t u = Chars[i].CharClass;
    // cls keeps the class before the spaces, so the next unit is paired across them. For "a b" the
    // actions are prohibited, indirect, explicit.
    if (u == lbSP) {
      prev.BreakCode = PROHIBITED_BREAK;
    } else if (u == lbBK || u == lbLF || u == lbNL) {
      prev.BreakCode = PROHIBITED_BREAK;
      cls = lbBK;
    } else if (u == lbCR) {
      prev.BreakCode = PROHIBITED_BREAK;
      cls = lbCR;
    } else if (cls == lbSA || u == lbSA) {
      // Complex scripts: no break inside a run of SA units.
      while (i < Count && Chars[i].CharClass == lbSA) Chars[i++ - 1].BreakCode = PROHIBITED_BREAK;
      if (i >= Count) break;
      cls = Chars[i].CharClass;
    } else {
      // Classes without a table row must have been replaced or handled above.
      LAYOUT_ASSERT(cls >= 1 && cls <= 26 && u >= 1 && u <= 26);
      const uint8_t action = PairAction(cls, u);
      const bool afterSpace = Chars[i - 1].CharClass == lbSP;
      switch (action) {
        case INDIRECT_BREAK:
          prev.BreakCode = afterSpace ? INDIRECT_BREAK : PROHIBITED_BREAK;
          cls = u;
          break;
        case COMBINING_INDIRECT_BREAK:
          prev.BreakCode = afterSpace ? COMBINING_INDIRECT_BREAK : PROHIBITED_BREAK;
          // Without a space the mark belongs to its base: cls stays the base's class, and the next
          // unit is paired with the base rather than the mark.
          if (afterSpace) cls = u;
          break;
        case COMBINING_PROHIBITED_BREAK:
          prev.BreakCode = COMBINING_PROHIBITED_BREAK;
          if (afterSpace) cls = u;
          break;
        default:
          // Direct and prohibited entries hold with or without spaces, so an opening bracket keeps
          // the next word even across a space.
          prev.BreakCode = action;
          cls = u;
          break;
      }
    }
    ++i;
  }
  // Overwrites whatever the loop left on the last unit. Since i starts at 1, each segment takes at
  // least one unit and the caller's loop advances.
  Chars[i - 1].BreakCode = EXPLICIT_BREAK;
  return i;
}

}  // namespace

// The binary search relies on the ranges being sorted and not overlapping. A code point in a gap
// between ranges, or outside them all, gets 0 (lbNone).
uint8_t GetLineBreakClass(uint32_t CodePoint) {
  using detail::LineBreakRangeCount;
  using detail::LineBreakRanges;
  if (CodePoint < 0x80) return AsciiClasses[CodePoint];
  if (CodePoint < LineBreakRanges[0].First || CodePoint > LineBreakRanges[LineBreakRangeCount - 1].Last) return 0;
  if (CodePoint <= LineBreakRanges[0].Last) return LineBreakRanges[0].Class;
  if (CodePoint >= LineBreakRanges[LineBreakRangeCount - 1].First)
    return LineBreakRanges[LineBreakRangeCount - 1].Class;
  int lo = 0, hi = LineBreakRangeCount - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    if (CodePoint < LineBreakRanges[mid].First) hi = mid - 1;
    else if (CodePoint > LineBreakRanges[mid].Last) lo = mid + 1;
    else return LineBreakRanges[mid].Class;
  }
  return 0;
}

void ClassifyLineBreaks(TCharBreakInfo* Chars, int Count) {
  for (int i = 0; i < Count; ++i) {
    const uint16_t u = Chars[i].CodePoint;
    uint8_t cls;
    // The bound is tested before the next unit is read. A surrogate without its partner falls
    // through and is looked up by its own value.
    if (IsHigh(u) && i + 1 < Count && IsLow(Chars[i + 1].CodePoint)) {
      // For example, D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      const uint32_t cp = 0x10000 + ((uint32_t(u) - 0xD800) << 10) + (Chars[i + 1].CodePoint - 0xDC00);
      cls = GetLineBreakClass(cp);
      LAYOUT_ASSERT(cls < 50);
      if (cls == lbNone || cls == lbSA || cls == lbCB || cls == lbSG || cls == lbAI) cls = lbAL;
      Chars[i].CharClass = cls;
      // The low half continues the character: as a combining mark it
      // inherits the class before it and never opens a break.
      Chars[++i].CharClass = cls == lbSP || cls == lbBK || cls == lbCR || cls == lbLF || cls == lbNL ? lbAL : lbCM;
      // The low half was already consumed by the increment above, so the loop moves on to the next
      // character.
      continue;
    }
    cls = GetLineBreakClass(u);
    LAYOUT_ASSERT(cls < 50);
    if (cls == lbNone || cls == lbSA || cls == lbCB || cls == lbSG || cls == lbAI) cls = lbAL;
    Chars[i].CharClass = cls;
  }
}

// An empty array is left untouched. ComputeSegment reads its first unit unconditionally, so it is
// called only while units remain.
void ComputeLineBreaks(TCharBreakInfo* Chars, int Count) {
  int start = 0;
  while (start < Count) start += ComputeSegment(Chars + start, Count - start);
}

}  // namespace layout
