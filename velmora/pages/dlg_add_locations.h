// Creates many locations at once: a count, a first name holding a counter
// and an increment; the names are previewed, and names that already exist
// keep the dialog from creating.
#pragma once

#include <cstdint>
#include <vector>

#include "libs/uni/src/uni_dialogbuilder.h"
#include "velmora/services/dm_locations.h"

namespace velmora {

class TAddLocationsDialog : public uni::TDialogBuilder {
 public:
  struct TNameParameters {
    String Prefix;
    String Postfix;
    int64_t First = 0;  // counted in 64 bits: no wrap at the top of the range
    int32_t Count = 0;
    int32_t Increment = 0;
    int32_t NumLength = 0;
    char16_t DigitBase = u'0';
  };

  TAddLocationsDialog(TLocationType ALocationType, std::vector<String> AExistingLocationNames);
  // The names to create; empty when cancelled.
  static std::vector<String> Execute(TLocationType ALocationType, const std::vector<String>& AExistingLocationNames);
  using uni::TDialogBuilder::Execute;

  bool CloseQuery() override;
  bool ReadNameParameters();
  String GetName(int32_t AIndex) const;
  std::vector<String> GetLocationNames();
  bool NameExists(const String& AName) const;
  void UpdatePreview();
  // Replaces the sample first name when one of its names exists already:
  // the next number after the highest existing name of its pattern.
  void ProposeFreeFirstName();

  uni::TButtonEx* FAddButton = nullptr;
  uni::TNumberEditWidget* FCount = nullptr;
  uni::TMemoWidget* FExamples = nullptr;
  std::vector<String> FExistingLocationNames;
  uni::TNumberEditWidget* FIncrement = nullptr;
  uni::TTextEditWidget* FName = nullptr;
  TNameParameters FNameParams;
};

}  // namespace velmora
