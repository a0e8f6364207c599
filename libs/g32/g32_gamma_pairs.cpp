#include "libs/g32/g32_gamma_pairs.h"

#include <algorithm>

#include "libs/g32/g32_blend.h"

namespace g32 {

namespace {

struct TPairs {
  uint16_t Decode[65536 + 2];
  uint16_t Encode[65536 + 2];
  uint32_t Decode16[65536 + 1];
  uint8_t Encode16[65536 + 4];
  uint8_t Split[512];
  uint8_t Thresholds[512];
  uint8_t Buckets[5 * 256];
  uint32_t AtopDecode[65536 + 1];
  TPremultFactors Factors;
  bool FactorsHold;
};

// The two small tables apart from the rest, so that per-pixel blending can
// use them without paying for the large ones.
struct TSmallTables {
  uint16_t Compact[256 + 2];
  uint16_t Steps[4096 + 2];
  bool StepsHold;
};

}  // namespace

// For each v, each alpha allows an interval of factors; the factor is the
// start of the interval that the most others contain (the first such start
// in the order of the alphas). The intervals that hold a start are counted
// from the sorted starts and ends: those starting at or before it, less
// those ending before it. Every interval ending before it starts before it
// too, and the empty ones are left out of both.
bool BuildPremultFactors(const TGammaInfo& t, TPremultFactors& f) {
  int fixes = 0;
  f = {};
  for (int64_t v = 0; v < 256; ++v) {
    int64_t lo[256], hi[256], starts[255], ends[255];
    size_t n = 0;
    for (int64_t a = 1; a < 256; ++a) {
      const int64_t r = t.DisplayToLinear[a][v];
      // r * 65536 <= E * a + 0x8000 < (r + 1) * 65536
      const int64_t low = r * 65536 - 0x8000, high = (r + 1) * 65536 - 0x8000 - 1;
      lo[a] = low <= 0 ? 0 : (low + a - 1) / a;
      hi[a] = high < 0 ? -1 : high / a;
      if (lo[a] <= hi[a]) starts[n] = lo[a], ends[n] = hi[a], ++n;
    }
    std::sort(starts, starts + n);
    std::sort(ends, ends + n);
    int64_t best = 0, bestCount = -1;
    for (int64_t c = 1; c < 256; ++c) {
      const int64_t e = std::min<int64_t>(lo[c], 65535);
      const int64_t count =
          (std::upper_bound(starts, starts + n, e) - starts) - (std::lower_bound(ends, ends + n, e) - ends);
      if (count > bestCount) best = e, bestCount = count;
    }
    f.Lo[v] = static_cast<uint8_t>(best & 0xFF);
    f.Hi[v] = static_cast<uint8_t>(best >> 8);
    for (int64_t a = 0; a < 256; ++a) {
      const int64_t got = (best * a + 0x8000) >> 16, want = t.DisplayToLinear[a][v];
      if (got == want) continue;
      if (fixes == 2) return false;
      f.FixKey[fixes] = static_cast<uint16_t>(v | a << 8);
      f.FixDelta[fixes] = static_cast<int16_t>(want - got);
      ++fixes;
    }
  }
  return true;
}

namespace {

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
    for (int v = 0; v < 256; ++v) {
      p.Split[v] = static_cast<uint8_t>(t.DTL16[v * 257] & 0xFF);
      p.Split[256 + v] = static_cast<uint8_t>(t.DTL16[v * 257] >> 8);
    }
    for (uint32_t i = 65536; i-- > 0;)
      for (uint32_t k = p.Encode16[i]; k > 0 && (i == 0 || p.Encode16[i - 1] < k); --k) {
        p.Thresholds[k] = static_cast<uint8_t>(i & 0xFF);
        p.Thresholds[256 + k] = static_cast<uint8_t>(i >> 8);
      }
    // The last value whose result is at most k (the encoding rises).
    uint32_t last[256] = {};
    for (uint32_t i = 0; i < 65536; ++i) last[p.Encode16[i]] = i;
    for (uint32_t k = 1; k < 256; ++k) last[k] = std::max(last[k], last[k - 1]);
    for (uint32_t k = 0; k < 256; ++k) {
      p.Buckets[k] = p.Encode16[k << 8];
      p.Buckets[256 + k] = p.Encode16[k << 6];
      p.Buckets[512 + k] = p.Encode16[k << 4];
      p.Buckets[768 + k] = static_cast<uint8_t>(last[k] & 0xFF);
      p.Buckets[1024 + k] = static_cast<uint8_t>(last[k] >> 8);
    }
    p.FactorsHold = BuildPremultFactors(t, p.Factors);
    for (uint32_t i = 0; i < 65536; ++i) {
      const uint32_t v = i >> 8;
      p.AtopDecode[i] = uint32_t{p.Factors.Hi[v]} << 24 | uint32_t{p.Factors.Lo[v]} << 16 | dtl[i & 0xFF];
    }
    return &p;
  }();
  return pairs;
}

const TSmallTables* SmallTablesOf(const TGammaInfo& Tables) {
  if (&Tables != &GammaTables[csSRGB]) return nullptr;
  static const TSmallTables* const built = [] {
    static TSmallTables p;
    const TGammaInfo& t = GammaTables[csSRGB];
    for (int v = 0; v < 256; ++v) p.Compact[v] = t.DTL16[v * 257];
    auto encode = [&](uint32_t i) { return static_cast<uint32_t>(t.LTD16[i] >> 8); };
    p.StepsHold = true;
    for (uint32_t b = 0; b < 4096; ++b) {
      const uint32_t first = encode(b * 16);
      uint32_t k = 1;
      while (k < 16 && encode(b * 16 + k) == first) ++k;
      p.Steps[b] = static_cast<uint16_t>(k << 8 | first);
      for (uint32_t j = 0; j < 16; ++j) p.StepsHold = p.StepsHold && encode(b * 16 + j) == first + (j >= k ? 1 : 0);
    }
    return &p;
  }();
  return built;
}

}  // namespace

const TPremultFactors* PremultFactors(const TGammaInfo& Tables) {
  const TPairs* p = PairsOf(Tables);
  return p && p->FactorsHold ? &p->Factors : nullptr;
}

const uint32_t* AtopDecodePairs(const TGammaInfo& Tables) {
  const TPairs* p = PairsOf(Tables);
  return p && p->FactorsHold ? p->AtopDecode : nullptr;
}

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

const uint8_t* Decode16Split(const TGammaInfo& Tables) {
  const TPairs* p = PairsOf(Tables);
  return p ? p->Split : nullptr;
}

const uint16_t* Decode16Compact(const TGammaInfo& Tables) {
  const TSmallTables* p = SmallTablesOf(Tables);
  return p ? p->Compact : nullptr;
}

const uint16_t* Encode16Steps(const TGammaInfo& Tables) {
  const TSmallTables* p = SmallTablesOf(Tables);
  return p && p->StepsHold ? p->Steps : nullptr;
}

const uint8_t* Encode16Buckets(const TGammaInfo& Tables) {
  const TPairs* p = PairsOf(Tables);
  return p ? p->Buckets : nullptr;
}

const uint8_t* Encode16Thresholds(const TGammaInfo& Tables) {
  const TPairs* p = PairsOf(Tables);
  return p ? p->Thresholds : nullptr;
}

}  // namespace g32
