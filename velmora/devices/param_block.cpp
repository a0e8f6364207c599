/*
 * Keeps a table of numbered, typed values and converts it to and from a little-endian binary form.
 * Each field holds 32 bits: numbers sit there directly, while texts and GUIDs are stored in side
 * lists and the field holds their index. The write methods all go through one append step that
 * refuses a number already in use. Loading does not check numbers or indexes, so the read methods
 * take the first match and test an index before using it.
 */
#include "velmora/devices/param_block.h"

#include <cmath>
#include <cstring>

#include "platform/rtl/rtl_format.h"

namespace devices {

using platform::rtl::EReadError;

namespace {

// Puts the value together byte by byte, lowest first, so the result does not depend on the host's
// byte order: 10 00 00 00 reads as 16.
uint32_t ReadU32(TStream& AStream) {
  uint8_t b[4];
  AStream.ReadBuffer(b, 4);
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

void WriteU32(TStream& AStream, uint32_t AValue) {
  const uint8_t b[4] = {static_cast<uint8_t>(AValue), static_cast<uint8_t>(AValue >> 8),
                        static_cast<uint8_t>(AValue >> 16), static_cast<uint8_t>(AValue >> 24)};
  AStream.WriteBuffer(b, 4);
}

// What a count or length may claim: the bytes left in the stream.
void NeedBytes(TStream& AStream, uint64_t ACount) {
  // A position beyond the end makes the difference negative; it is tested first because the cast
  // would turn it into a huge unsigned number.
  const int64_t left = AStream.Size() - AStream.Position();
  if (left < 0 || ACount > static_cast<uint64_t>(left)) throw EReadError(u"Stream read error");
}

// Round half to even into an int32; false for values that are not finite
// or do not fit.
bool RoundToInt(double AValue, int64_t ALow, int64_t AHigh, int64_t& AResult) {
  if (!std::isfinite(AValue)) return false;
  // Relies on the default rounding mode, in which 2.5 gives 2 and 3.5 gives 4. The range is tested
  // on the rounded value and before the cast, because casting a double that does not fit is
  // undefined.
  const double r = std::nearbyint(AValue);
  if (r < static_cast<double>(ALow) || r > static_cast<double>(AHigh)) return false;
  AResult = static_cast<int64_t>(r);
  return true;
}

}  // namespace

float TParamField::SingleData() const {
  float f;
  std::memcpy(&f, &Data, 4);
  return f;
}

void GUIDToBytes(const TGUID& AGuid, uint8_t* ABytes) {
  // Lowest byte first: a D1 of 0x11223344 is stored as 44 33 22 11. GUIDFromBytes must mirror this
  // order, or saved GUIDs change when loaded.
  for (int i = 0; i < 4; ++i) ABytes[i] = static_cast<uint8_t>(AGuid.D1 >> (8 * i));
  ABytes[4] = static_cast<uint8_t>(AGuid.D2), ABytes[5] = static_cast<uint8_t>(AGuid.D2 >> 8);
  ABytes[6] = static_cast<uint8_t>(AGuid.D3), ABytes[7] = static_cast<uint8_t>(AGuid.D3 >> 8);
  std::memcpy(ABytes + 8, AGuid.D4.data(), 8);
}

TGUID GUIDFromBytes(const uint8_t* ABytes) {
  TGUID g;
  g.D1 = static_cast<uint32_t>(ABytes[0]) | static_cast<uint32_t>(ABytes[1]) << 8 |
         static_cast<uint32_t>(ABytes[2]) << 16 | static_cast<uint32_t>(ABytes[3]) << 24;
  g.D2 = static_cast<uint16_t>(ABytes[4] | ABytes[5] << 8);
  g.D3 = static_cast<uint16_t>(ABytes[6] | ABytes[7] << 8);
  std::memcpy(g.D4.data(), ABytes + 8, 8);
  return g;
}

void TParamBlock::Clear() {
  Params.clear();
  Strings.clear();
  GUIDs.clear();
}

// A linear search in stored order. The pointer leads into Params, so it is valid only until that
// vector changes.
const TParamField* TParamBlock::Find(uint16_t AName) const {
  for (const TParamField& f : Params)
    if (f.Name == AName) return &f;
  return nullptr;
}

int32_t TParamBlock::Append(uint16_t AName, uint16_t AType, uint32_t AData) {
  if (Find(AName)) throw EParamBlockError(platform::rtl::Format(u"Parameter %d already exists", {static_cast<int32_t>(AName)}));
  Params.push_back(TParamField{AName, AType, AData});
  return static_cast<int32_t>(Params.size() - 1);
}

int32_t TParamBlock::WriteIntegerParam(uint16_t AName, int32_t AValue) {
  return Append(AName, pdtInteger, static_cast<uint32_t>(AValue));
}

int32_t TParamBlock::WriteLongwordParam(uint16_t AName, uint32_t AValue) { return Append(AName, pdtLongword, AValue); }

int32_t TParamBlock::WriteSingleParam(uint16_t AName, float AValue) {
  uint32_t bits;
  std::memcpy(&bits, &AValue, 4);
  return Append(AName, pdtSingle, bits);
}

int32_t TParamBlock::WriteStringParam(uint16_t AName, StringView AValue) {
  // Tested before the text is stored: if only the final Append refused the number, Strings would
  // keep an entry that no field points to.
  if (Find(AName)) return Append(AName, pdtString, 0);  // raises
  if (AValue.empty()) return Append(AName, pdtString, 0xFFFFFFFFu);
  Strings.push_back(platform::rtl::StringToUtf8(AValue));
  // The index is that of the text just pushed, so the first one stored gets 0.
  return Append(AName, pdtString, static_cast<uint32_t>(Strings.size() - 1));
}

int32_t TParamBlock::WriteGUIDParam(uint16_t AName, const TGUID& AValue) {
  // As for texts, a refused number must not leave a stray entry in GUIDs.
  if (Find(AName)) return Append(AName, pdtGUID, 0);  // raises
  GUIDs.push_back(AValue);
  return Append(AName, pdtGUID, static_cast<uint32_t>(GUIDs.size() - 1));
}

int32_t TParamBlock::ReadIntegerParam(uint16_t AName, int32_t ADefault) const {
  const TParamField* f = Find(AName);
  if (!f) return ADefault;
  // The bits are reinterpreted without a range check: a longword of 4294967295 reads as -1.
  if (f->DataType == pdtInteger || f->DataType == pdtLongword) return f->IntegerData();
  int64_t r;
  if (f->DataType == pdtSingle && RoundToInt(f->SingleData(), INT32_MIN, INT32_MAX, r)) return static_cast<int32_t>(r);
  return ADefault;
}

uint32_t TParamBlock::ReadLongwordParam(uint16_t AName, uint32_t ADefault) const {
  const TParamField* f = Find(AName);
  if (!f) return ADefault;
  if (f->DataType == pdtInteger || f->DataType == pdtLongword) return f->LongwordData();
  int64_t r;
  // The lower bound admits negative singles, which wrap as integer fields do: -1.0 gives
  // 4294967295.
  if (f->DataType == pdtSingle && RoundToInt(f->SingleData(), INT32_MIN, UINT32_MAX, r))
    return static_cast<uint32_t>(r);
  return ADefault;
}

float TParamBlock::ReadSingleParam(uint16_t AName, float ADefault) const {
  const TParamField* f = Find(AName);
  if (!f) return ADefault;
  switch (f->DataType) {
    // A float holds whole numbers exactly only up to 2^24, so 16777217 comes back as 16777216.
    case pdtInteger: return static_cast<float>(f->IntegerData());
    case pdtSingle: return f->SingleData();
    case pdtLongword: return static_cast<float>(f->LongwordData());
    default: return ADefault;
  }
}

String TParamBlock::ReadStringParam(uint16_t AName, StringView ADefault) const {
  const TParamField* f = Find(AName);
  if (!f || f->DataType != pdtString) return String(ADefault);
  const int32_t index = f->StringIndex();
  // A negative index marks a text written as empty, so the answer is the empty text and not the
  // default. An index past the list, possible in a loaded block, gives the default.
  if (index < 0) return String();
  if (static_cast<size_t>(index) >= Strings.size()) return String(ADefault);
  return platform::rtl::Utf8ToString(Strings[static_cast<size_t>(index)]);
}

TGUID TParamBlock::ReadGUIDParam(uint16_t AName, const TGUID& ADefault) const {
  const TParamField* f = Find(AName);
  if (!f || f->DataType != pdtGUID) return ADefault;
  const int32_t index = f->GUIDIndex();
  if (index < 0 || static_cast<size_t>(index) >= GUIDs.size()) return ADefault;
  return GUIDs[static_cast<size_t>(index)];
}

// Writes the four header words, then fields, texts and GUIDs, in the order LoadFromStream expects.
// A block with one integer takes 16 + 8 = 24 bytes; one with only the text "abc" takes 16 + 8 + 4
// + 3 = 31.
void TParamBlock::SaveToStream(TStream& AStream) {
  WriteU32(AStream, HeaderSize);
  WriteU32(AStream, static_cast<uint32_t>(Params.size()));
  WriteU32(AStream, static_cast<uint32_t>(Strings.size()));
  WriteU32(AStream, static_cast<uint32_t>(GUIDs.size()));
  for (const TParamField& f : Params) {
    const uint8_t b[4] = {static_cast<uint8_t>(f.Name), static_cast<uint8_t>(f.Name >> 8),
                          static_cast<uint8_t>(f.DataType), static_cast<uint8_t>(f.DataType >> 8)};
    AStream.WriteBuffer(b, 4);
    WriteU32(AStream, f.Data);
  }
  for (const RawByteString& s : Strings) {
    WriteU32(AStream, static_cast<uint32_t>(s.size()));
    if (!s.empty()) AStream.WriteBuffer(s.data(), static_cast<int32_t>(s.size()));
  }
  for (const TGUID& g : GUIDs) {
    uint8_t b[16];
    GUIDToBytes(g, b);
    AStream.WriteBuffer(b, 16);
  }
}

// Replaces the whole content. The old values are cleared first, so an exception part-way leaves
// the block empty or partly filled, not as it was. The 12-byte header has no GUID count, and the
// count then stays 0.
void TParamBlock::LoadFromStream(TStream& AStream) {
  Clear();
  const uint32_t header = ReadU32(AStream);
  const uint32_t fields = ReadU32(AStream);
  const uint32_t strings = ReadU32(AStream);
  uint32_t guids = 0;
  if (header == HeaderSize)
    guids = ReadU32(AStream);
  else if (header != LegacyHeaderSize)
    throw EParamBlockError(u"Invalid header structure");
  // Every count is held against the bytes that remain before anything is
  // allocated: each field takes 8 bytes, each string at least 4, each GUID 16.
  NeedBytes(AStream, uint64_t{fields} * 8 + uint64_t{strings} * 4 + uint64_t{guids} * 16);
  Params.resize(fields);
  for (TParamField& f : Params) {
    uint8_t b[4];
    AStream.ReadBuffer(b, 4);
    f.Name = static_cast<uint16_t>(b[0] | b[1] << 8);
    f.DataType = static_cast<uint16_t>(b[2] | b[3] << 8);
    f.Data = ReadU32(AStream);
  }
  Strings.resize(strings);
  for (RawByteString& s : Strings) {
    const uint32_t length = ReadU32(AStream);
    // The check above counted only the 4 length bytes of each text, so the length itself is tested
    // before memory is taken for it.
    NeedBytes(AStream, length);
    s.resize(length);
    if (length) AStream.ReadBuffer(s.data(), static_cast<int32_t>(length));
  }
  GUIDs.resize(guids);
  for (TGUID& g : GUIDs) {
    uint8_t b[16];
    AStream.ReadBuffer(b, 16);
    g = GUIDFromBytes(b);
  }
}

}  // namespace devices
