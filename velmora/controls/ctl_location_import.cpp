// The pasted-table model and parser, and the grid's layout (see
// ctl_location_import.h). Painting and the mouse are in
// ctl_location_import_input.cpp.
#include "velmora/controls/ctl_location_import.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "libs/typs/translation.h"
#include "platform/rtl/rtl_exception.h"
#include "platform/win/win_gdi.h"

namespace velmora {

using namespace platform::vcl;
using namespace platform::win;
using platform::rtl::IntToStr;
using platform::rtl::Trim;

// ------------------------------------------------------------------ cells

void TImportItem::SetValue(String Value) {
  FValue = std::move(Value);
  if (FValue.empty()) {
    FValueType = ivtEmpty;
    return;
  }
  String dotted;
  if (FValue.find(u',') != String::npos) {
    dotted = FValue;
    std::replace(dotted.begin(), dotted.end(), u',', u'.');
  }
  double number = 0;
  FValueType = platform::rtl::TryStrToFloat(dotted.empty() ? FValue : dotted, number,
                                            platform::rtl::InvariantFormatSettings())
                   ? ivtNumber
                   : ivtText;
}

int32_t TImportItem::ValueAsInteger(int32_t Default) const {
  // A whole number as a person writes it, as the fields' checks read it.
  double value = 0;
  if (platform::rtl::ReadTypedNumber(FValue, value) != platform::rtl::TTypedNumber::tnNumber ||
      value != std::floor(value) || value < std::numeric_limits<int32_t>::min() ||
      value > std::numeric_limits<int32_t>::max())
    return Default;
  return static_cast<int32_t>(value);
}

int32_t TImportItem::ValueAsMicron() const {
  double mm = 0;
  if (platform::rtl::ReadTypedNumber(FValue, mm) != platform::rtl::TTypedNumber::tnNumber) return UnsetValue;
  // Ties to even, as the default rounding mode does.
  const double um = std::nearbyint(mm * 1000.0);
  if (!std::isfinite(um) || um < std::numeric_limits<int32_t>::min() || um > std::numeric_limits<int32_t>::max())
    return UnsetValue;
  return static_cast<int32_t>(um);
}

// ------------------------------------------------------------------ columns, rows, descriptors

TImportColumn::TImportColumn(TLocationImportControl* AOwner, int ColumnIndex)
    : FOwner(AOwner), FColumnIndex(ColumnIndex) {
  VELMORA_ASSERT(AOwner, "TImportColumn: Create AOwner is unassigned");
}

TImportRow::TImportRow(TLocationImportControl* AOwner) : FOwner(AOwner) {
  VELMORA_ASSERT(AOwner, "TImportRow: Create AOwner is unassigned");
}

TImportDescriptor::TImportDescriptor(TLocationImportControl* AOwner, const String& Name, const String& Caption,
                                     bool IsRequired, std::unique_ptr<TLocationValidator> Validator)
    : FOwner(AOwner), FName(Name), FCaption(Caption), FIsRequired(IsRequired), FValidator(std::move(Validator)) {
  VELMORA_ASSERT(AOwner, "TImportDescriptor: Create AOwner is unassigned");
  AOwner->AddDescriptor(this);
}

TImportDescriptor::~TImportDescriptor() {
  if (FColumn) FColumn->FDescriptor = nullptr;
}

void TImportDescriptor::SetColumn(TImportColumn* Value) {
  if (Value == FColumn) return;
  if (FColumn) FColumn->FDescriptor = nullptr;
  if (Value && Value->FDescriptor) Value->FDescriptor->FColumn = nullptr;
  FColumn = Value;
  if (Value) Value->FDescriptor = this;
  FOwner->DescriptorColumnChanged();
}

namespace {

// A cell's text inside a message: a long one is cut, so that the message
// stays readable whatever was pasted.
String Quoted(const String& Text) {
  constexpr size_t kShown = 40;
  String t = Trim(Text);
  if (t.size() > kShown) {
    size_t keep = kShown;
    if (t[keep - 1] >= 0xD800 && t[keep - 1] <= 0xDBFF) --keep;  // never half a character
    t = t.substr(0, keep) + u"\u2026";
  }
  return u"\"" + t + u"\"";
}

}  // namespace

String TImportDescriptor::Refusal(const String& Text) {
  if (FIsRequired && Text.empty()) return typs::TranslateKey(u"[import]A value is needed here.");
  if (!FValidator || FValidator->IsValid(Text)) return String();
  if (!FValidator->ValidationError().empty()) return FValidator->ValidationError();
  // Names of categories and presets are looked up without a message of
  // the validator's own.
  switch (FValidator->FieldType()) {
    case lfWeldCategory:
    case lfBondCategory: return typs::TranslateKeyFmt(u"[import]No category is named %s.", {Quoted(Text)});
    case lfPreset: return typs::TranslateKeyFmt(u"[import]No algorithm preset is named %s.", {Quoted(Text)});
    default: return typs::TranslateKeyFmt(u"[import]%s is not valid here.", {Quoted(Text)});
  }
}

TImportDescriptorMeta::TImportDescriptorMeta(TLocationImportControl* AOwner, const String& Caption)
    : TImportDescriptor(AOwner, u"meta", Caption, false, std::make_unique<TLocationValidator>(lfMetafield)) {}

// ------------------------------------------------------------------ parser

namespace {

// Blanks and controls (up to U+0020) cut from both ends, in place.
void TrimInPlace(String& s) {
  size_t e = s.size();
  while (e > 0 && s[e - 1] <= 32) --e;
  size_t b = 0;
  while (b < e && s[b] <= 32) ++b;
  s.erase(e);
  s.erase(0, b);
}

StringView WithoutByteOrderMark(StringView Text) {
  if (!Text.empty() && Text.front() == u'\uFEFF') Text.remove_prefix(1);
  return Text;
}

[[noreturn]] void RefuseLargePaste() {
  throw EPastedTableTooLarge(typs::TranslateKeyFmt(
      u"The pasted table is too large to import. At most %.0n rows of %.0n columns, %.0n characters in all, can "
      u"be imported at once: copy a smaller part of the table.",
      {static_cast<double>(kPastedTableMaxRows), static_cast<double>(kPastedTableMaxColumns),
       static_cast<double>(kPastedTableMaxChars)}));
}

}  // namespace

TPastedRows ParsePastedTable(StringView Text) {
  Text = WithoutByteOrderMark(Text);
  if (Text.size() > kPastedTableMaxChars) RefuseLargePaste();
  TPastedRows rows;
  bool inRow = false;  // a row exists once it has a cell
  size_t width = 0;    // of the previous row: room for the next
  const size_t n = Text.size();
  size_t i = 0;
  auto addCell = [&](String&& cell) {
    if (!inRow) {
      // Room for a heading line above the most rows of data.
      if (rows.size() == kPastedTableMaxRows + 1) RefuseLargePaste();
      if (!rows.empty()) width = rows.back().size();
      rows.emplace_back().reserve(width);
      inRow = true;
    }
    if (rows.back().size() == kPastedTableMaxColumns) RefuseLargePaste();
    rows.back().push_back(std::move(cell));
  };
  while (i < n) {
    const char16_t c = Text[i];
    if (c == u'\r' || c == u'\n') {
      while (i < n && (Text[i] == u'\r' || Text[i] == u'\n')) ++i;
      inRow = false;
      continue;
    }
    if (c == u'\t') {  // where a cell would start: an empty cell
      addCell(String());
      ++i;
      continue;
    }
    if (c < 32) {
      ++i;
      continue;
    }
    String cell;
    if (c == u'"') {
      // Spreadsheets write a quote inside a quoted cell as two quotes.
      ++i;
      while (i < n) {
        const char16_t q = Text[i];
        if (q == u'"') {
          if (i + 1 < n && Text[i + 1] == u'"') {
            cell.push_back(u'"');
            i += 2;
            continue;
          }
          ++i;  // the closing quote
          break;
        }
        cell.push_back(q < 32 ? u' ' : q);
        ++i;
      }
      TrimInPlace(cell);
    } else {
      // The cell runs to the next control: only blanks can stand at its ends.
      size_t start = i;
      while (i < n && Text[i] >= 32) ++i;
      while (start < i && Text[start] == u' ') ++start;
      size_t end = i;
      while (end > start && Text[end - 1] == u' ') --end;
      cell.assign(Text.substr(start, end - start));
    }
    addCell(std::move(cell));
    if (i < n && Text[i] == u'\t') ++i;
  }
  return rows;
}

// ------------------------------------------------------------------ the control

bool NamesAColumn(const TImportItem& Cell) {
  // "-" and "?" are what the location grid shows for a value not set and
  // for a middle plate of none: a copied row's values, not names.
  return Cell.ValueType() == ivtText && Cell.ValueAsString() != u"-" && Cell.ValueAsString() != u"?";
}

TLocationImportControl::TLocationImportControl(TComponent* AOwner) : TCustomControl(AOwner) {
  SetBounds(0, 0, 200, 200);
  SetColor(clWindow);
  SetParentColor(false);
  SetTabStop(true);
  SetShowHint(true);  // a refused row's reason
  FHorzScrollBar = new TScrollBar(this);
  FHorzScrollBar->SetKind(TScrollBarKind::sbHorizontal);
  FHorzScrollBar->SetVisible(false);
  FHorzScrollBar->SetParent(this);
  FHorzScrollBar->OnChange = [this](TObject*) {
    if (!FUpdatingScrollBars) SetContentOffset(TPoint{FHorzScrollBar->Position(), FContentOffset.Y});
  };
  FVertScrollBar = new TScrollBar(this);
  FVertScrollBar->SetKind(TScrollBarKind::sbVertical);
  FVertScrollBar->SetVisible(false);
  FVertScrollBar->SetParent(this);
  FVertScrollBar->OnChange = [this](TObject*) {
    if (!FUpdatingScrollBars) SetContentOffset(TPoint{FContentOffset.X, FVertScrollBar->Position()});
  };
  RecalcSizes();
}

TLocationImportControl::~TLocationImportControl() {
  FClearing = true;
  OnDescriptorChanged = nullptr;
  FDescriptors.clear();
  FRows.clear();
  FColumns.clear();
}

void TLocationImportControl::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  Params.Style = (Params.Style | WS_CLIPCHILDREN) & ~WS_BORDER;
  if (FShowBorder) Params.ExStyle |= WS_EX_CLIENTEDGE;
}

void TLocationImportControl::CreateHandleDone() {
  TCustomControl::CreateHandleDone();
  LayoutDescriptors();
}

void TLocationImportControl::SetShowBorder(bool Value) {
  if (Value == FShowBorder) return;
  FShowBorder = Value;
  if (HandleAllocated()) RecreateWnd();
}

void TLocationImportControl::AddDescriptor(TImportDescriptor* Descriptor) {
  FDescriptors.emplace_back(Descriptor);
  RecalcSizes();
  Invalidate();
}

void TLocationImportControl::DescriptorColumnChanged() {
  if (FClearing) return;
  int count = 0;
  for (const auto& d : FDescriptors)
    if (d->Column()) ++count;
  FDescriptorCount = count;
}

TImportDescriptor* TLocationImportControl::FindDescriptor(StringView Name) const {
  for (const auto& d : FDescriptors)
    if (d->Name() == Name) return d.get();
  return nullptr;
}

String TLocationImportControl::RowRefusal(const TImportRow& Row, StringView Separator) const {
  if (Row.ValidationStatus != ivsBad) return String();
  String out;
  for (const auto& column : FColumns) {
    TImportDescriptor* d = column->Descriptor();
    const auto index = static_cast<size_t>(column->ColumnIndex());
    if (!d || index >= Row.Items.size() || Row.Items[index].ValidationStatus() != ivsBad) continue;
    if (!out.empty()) out += Separator;
    out += d->Caption() + u": " + d->Refusal(Row.Items[index].ValueAsString());
  }
  return out;
}

int TLocationImportControl::RowNumber(const TImportRow& Row) const {
  for (size_t i = static_cast<size_t>(std::max(FNumHeaderRows, 0)); i < FRows.size(); ++i)
    if (FRows[i].get() == &Row) return static_cast<int>(i) - FNumHeaderRows + 1;
  return 0;
}

void TLocationImportControl::Clear() {
  KillTimer(HandleAllocated() ? Handle() : nullptr, 1);
  FGlideDescriptor = nullptr;
  FActiveDescriptor = nullptr;
  DraggingDescriptor = false;
  ClearGrid();
  FClearing = true;
  FDescriptors.clear();
  FClearing = false;
  FDescriptorCount = 0;
  RecalcSizes();
  Invalidate();
}

void TLocationImportControl::ClearGrid() {
  // A tile the keys carry has no column to go back to.
  if (FCarrying) {
    FCarrying = false;
    FActiveDescriptor = nullptr;
  }
  for (const auto& d : FDescriptors) {
    d->SetColumn(nullptr);
    d->SaveColumn = d->PrevColumn = nullptr;
  }
  FRows.clear();
  FColumns.clear();
  FNumHeaderRows = 0;
  FDescriptorCount = 0;
  FContentOffset = TPoint{};
  RecalcSizes();
  Invalidate();
}

void TLocationImportControl::ImportData(const String& Text) {
  if (WithoutByteOrderMark(Text).empty()) return;
  ClearGrid();
  TPastedRows cells = ParsePastedTable(Text);
  size_t width = 0;
  for (const auto& r : cells) width = std::max(width, r.size());
  FRows.reserve(cells.size());
  for (auto& r : cells) {
    auto row = std::make_unique<TImportRow>(this);
    row->Items.reserve(width);
    for (String& c : r) row->Items.emplace_back(std::move(c));
    row->Items.resize(width);
    FRows.push_back(std::move(row));
    std::vector<String>().swap(r);  // the parsed cells go as the grid's rows come
  }
  for (size_t i = 0; i < width; ++i) FColumns.push_back(std::make_unique<TImportColumn>(this, static_cast<int>(i)));
  FNumHeaderRows = DetectHeaderRows();
  if (FRows.size() > kPastedTableMaxRows) {
    // One row more than the data may hold is a table written with its
    // heading line, when its first row can be one; else it is too large.
    if (!FRows.front()->Items.empty() && std::all_of(FRows.front()->Items.begin(), FRows.front()->Items.end(),
                                                     [](const TImportItem& i) { return NamesAColumn(i); })) {
      FNumHeaderRows = 1;
    } else {
      ClearGrid();
      RefuseLargePaste();
    }
  }
  FContentOffset = TPoint{};
  RecalcSizes();
  Invalidate();
}

int TLocationImportControl::DetectHeaderRows() const {
  // Only the first row can be a heading, and only when every cell of it
  // names something and a number below shows where the data starts. A row
  // of the body with blank cells or the grid's own "-" is data all the
  // same; a table of text only is told by its field names
  // (AutoAssignDescriptor).
  if (FRows.empty() || FRows.front()->Items.size() <= 1) return 0;
  const auto& first = FRows.front()->Items;
  if (!std::all_of(first.begin(), first.end(), NamesAColumn)) return 0;
  const bool numbers = std::any_of(FRows.begin() + 1, FRows.end(), [](const std::unique_ptr<TImportRow>& row) {
    return std::any_of(row->Items.begin(), row->Items.end(),
                       [](const TImportItem& i) { return i.ValueType() == ivtNumber || i.ValueType() == ivtYesNo; });
  });
  return numbers ? 1 : 0;
}

void TLocationImportControl::SetNumHeaderRows(int Value) {
  Value = std::clamp(Value, 0, static_cast<int>(FRows.size()));
  if (Value == FNumHeaderRows) return;
  FNumHeaderRows = Value;
  Invalidate();
}

void TLocationImportControl::AutoAssignDescriptor() {
  if (FRows.empty() || FDescriptors.empty() || FRows.front()->Items.size() != FColumns.size()) return;
  const TImportRow& first = *FRows.front();
  bool named = false;
  for (const auto& column : FColumns) {
    const String& text = first.Items[static_cast<size_t>(column->ColumnIndex())].ValueAsString();
    for (const auto& d : FDescriptors) {
      if (d->Name() != text && d->Caption() != text) continue;
      TImportColumn* previous = d->Column();
      d->SetColumn(column.get());
      ValidateDescriptor(d.get(), previous);
      named = true;
    }
  }
  // A first row that names the fields is a header, also in a table of text
  // only, where no number tells the header from the data: taken as data it
  // would make a weld called "Name".
  if (named && FNumHeaderRows < 1) FNumHeaderRows = 1;
  Invalidate();
}

TImportDescriptorMeta* TLocationImportControl::AddMetafield(const String& Name) {
  auto* d = new TImportDescriptorMeta(this, Name);
  LayoutDescriptors();
  Invalidate();
  return d;
}

void TLocationImportControl::DeleteRow(int Index) {
  if (Index < 0 || Index >= static_cast<int>(FRows.size())) return;
  FRows.erase(FRows.begin() + Index);
  if (Index < FNumHeaderRows) --FNumHeaderRows;
  RecalcSizes();
  Invalidate();
}

void TLocationImportControl::DeleteRows(const std::vector<const TImportRow*>& Handled) {
  if (Handled.empty()) return;
  std::vector<const TImportRow*> sorted = Handled;
  std::sort(sorted.begin(), sorted.end());
  int headersGone = 0;
  for (int i = 0; i < FNumHeaderRows && i < static_cast<int>(FRows.size()); ++i)
    if (std::binary_search(sorted.begin(), sorted.end(), FRows[static_cast<size_t>(i)].get())) ++headersGone;
  std::erase_if(FRows, [&](const std::unique_ptr<TImportRow>& r) {
    return std::binary_search(sorted.begin(), sorted.end(), static_cast<const TImportRow*>(r.get()));
  });
  FNumHeaderRows -= headersGone;
  RecalcSizes();
  Invalidate();
}

void TLocationImportControl::ValidateDescriptor(TImportDescriptor* Descriptor, TImportColumn* Previous) {
  if (Previous && Previous != Descriptor->Column()) {
    for (auto& row : FRows) row->Items[static_cast<size_t>(Previous->ColumnIndex())].SetValidationStatus(ivsUnknown);
  }
  if (Descriptor->Validator() && Descriptor->Column()) {
    const auto index = static_cast<size_t>(Descriptor->Column()->ColumnIndex());
    for (auto& row : FRows) {
      TImportItem& item = row->Items[index];
      item.SetValidationStatus(Descriptor->Validate(item.ValueAsString()) ? ivsOk : ivsBad);
    }
  }
  UpdateRowStatus();
}

void TLocationImportControl::UpdateRowStatus() {
  for (auto& row : FRows) {
    bool bad = false, good = false;
    for (const TImportItem& i : row->Items) {
      bad = bad || i.ValidationStatus() == ivsBad;
      good = good || i.ValidationStatus() == ivsOk;
    }
    row->ValidationStatus = bad ? ivsBad : good ? ivsOk : ivsUnknown;
  }
}

// ------------------------------------------------------------------ sizes

int TLocationImportControl::TextHeight() {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, Font().Handle());
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return tm.tmHeight;
}

int TLocationImportControl::MeasureText(const String& Text) {
  if (Text.empty()) return 0;
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, Font().Handle());
  SIZE size{};
  GetTextExtentPoint32W(dc, Text.c_str(), static_cast<int>(Text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return size.cx;
}

void TLocationImportControl::RecalcSizes() {
  const int h = TextHeight();
  int widest = 0;
  for (const auto& d : FDescriptors) widest = std::max(widest, MeasureText(d->Caption()));
  // Every caption is one line of the font: the tallest is the text height.
  FDescriptorSize = TPoint{widest + h * 2 / 3, h + h * 3 / 4};
  FRowHeight = h + 3;
  FHeaderHeight = FDescriptorSize.Y + 1;
  FGutterWidth = MeasureText(IntToStr(static_cast<int64_t>(FRows.size()))) + 8;
  int x = FGutterWidth;
  // One context for every cell, and each distinct text measured once:
  // pasted tables repeat their values a lot. The texts measured are kept
  // up to a bound, so that a table of all-different cells costs no more
  // memory than its own.
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, Font().Handle());
  struct THeadHash {
    using is_transparent = void;
    size_t operator()(StringView s) const { return std::hash<StringView>{}(s); }
  };
  std::unordered_map<String, int, THeadHash, std::equal_to<>> widths;
  const auto measure = [&](const String& text) {
    if (text.empty()) return 0;
    // Long texts are cut anyway: measuring them whole would only cost time.
    const StringView head = StringView(text).substr(0, 256);
    if (const auto it = widths.find(head); it != widths.end()) return it->second;
    SIZE size{};
    GetTextExtentPoint32W(dc, head.data(), static_cast<int>(head.size()), &size);
    if (widths.size() >= 65536) widths.clear();
    widths.emplace(head, size.cx);
    return static_cast<int>(size.cx);
  };
  // A cell widens its column up to twice the tile width; a column that wide
  // needs no more measuring. Row by row, as the cells lie in memory.
  const int widestCell = FDescriptorSize.X * 2;
  std::vector<int> columnWidths(FColumns.size(), FDescriptorSize.X);
  for (const auto& row : FRows)
    for (size_t c = 0; c < columnWidths.size(); ++c) {
      int& w = columnWidths[c];
      if (w < widestCell) w = std::max(w, std::min(measure(row->Items[c].ValueAsString()), widestCell));
    }
  for (const auto& column : FColumns) {
    column->Position = x;
    column->Width = columnWidths[static_cast<size_t>(column->ColumnIndex())] + 8;
    x += column->Width;
  }
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  FContentSize = TPoint{FColumns.empty() ? 0 : x, static_cast<int>(FRows.size()) * FRowHeight - 1};
  LayoutDescriptors();
}

void TLocationImportControl::LayoutDescriptors() {
  const int tileW = std::max(FDescriptorSize.X, 10), tileH = FDescriptorSize.Y;
  const int limit = ClientWidth() - 2;
  int x = 2, y = 2, rows = 1;
  for (const auto& d : FDescriptors) {
    if (x > 2 && x + tileW > limit) {
      x = 2;
      y += tileH;
      ++rows;
    }
    d->DisplayPosition = TPoint{x, y};
    x += tileW;
  }
  FDescriptorAreaHeight = rows * tileH + 5;
  UpdateScrollBars();
}

int TLocationImportControl::VisibleRight() const {
  if (!FVertScrollBar) return ClientWidth();
  return ClientWidth() - (FVertScrollBar->Visible() ? FVertScrollBar->Width() : 0);
}

int TLocationImportControl::VisibleBottom() const {
  if (!FHorzScrollBar) return ClientHeight();
  return ClientHeight() - (FHorzScrollBar->Visible() ? FHorzScrollBar->Height() : 0);
}

void TLocationImportControl::UpdateScrollBars() {
  if (FUpdatingScrollBars || !FHorzScrollBar || !FVertScrollBar) return;
  FUpdatingScrollBars = true;
  const int barW = GetSystemMetrics(SM_CXVSCROLL), barH = GetSystemMetrics(SM_CYHSCROLL);
  const int top = GridTop();
  const int availW = ClientWidth(), availH = std::max(0, ClientHeight() - top);
  bool needH = FContentSize.X > availW, needV = FContentSize.Y > availH;
  if (needH && !needV) needV = FContentSize.Y > availH - barH;
  if (needV && !needH) needH = FContentSize.X > availW - barW;
  const int visW = std::max(0, availW - (needV ? barW : 0)), visH = std::max(0, availH - (needH ? barH : 0));
  auto setup = [](TScrollBar* bar, bool need, int content, int page, int pos) {
    bar->SetPageSize(0);
    if (need) {
      bar->SetParams(pos, 0, std::max(content - 1, 0));
      bar->SetPageSize(std::min(page, content));
      bar->LargeChange = std::max(page, 1);
    } else {
      bar->SetParams(0, 0, 0);
    }
  };
  FContentOffset.X = needH ? std::clamp(FContentOffset.X, 0, std::max(0, FContentSize.X - visW)) : 0;
  FContentOffset.Y = needV ? std::clamp(FContentOffset.Y, 0, std::max(0, FContentSize.Y + 1 - visH)) : 0;
  setup(FHorzScrollBar, needH, FContentSize.X, visW, FContentOffset.X);
  setup(FVertScrollBar, needV, FContentSize.Y + 1, visH, FContentOffset.Y);
  FHorzScrollBar->SmallChange = 16;
  FVertScrollBar->SmallChange = FRowHeight;
  FHorzScrollBar->SetBounds(0, ClientHeight() - barH, std::max(0, availW - (needV ? barW : 0)), barH);
  FVertScrollBar->SetBounds(ClientWidth() - barW, top, barW, visH);
  FHorzScrollBar->SetVisible(needH);
  FVertScrollBar->SetVisible(needV);
  FUpdatingScrollBars = false;
}

void TLocationImportControl::SetContentOffset(const TPoint& Value) {
  if (Value == FContentOffset) return;
  FContentOffset = Value;
  UpdateScrollBars();
  Invalidate();
}

void TLocationImportControl::Resize() {
  TCustomControl::Resize();
  LayoutDescriptors();
  Invalidate();
}

void TLocationImportControl::Changed(UINT cm) {
  TCustomControl::Changed(cm);
  if (cm == CM_FONTCHANGED) {
    RecalcSizes();
    Invalidate();
  }
}

// ------------------------------------------------------------------ rectangles

TRect TLocationImportControl::ColumnHeaderRect(const TImportColumn* Column) const {
  const int x = Column->Position - FContentOffset.X;
  return TRect{x, FDescriptorAreaHeight, x + Column->Width, FDescriptorAreaHeight + FHeaderHeight};
}

TRect TLocationImportControl::TileRect(const TImportDescriptor* Descriptor) const {
  if (Descriptor->Column()) return ColumnHeaderRect(Descriptor->Column());
  TPoint p = Descriptor->DisplayPosition;
  if (Descriptor == FActiveDescriptor && DraggingDescriptor) p = DraggingPosition;
  if (Descriptor == FGlideDescriptor) {
    p.X = FGlideFrom.X + (Descriptor->DisplayPosition.X - FGlideFrom.X) * FGlideStep / 10;
    p.Y = FGlideFrom.Y + (Descriptor->DisplayPosition.Y - FGlideFrom.Y) * FGlideStep / 10;
  }
  return TRect{p.X, p.Y, p.X + FDescriptorSize.X, p.Y + FDescriptorSize.Y};
}

TRect TLocationImportControl::CellRect(int Row, int Column) const {
  const TImportColumn& c = *FColumns.at(static_cast<size_t>(Column));
  const int x = c.Position - FContentOffset.X, y = GridTop() + Row * FRowHeight - FContentOffset.Y;
  return TRect{x, y, x + c.Width, y + FRowHeight};
}

}  // namespace velmora
