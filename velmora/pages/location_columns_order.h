// The order in which the columns page lists the optional grid columns: a
// fixed order by name once the server reports the full weld set, else the
// server's own.
#pragma once

#include "velmora/services/dm_locations.h"

namespace velmora {

// With more than 9 weld columns the weld columns follow the fixed weld
// order and, with more than 2 bond columns, the bond columns the fixed bond
// order. Names the fixed order does not list follow the listed ones in the
// server's order; a listed name the server does not report leaves no gap.
void ArrangeLocationColumns(TLocationOptionalColumns& WeldColumns, TLocationOptionalColumns& BondColumns);

}  // namespace velmora
