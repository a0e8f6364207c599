#include "platform/win/win_pixel_memory.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace platform::win::detail {

namespace {

constexpr size_t kHugePageBytes = size_t{2} << 20;
// From this size on a buffer is mapped in huge pages: a surface of a small
// window and up. Its last block is a whole huge page too, at most 2 MB more
// than asked for, which a buffer of this size and up can carry.
constexpr size_t kHugeFromBytes = size_t{3} << 19;  // 1.5 MB

size_t MappedBytesOf(size_t count) {
  return (count * sizeof(uint32_t) + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
}

}  // namespace

bool PixelsInHugePages(size_t count) { return count >= kHugeFromBytes / sizeof(uint32_t); }

uint32_t* AllocatePixels(size_t count) {
  if (!PixelsInHugePages(count)) {
    auto* p = static_cast<uint32_t*>(std::calloc(count, sizeof(uint32_t)));
    if (!p) throw std::bad_alloc();
    return p;
  }
  if (count > SIZE_MAX / sizeof(uint32_t) - kHugePageBytes) throw std::bad_alloc();
  // Mapped with a huge page's room to spare, then cut to a block that starts
  // on a huge-page boundary: the kernel backs only aligned blocks with them.
  const size_t bytes = MappedBytesOf(count);
  void* raw = mmap(nullptr, bytes + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kHugePageBytes - 1) & ~(uintptr_t{kHugePageBytes} - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const uintptr_t end = start + bytes + kHugePageBytes;
  if (end > aligned + bytes) munmap(reinterpret_cast<void*>(aligned + bytes), end - (aligned + bytes));
  // Advice only: without huge pages the block is faulted page by page.
  madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
  return reinterpret_cast<uint32_t*>(aligned);
}

void ReleasePixels(uint32_t* pixels, size_t count) {
  if (!pixels) return;
  if (PixelsInHugePages(count))
    munmap(pixels, MappedBytesOf(count));
  else
    std::free(pixels);
}

}  // namespace platform::win::detail
