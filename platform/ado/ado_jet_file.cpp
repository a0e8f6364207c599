#include "platform/ado/ado_jet_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <ctime>

#include "platform/rtl/rtl_files.h"
#include "platform/rtl/rtl_format.h"

namespace platform::ado {

using namespace platform::rtl;

namespace {

constexpr uint32_t P = JetPageSize;

// Column types of the file.
enum : uint8_t {
  jtBool = 0x01,
  jtByte = 0x02,
  jtInt = 0x03,
  jtLong = 0x04,
  jtSingle = 0x06,
  jtDouble = 0x07,
  jtDateTime = 0x08,
  jtBinary = 0x09,
  jtText = 0x0A,
  jtOle = 0x0B,
  jtMemo = 0x0C,
  jtGuid = 0x0F
};

enum : uint8_t { pgData = 0x01, pgTableDef = 0x02, pgIndexNode = 0x03, pgIndexLeaf = 0x04, pgUsageBitmap = 0x05 };

// Constants Jet keeps in table and index definitions.
constexpr uint32_t kTableMagic = 1625, kIndexMagic = 1923;

// Index flags and logical index types.
constexpr uint8_t kUnique = 0x01, kRequired = 0x08;
constexpr uint8_t kNormalIndex = 0, kPrimaryIndex = 1, kForeignIndex = 2;

// Object ids and flags of the catalog.
constexpr int32_t kRootId = 0x0F000000, kTablesId = 0x0F000001, kDatabasesId = 0x0F000002,
                  kRelationshipsId = 0x0F000003, kDatabaseObjectId = 0x0F000004, kFirstRelationshipId = 0x0F000010;
constexpr int32_t kSystemObject = static_cast<int32_t>(0x80000002u), kSystemContainer = static_cast<int32_t>(0x80000000u);
constexpr int32_t kTypeTable = 1, kTypeDatabase = 2, kTypeContainer = 3, kTypeRelationship = 8;
constexpr int32_t kCascadeDeletes = 0x1000;

// Data pages: 14 header bytes, then the row offsets; rows from the end.
constexpr uint32_t kDataHeader = 14, kMaxRowsPerPage = 255;
// Index pages: the entry end mask from 27, the entries from 480.
constexpr uint32_t kIndexMask = 27, kIndexEntries = 480, kIndexSpace = P - kIndexEntries;
// Usage maps: an inline bitmap of 64 bytes from a start page, else a list of bitmap pages.
constexpr uint32_t kInlineMapBytes = 64, kBitmapPagePages = (P - 4) * 8;

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

class TBytes {
 public:
  std::vector<uint8_t> Data;
  void U8(uint32_t v) { Data.push_back(static_cast<uint8_t>(v)); }
  void U16(uint32_t v) { U8(v), U8(v >> 8); }
  void U32(uint32_t v) { U16(v), U16(v >> 16); }
  void BE(uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) U8(static_cast<uint32_t>(v >> (8 * i)));
  }
  void Text(StringView s) {
    for (char16_t c : s) U16(c);
  }
  void Name(StringView s) {
    U16(static_cast<uint32_t>(s.size() * 2));
    Text(s);
  }
  void Append(const std::vector<uint8_t>& b) { Data.insert(Data.end(), b.begin(), b.end()); }
  size_t Size() const { return Data.size(); }
};

bool IsVariable(uint8_t t) { return t == jtText || t == jtMemo || t == jtOle || t == jtBinary; }
bool IsLongValue(uint8_t t) { return t == jtMemo || t == jtOle; }
uint16_t FixedSize(uint8_t t) {
  switch (t) {
    case jtByte: return 1;
    case jtInt: return 2;
    case jtLong:
    case jtSingle: return 4;
    case jtDouble:
    case jtDateTime: return 8;
    case jtGuid: return 16;
    default: return 0;
  }
}

bool JetIsNull(const TValue& v) { return std::holds_alternative<std::monostate>(v); }
int32_t AsInt(const TValue& v) {
  if (const auto* i = std::get_if<int32_t>(&v)) return *i;
  if (const auto* d = std::get_if<double>(&v)) return static_cast<int32_t>(*d);
  return 0;
}
double AsDouble(const TValue& v) {
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* i = std::get_if<int32_t>(&v)) return *i;
  return 0;
}
TGUID AsGuid(const TValue& v) {
  if (const auto* g = std::get_if<TGUID>(&v)) return *g;
  return GUID_NULL;
}
String AsText(const TValue& v) {
  if (const auto* s = std::get_if<String>(&v)) return *s;
  if (const auto* i = std::get_if<int32_t>(&v)) return IntToStr(*i);
  return {};
}

struct TJetColumn {
  String Name;
  uint8_t Type = jtLong;
  uint16_t Length = 0;  // bytes; texts hold two per character
  uint16_t FixedOffset = 0;
  uint16_t VarIndex = 0;
  bool Required = false;  // NOT NULL, kept as the column's "Required" property
};

struct TRealIndex {
  std::vector<int32_t> Columns;
  uint8_t Flags = 0;
  uint32_t Root = 0;
  uint32_t UsageMap = 0;  // row pointer of its usage map
};

struct TLogicalIndex {
  String Name;
  int32_t Real = 0;
  uint8_t Type = kNormalIndex;
  uint8_t RelatedSide = 0;   // foreign keys: 1 on the referenced table, 2 on the referencing one
  int32_t RelatedIndex = -1;  // the matching logical index of the other table
  int32_t RelatedTable = -1;
  bool CascadeDeletes = false;
};

struct TJetTable {
  String Name;
  bool System = false;
  std::vector<TJetColumn> Columns;
  const std::vector<std::vector<TValue>>* Rows = nullptr;
  std::vector<std::vector<TValue>> OwnRows;
  std::vector<TRealIndex> Real;
  std::vector<TLogicalIndex> Logical;
  std::vector<uint32_t> DefinitionPages;
  std::vector<uint32_t> DataPages;
  std::vector<uint32_t> RowPointers;  // page << 8 | row of every row
  uint32_t OwnedMap = 0, FreeMap = 0;
  std::vector<std::pair<uint32_t, uint32_t>> LongValueMaps;  // owned and free map of each memo column

  void AddColumn(StringView AName, uint8_t AType, uint16_t ALength = 0) {
    TJetColumn c;
    c.Name = String(AName);
    c.Type = AType;
    c.Length = FixedSize(AType) ? FixedSize(AType) : AType == jtBool ? 1 : ALength;
    Columns.push_back(c);
  }
  void Layout() {
    uint16_t fixed = 0, var = 0;
    for (TJetColumn& c : Columns) {
      if (IsVariable(c.Type)) {
        c.VarIndex = var++;
      } else {
        c.FixedOffset = fixed;
        fixed = static_cast<uint16_t>(fixed + FixedSize(c.Type));
      }
    }
  }
  int32_t FixedBytes() const {
    int32_t n = 0;
    for (const TJetColumn& c : Columns) n += FixedSize(c.Type);
    return n;
  }
  int32_t VarCount() const {
    return static_cast<int32_t>(std::count_if(Columns.begin(), Columns.end(), [](auto& c) { return IsVariable(c.Type); }));
  }
  int32_t ColumnIndex(StringView AName) const {
    for (size_t i = 0; i < Columns.size(); ++i)
      if (SameText(Columns[i].Name, AName)) return static_cast<int32_t>(i);
    return -1;
  }
  // A real index over exactly these columns, made when there is none.
  int32_t RealIndexOn(const std::vector<int32_t>& AColumns, uint8_t AFlags, bool AShare) {
    if (AShare)
      for (size_t i = 0; i < Real.size(); ++i)
        if (Real[i].Columns == AColumns) return static_cast<int32_t>(i);
    Real.push_back({AColumns, AFlags});
    return static_cast<int32_t>(Real.size() - 1);
  }
};

class TPages {
 public:
  std::vector<uint8_t> Bytes;
  uint32_t Allocate() {
    const auto n = static_cast<uint32_t>(Bytes.size() / P);
    if (n >= (1u << 24)) throw EDatabaseError(u"The database is too large.");
    Bytes.resize(Bytes.size() + P);
    return n;
  }
  uint8_t* Page(uint32_t n) { return Bytes.data() + static_cast<size_t>(n) * P; }
};

// Rows packed into data pages of one table, from the end of each page.
class TDataPageWriter {
 public:
  TDataPageWriter(TPages& APages, uint32_t AOwner, std::vector<uint32_t>& APageList)
      : FPages(APages), FOwner(AOwner), FPageList(APageList) {}

  uint32_t Add(const std::vector<uint8_t>& ARow) {
    const auto size = static_cast<uint32_t>(ARow.size());
    if (size + 2 > P - kDataHeader) throw EDatabaseError(u"A row is too large for a page of the database.");
    if (!FPage || FRows == kMaxRowsPerPage || FTop < kDataHeader + 2 * (FRows + 1) + size) NewPage();
    uint8_t* p = FPages.Page(FPage);
    FTop -= size;
    std::memcpy(p + FTop, ARow.data(), size);
    Put16(p + kDataHeader + 2 * FRows, FTop);
    ++FRows;
    Put16(p + 12, FRows);
    Put16(p + 2, FTop - kDataHeader - 2 * FRows);
    return FPage << 8 | (FRows - 1);
  }

 private:
  void NewPage() {
    FPage = FPages.Allocate();
    FPageList.push_back(FPage);
    uint8_t* p = FPages.Page(FPage);
    p[0] = pgData;
    p[1] = 0x01;
    Put16(p + 2, P - kDataHeader);
    Put32(p + 4, FOwner);
    FRows = 0;
    FTop = P;
  }

  TPages& FPages;
  uint32_t FOwner;
  std::vector<uint32_t>& FPageList;
  uint32_t FPage = 0, FRows = 0, FTop = P;
};

// The row of a usage map: inline when the pages lie within 512 pages of the
// first, else a list of bitmap pages each covering a fixed range.
std::vector<uint8_t> UsageMap(TPages& APages, std::vector<uint32_t> AUsed) {
  TBytes row;
  std::sort(AUsed.begin(), AUsed.end());
  if (AUsed.empty() || AUsed.back() - AUsed.front() < kInlineMapBytes * 8) {
    const uint32_t start = AUsed.empty() ? 0 : AUsed.front();
    row.U8(0);
    row.U32(start);
    std::vector<uint8_t> bits(kInlineMapBytes);
    for (uint32_t p : AUsed) bits[(p - start) / 8] |= static_cast<uint8_t>(1u << ((p - start) % 8));
    row.Append(bits);
    return row.Data;
  }
  row.U8(1);
  const uint32_t maps = AUsed.back() / kBitmapPagePages + 1;
  for (uint32_t m = 0; m < maps; ++m) {
    const auto first = std::lower_bound(AUsed.begin(), AUsed.end(), m * kBitmapPagePages);
    if (first == AUsed.end() || *first >= (m + 1) * kBitmapPagePages) {
      row.U32(0);
      continue;
    }
    const uint32_t page = APages.Allocate();
    uint8_t* p = APages.Page(page);
    p[0] = pgUsageBitmap;
    p[1] = 0x01;
    for (auto it = first; it != AUsed.end() && *it < (m + 1) * kBitmapPagePages; ++it) {
      const uint32_t bit = *it - m * kBitmapPagePages;
      p[4 + bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
    }
    row.U32(page);
  }
  return row.Data;
}

std::vector<uint8_t> EncodeRow(const TJetTable& ATable, const std::vector<TValue>& ARow) {
  const size_t n = ATable.Columns.size();
  TBytes row;
  row.U16(static_cast<uint32_t>(n));
  row.Data.resize(2 + static_cast<size_t>(ATable.FixedBytes()));
  std::vector<uint8_t> present((n + 7) / 8);
  std::vector<uint16_t> offsets;
  for (size_t c = 0; c < n; ++c) {
    const TJetColumn& col = ATable.Columns[c];
    const TValue& v = ARow[c];
    const bool null = JetIsNull(v);
    // A yes/no value is its bit of the mask.
    if (!null && (col.Type != jtBool || AsInt(v) != 0)) present[c / 8] |= static_cast<uint8_t>(1u << (c % 8));
    if (IsVariable(col.Type)) {
      offsets.push_back(static_cast<uint16_t>(row.Size()));
      if (null) continue;
      const String text = AsText(v);
      // Binary values travel as texts of byte-valued characters.
      const bool binary = col.Type == jtOle || col.Type == jtBinary;
      const auto bytes = static_cast<uint32_t>(text.size() * (binary ? 1 : 2));
      if (IsLongValue(col.Type)) {
        // Kept inline: the length with the inline flag, no page pointer.
        row.U32(bytes | 0x80000000u);
        row.U32(0);
        row.U32(0);
      } else if (bytes > col.Length) {
        throw EDatabaseError(Format(u"The text is longer than the column (table \"%s\", column \"%s\").",
                                    {ATable.Name, col.Name}));
      }
      if (binary) {
        for (char16_t ch : text) row.U8(ch);
        continue;
      }
      row.Text(text);
      continue;
    }
    if (null || col.Type == jtBool) continue;
    uint8_t* p = row.Data.data() + 2 + col.FixedOffset;
    switch (col.Type) {
      case jtByte: *p = static_cast<uint8_t>(AsInt(v)); break;
      case jtInt: Put16(p, static_cast<uint32_t>(AsInt(v))); break;
      case jtLong: Put32(p, static_cast<uint32_t>(AsInt(v))); break;
      case jtSingle: Put32(p, std::bit_cast<uint32_t>(static_cast<float>(AsDouble(v)))); break;
      case jtDouble:
      case jtDateTime: {
        const auto bits = std::bit_cast<uint64_t>(AsDouble(v));
        Put32(p, static_cast<uint32_t>(bits));
        Put32(p + 4, static_cast<uint32_t>(bits >> 32));
        break;
      }
      case jtGuid: {
        const TGUID g = AsGuid(v);
        Put32(p, g.D1);
        Put16(p + 4, g.D2);
        Put16(p + 6, g.D3);
        std::memcpy(p + 8, g.D4.data(), 8);
        break;
      }
      default: break;
    }
  }
  if (!offsets.empty()) {
    row.U16(static_cast<uint32_t>(row.Size()));  // end of the variable data
    for (auto it = offsets.rbegin(); it != offsets.rend(); ++it) row.U16(*it);
    row.U16(static_cast<uint32_t>(offsets.size()));
  }
  row.Append(present);
  return row.Data;
}

// Sort weights of the general order for texts: digits, then letters with
// case ignored; the signs of ASCII before them in code order. Characters
// beyond ASCII follow the letters in code order.
void TextKey(StringView AText, TBytes& AKey) {
  static const std::string kSigns = " !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
  for (char16_t c : AText) {
    if (c >= u'0' && c <= u'9') {
      AKey.U8(0x56 + (c - u'0'));
    } else if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) {
      AKey.U8(0x60 + ((c | 0x20) - u'a'));
    } else if (const size_t s = c < 0x80 ? kSigns.find(static_cast<char>(c)) : std::string::npos;
               s != std::string::npos) {
      AKey.U8(static_cast<uint32_t>(0x07 + s));
    } else {
      AKey.U8(0x7A);
      AKey.BE(c, 2);
    }
  }
  AKey.U8(0x01);  // end of the text
  AKey.U8(0x00);  // end of the (empty) extra weights
}

// The sortable key of a row in an index: per column a flag byte (0 for
// NULL, 0x7F before a value), then the value big-endian with its sign
// turned so that bytes compare as the values do.
std::vector<uint8_t> IndexKey(const TJetTable& ATable, const TRealIndex& AIndex, const std::vector<TValue>& ARow) {
  TBytes key;
  for (int32_t c : AIndex.Columns) {
    const TValue& v = ARow[static_cast<size_t>(c)];
    if (JetIsNull(v)) {
      key.U8(0x00);
      continue;
    }
    key.U8(0x7F);
    switch (ATable.Columns[static_cast<size_t>(c)].Type) {
      case jtByte: key.U8(static_cast<uint32_t>(AsInt(v))); break;
      case jtInt: key.BE(static_cast<uint16_t>(AsInt(v)) ^ 0x8000u, 2); break;
      case jtLong:
      case jtBool: key.BE(static_cast<uint32_t>(AsInt(v)) ^ 0x80000000u, 4); break;
      case jtSingle: {
        auto bits = std::bit_cast<uint32_t>(static_cast<float>(AsDouble(v)));
        bits = (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
        key.BE(bits, 4);
        break;
      }
      case jtDouble:
      case jtDateTime: {
        auto bits = std::bit_cast<uint64_t>(AsDouble(v));
        bits = (bits >> 63) ? ~bits : bits | (1ull << 63);
        key.BE(bits, 8);
        break;
      }
      case jtGuid: {
        // The GUID in the order of its text, in two halves.
        const TGUID g = AsGuid(v);
        key.BE(g.D1, 4);
        key.BE(g.D2, 2);
        key.BE(g.D3, 2);
        key.U8(0x09);
        for (uint8_t b : g.D4) key.U8(b);
        key.U8(0x08);
        break;
      }
      default: TextKey(AsText(v), key); break;
    }
  }
  return key.Data;
}

struct TIndexEntry {
  std::vector<uint8_t> Key;
  uint32_t Row;        // page << 8 | row
  uint32_t Child = 0;  // node entries: the page below
  size_t Size(bool ALeaf) const { return Key.size() + (ALeaf ? 4 : 8); }
  friend bool operator<(const TIndexEntry& a, const TIndexEntry& b) {
    return a.Key != b.Key ? a.Key < b.Key : a.Row < b.Row;
  }
};

void WriteIndexPage(uint8_t* APage, bool ALeaf, uint32_t AOwner, uint32_t APrev, uint32_t ANext,
                    const TIndexEntry* AFirst, const TIndexEntry* ALast) {
  APage[0] = ALeaf ? pgIndexLeaf : pgIndexNode;
  APage[1] = 0x01;
  Put32(APage + 4, AOwner);
  Put32(APage + 12, APrev);
  Put32(APage + 16, ANext);
  uint32_t pos = 0;
  for (const TIndexEntry* e = AFirst; e != ALast; ++e) {
    uint8_t* p = APage + kIndexEntries + pos;
    std::memcpy(p, e->Key.data(), e->Key.size());
    p += e->Key.size();
    // Row and child pointers are big-endian.
    p[0] = static_cast<uint8_t>(e->Row >> 24);
    p[1] = static_cast<uint8_t>(e->Row >> 16);
    p[2] = static_cast<uint8_t>(e->Row >> 8);
    p[3] = static_cast<uint8_t>(e->Row);
    if (!ALeaf)
      for (int i = 0; i < 4; ++i) p[4 + i] = static_cast<uint8_t>(e->Child >> (24 - 8 * i));
    pos += static_cast<uint32_t>(e->Size(ALeaf));
    APage[kIndexMask + pos / 8] |= static_cast<uint8_t>(1u << (pos % 8));
  }
  Put16(APage + 2, kIndexSpace - pos);
}

// Writes the tree of an index bottom up: leaf pages in key order, then
// levels of node pages holding the last entry of each page below, until one
// page (the root) remains. Returns the root; APages gets every page.
uint32_t WriteIndexTree(TPages& APages, uint32_t AOwner, std::vector<TIndexEntry> AEntries,
                        std::vector<uint32_t>& APageList) {
  bool leaf = true;
  for (;;) {
    // Cut the level into pages.
    std::vector<std::pair<size_t, size_t>> cuts;
    size_t begin = 0, used = 0;
    for (size_t i = 0; i < AEntries.size(); ++i) {
      const size_t size = AEntries[i].Size(leaf);
      if (size > kIndexSpace) throw EDatabaseError(u"An index key is too large.");
      if (used + size > kIndexSpace) {
        cuts.emplace_back(begin, i);
        begin = i;
        used = 0;
      }
      used += size;
    }
    cuts.emplace_back(begin, AEntries.size());
    std::vector<uint32_t> pages;
    for (size_t i = 0; i < cuts.size(); ++i) pages.push_back(APages.Allocate());
    APageList.insert(APageList.end(), pages.begin(), pages.end());
    std::vector<TIndexEntry> up;
    for (size_t i = 0; i < cuts.size(); ++i) {
      const auto [first, last] = cuts[i];
      WriteIndexPage(APages.Page(pages[i]), leaf, AOwner, i ? pages[i - 1] : 0, i + 1 < pages.size() ? pages[i + 1] : 0,
                     AEntries.data() + first, AEntries.data() + last);
      if (last > first) up.push_back({AEntries[last - 1].Key, AEntries[last - 1].Row, pages[i]});
    }
    if (pages.size() == 1) return pages[0];
    AEntries = std::move(up);
    leaf = false;
  }
}

// The table definition; its length depends only on the columns and indexes.
std::vector<uint8_t> Definition(const TJetTable& ATable, const std::vector<TJetTable>& ATables) {
  TBytes d;
  const auto rows = static_cast<uint32_t>(ATable.Rows->size());
  d.U8(pgTableDef);
  d.U8(0x01);
  d.U16(0);  // free space, per page
  d.U32(0);  // next page, per page
  d.U32(0);  // length, below
  d.U32(kTableMagic);
  d.U32(rows);
  d.U32(0);  // next autonumber
  d.U8(1);
  d.Data.resize(40);
  d.U8(ATable.System ? 0x53 : 0x4E);
  d.U16(static_cast<uint32_t>(ATable.Columns.size()));
  d.U16(static_cast<uint32_t>(ATable.VarCount()));
  d.U16(static_cast<uint32_t>(ATable.Columns.size()));
  d.U32(static_cast<uint32_t>(ATable.Logical.size()));
  d.U32(static_cast<uint32_t>(ATable.Real.size()));
  d.U32(ATable.OwnedMap);
  d.U32(ATable.FreeMap);
  for (size_t i = 0; i < ATable.Real.size(); ++i) {
    d.U32(kIndexMagic);
    d.U32(rows);
    d.U32(0);
  }
  for (size_t i = 0; i < ATable.Columns.size(); ++i) {
    const TJetColumn& c = ATable.Columns[i];
    const bool var = IsVariable(c.Type);
    d.U8(c.Type);
    d.U32(kTableMagic);
    d.U16(static_cast<uint32_t>(i));
    d.U16(var ? c.VarIndex : 0);
    d.U16(static_cast<uint32_t>(i));
    if (c.Type == jtText || c.Type == jtMemo) {
      d.U16(0x0409);  // the general sort order
      d.U16(0);
    } else {
      d.U32(0);
    }
    d.U8((var ? 0 : 0x01) | 0x02);  // fixed length; updatable
    d.U8(0);
    d.U32(0);
    d.U16(var ? 0 : c.FixedOffset);
    d.U16(IsLongValue(c.Type) ? 0 : c.Length);
  }
  for (const TJetColumn& c : ATable.Columns) d.Name(c.Name);
  for (const TRealIndex& ix : ATable.Real) {
    d.U32(kIndexMagic);
    for (size_t k = 0; k < 10; ++k) {
      d.U16(k < ix.Columns.size() ? static_cast<uint32_t>(ix.Columns[k]) : 0xFFFF);
      d.U8(k < ix.Columns.size() ? 1 : 0);  // ascending
    }
    d.U32(ix.UsageMap);
    d.U32(ix.Root);
    d.U32(0);
    d.U8(ix.Flags);
    d.Data.resize(d.Size() + 5);
  }
  for (size_t i = 0; i < ATable.Logical.size(); ++i) {
    const TLogicalIndex& ix = ATable.Logical[i];
    d.U32(kTableMagic);
    d.U32(static_cast<uint32_t>(i));
    d.U32(static_cast<uint32_t>(ix.Real));
    d.U8(ix.RelatedSide);
    d.U32(static_cast<uint32_t>(ix.RelatedIndex));
    const std::vector<uint32_t>* related =
        ix.RelatedTable >= 0 ? &ATables[static_cast<size_t>(ix.RelatedTable)].DefinitionPages : nullptr;
    d.U32(related && !related->empty() ? related->front() : 0);
    d.U8(0);  // updates are not cascaded
    d.U8(ix.CascadeDeletes ? 1 : 0);
    d.U8(ix.Type);
    d.U32(0);
  }
  for (const TLogicalIndex& ix : ATable.Logical) d.Name(ix.Name);
  size_t longValues = 0;
  for (size_t i = 0; i < ATable.Columns.size(); ++i) {
    if (!IsLongValue(ATable.Columns[i].Type)) continue;
    d.U16(static_cast<uint32_t>(i));
    const auto maps = longValues < ATable.LongValueMaps.size() ? ATable.LongValueMaps[longValues]
                                                                : std::pair<uint32_t, uint32_t>{0, 0};
    d.U32(maps.first);
    d.U32(maps.second);
    ++longValues;
  }
  d.U16(0xFFFF);
  Put32(d.Data.data() + 8, static_cast<uint32_t>(d.Size()));
  return d.Data;
}

size_t DefinitionPageCount(size_t ABytes) { return ABytes <= P ? 1 : 1 + (ABytes - P + (P - 8) - 1) / (P - 8); }

void WriteDefinition(TPages& APages, const TJetTable& ATable, const std::vector<uint8_t>& ABytes) {
  size_t pos = 0;
  for (size_t i = 0; i < ATable.DefinitionPages.size(); ++i) {
    uint8_t* p = APages.Page(ATable.DefinitionPages[i]);
    const size_t start = i ? 8 : 0;
    const size_t n = std::min<size_t>(P - start, ABytes.size() - pos);
    std::memcpy(p + start, ABytes.data() + pos, n);
    pos += n;
    p[0] = pgTableDef;
    p[1] = 0x01;
    Put16(p + 2, static_cast<uint32_t>(P - start - n));
    Put32(p + 4, i + 1 < ATable.DefinitionPages.size() ? ATable.DefinitionPages[i + 1] : 0);
  }
}

// The header page: the format's signature and version, and the block Jet
// keeps masked with a fixed RC4 key (code page, no encryption key, empty
// password, sort order).
void WriteHeader(uint8_t* APage) {
  static const uint8_t kStart[] = {0x00, 0x01, 0x00, 0x00, 'S', 't', 'a', 'n', 'd', 'a', 'r', 'd',
                                   ' ',  'J',  'e',  't',  ' ', 'D', 'B', 0x00, 0x01, 0x00, 0x00, 0x00};
  std::memcpy(APage, kStart, sizeof kStart);
  constexpr size_t kMasked = 0x18, kMaskedLength = 128;
  Put16(APage + 0x3C, 1252);    // code page
  Put32(APage + 0x3E, 0);       // no encryption
  Put16(APage + 0x6E, 0x0409);  // general sort order
  std::array<uint8_t, 256> s;
  for (int i = 0; i < 256; ++i) s[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  static const uint8_t kKey[] = {0xC7, 0xDA, 0x39, 0x6B};
  for (size_t i = 0, j = 0; i < 256; ++i) {
    j = (j + s[i] + kKey[i % 4]) & 0xFF;
    std::swap(s[i], s[j]);
  }
  for (size_t k = 0, i = 0, j = 0; k < kMaskedLength; ++k) {
    i = (i + 1) & 0xFF;
    j = (j + s[i]) & 0xFF;
    std::swap(s[i], s[j]);
    APage[kMasked + k] ^= s[(s[i] + s[j]) & 0xFF];
  }
}

TJetTable UserTable(const TTable& ATable) {
  static const uint8_t kTypes[] = {jtGuid, jtText, jtText, jtLong, jtSingle, jtMemo, jtDateTime};
  TJetTable t;
  t.Name = ATable.Name;
  t.Rows = &ATable.Rows;
  for (const TColumn& c : ATable.Columns) {
    t.AddColumn(c.Name, kTypes[c.Type], static_cast<uint16_t>(c.Type == ctVarChar || c.Type == ctChar ? c.Size * 2 : 0));
    t.Columns.back().Required = c.NotNull;
  }
  for (const TIndex& ix : ATable.Indexes) {
    const uint8_t flags = ix.Primary ? kUnique | kRequired : ix.Unique ? kUnique : 0;
    t.Logical.push_back({ix.Name, t.RealIndexOn(ix.Columns, flags, false), ix.Primary ? kPrimaryIndex : kNormalIndex});
  }
  return t;
}

// The system tables of a new database.
void AddSystemTables(std::vector<TJetTable>& ATables) {
  TJetTable objects;
  objects.Name = u"MSysObjects";
  objects.AddColumn(u"Id", jtLong);
  objects.AddColumn(u"ParentId", jtLong);
  objects.AddColumn(u"Name", jtText, 510);
  objects.AddColumn(u"Type", jtInt);
  objects.AddColumn(u"DateCreate", jtDateTime);
  objects.AddColumn(u"DateUpdate", jtDateTime);
  objects.AddColumn(u"Owner", jtBinary, 255);
  objects.AddColumn(u"Flags", jtLong);
  objects.AddColumn(u"Database", jtMemo);
  objects.AddColumn(u"Connect", jtMemo);
  objects.AddColumn(u"ForeignName", jtText, 510);
  objects.AddColumn(u"RmtInfoShort", jtBinary, 255);
  objects.AddColumn(u"RmtInfoLong", jtOle);
  objects.AddColumn(u"Lv", jtOle);
  objects.AddColumn(u"LvProp", jtOle);
  objects.AddColumn(u"LvModule", jtOle);
  objects.AddColumn(u"LvExtra", jtOle);
  objects.Logical.push_back({u"Id", objects.RealIndexOn({0}, kUnique, false)});
  objects.Logical.push_back({u"ParentIdName", objects.RealIndexOn({1, 2}, kUnique, false)});

  TJetTable aces;
  aces.Name = u"MSysACEs";
  aces.AddColumn(u"ObjectId", jtLong);
  aces.AddColumn(u"SID", jtBinary, 255);
  aces.AddColumn(u"ACM", jtLong);
  aces.AddColumn(u"FInheritable", jtBool);

  TJetTable queries;
  queries.Name = u"MSysQueries";
  queries.AddColumn(u"Attribute", jtByte);
  queries.AddColumn(u"Expression", jtText, 510);
  queries.AddColumn(u"Flag", jtInt);
  queries.AddColumn(u"LvExtra", jtOle);
  queries.AddColumn(u"Name1", jtText, 510);
  queries.AddColumn(u"Name2", jtText, 510);
  queries.AddColumn(u"ObjectId", jtLong);
  queries.AddColumn(u"Order", jtBinary, 255);

  TJetTable relationships;
  relationships.Name = u"MSysRelationships";
  relationships.AddColumn(u"ccolumn", jtLong);
  relationships.AddColumn(u"grbit", jtLong);
  relationships.AddColumn(u"icolumn", jtLong);
  for (const char16_t* name : {u"szColumn", u"szObject", u"szReferencedColumn", u"szReferencedObject", u"szRelationship"})
    relationships.AddColumn(name, jtText, 128);

  for (TJetTable* t : {&objects, &aces, &queries, &relationships}) {
    t->System = true;
    ATables.push_back(std::move(*t));
  }
}

constexpr size_t kObjects = 0, kRelationships = 3;

// The property list of a table (its catalog row's LvProp): the names used,
// then per NOT NULL column a block with "Required" set to yes. Empty when
// no column is required. Returned as byte-valued characters.
String Properties(const TJetTable& ATable) {
  if (std::none_of(ATable.Columns.begin(), ATable.Columns.end(), [](auto& c) { return c.Required; })) return {};
  TBytes p;
  for (char ch : {'M', 'R', '2', '\0'}) p.U8(static_cast<uint8_t>(ch));
  auto block = [&](uint16_t AType, auto AContent) {
    const size_t start = p.Size();
    p.U32(0);
    p.U16(AType);
    AContent();
    Put32(p.Data.data() + start, static_cast<uint32_t>(p.Size() - start));
  };
  block(0x80, [&] { p.Name(u"Required"); });
  for (const TJetColumn& c : ATable.Columns) {
    if (!c.Required) continue;
    block(0x01, [&] {
      p.U32(static_cast<uint32_t>(4 + 2 + c.Name.size() * 2));
      p.Name(c.Name);
      p.U16(9);  // this entry: length, DDL flag, type, name index, value length, value
      p.U8(0);
      p.U8(jtBool);
      p.U16(0);
      p.U16(1);
      p.U8(1);
    });
  }
  String out;
  for (uint8_t b : p.Data) out += static_cast<char16_t>(b);
  return out;
}

struct TRelationship {
  String Name;
  size_t Child, Parent;
  const TReference* Reference;
};

// Foreign keys: a logical index on both tables, sharing a real index over
// the same columns where there is one.
std::vector<TRelationship> AddRelationships(std::vector<TJetTable>& ATables, const TDatabase& ADatabase) {
  std::vector<TRelationship> out;
  const size_t first = ATables.size() - ADatabase.Tables().size();
  auto tableOf = [&](StringView AName) {
    for (size_t i = first; i < ATables.size(); ++i)
      if (SameText(ATables[i].Name, AName)) return i;
    throw EDatabaseError(u"Unknown table \"" + String(AName) + u"\".");
  };
  for (size_t t = first; t < ATables.size(); ++t) {
    for (const TReference& ref : ADatabase.Tables()[t - first].References) {
      const size_t parent = tableOf(ref.Table);
      String name = ATables[parent].Name + ATables[t].Name;
      for (int n = 1; std::any_of(out.begin(), out.end(), [&](const TRelationship& r) { return SameText(r.Name, name); }); ++n)
        name = ATables[parent].Name + ATables[t].Name + IntToStr(n);
      std::vector<int32_t> parentColumns;
      for (const String& c : ref.RefColumns) parentColumns.push_back(ATables[parent].ColumnIndex(c));
      TJetTable& child = ATables[t];
      TJetTable& main = ATables[parent];
      const auto childIndex = static_cast<int32_t>(child.Logical.size());
      const auto parentIndex = static_cast<int32_t>(main.Logical.size()) + (parent == t ? 1 : 0);
      child.Logical.push_back({name, child.RealIndexOn(ref.Columns, 0, true), kForeignIndex, 2, parentIndex,
                               static_cast<int32_t>(parent), ref.CascadeDelete});
      main.Logical.push_back({name, main.RealIndexOn(parentColumns, kUnique, true), kForeignIndex, 1, childIndex,
                              static_cast<int32_t>(t), ref.CascadeDelete});
      out.push_back({name, t, parent, &ref});
    }
  }
  return out;
}

}  // namespace

double JetNow() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return (static_cast<double>(t) + static_cast<double>(local.tm_gmtoff)) / 86400.0 + 25569.0;
}

bool IsJet4Header(const uint8_t* AData, size_t ASize) {
  static const char kSignature[] = "Standard Jet DB";
  return ASize >= P && AData[0] == 0 && AData[1] == 1 && std::memcmp(AData + 4, kSignature, 16) == 0 &&
         AData[0x14] == 1;
}

std::vector<uint8_t> BuildJetFile(const TDatabase& ADatabase, double ACreated) {
  std::vector<TJetTable> tables;
  AddSystemTables(tables);
  for (const TTable& t : ADatabase.Tables()) tables.push_back(UserTable(t));
  const std::vector<TRelationship> relationships = AddRelationships(tables, ADatabase);
  for (TJetTable& t : tables) {
    t.Layout();
    if (t.System) t.Rows = &t.OwnRows;
  }

  TPages pages;
  WriteHeader(pages.Page(pages.Allocate()));
  const uint32_t globalMap = pages.Allocate();
  for (TJetTable& t : tables) {
    const size_t n = DefinitionPageCount(Definition(t, tables).size());
    for (size_t i = 0; i < n; ++i) t.DefinitionPages.push_back(pages.Allocate());
  }

  // The catalog: containers, the database object, tables and relationships.
  auto& objects = tables[kObjects].OwnRows;
  auto object = [&](int32_t AId, int32_t AParent, StringView AName, int32_t AType, int32_t AFlags,
                    String AProperties = {}) {
    std::vector<TValue> row(tables[kObjects].Columns.size());
    row[0] = AId;
    row[1] = AParent;
    row[2] = String(AName);
    row[3] = AType;
    row[4] = ACreated;
    row[5] = ACreated;
    row[7] = AFlags;
    if (!AProperties.empty()) row[14] = AProperties;
    objects.push_back(std::move(row));
  };
  object(kTablesId, kRootId, u"Tables", kTypeContainer, kSystemContainer);
  object(kDatabasesId, kRootId, u"Databases", kTypeContainer, kSystemContainer);
  object(kRelationshipsId, kRootId, u"Relationships", kTypeContainer, kSystemContainer);
  object(kDatabaseObjectId, kDatabasesId, u"MSysDb", kTypeDatabase, kSystemContainer);
  for (const TJetTable& t : tables)
    object(static_cast<int32_t>(t.DefinitionPages[0]), kTablesId, t.Name, kTypeTable, t.System ? kSystemObject : 0,
           Properties(t));
  for (size_t i = 0; i < relationships.size(); ++i)
    object(kFirstRelationshipId + static_cast<int32_t>(i), kRelationshipsId, relationships[i].Name, kTypeRelationship, 0);
  for (const TRelationship& r : relationships) {
    const TReference& ref = *r.Reference;
    for (size_t k = 0; k < ref.Columns.size(); ++k) {
      tables[kRelationships].OwnRows.push_back(
          {static_cast<int32_t>(ref.Columns.size()), ref.CascadeDelete ? kCascadeDeletes : 0, static_cast<int32_t>(k),
           tables[r.Child].Columns[static_cast<size_t>(ref.Columns[k])].Name, tables[r.Child].Name, ref.RefColumns[k],
           tables[r.Parent].Name, r.Name});
    }
  }

  for (TJetTable& t : tables) {
    const uint32_t owner = t.DefinitionPages[0];
    TDataPageWriter writer(pages, owner, t.DataPages);
    t.RowPointers.reserve(t.Rows->size());
    for (const auto& row : *t.Rows) t.RowPointers.push_back(writer.Add(EncodeRow(t, row)));
    std::vector<std::vector<uint32_t>> indexPages(t.Real.size());
    for (size_t i = 0; i < t.Real.size(); ++i) {
      std::vector<TIndexEntry> entries;
      entries.reserve(t.Rows->size());
      for (size_t r = 0; r < t.Rows->size(); ++r)
        entries.push_back({IndexKey(t, t.Real[i], (*t.Rows)[r]), t.RowPointers[r]});
      std::sort(entries.begin(), entries.end());
      t.Real[i].Root = WriteIndexTree(pages, owner, std::move(entries), indexPages[i]);
    }
    // The usage maps as rows of the table's own map pages.
    std::vector<uint32_t> mapPages;
    TDataPageWriter maps(pages, owner, mapPages);
    t.OwnedMap = maps.Add(UsageMap(pages, t.DataPages));
    t.FreeMap = maps.Add(UsageMap(pages, {}));
    for (size_t i = 0; i < t.Real.size(); ++i) t.Real[i].UsageMap = maps.Add(UsageMap(pages, indexPages[i]));
    for (const TJetColumn& c : t.Columns)
      if (IsLongValue(c.Type)) t.LongValueMaps.emplace_back(maps.Add(UsageMap(pages, {})), maps.Add(UsageMap(pages, {})));
  }
  for (const TJetTable& t : tables) WriteDefinition(pages, t, Definition(t, tables));

  // Page 1: the map of free pages, none.
  uint8_t* g = pages.Page(globalMap);
  g[0] = pgData;
  g[1] = 0x01;
  Put16(g + 2, P - kDataHeader);
  {
    const std::vector<uint8_t> row = UsageMap(pages, {});
    uint8_t* p = pages.Page(globalMap);
    const uint32_t top = P - static_cast<uint32_t>(row.size());
    std::memcpy(p + top, row.data(), row.size());
    Put16(p + kDataHeader, top);
    Put16(p + 12, 1);
    Put16(p + 2, top - kDataHeader - 2);
  }
  return std::move(pages.Bytes);
}

void WriteJetFile(const TDatabase& ADatabase, StringView AFileName) {
  const std::vector<uint8_t> bytes = BuildJetFile(ADatabase, JetNow());
  WriteAllBytesAtomic(AFileName, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace platform::ado
