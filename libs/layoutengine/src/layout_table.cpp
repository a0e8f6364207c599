#include "libs/layoutengine/src/layout_table.h"

#include <algorithm>
#include <cmath>

#include "libs/layoutengine/src/layout_assert.h"
#include "libs/uni/src/uni_uigfx.h"
#include "platform/rtl/rtl_exception.h"

namespace layout {

using namespace platform::win;

namespace {

// Round half to even, as the layout's single-precision sums expect.
int RoundEven(float v) { return int(std::nearbyint(v)); }

}  // namespace

// ---------------------------------------------------------------- span needs

void TCellSpans::Add(int First, int Last, float Extra) {
  for (TCellSpanInfo& i : Infos)
    if (i.FirstIndex == First && i.LastIndex == Last) {
      i.Extra = std::max(i.Extra, Extra);
      return;
    }
  Infos.push_back(TCellSpanInfo{First, Last, Extra, 0});
}

void TCellSpans::Distribute() {
  int last = -1;
  for (const TCellSpanInfo& i : Infos) last = std::max(last, i.LastIndex);
  Deltas.assign(size_t(last + 1), 0.0f);
  std::vector<int> counts(size_t(last + 1), 0);
  for (const TCellSpanInfo& i : Infos)
    for (int k = i.FirstIndex; k <= i.LastIndex; ++k) ++counts[size_t(k)];
  // Spans that share no index with another spread their need evenly.
  std::vector<bool> done(Infos.size(), false);
  for (size_t s = 0; s < Infos.size(); ++s) {
    TCellSpanInfo& i = Infos[s];
    bool alone = true;
    for (int k = i.FirstIndex; k <= i.LastIndex; ++k) alone = alone && counts[size_t(k)] == 1;
    if (!alone) continue;
    const int n = i.LastIndex - i.FirstIndex + 1;
    for (int k = i.FirstIndex; k <= i.LastIndex; ++k) {
      Deltas[size_t(k)] += i.Extra / float(n);
      counts[size_t(k)] = 0;
    }
    i.Extra = 0;
    done[s] = true;
  }
  // Overlapping spans: an even share each, averaged where they overlap,
  // then trimmed where a span got more than it needs and topped up where
  // it got less.
  bool any = false;
  for (size_t s = 0; s < Infos.size(); ++s) {
    if (done[s]) continue;
    any = true;
    const TCellSpanInfo& i = Infos[s];
    const int n = i.LastIndex - i.FirstIndex + 1;
    for (int k = i.FirstIndex; k <= i.LastIndex; ++k) Deltas[size_t(k)] += i.Extra / float(n);
  }
  if (!any) return;
  for (size_t k = 0; k < Deltas.size(); ++k)
    if (counts[k] > 0) Deltas[k] /= float(counts[k]);
  auto sumOf = [&](const TCellSpanInfo& i) {
    float sum = 0;
    for (int k = i.FirstIndex; k <= i.LastIndex; ++k) sum += Deltas[size_t(k)];
    return sum;
  };
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<float> largest(Deltas.size(), 0.0f);
    for (size_t s = 0; s < Infos.size(); ++s) {
      if (done[s]) continue;
      TCellSpanInfo& i = Infos[s];
      const int n = i.LastIndex - i.FirstIndex + 1;
      i.Work = pass == 0 ? sumOf(i) - i.Extra : i.Extra - sumOf(i);
      for (int k = i.FirstIndex; k <= i.LastIndex; ++k)
        largest[size_t(k)] = std::max(largest[size_t(k)], i.Work / float(n));
    }
    for (size_t k = 0; k < Deltas.size(); ++k) {
      if (counts[k] == 0) continue;
      if (pass == 0) Deltas[k] = std::max(0.0f, Deltas[k] - largest[k]);
      else Deltas[k] += largest[k];
    }
  }
}

// ---------------------------------------------------------------- grid borders

TGridInfo::TGridInfo(int ANumRows, int ANumCols) : NumRows(ANumRows), NumCols(ANumCols) {
  LAYOUT_ASSERT(NumRows > 0 && NumCols > 0);
  ColOffsets.assign(size_t(NumCols + 1), 0);
  RowOffsets.assign(size_t(NumRows + 1), 0);
  VertBorders.assign(size_t(NumRows * (NumCols + 1)), TLineDescriptor{});
  HorzBorders.assign(size_t((NumRows + 1) * NumCols), TLineDescriptor{});
}

TLineDescriptor& TGridInfo::GetHBorder(int Row, int Col) {
  LAYOUT_ASSERT(Row >= 0 && Row <= NumRows && Col >= 0 && Col < NumCols);
  return HorzBorders[size_t(Row * NumCols + Col)];
}

TLineDescriptor& TGridInfo::GetVBorder(int Row, int Col) {
  LAYOUT_ASSERT(Row >= 0 && Row < NumRows && Col >= 0 && Col <= NumCols);
  return VertBorders[size_t(Row * (NumCols + 1) + Col)];
}

namespace {

void Merge(TLineDescriptor& Stored, const TLineDescriptor& L) {
  if (L.Empty()) return;
  if (Stored.Empty() || L.Width > Stored.Width) Stored = L;
}

void FillLine(HDC DC, const TLineDescriptor& L, bool Vertical, int At, int From, int To) {
  const int a = At - L.Width / 2;
  const RECT r = Vertical ? RECT{a, From, a + L.Width, To} : RECT{From, a, To, a + L.Width};
  uni::FillRectColor(DC, r, L.Color);
}

}  // namespace

void TGridInfo::MergeHBorder(int Row, int Col, const TLineDescriptor& L) { Merge(GetHBorder(Row, Col), L); }
void TGridInfo::MergeVBorder(int Row, int Col, const TLineDescriptor& L) { Merge(GetVBorder(Row, Col), L); }

void TGridInfo::RenderHorzBorders(HDC DC, int X, int Y) {
  for (int row = 0; row <= NumRows; ++row) {
    int col = 0;
    while (col < NumCols) {
      const TLineDescriptor& l = GetHBorder(row, col);
      int end = col + 1;
      if (l.Empty()) {
        col = end;
        continue;
      }
      while (end < NumCols && GetHBorder(row, end) == l) ++end;
      FillLine(DC, l, false, Y + RowOffsets[size_t(row)], X + ColOffsets[size_t(col)], X + ColOffsets[size_t(end)]);
      col = end;
    }
  }
}

void TGridInfo::RenderVertBorders(HDC DC, int X, int Y) {
  for (int col = 0; col <= NumCols; ++col) {
    int row = 0;
    while (row < NumRows) {
      const TLineDescriptor& l = GetVBorder(row, col);
      int end = row + 1;
      if (l.Empty()) {
        row = end;
        continue;
      }
      while (end < NumRows && GetVBorder(end, col) == l) ++end;
      FillLine(DC, l, true, X + ColOffsets[size_t(col)], Y + RowOffsets[size_t(row)], Y + RowOffsets[size_t(end)]);
      row = end;
    }
  }
}

// ---------------------------------------------------------------- sections, rows, cells

TTableSection::~TTableSection() {
  while (!Rows.empty()) delete Rows.back();
}

TTableRow* TTableSection::CreateRow() { return new TTableRow(this); }

TTableRow::TTableRow(TTableSection* ASection) : FSection(ASection) {
  LAYOUT_ASSERT(ASection != nullptr);
  ASection->Rows.push_back(this);
  ASection->FTable->StructureChanged();
}

TTableRow::~TTableRow() {
  while (!FCells.empty()) delete FCells.back();
  auto& rows = FSection->Rows;
  rows.erase(std::remove(rows.begin(), rows.end(), this), rows.end());
  FSection->FTable->StructureChanged();
}

TTableCell* TTableRow::CreateCell() { return new TTableCell(this); }

TTableCell* TTableRow::CreateCell(int HorzSpan, int VertSpan) {
  auto* c = new TTableCell(this, HorzSpan, VertSpan);
  c->Padding = RECT{2, 2, 2, 2};
  return c;
}

TBlockNode* TTableCell::TableOf(TTableRow* ARow) {
  LAYOUT_ASSERT(ARow != nullptr && ARow->FSection != nullptr && ARow->FSection->Table() != nullptr);
  return ARow->FSection->Table();
}

namespace {
TTableRow* CheckedSpans(TTableRow* ARow, int AHorzSpan, int AVertSpan) {
  if (AHorzSpan <= 0 || AVertSpan <= 0) platform::rtl::AssertionFailure(u"Invalid cell span");
  return ARow;
}
}  // namespace

TTableCell::TTableCell(TTableRow* ARow, int AHorzSpan, int AVertSpan)
    : TBlockNode(TableOf(CheckedSpans(ARow, AHorzSpan, AVertSpan))),
      FRow(ARow),
      FHorzSpan(AHorzSpan),
      FVertSpan(AVertSpan) {
  UseFirstLastSpacing = true;
  ARow->FCells.push_back(this);
  auto* table = static_cast<TTable*>(FParent);
  table->Cells.push_back(this);
  table->StructureChanged();
}

TTableCell::~TTableCell() {
  auto& cells = FRow->FCells;
  cells.erase(std::remove(cells.begin(), cells.end(), this), cells.end());
  auto* table = static_cast<TTable*>(FParent);
  if (table) {
    table->Cells.erase(std::remove(table->Cells.begin(), table->Cells.end(), this), table->Cells.end());
    table->StructureChanged();
  }
}

bool TTableCell::GetOrigin(int& X, int& Y) {
  auto* table = static_cast<TTable*>(FParent);
  if (!table || !table->Analyzed || !table->GetOrigin(X, Y)) return false;
  X += Left + table->Px(table->IndentLeft);
  Y += Top;
  return true;
}

// ---------------------------------------------------------------- TTable

TTable::TTable(TBlockNode* AParent)
    : TBlockNode(AParent), FHeader(new TTableSection(this)), FBody(new TTableSection(this)), FFooter(new TTableSection(this)) {}

TTable::~TTable() {
  delete FHeader;
  delete FBody;
  delete FFooter;
  FHeader = FBody = FFooter = nullptr;
}

void TTable::StructureChanged() {
  Analyzed = false;
  LayoutValid = false;
  InvalidateMinMax();
}

void TTable::SetColumnDisableStretch(int ColumnIndex) {
  if (ColumnIndex < 0 || ColumnIndex > 1000) return;
  if (int(ColumnDescriptors.size()) <= ColumnIndex) ColumnDescriptors.resize(size_t(ColumnIndex + 1));
  ColumnDescriptors[size_t(ColumnIndex)].DisableStretch = true;
  LayoutValid = false;
  InvalidateMinMax();
}

void TTable::ForEachCell(const std::function<void(TTableCell*)>& F) const {
  for (TTableSection* s : {FHeader, FBody, FFooter})
    for (TTableRow* r : s->Rows)
      for (TTableCell* c : r->FCells) F(c);
}

void TTable::AnalyzeSection(TTableSection* S, int& GlobalRow, int& NumCols) {
  for (int ri = int(S->Rows.size()) - 1; ri >= 0; --ri) {
    TTableRow* row = S->Rows[size_t(ri)];
    if (row->FCells.empty()) {
      delete row;
      continue;
    }
    const int below = int(S->Rows.size()) - ri;
    int m = INT32_MAX;
    for (TTableCell* c : row->FCells) {
      c->FVertSpan = std::min(c->FVertSpan, below);
      m = std::min(m, c->FVertSpan);
    }
    // A row that every cell spans past adds nothing of its own.
    if (m > 1)
      for (TTableCell* c : row->FCells) c->FVertSpan -= m - 1;
  }
  std::vector<int> occupancy;
  for (size_t ri = 0; ri < S->Rows.size(); ++ri) {
    TTableRow* row = S->Rows[ri];
    int col = 0;
    for (TTableCell* c : row->FCells) {
      if (ri > 0)
        while (col < int(occupancy.size()) && occupancy[size_t(col)] > 0) ++col;
      c->ColIndex = col;
      c->RowIndex = int(ri);
      c->GlobalRowIndex = GlobalRow;
      const int end = col + c->FHorzSpan;
      if (int(occupancy.size()) < end) occupancy.resize(size_t(end), 0);
      for (int k = col; k < end; ++k) {
        int& o = occupancy[size_t(k)];
        o = ri == 0 ? c->FVertSpan - 1 : std::max(o, c->FVertSpan);
      }
      col = end;
    }
    if (ri > 0)
      for (int& o : occupancy)
        if (o > 0) --o;
    ++GlobalRow;
  }
  NumCols = std::max(NumCols, int(occupancy.size()));
}

void TTable::Analyze() {
  int globalRow = 0, numCols = 0;
  for (TTableSection* s : {FHeader, FBody, FFooter}) AnalyzeSection(s, globalRow, numCols);
  ColInfos.assign(size_t(numCols), TTableColInfo{});
  RowInfos.assign(size_t(globalRow), TTableRowInfo{});
  ColumnDescriptors.resize(size_t(numCols));
  Analyzed = true;
  LayoutValid = false;
}

void TTable::MeasureCell(HDC DC, TTableCell* C, int W, int AHeight, bool Force, bool Anyway) {
  if (!Anyway && C->MinWidth == C->MaxWidth) return;
  if (Force) C->CalcMinMax(DC, true);
  C->Layout(DC, W, AHeight);
  C->Width = std::max(C->Width, C->MinWidth);
}

int TTable::ComputeColumnWidths() {
  for (TTableColInfo& c : ColInfos) c.Width = 0;
  TCellSpans spans;
  ForEachCell([&](TTableCell* c) {
    if (c->FHorzSpan == 1) {
      ColInfos[size_t(c->ColIndex)].Width = std::max(ColInfos[size_t(c->ColIndex)].Width, c->Width);
      return;
    }
  });
  ForEachCell([&](TTableCell* c) {
    if (c->FHorzSpan == 1) return;
    const int last = c->ColIndex + c->FHorzSpan - 1;
    int sum = 0;
    for (int k = c->ColIndex; k <= last; ++k) sum += ColInfos[size_t(k)].Width;
    if (sum < c->Width) spans.Add(c->ColIndex, last, float(c->Width - sum));
  });
  if (!spans.Infos.empty()) {
    spans.Distribute();
    for (size_t k = 0; k < spans.Deltas.size(); ++k) ColInfos[k].Width += RoundEven(spans.Deltas[k] + 0.5f);
  }
  int total = 0;
  for (TTableColInfo& c : ColInfos) {
    c.Left = total;
    total += c.Width;
  }
  return total;
}

int TTable::ComputeRowHeights() {
  for (TTableRowInfo& r : RowInfos) r.Height = 0;
  TCellSpans spans;
  ForEachCell([&](TTableCell* c) {
    if (c->FVertSpan == 1)
      RowInfos[size_t(c->GlobalRowIndex)].Height = std::max(RowInfos[size_t(c->GlobalRowIndex)].Height, c->Height);
  });
  ForEachCell([&](TTableCell* c) {
    if (c->FVertSpan == 1) return;
    const int last = c->GlobalRowIndex + c->FVertSpan - 1;
    int sum = 0;
    for (int k = c->GlobalRowIndex; k <= last; ++k) sum += RowInfos[size_t(k)].Height;
    if (sum < c->Height) spans.Add(c->GlobalRowIndex, last, float(c->Height - sum));
  });
  if (!spans.Infos.empty()) {
    spans.Distribute();
    for (size_t k = 0; k < spans.Deltas.size(); ++k) RowInfos[k].Height += RoundEven(spans.Deltas[k] + 0.5f);
  }
  int total = 0;
  for (TTableRowInfo& r : RowInfos) {
    r.Top = total;
    total += r.Height;
  }
  return total;
}

void TTable::LayoutPass(HDC DC, int L, int AHeight, bool Final, bool Force) {
  if (!Final || L != FLastFinalWidth) LayoutValid = false;
  if (!Analyzed) Analyze();
  if (LayoutValid) return;
  if (Final) {
    LayoutValid = true;
    FLastFinalWidth = L;
    LastLayoutWidth = L;
  }
  if (Cells.empty() || ColInfos.empty()) {
    Width = Px(IndentLeft) + Px(IndentRight);
    StretchedWidth = Width;
    Height = 0;
    return;
  }
  const int W = std::max(L - Px(IndentLeft) - Px(IndentRight), 1);
  // Natural widths.
  ForEachCell([&](TTableCell* c) {
    MeasureCell(DC, c, 4 * W + 400, AHeight, Force, true);
    c->MaxWidth = c->Width;
  });
  const int tmax = ComputeColumnWidths();
  for (TTableColInfo& c : ColInfos) c.MaxWidth = c.Width;
  if (W < tmax) {
    ForEachCell([&](TTableCell* c) {
      MeasureCell(DC, c, 0, AHeight, Force, false);
      c->MinWidth = c->Width;
    });
    const int tmin = ComputeColumnWidths();
    for (TTableColInfo& c : ColInfos) c.MinWidth = c.Width;
    if (tmin < W) {
      for (TTableColInfo& c : ColInfos) {
        c.GrowDelta = float(c.MaxWidth - c.MinWidth) * float(W - tmin) / float(tmax - tmin);
        c.Width = c.MinWidth + RoundEven(c.GrowDelta);
      }
    }
  }
  auto spannedWidth = [&](TTableCell* c) {
    int w = 0;
    for (int k = c->ColIndex; k < c->ColIndex + c->FHorzSpan; ++k) w += ColInfos[size_t(k)].Width;
    return w;
  };
  ForEachCell([&](TTableCell* c) { MeasureCell(DC, c, spannedWidth(c), AHeight, Force, false); });
  int total = ComputeColumnWidths();
  Width = Px(IndentLeft) + total + Px(IndentRight);
  // Stretching up to the limit, over the columns that allow it.
  int limit = HorzGrowLimit > 0 ? Px(HorzGrowLimit) : W;
  limit = std::min(limit, W);
  if (HorzGrow == tgProportionally && total < limit) {
    const int s = limit - total;
    int n = 0;
    for (size_t k = 0; k < ColInfos.size(); ++k) n += !ColumnDescriptors[k].DisableStretch;
    if (n > 0) {
      int r = n / 2;
      for (size_t k = 0; k < ColInfos.size(); ++k) {
        if (ColumnDescriptors[k].DisableStretch) continue;
        ColInfos[k].Width += (s + r) / n;
        r = (s + r) % n;
      }
      total = 0;
      for (TTableColInfo& c : ColInfos) {
        c.Left = total;
        total += c.Width;
      }
    }
  }
  StretchedWidth = Px(IndentLeft) + total + Px(IndentRight);
  std::vector<int> ownHeights(Cells.size());
  ForEachCell([&](TTableCell* c) {
    const int w = spannedWidth(c);
    c->Width = w;
    c->Layout(DC, w, AHeight);
    c->Width = w;
  });
  ComputeRowHeights();
  ForEachCell([&](TTableCell* c) {
    const int own = c->Height;
    c->Left = ColInfos[size_t(c->ColIndex)].Left;
    c->Top = RowInfos[size_t(c->GlobalRowIndex)].Top;
    int h = 0;
    for (int k = c->GlobalRowIndex; k < c->GlobalRowIndex + c->FVertSpan; ++k) h += RowInfos[size_t(k)].Height;
    c->Height = h;
    const int extra = h - own;
    const int shift = c->VertAlign == caCenter ? extra / 2 : c->VertAlign == caFar ? extra : 0;
    if (shift > 0)
      for (int i = 0; i < c->ItemCount(); ++i) c->Items(i)->Top += shift;
  });
  Height = RowInfos.empty() ? 0 : RowInfos.back().Top + RowInfos.back().Height;
}

void TTable::Layout(HDC DC, int AWidth, int AHeight) {
  TFontSelection font(DC, Font);
  LayoutPass(DC, AWidth, AHeight, true, false);
}

void TTable::CalcMinMax(HDC DC, bool Force) {
  TFontSelection font(DC, Font);
  LayoutPass(DC, 2, 0, false, Force);
  MinWidth = Width;
  LayoutPass(DC, 65535, 0, false, false);
  MaxWidth = Width;
  LayoutValid = false;
}

int TTable::PaintedWidth() const { return std::max(StretchedWidth, Width); }

int TTable::ContentLeft() const {
  const int x0 = Left + Px(IndentLeft);
  switch (TableAlign) {
    case caCenter: return std::max(x0, (x0 + Left + LastLayoutWidth - Px(IndentRight) - PaintedWidth()) / 2);
    case caFar: return std::max(x0, Left + LastLayoutWidth - Px(IndentRight) - PaintedWidth());
    default: return x0;
  }
}

bool TTable::GetOrigin(int& X, int& Y) {
  if (!Analyzed) return false;
  if (FParent) {
    if (!FParent->GetOrigin(X, Y)) return false;
  } else {
    X = 0, Y = 0;
  }
  X += ContentLeft() - Px(IndentLeft);
  Y += Top;
  return true;
}

TLayoutObject* TTable::HitTest(int X, int Y) {
  if (!TBlock::HitTest(X, Y)) return nullptr;
  if (!Analyzed || !LayoutValid) return this;
  const int cx = X - ContentLeft(), cy = Y - Top;
  TLayoutObject* found = nullptr;
  ForEachCell([&](TTableCell* c) {
    if (found || !c->Visible()) return;
    int w = 0, h = 0;
    for (int k = c->ColIndex; k < c->ColIndex + c->FHorzSpan; ++k) w += ColInfos[size_t(k)].Width;
    for (int k = c->GlobalRowIndex; k < c->GlobalRowIndex + c->FVertSpan; ++k) h += RowInfos[size_t(k)].Height;
    const int left = ColInfos[size_t(c->ColIndex)].Left, top = RowInfos[size_t(c->GlobalRowIndex)].Top;
    if (cx >= left && cx < left + w && cy >= top && cy < top + h) found = c->HitTest(cx, cy);
  });
  return found ? found : this;
}

void TTable::Paint(HDC DC, int X, int Y) {
  if (!Analyzed || RowInfos.empty() || ColInfos.empty()) return;
  TBlock::Paint(DC, X, Y);
  TFontSelection font(DC, Font);
  TGridInfo grid(int(RowInfos.size()), int(ColInfos.size()));
  grid.ColOffsets[0] = ColInfos[0].Left;
  for (size_t k = 0; k < ColInfos.size(); ++k) grid.ColOffsets[k + 1] = ColInfos[k].Left + ColInfos[k].Width;
  grid.RowOffsets[0] = RowInfos[0].Top;
  for (size_t k = 0; k < RowInfos.size(); ++k) grid.RowOffsets[k + 1] = RowInfos[k].Top + RowInfos[k].Height;
  const int ox = X + ContentLeft(), oy = Y + Top;
  ForEachCell([&](TTableCell* c) {
    if (!c->Visible()) return;
    const int right = c->ColIndex + c->FHorzSpan, bottom = c->GlobalRowIndex + c->FVertSpan;
    if (c->Frame.Color != clNoneRef)
      uni::FillRectCoords(DC, ox + grid.ColOffsets[size_t(c->ColIndex)], oy + grid.RowOffsets[size_t(c->GlobalRowIndex)],
                          ox + grid.ColOffsets[size_t(right)], oy + grid.RowOffsets[size_t(bottom)], c->Frame.Color);
    c->Paint(DC, ox, oy);
    for (int r = c->GlobalRowIndex; r < bottom; ++r) {
      grid.MergeVBorder(r, c->ColIndex, c->Frame.LeftEdge);
      grid.MergeVBorder(r, right, c->Frame.RightEdge);
    }
    for (int k = c->ColIndex; k < right; ++k) {
      grid.MergeHBorder(c->GlobalRowIndex, k, c->Frame.TopEdge);
      grid.MergeHBorder(bottom, k, c->Frame.BottomEdge);
    }
  });
  grid.RenderVertBorders(DC, ox, oy);
  grid.RenderHorzBorders(DC, ox, oy);
}

void TTable::UpdateControls(int X, int Y, bool Hide) {
  const int ox = X + ContentLeft(), oy = Y + Top;
  for (TBlock* child : FItems) child->UpdateControls(ox, oy, Hide || !FVisible);
}

}  // namespace layout
