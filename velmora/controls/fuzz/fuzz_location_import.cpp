// A pasted table is outside data: any UTF-16 text parses, and the grid
// built from it keeps its promises (rows equally long, at most three header
// rows, lengths out of range read as unset), through automatic assignment
// and validation.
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
  String text(size / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));

  TLocationImportControl& grid = Grid();
  grid.ImportData(text);
  grid.AutoAssignDescriptor();
  const auto& rows = grid.Rows();
  Check(grid.NumHeaderRows() >= 0 && grid.NumHeaderRows() <= 3);
  Check(grid.NumHeaderRows() < static_cast<int>(rows.size()) || rows.empty() || text.empty());
  for (const auto& row : rows) {
    Check(row->Items.size() == grid.Columns().size());
    for (const TImportItem& item : row->Items) {
      const String& v = item.ValueAsString();
      Check(v.empty() || (v.front() > 32 && v.back() > 32));
      double mm = 0;
      const int32_t um = item.ValueAsMicron();
      if (platform::rtl::TryStrToFloat(v, mm)) {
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
