// The parameter block of the version 3 units: a small binary table of
// numbered, typed values (integers, singles, UTF-8 texts, GUIDs, longwords),
// found in their ".rid" export files and written into the legacy template
// package.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rtl/rtl_convert.h"
#include "platform/rtl/rtl_exception.h"
#include "platform/rtl/rtl_files.h"
#include "platform/rtl/rtl_string.h"

namespace devices {

using platform::rtl::RawByteString;
using platform::rtl::String;
using platform::rtl::StringView;
using platform::rtl::TGUID;
using platform::rtl::TStream;

using platform::rtl::Exception;
VELMORA_DECLARE_EXCEPTION(EParamBlockError, Exception)

class TStreamable {
 public:
  virtual ~TStreamable() = default;
  virtual void SaveToStream(TStream& AStream) = 0;
  virtual void LoadFromStream(TStream& AStream) = 0;
};

enum TParamDataType : uint16_t { pdtInteger = 1, pdtSingle = 2, pdtString = 3, pdtGUID = 4, pdtLongword = 5 };

struct TParamField {
  uint16_t Name = 0;
  uint16_t DataType = 0;
  uint32_t Data = 0;  // the 32 bits, read according to DataType

  int32_t IntegerData() const { return static_cast<int32_t>(Data); }
  float SingleData() const;
  int32_t StringIndex() const { return static_cast<int32_t>(Data); }
  int32_t GUIDIndex() const { return static_cast<int32_t>(Data); }
  uint32_t LongwordData() const { return Data; }
};

class TParamBlock : public TStreamable {
 public:
  static constexpr uint32_t HeaderSize = 16;
  static constexpr uint32_t LegacyHeaderSize = 12;

  void Clear();

  // Each appends a field and returns its index; EParamBlockError
  // "Parameter %d already exists" when the number is taken.
  int32_t WriteIntegerParam(uint16_t AName, int32_t AValue);
  int32_t WriteLongwordParam(uint16_t AName, uint32_t AValue);
  int32_t WriteSingleParam(uint16_t AName, float AValue);
  int32_t WriteStringParam(uint16_t AName, StringView AValue);  // "" is index -1, no string
  int32_t WriteGUIDParam(uint16_t AName, const TGUID& AValue);

  // The first field with the number; a missing field or one of a type that
  // does not convert gives the default. A single read as an integer is
  // rounded half to even; one that is not finite or does not fit gives the
  // default.
  int32_t ReadIntegerParam(uint16_t AName, int32_t ADefault) const;
  uint32_t ReadLongwordParam(uint16_t AName, uint32_t ADefault) const;
  float ReadSingleParam(uint16_t AName, float ADefault) const;
  String ReadStringParam(uint16_t AName, StringView ADefault) const;
  TGUID ReadGUIDParam(uint16_t AName, const TGUID& ADefault) const;

  // Always the 16-byte header.
  void SaveToStream(TStream& AStream) override;
  // EParamBlockError "Invalid header structure" for a header size other than
  // 12 or 16; EReadError "Stream read error" when the stream ends early or a
  // count or length is larger than what remains of the stream.
  void LoadFromStream(TStream& AStream) override;

  std::vector<TParamField> Params;
  std::vector<RawByteString> Strings;  // UTF-8
  std::vector<TGUID> GUIDs;

 private:
  const TParamField* Find(uint16_t AName) const;
  int32_t Append(uint16_t AName, uint16_t AType, uint32_t AData);
};

// A GUID's 16 bytes in the usual in-memory layout (little-endian numbers).
void GUIDToBytes(const TGUID& AGuid, uint8_t* ABytes);
TGUID GUIDFromBytes(const uint8_t* ABytes);

}  // namespace devices
