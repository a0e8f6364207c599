// The small stream family of the image codecs and the vector-icon reader.
// Streams never raise: every operation reports through its result.
// Seek origins: 'b' from the beginning, 'c' from the current position,
// 'e' from the end; any other character makes Seek fail.
#pragma once

#include <cstdint>

#include "platform/rtl/rtl_files.h"
#include "platform/rtl/rtl_resources.h"
#include "platform/rtl/rtl_string.h"

namespace g32 {

using platform::rtl::String;
using platform::rtl::StringView;

class TG32Stream {
 public:
  virtual ~TG32Stream() = default;
  virtual int64_t GetPosition() = 0;
  virtual void SetPosition(int64_t Value) = 0;
  // Bytes written; a negative Count is refused.
  virtual int32_t Write(const void* Buffer, int32_t Count) = 0;
  // Bytes copied, 0 at or after the end; a negative Count is refused.
  virtual int32_t Read(void* Buffer, int32_t Count) = 0;
  virtual bool Seek(int32_t Offset, char Origin) = 0;
  int64_t Position() { return GetPosition(); }
};

// Read-only view of a memory block that must outlive the stream.
class TG32BufferStream : public TG32Stream {
 public:
  // A null memory or a size <= 0 gives a stream without memory and size 0.
  TG32BufferStream(const void* AMemory, int32_t ASize);
  int64_t GetPosition() override { return FPosition; }
  void SetPosition(int64_t Value) override { FPosition = static_cast<int32_t>(static_cast<uint32_t>(Value)); }
  int32_t Write(const void* Buffer, int32_t Count) override;  // always 0
  int32_t Read(void* Buffer, int32_t Count) override;
  // The position is not clamped: a later Read simply gives 0.
  bool Seek(int32_t Offset, char Origin) override;
  const void* Memory() const { return FMemory; }
  int32_t Size() const { return FSize; }

 protected:
  TG32BufferStream() = default;
  void Assign(const void* AMemory, int32_t ASize);

 private:
  int32_t FPosition = 0;
  const void* FMemory = nullptr;
  int32_t FSize = 0;
};

// A buffer stream over a resource embedded in the program; without memory
// (Memory() null, Size() 0) when there is no such resource.
class TG32ResourceStream : public TG32BufferStream {
 public:
  TG32ResourceStream(platform::rtl::HMODULE Instance, StringView ResName, StringView ResType);
  ~TG32ResourceStream() override;

 private:
  platform::rtl::HRSRC HResInfo = nullptr;
  platform::rtl::HGLOBAL HGlobal = nullptr;
};

// A growing memory stream that owns its block; capacity grows in 8 KiB steps.
class TG32DynMemoryStream : public TG32Stream {
 public:
  TG32DynMemoryStream() = default;
  ~TG32DynMemoryStream() override;
  TG32DynMemoryStream(const TG32DynMemoryStream&) = delete;
  TG32DynMemoryStream& operator=(const TG32DynMemoryStream&) = delete;

  int64_t GetPosition() override { return FPosition; }
  void SetPosition(int64_t Value) override { FPosition = static_cast<int32_t>(static_cast<uint32_t>(Value)); }
  int32_t Write(const void* Buffer, int32_t Count) override;
  int32_t Read(void* Buffer, int32_t Count) override;
  bool Seek(int32_t Offset, char Origin) override;
  void* Memory() const { return FMemory; }
  int32_t Size() const { return FSize; }
  int32_t Capacity() const { return FCapacity; }
  // A negative size becomes 0; setting the current size trims the capacity to it.
  void SetSize(int32_t Value);
  void Clear();

 private:
  bool SetCapacity(int32_t NewCapacity);
  int32_t FPosition = 0;
  uint8_t* FMemory = nullptr;
  int32_t FSize = 0;
  int32_t FCapacity = 0;
};

// A stream over a file handle that it does not own. Read and Write give -1
// when the call fails.
class TG32HandleStream : public TG32Stream {
 public:
  explicit TG32HandleStream(platform::rtl::THandle AHandle) : FHandle(AHandle) {}
  int64_t GetPosition() override;  // -1 on failure
  void SetPosition(int64_t Value) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int32_t Read(void* Buffer, int32_t Count) override;
  bool Seek(int32_t Offset, char Origin) override;
  platform::rtl::THandle Handle() const { return FHandle; }

 protected:
  platform::rtl::THandle FHandle;
};

// Opens a file: Mode 'r' reads an existing file, 'w' creates or truncates,
// 'a' appends (creating a missing file). Any other mode or a failure leaves
// the stream without a handle.
class TG32FileStream : public TG32HandleStream {
 public:
  TG32FileStream(StringView FileName, char Mode);
  ~TG32FileStream() override;
  TG32FileStream(const TG32FileStream&) = delete;
  TG32FileStream& operator=(const TG32FileStream&) = delete;
};

}  // namespace g32
