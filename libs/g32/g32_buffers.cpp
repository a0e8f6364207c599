#include "libs/g32/g32_buffers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "libs/g32/g32_assert.h"
#include "platform/rtl/rtl_exception.h"

namespace g32 {

namespace {

// Slots: 0 small (up to 512 x 512), 1 wide strip (height up to 32), 2 tall
// strip (width up to 32), 3 large.
struct TScratchCache {
  struct TSlot {
    std::unique_ptr<TG32Pixmap> Pixmap;
    bool Lent = false;
  };
  TSlot Slots[4];

  // A buffer still lent at program end is a programming error: the program
  // ends abnormally with the assertion's message.
  ~TScratchCache() {
    try {
      FinalizeBitmapBuffers();
    } catch (const platform::rtl::Exception& e) {
      std::fprintf(stderr, "%s\n", platform::rtl::StringToUtf8(e.Message()).c_str());
      std::abort();
    }
  }
};

TScratchCache& Cache() {
  static TScratchCache cache;
  return cache;
}

int SlotFor(int32_t W, int32_t H) {
  if (W <= 512 && H <= 512) return 0;
  if (H <= 32) return 1;
  if (W > 32) return 3;
  return 2;
}

// Makes the slot's pixmap fit W x H, with the slack that keeps it from
// being remade for every slightly different size.
void Refit(std::unique_ptr<TG32Pixmap>& P, int Slot, int32_t W, int32_t H) {
  // DIB sections, so that callers can draw text on them through their DC.
  const auto make = [&P](int32_t w, int32_t h) { P = std::make_unique<TG32Pixmap>(w, h, true); };
  switch (Slot) {
    case 0:
      if (!P) make(512, 512);
      break;
    case 1:
      if (!P) {
        make(W, 32);
      } else if (P->Width() < W + 32) {
        make(W + 32, 32);
      }
      break;
    case 2:
      if (!P) {
        make(32, H);
      } else if (P->Height() < H) {
        make(32, H + 32);
      }
      break;
    default:
      if (!P) {
        make(W, H);
      } else if (P->Width() != W + 32 || P->Height() < H || P->Height() >= H + 64) {
        int32_t h = P->Height();
        if (h < H) h = H + 32;
        if (h >= H + 64) h = H;
        make(W + 32, h);
      }
  }
}

}  // namespace

TG32Pixmap* AcquireBitmapBuffer(int32_t Width, int32_t Height) {
  const int32_t w = std::max(1, Width), h = std::max(1, Height);
  auto& slot = Cache().Slots[SlotFor(w, h)];
  TG32Pixmap* pm;
  if (slot.Lent) {
    pm = new TG32Pixmap(w, h, true);  // freed by ReleaseBitmapBuffer
  } else {
    Refit(slot.Pixmap, SlotFor(w, h), w, h);
    slot.Lent = true;
    pm = slot.Pixmap.get();
  }
  pm->SetOrigin({0, 0});
  pm->SetColorSpace(csLinear);
  pm->SetBlendMode(bmATOP_XRGB);
  pm->ReleaseDC();  // a DC kept from an earlier lending would carry its state along
  pm->ResetClipRect();
  pm->IntersectClipRect({0, 0, Width, Height});
  return pm;
}

void ReleaseBitmapBuffer(TG32Pixmap* Pixmap) {
  G32_ASSERT(Pixmap != nullptr);
  for (auto& slot : Cache().Slots) {
    if (slot.Pixmap.get() != Pixmap) continue;
    if (!slot.Lent) platform::rtl::AssertionFailure(platform::rtl::Str("Cannot release unused bitmap buffer"));
    slot.Lent = false;
    return;
  }
  delete Pixmap;
}

void FinalizeBitmapBuffers() {
  bool lent = false;
  for (auto& slot : Cache().Slots) {
    lent = lent || slot.Lent;
    slot.Lent = false;
    slot.Pixmap.reset();
  }
  if (lent) platform::rtl::AssertionFailure(platform::rtl::Str("Unreleased bitmap buffer detected"));
}

}  // namespace g32
