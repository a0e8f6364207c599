// Tables of rich content: cells in rows and columns, spanning several of
// either, in three sections (header, body, footer) laid out as one grid.
// Column widths come from each cell's natural and narrowest widths, shared
// out in proportion, optionally stretched up to a limit; cell borders are
// merged along the shared grid lines.
#pragma once

#include <cstdint>
#include <vector>

#include "libs/layoutengine/src/layout_blocks.h"

namespace layout {

class TTableSection;
class TTableRow;
class TTableCell;

struct TTableColumnDescriptor {
  bool DisableStretch = false;
};

struct TTableColInfo {
  int32_t Left = 0, Width = 0, MinWidth = 0, MaxWidth = 0;
  float GrowDelta = 0;
};

struct TTableRowInfo {
  int32_t Top = 0, Height = 0;
};

enum TTableGrow : uint8_t { tgNone, tgProportionally };

struct TCellSpanInfo {
  int32_t FirstIndex = 0, LastIndex = 0;
  float Extra = 0;  // the pixels the range lacks
  float Work = 0;
};

// Span needs and the extra pixels they give each column or row.
struct TCellSpans {
  std::vector<TCellSpanInfo> Infos;
  std::vector<float> Deltas;
  // Records a need; the same range twice keeps the larger need.
  void Add(int First, int Last, float Extra);
  void Distribute();
};

// Borders of the painted grid, merged from the cells'.
class TGridInfo {
 public:
  TGridInfo(int ANumRows, int ANumCols);
  TLineDescriptor& GetHBorder(int Row, int Col);  // Row 0..NumRows
  TLineDescriptor& GetVBorder(int Row, int Col);  // Col 0..NumCols
  void MergeHBorder(int Row, int Col, const TLineDescriptor& L);
  void MergeVBorder(int Row, int Col, const TLineDescriptor& L);
  void RenderHorzBorders(HDC DC, int X, int Y);
  void RenderVertBorders(HDC DC, int X, int Y);

  int NumRows, NumCols;
  std::vector<int32_t> ColOffsets, RowOffsets;
  std::vector<TLineDescriptor> VertBorders, HorzBorders;
};

class TTable : public TBlockNode {
 public:
  explicit TTable(TBlockNode* AParent);
  ~TTable() override;

  TLayoutObject* HitTest(int X, int Y) override;
  bool GetOrigin(int& X, int& Y) override;
  void Layout(HDC DC, int AWidth, int AHeight) override;
  void CalcMinMax(HDC DC, bool Force) override;
  void Paint(HDC DC, int X, int Y) override;
  void UpdateControls(int X, int Y, bool Hide) override;

  TTableSection* Header() const { return FHeader; }
  TTableSection* Body() const { return FBody; }
  TTableSection* Footer() const { return FFooter; }
  void SetColumnDisableStretch(int ColumnIndex);
  // Rows or cells changed: analysed again before the next layout.
  void StructureChanged();
  // Where the table's content starts (its column 0, indents excluded) in the
  // parent's coordinates, and how wide it is painted.
  int ContentLeft() const;
  int PaintedWidth() const;

  std::vector<TTableCell*> Cells;  // every cell, in creation order
  std::vector<TTableColumnDescriptor> ColumnDescriptors;
  std::vector<TTableColInfo> ColInfos;
  std::vector<TTableRowInfo> RowInfos;
  bool LayoutValid = false, Analyzed = false;
  int32_t IndentLeft = 0, IndentRight = 0;
  TContentAlign TableAlign = caNear;
  TTableGrow HorzGrow = tgNone;
  int32_t HorzGrowLimit = 0;
  // The columns' total after stretching (the painted and hit-tested width).
  int32_t StretchedWidth = 0;

 private:
  friend class TTableCell;
  void Analyze();
  void AnalyzeSection(TTableSection* S, int& GlobalRow, int& NumCols);
  void LayoutPass(HDC DC, int L, int AHeight, bool Final, bool Force);
  void MeasureCell(HDC DC, TTableCell* C, int W, int AHeight, bool Force, bool Anyway);
  int ComputeColumnWidths();
  int ComputeRowHeights();
  void ForEachCell(const std::function<void(TTableCell*)>& F) const;
  TTableSection* FHeader;
  TTableSection* FBody;
  TTableSection* FFooter;
  int FLastFinalWidth = -1;
};

class TTableSection {
 public:
  explicit TTableSection(TTable* ATable) : FTable(ATable) {}
  ~TTableSection();
  TTableSection(const TTableSection&) = delete;
  TTableSection& operator=(const TTableSection&) = delete;
  TTableRow* CreateRow();
  TTable* Table() const { return FTable; }

  std::vector<TTableRow*> Rows;  // owned

 private:
  friend class TTableRow;
  TTable* FTable;
};

class TTableRow {
 public:
  explicit TTableRow(TTableSection* ASection);
  ~TTableRow();
  TTableRow(const TTableRow&) = delete;
  TTableRow& operator=(const TTableRow&) = delete;
  // A 1 x 1 cell without padding.
  TTableCell* CreateCell();
  // A cell with spans and a padding of 2 on every side.
  TTableCell* CreateCell(int HorzSpan, int VertSpan);
  TTableSection* Section() const { return FSection; }

  std::vector<TTableCell*> FCells;  // owned, left to right

 private:
  friend class TTableCell;
  TTableSection* FSection;
};

class TTableCell : public TBlockNode {
 public:
  TTableCell(TTableRow* ARow, int AHorzSpan, int AVertSpan);
  explicit TTableCell(TTableRow* ARow) : TTableCell(ARow, 1, 1) {}
  ~TTableCell() override;
  bool GetOrigin(int& X, int& Y) override;

  TTableRow* Row() const { return FRow; }
  int HorzSpan() const { return FHorzSpan; }
  int VertSpan() const { return FVertSpan; }

  int32_t ColIndex = 0, RowIndex = 0, GlobalRowIndex = 0;
  TContentAlign VertAlign = caNear;
  TFrameDescriptor Frame;

 private:
  friend class TTable;
  friend class TTableRow;
  static TBlockNode* TableOf(TTableRow* ARow);
  TTableRow* FRow;
  int32_t FHorzSpan, FVertSpan;
};

}  // namespace layout
