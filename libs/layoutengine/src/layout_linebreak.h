// Line-break opportunities of a paragraph's text by the pair-table method:
// every UTF-16 unit gets its line-break class and the break action after it.
// Pure computation on arrays; nothing is kept between calls.
#pragma once
#include <cstdint>

namespace layout {

// Line-break classes; 1 to 26 are the rows and columns of the pair table.
enum : uint8_t {
  lbNone = 0, lbOP, lbCL, lbQU, lbGL, lbNS, lbEX, lbSY, lbIS, lbPR, lbPO, lbNU, lbAL, lbID, lbIN, lbHY, lbBA,
  lbBB, lbB2, lbZW, lbCM, lbWJ, lbH2, lbH3, lbJL, lbJV, lbJT, lbSA, lbSP, lbBK, lbCR, lbLF, lbNL, lbCB, lbSG,
  lbAI
};

// Break actions after a unit.
enum : uint8_t {
  DIRECT_BREAK = 0,               // a line may end here
  INDIRECT_BREAK = 1,             // a line may end here, only after spaces
  COMBINING_INDIRECT_BREAK = 2,   // a combining mark after a space
  COMBINING_PROHIBITED_BREAK = 3,
  PROHIBITED_BREAK = 4,
  EXPLICIT_BREAK = 5              // a hard break, and the end of the text
};

struct TCharBreakInfo {
  uint16_t CodePoint = 0;  // the UTF-16 unit
  uint8_t CharClass = 0;
  uint8_t BreakCode = 0;
};

uint8_t GetLineBreakClass(uint32_t CodePoint);

// Sets every CharClass: surrogate pairs by the code point they encode, and
// the classes the pair table has no row for (0, SA, CB, SG, AI) as AL.
void ClassifyLineBreaks(TCharBreakInfo* Chars, int Count);

// Sets every BreakCode from the classes; the run is cut into segments at
// hard breaks, and the last unit of each segment gets the explicit break.
void ComputeLineBreaks(TCharBreakInfo* Chars, int Count);

namespace detail {
#pragma pack(push, 1)
struct TLineBreakRange {
  uint32_t First;
  uint32_t Last;
  uint8_t Class;
};
#pragma pack(pop)
static_assert(sizeof(TLineBreakRange) == 9);
constexpr int LineBreakRangeCount = 2195;
extern const TLineBreakRange LineBreakRanges[LineBreakRangeCount];
}  // namespace detail

}  // namespace layout
