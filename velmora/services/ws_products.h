// Data-server calls of the product tree and the summary counts.
#pragma once

#include "velmora/services/dm_products.h"

namespace velmora {

// Both lists cleared; empty when the server refuses.
void GetProductIndex(TProductIndex& index);
// Left alone when the server refuses.
void GetSummary(TProductSummary& summary);

}  // namespace velmora
