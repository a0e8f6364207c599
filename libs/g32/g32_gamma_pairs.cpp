#include "libs/g32/g32_gamma_pairs.h"

#include "libs/g32/g32_blend.h"

namespace g32 {

namespace {

struct TPairs {
  uint16_t Decode[65536 + 2];
  uint16_t Encode[65536 + 2];
  uint32_t Decode16[65536 + 1];
  uint8_t Encode16[65536 + 4];
};

// Only sRGB has tables that are not the identity.
const TPairs* PairsOf(const TGammaInfo& Tables) {
  if (&Tables != &GammaTables[csSRGB]) return nullptr;
  static const TPairs* const pairs = [] {
    static TPairs p;
    const TGammaInfo& t = GammaTables[csSRGB];
    const uint8_t* dtl = t.DisplayToLinear[255];
    const uint8_t* ltd = t.LinearToDisplay[255];
    for (uint32_t i = 0; i < 65536; ++i) {
      const uint32_t g = i >> 8, b = i & 0xFF;
      p.Decode[i] = static_cast<uint16_t>(dtl[g] << 8 | dtl[b]);
      p.Encode[i] = static_cast<uint16_t>(ltd[g] << 8 | ltd[b]);
      p.Decode16[i] = uint32_t{t.DTL16[g * 257]} << 16 | t.DTL16[b * 257];
      p.Encode16[i] = static_cast<uint8_t>(t.LTD16[i] >> 8);
    }
    return &p;
  }();
  return pairs;
}

}  // namespace

const uint16_t* OpaqueDecodePairs(const TGammaInfo& Tables) {
  const TPairs* p = PairsOf(Tables);
  return p ? p->Decode : nullptr;
}

const uint16_t* OpaqueEncodePairs(const TGammaInfo& Tables) {
  const TPairs* p = PairsOf(Tables);
  return p ? p->Encode : nullptr;
}

const uint32_t* Decode16Pairs(const TGammaInfo& Tables) {
  const TPairs* p = PairsOf(Tables);
  return p ? p->Decode16 : nullptr;
}

const uint8_t* Encode16Bytes(const TGammaInfo& Tables) {
  const TPairs* p = PairsOf(Tables);
  return p ? p->Encode16 : nullptr;
}

}  // namespace g32
