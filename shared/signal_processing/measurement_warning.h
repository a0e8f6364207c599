// The warnings that a measurement carries as a bit set, and the one text
// shown for them: that of the most important warning present.
#pragma once

#include <cstdint>

#include "platform/rtl/rtl_string.h"

namespace signal_processing {

using platform::rtl::String;

struct TMeasurementWarning {
  static constexpr uint32_t None = 0;
  static constexpr uint32_t ProbeTilted = 0x1;
  static constexpr uint32_t CheckGel = 0x2;
  static constexpr uint32_t EnergyOutOfRange = 0x4;
  static constexpr uint32_t PartialCoverage = 0x8;
  static constexpr uint32_t DiameterTooSmall = 0x10000;
  static constexpr uint32_t DiameterTooLarge = 0x20000;
  static constexpr uint32_t IndentationTooSmall = 0x40000;
  static constexpr uint32_t IndentationTooBig = 0x80000;
  static constexpr uint32_t StackTooSmall = 0x100000;
  static constexpr uint32_t StackTooBig = 0x200000;
  static constexpr uint32_t FrontPlateTooThin = 0x400000;
  static constexpr uint32_t FrontPlateTooThick = 0x800000;
  static constexpr uint32_t FrontPlateOutOfRange = 0xC00000;  // either of the two above
  static constexpr uint32_t SetupSuggested = 0x1000000;
  static constexpr uint32_t DifferentFromSetup = 0x2000000;

  uint32_t Code = None;

  bool Contains(uint32_t flags) const { return (Code & flags) != 0; }
  void Include(uint32_t flags) { Code |= flags; }
  // The mask of the most important warning present; 0 when none is known.
  uint32_t HighestPriorityComponent() const;
  // The translated text of that warning; empty when there is none.
  String AsString() const;

  friend bool operator==(TMeasurementWarning, TMeasurementWarning) = default;
};

}  // namespace signal_processing
