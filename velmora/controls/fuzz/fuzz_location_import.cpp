// A pasted table is outside data: any UTF-16 text parses or is refused as
// too large, and the grid built from it keeps its promises (never more rows
// or columns than a paste may have, nothing left of a refused one, rows
// equally long, at most three header rows and never all of them but a lone
// row that names the fields, lengths out of range read as
// unset, a byte-order mark no part of the first cell), through automatic
// assignment and validation.
//
// Inputs are short: the last byte of an input of odd length repeats the
// text before it up to 32768 times, so that texts of more rows or
// characters than a paste may have are tried too.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

#include "platform/rtl/rtl_convert.h"
#include "velmora/controls/ctl_location_import.h"

namespace {

using namespace velmora;

void Check(bool ok) {
  if (!ok) std::abort();
}

TLocationImportControl& Grid() {
  static TLocationImportControl* grid = [] {
    auto* g = new TLocationImportControl(nullptr);
    // Category and preset names come from nowhere: no data server here.
    TLocationValidatorSources none;
    none.WeldCategories = [](TLocationCategories& c) { c = {{1, u"safety", 0, 0}}; };
    none.BondCategories = [](TLocationCategories& c) { c.clear(); };
    none.PresetExists = [](StringView name) { return name == u"Default steel"; };
    const struct {
      const char16_t* key;
      TLocationFieldType type;
    } fields[] = {{u"name", lfCaption},          {u"slots", lfSlots},
                  {u"stack_front", lfStack},     {u"stack_middle", lfStackMiddle},
                  {u"diameter_min", lfDiameter}, {u"category_id", lfWeldCategory},
                  {u"preset_id", lfPreset},      {u"bead_min", lfBead}};
    for (const auto& f : fields)
      new TImportDescriptor(g, f.key, f.key, false, std::make_unique<TLocationValidator>(f.type, none));
    g->AddMetafield(u"note");
    return g;
  }();
  return *grid;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t repeat = size % 2 ? size_t{1} << (data[size - 1] % 16) : 1;
  String unit(size / 2, u'\0');
  for (size_t i = 0; i < unit.size(); ++i) unit[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  String text;
  text.reserve(unit.size() * repeat);
  for (size_t i = 0; i < repeat; ++i) text += unit;

  TLocationImportControl& grid = Grid();
  try {
    grid.ImportData(text);
  } catch (const EPastedTableTooLarge&) {
    // Refused whole: no row is left, and a text of a few cells is never refused.
    Check(grid.Rows().empty() && grid.Columns().empty() && grid.DescriptorCount() == 0);
    Check(text.size() > kPastedTableMaxColumns);
    return 0;
  }
  Check(grid.Rows().size() <= kPastedTableMaxRows + 1 && grid.Columns().size() <= kPastedTableMaxColumns);
  if (!text.empty() && text.size() < 4096 && text.front() != u'\uFEFF')
    Check(ParsePastedTable(u"\uFEFF" + text) == ParsePastedTable(text));
  grid.AutoAssignDescriptor();
  const auto& rows = grid.Rows();
  Check(grid.NumHeaderRows() >= 0 && grid.NumHeaderRows() <= 3);
  // Every row is a header only where a single row names the fields.
  Check(grid.NumHeaderRows() < static_cast<int>(rows.size()) || rows.empty() || text.empty() ||
        (rows.size() == 1 && grid.DescriptorCount() > 0));
  for (const auto& row : rows) {
    Check(row->Items.size() == grid.Columns().size());
    for (const TImportItem& item : row->Items) {
      const String& v = item.ValueAsString();
      Check(v.empty() || (v.front() > 32 && v.back() > 32));
      double mm = 0;
      const int32_t um = item.ValueAsMicron();
      // Read as every number a person types: "0,8" is 0.8 mm in any locale.
      if (platform::rtl::ReadTypedNumber(v, mm) == platform::rtl::TTypedNumber::tnNumber) {
        const double want = std::nearbyint(mm * 1000.0);
        if (want > std::numeric_limits<int32_t>::max() || want < std::numeric_limits<int32_t>::min())
          Check(um == UnsetValue);
        else
          Check(um == static_cast<int32_t>(want));
      } else {
        Check(um == UnsetValue);
      }
    }
  }
  int assigned = 0;
  for (const auto& d : grid.Descriptors()) {
    if (!d->Column()) continue;
    ++assigned;
    Check(d->Column()->Descriptor() == d.get());
  }
  Check(assigned == grid.DescriptorCount());
  return 0;
}
