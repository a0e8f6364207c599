// The order of the optional columns on the columns page.
#include <gtest/gtest.h>

#include "velmora/pages/location_columns_order.h"

namespace velmora {
namespace {

TLocationOptionalColumns Columns(std::initializer_list<const char16_t*> names) {
  TLocationOptionalColumns c;
  int32_t id = 1;
  for (const char16_t* n : names) c.push_back({id++, n, true});
  return c;
}

std::vector<String> Names(const TLocationOptionalColumns& c) {
  std::vector<String> n;
  for (const auto& x : c) n.push_back(x.Name);
  return n;
}

TEST(ColumnOrderTest, FixedOrderOnlyForTheFullWeldSet) {
  const auto serverWeld = {u"robot",         u"schedule",    u"diameter_target", u"indentation_min",
                           u"indentation_max", u"thickness_min", u"thickness_max",  u"category_id",
                           u"preset_id",     u"metafield"};
  const std::vector<String> fixedWeld{u"diameter_target", u"indentation_min", u"indentation_max", u"thickness_min",
                                      u"thickness_max",   u"category_id",     u"robot",           u"schedule",
                                      u"preset_id",       u"metafield"};
  struct Case {
    const char* What;
    TLocationOptionalColumns Weld, Bond;
    std::vector<String> WeldAfter, BondAfter;
  } cases[] = {
      {"ten weld and three bond columns", Columns(serverWeld), Columns({u"metafield", u"robot", u"preset_id"}),
       fixedWeld, {u"robot", u"preset_id", u"metafield"}},
      {"two bond columns are never rearranged", Columns(serverWeld), Columns({u"preset_id", u"robot"}), fixedWeld,
       {u"preset_id", u"robot"}},
      {"nine weld columns: the server's order for both",
       Columns({u"robot", u"schedule", u"diameter_target", u"indentation_min", u"indentation_max", u"thickness_min",
                u"thickness_max", u"category_id", u"preset_id"}),
       Columns({u"metafield", u"robot", u"preset_id"}),
       {u"robot", u"schedule", u"diameter_target", u"indentation_min", u"indentation_max", u"thickness_min",
        u"thickness_max", u"category_id", u"preset_id"},
       {u"metafield", u"robot", u"preset_id"}},
      // Unknown names follow the listed ones in the server's order; a listed
      // name the server lacks leaves no gap.
      {"unknown names and a missing listed one",
       Columns({u"zeta", u"robot", u"schedule", u"diameter_target", u"indentation_min", u"indentation_max",
                u"thickness_min", u"alpha", u"category_id", u"preset_id", u"metafield"}),
       Columns({u"extra", u"metafield", u"robot"}),
       {u"diameter_target", u"indentation_min", u"indentation_max", u"thickness_min", u"category_id", u"robot",
        u"schedule", u"preset_id", u"metafield", u"zeta", u"alpha"},
       {u"robot", u"metafield", u"extra"}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.What);
    const size_t weldCount = c.Weld.size();
    ArrangeLocationColumns(c.Weld, c.Bond);
    EXPECT_EQ(Names(c.Weld), c.WeldAfter);
    EXPECT_EQ(Names(c.Bond), c.BondAfter);
    EXPECT_EQ(c.Weld.size(), weldCount);
    for (const auto& col : c.Weld) EXPECT_NE(col.Id, 0);
  }
}

}  // namespace
}  // namespace velmora
