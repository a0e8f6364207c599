#include "velmora/pages/location_columns_order.h"

#include <initializer_list>

namespace velmora {

namespace {

void ArrangeByNames(TLocationOptionalColumns& Columns, std::initializer_list<const char16_t*> Order) {
  TLocationOptionalColumns arranged;
  std::vector<bool> placed(Columns.size(), false);
  for (const char16_t* name : Order) {
    for (size_t i = 0; i < Columns.size(); ++i) {
      if (placed[i] || Columns[i].Name != name) continue;
      arranged.push_back(Columns[i]);
      placed[i] = true;
      break;
    }
  }
  for (size_t i = 0; i < Columns.size(); ++i)
    if (!placed[i]) arranged.push_back(Columns[i]);
  Columns = std::move(arranged);
}

}  // namespace

void ArrangeLocationColumns(TLocationOptionalColumns& WeldColumns, TLocationOptionalColumns& BondColumns) {
  if (WeldColumns.size() <= 9) return;
  ArrangeByNames(WeldColumns, {u"diameter_target", u"indentation_min", u"indentation_max", u"thickness_min",
                               u"thickness_max", u"category_id", u"robot", u"schedule", u"preset_id", u"metafield"});
  if (BondColumns.size() > 2) ArrangeByNames(BondColumns, {u"robot", u"preset_id", u"metafield"});
}

}  // namespace velmora
