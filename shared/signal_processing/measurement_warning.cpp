/*
 * Reduces a set of warning bits to the single most important one and turns that into translated
 * text. AsString asks HighestPriorityComponent for a mask and maps it to a translation key, so the
 * order table alone decides which text wins. A new warning needs both a place in the table and a
 * case in the switch.
 */
#include "shared/signal_processing/measurement_warning.h"

#include "libs/typs/translation.h"

namespace signal_processing {

using W = TMeasurementWarning;

// Returns the matching mask from the table, not the bits that are set: code 0x400000 gives
// 0xC00000.
uint32_t TMeasurementWarning::HighestPriorityComponent() const {
  if (Code == 0) return 0;
  // The front-plate pair is tested before its single bits, so either bit
  // reports the pair.
  static constexpr uint32_t order[] = {W::DiameterTooSmall,     W::DifferentFromSetup,  W::StackTooSmall,
                                       W::StackTooBig,          W::IndentationTooSmall, W::IndentationTooBig,
                                       W::FrontPlateOutOfRange, W::FrontPlateTooThin,   W::FrontPlateTooThick,
                                       W::DiameterTooLarge,     W::EnergyOutOfRange,    W::CheckGel,
                                       W::ProbeTilted,          W::PartialCoverage,     W::SetupSuggested};
  // Table order decides, not bit value: for 0x3 the result is CheckGel (0x2), because it stands
  // before ProbeTilted (0x1).
  for (uint32_t mask : order) {
    if (Contains(mask)) return mask;
  }
  // Reached when Code holds bits that the table does not list, such as 0x100.
  return 0;
}

String TMeasurementWarning::AsString() const {
  const char16_t* key = nullptr;
  switch (HighestPriorityComponent()) {
    case W::ProbeTilted: key = u"[warning]Probe is tilted too much."; break;
    case W::CheckGel: key = u"[warning]Check gel."; break;
    case W::EnergyOutOfRange: key = u"[warning]Energy is out of range."; break;
    case W::PartialCoverage: key = u"[warning]Partial coverage."; break;
    case W::DiameterTooSmall: key = u"[warning]Diameter is too small."; break;
    case W::DiameterTooLarge: key = u"[warning]Diameter is too large."; break;
    case W::IndentationTooSmall: key = u"[warning]Indentation is too small."; break;
    case W::IndentationTooBig: key = u"[warning]Indentation is too big."; break;
    case W::StackTooSmall: key = u"[warning]Measured stack is too small."; break;
    case W::StackTooBig: key = u"[warning]Measured stack is too big."; break;
    case W::FrontPlateOutOfRange: key = u"[warning]Front plate is out of range."; break;
    case W::SetupSuggested: key = u"[warning]Setup suggested."; break;
    case W::DifferentFromSetup: key = u"[warning]Measured value is different from setup."; break;
    // Covers both no warning and unknown bits. The single front-plate masks need no case, because
    // the pair is returned for them.
    default: return String();
  }
  return typs::TranslateKey(key);
}

}  // namespace signal_processing
