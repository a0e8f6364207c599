/*
 * Implements seekable byte streams over borrowed memory, program resources, a growing owned block
 * and file handles. The memory streams share two helpers, one turning an origin and offset into a
 * position, the other copying out what is left, so both treat the end of data alike. Their seeks
 * only store a position; Read and Write check it when they use it. The handle streams keep no
 * position of their own and leave it to the file handle. Memory streams answer a refused transfer
 * with 0, handle streams with -1.
 */
#include "libs/g32/g32_commonclasses.h"

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace g32 {

using namespace platform::rtl;

namespace {

// The new position for an origin, or false for an unknown origin.
bool SeekTarget(int64_t position, int64_t size, int32_t offset, char origin, int32_t& result) {
  // Summed in 64 bits so that the addition cannot overflow; size 10 with offset -4 from 'e' gives
  // 6. The result may be negative or past the end.
  int64_t target;
  switch (origin) {
    case 'b': target = offset; break;
    case 'c': target = position + offset; break;
    case 'e': target = size + offset; break;
    default: return false;
  }
  result = static_cast<int32_t>(static_cast<uint32_t>(target));
  return true;
}

int32_t ReadBlock(const void* memory, int32_t size, int32_t& position, void* buffer, int32_t count) {
  // Checking position against size first keeps the subtraction below positive. With size 10,
  // position 8 and count 5, n is 2 and the position ends at 10.
  if (position < 0 || count < 0 || memory == nullptr || position >= size) return 0;
  const int32_t n = count < size - position ? count : size - position;
  std::memcpy(buffer, static_cast<const uint8_t*>(memory) + position, static_cast<size_t>(n));
  position += n;
  return n;
}

}  // namespace

TG32BufferStream::TG32BufferStream(const void* AMemory, int32_t ASize) { Assign(AMemory, ASize); }

void TG32BufferStream::Assign(const void* AMemory, int32_t ASize) {
  if (AMemory == nullptr || ASize <= 0) {
    FMemory = nullptr;
    FSize = 0;
  } else {
    FMemory = AMemory;
    FSize = ASize;
  }
}

int32_t TG32BufferStream::Write(const void*, int32_t) { return 0; }

int32_t TG32BufferStream::Read(void* Buffer, int32_t Count) {
  return ReadBlock(FMemory, FSize, FPosition, Buffer, Count);
}

bool TG32BufferStream::Seek(int32_t Offset, char Origin) {
  return SeekTarget(FPosition, FSize, Offset, Origin, FPosition);
}

TG32ResourceStream::TG32ResourceStream(HMODULE Instance, StringView ResName, StringView ResType) {
  HResInfo = FindResourceW(Instance, ResName, ResType);
  if (HResInfo == nullptr) return;
  HGlobal = LoadResource(Instance, HResInfo);
  if (HGlobal == nullptr) return;
  const uint32_t size = SizeofResource(Instance, HResInfo);
  // A size that does not fit in int32_t is passed as 0, which Assign turns into the state without
  // memory.
  Assign(LockResource(HGlobal), size > INT32_MAX ? 0 : static_cast<int32_t>(size));
}

TG32ResourceStream::~TG32ResourceStream() {
  if (HGlobal) FreeResource(HGlobal);
}

TG32DynMemoryStream::~TG32DynMemoryStream() { Clear(); }

bool TG32DynMemoryStream::SetCapacity(int32_t NewCapacity) {
  int64_t capacity = NewCapacity < 0 ? 0 : NewCapacity;
  if (capacity == FCapacity) return true;
  // Rounds up to whole 8192-byte blocks, so 1 gives 8192 and 8193 gives 16384. A request equal to
  // FSize stays exact, which is how SetSize trims. Rounding can pass INT32_MAX, hence the check
  // after it.
  if (capacity > 0 && capacity != FSize) capacity = (capacity + 8191) / 8192 * 8192;
  if (capacity > INT32_MAX) return false;
  if (capacity == FCapacity) return true;
  if (capacity == 0) {
    std::free(FMemory);
    FMemory = nullptr;
  } else {
    // The result goes to a local first: when realloc fails the old block is still valid, and
    // FMemory must go on owning it.
    void* block = std::realloc(FMemory, static_cast<size_t>(capacity));
    if (block == nullptr) return false;
    FMemory = static_cast<uint8_t*>(block);
  }
  FCapacity = static_cast<int32_t>(capacity);
  return true;
}

int32_t TG32DynMemoryStream::Write(const void* Buffer, int32_t Count) {
  if (FPosition < 0 || Count < 0) return 0;
  const int64_t end = int64_t{FPosition} + Count;
  // An end of 0 means nothing to write at position 0, where FMemory may still be null.
  if (end <= 0 || end > INT32_MAX) return 0;
  if (end > FSize) {
    if (end > FCapacity && !SetCapacity(static_cast<int32_t>(end))) return 0;
    // Bytes skipped by a seek past the end read as zeros, not as old memory.
    if (FPosition > FSize) std::memset(FMemory + FSize, 0, static_cast<size_t>(FPosition - FSize));
    FSize = static_cast<int32_t>(end);
  }
  std::memcpy(FMemory + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition = static_cast<int32_t>(end);
  return Count;
}

int32_t TG32DynMemoryStream::Read(void* Buffer, int32_t Count) {
  return ReadBlock(FMemory, FSize, FPosition, Buffer, Count);
}

bool TG32DynMemoryStream::Seek(int32_t Offset, char Origin) {
  return SeekTarget(FPosition, FSize, Offset, Origin, FPosition);
}

void TG32DynMemoryStream::SetSize(int32_t Value) {
  if (Value < 0) Value = 0;
  const int32_t old = FSize;
  if (!SetCapacity(Value)) return;
  // FSize still holds the old size during the capacity change; only the added bytes are cleared.
  if (Value > old) std::memset(FMemory + old, 0, static_cast<size_t>(Value - old));
  FSize = Value;
  if (FPosition > FSize) FPosition = FSize;
}

void TG32DynMemoryStream::Clear() {
  std::free(FMemory);
  FMemory = nullptr;
  FCapacity = FSize = FPosition = 0;
}

int64_t TG32HandleStream::GetPosition() { return FileSeek(FHandle, 0, soCurrent); }

void TG32HandleStream::SetPosition(int64_t Value) { FileSeek(FHandle, Value, soBeginning); }

int32_t TG32HandleStream::Write(const void* Buffer, int32_t Count) {
  if (Count < 0 || FHandle == INVALID_HANDLE_VALUE) return -1;
  return FileWrite(FHandle, Buffer, Count);
}

int32_t TG32HandleStream::Read(void* Buffer, int32_t Count) {
  if (Count < 0 || FHandle == INVALID_HANDLE_VALUE) return -1;
  return FileRead(FHandle, Buffer, Count);
}

bool TG32HandleStream::Seek(int32_t Offset, char Origin) {
  TSeekOrigin origin;
  switch (Origin) {
    case 'b': origin = soBeginning; break;
    case 'c': origin = soCurrent; break;
    case 'e': origin = soEnd; break;
    default: return false;
  }
  return FileSeek(FHandle, Offset, origin) >= 0;
}

TG32FileStream::TG32FileStream(StringView FileName, char Mode) : TG32HandleStream(INVALID_HANDLE_VALUE) {
  switch (Mode) {
    case 'r': FHandle = FileOpen(FileName, fmOpenRead); break;
    case 'w': FHandle = FileCreate(FileName); break;
    case 'a':
      FHandle = FileExists(FileName) ? FileOpen(FileName, fmOpenWrite) : FileCreate(FileName);
      // The move to the end happens once, at opening. If it fails the handle is closed and reset,
      // so later writes are refused and the destructor does not close it again.
      if (FHandle != INVALID_HANDLE_VALUE && FileSeek(FHandle, 0, soEnd) < 0) {
        FileClose(FHandle);
        FHandle = INVALID_HANDLE_VALUE;
      }
      break;
    default: break;
  }
}

TG32FileStream::~TG32FileStream() {
  if (FHandle != INVALID_HANDLE_VALUE) FileClose(FHandle);
}

}  // namespace g32
