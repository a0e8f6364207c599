// Tables: analysis, column widths, stretching, row spans, alignment,
// placement and merged borders.
#include "libs/layoutengine/src/layout_table.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "libs/layoutengine/src/tests/layout_test_util.h"
#include "platform/rtl/rtl_exception.h"

namespace layouttest {
namespace {

// Content that wraps like text: its natural width when there is room,
// else the given width down to its narrowest.
class TSizedBlock : public TBlock {
 public:
  TSizedBlock(TBlockNode* AParent, int ANatural, int ANarrowest, int AHeight = 10)
      : TBlock(AParent), Natural(ANatural), Narrowest(ANarrowest), FixedHeight(AHeight) {}
  void Layout(HDC, int AWidth, int) override {
    Width = AWidth >= Natural ? Natural : std::max(Narrowest, AWidth);
    Height = FixedHeight;
  }
  void CalcMinMax(HDC, bool) override { MinWidth = Narrowest, MaxWidth = Natural; }
  int Natural, Narrowest, FixedHeight;
};

class Tables : public ::testing::Test {
 protected:
  TextDC dc;
  TFlow flow;
  void LayoutFlow(int width) {
    flow.CalcMinMax(dc.dc, true);
    flow.MinMaxValid = true;
    flow.Layout(dc.dc, width, 0);
    flow.LastLayoutWidth = width;
  }
  static TTableCell* Cell(TTableRow* row, int natural, int narrowest, int height = 10) {
    TTableCell* c = row->CreateCell();
    new TSizedBlock(c, natural, narrowest, height);
    return c;
  }
  static std::vector<int> Widths(const TTable* t) {
    std::vector<int> w;
    for (const auto& c : t->ColInfos) w.push_back(c.Width);
    return w;
  }
};

TEST_F(Tables, ColumnWidths) {
  using W = std::vector<int>;
  TTable* t = flow.CreateTable();
  TTableRow* row = t->Body()->CreateRow();
  Cell(row, 300, 100);
  Cell(row, 100, 50);
  struct Case {
    int width;
    W widths;
    int tableWidth;
  } cases[] = {
      {250, {180, 70}, 250},  // Tmax 400, Tmin 150: 100 + 80 and 50 + 20
      {120, {100, 50}, 150},  // minima, the table overflows
      {600, {300, 100}, 400},  // natural widths
  };
  for (const auto& c : cases) {
    LayoutFlow(c.width);
    EXPECT_EQ(Widths(t), c.widths) << c.width;
    EXPECT_EQ(t->Width, c.tableWidth) << c.width;
  }
  EXPECT_EQ(t->MinWidth, 150);
  EXPECT_EQ(t->MaxWidth, 400);
}

TEST_F(Tables, SpanningCellWidensItsColumns) {
  TTable* t = flow.CreateTable();
  TTableRow* r1 = t->Body()->CreateRow();
  Cell(r1, 50, 50);
  Cell(r1, 50, 50);
  TTableCell* wide = t->Body()->CreateRow()->CreateCell(2, 1);
  new TSizedBlock(wide, 126, 126);  // 130 with its padding of 2 + 2
  EXPECT_EQ(wide->Padding.left, 2);
  EXPECT_EQ(r1->FCells[0]->Padding.left, 0);
  LayoutFlow(600);
  // 30 pixels short: Round(15 + 0.5) = 16 more for each column.
  EXPECT_EQ(Widths(t), (std::vector<int>{66, 66}));
  EXPECT_EQ(wide->LastLayoutWidth, 132);
}

TEST_F(Tables, Stretching) {
  TTable* t = flow.CreateTable();
  TTableRow* row = t->Body()->CreateRow();
  for (int i = 0; i < 3; ++i) Cell(row, 100, 100);
  t->HorzGrow = tgProportionally;
  t->HorzGrowLimit = 500;
  LayoutFlow(800);
  EXPECT_EQ(Widths(t), (std::vector<int>{167, 166, 167}));
  EXPECT_EQ(t->Width, 300);  // min and max keep the unstretched width
  EXPECT_EQ(t->ColInfos[2].Left, 333);
  t->SetColumnDisableStretch(1);
  t->SetColumnDisableStretch(5000);  // ignored
  LayoutFlow(800);
  EXPECT_EQ(Widths(t), (std::vector<int>{200, 100, 200}));
  // The limit is at most the available width.
  LayoutFlow(400);
  EXPECT_EQ(Widths(t), (std::vector<int>{150, 100, 150}));
}

TEST_F(Tables, StretchedTableIsPlacedByItsStretchedWidth) {
  TTable* t = flow.CreateTable();
  TTableRow* row = t->Body()->CreateRow();
  Cell(row, 100, 100);
  TTableCell* right = Cell(row, 100, 100);
  t->HorzGrow = tgProportionally;
  t->HorzGrowLimit = 300;
  t->TableAlign = caFar;
  LayoutFlow(500);
  EXPECT_EQ(t->PaintedWidth(), 300);
  // Flush with the right edge, not sticking out past it.
  EXPECT_EQ(t->ContentLeft(), 200);
  EXPECT_EQ(flow.HitTest(495, 5), right->Items(0));
  t->TableAlign = caCenter;
  EXPECT_EQ(t->ContentLeft(), 100);
  int x = 0, y = 0;
  ASSERT_TRUE(right->GetOrigin(x, y));
  EXPECT_EQ(x, 100 + 150);
}

TEST_F(Tables, VerticalAlignmentAndRowSpans) {
  TTable* t = flow.CreateTable();
  TTableRow* r1 = t->Body()->CreateRow();
  TTableCell* tall = Cell(r1, 20, 20, 48);
  TTableCell* far = Cell(r1, 20, 20, 8);
  far->VertAlign = caFar;
  TTableCell* mid = Cell(r1, 20, 20, 8);
  mid->VertAlign = caCenter;
  TTableCell* span = r1->CreateCell(1, 2);
  span->Padding = RECT{0, 0, 0, 0};
  new TSizedBlock(span, 20, 20, 10);
  TTableRow* r2 = t->Body()->CreateRow();
  TTableCell* under = Cell(r2, 20, 20, 10);
  TTableCell* next = Cell(r2, 20, 20, 10);
  LayoutFlow(400);
  EXPECT_EQ(far->Items(0)->Top, 40);
  EXPECT_EQ(mid->Items(0)->Top, 20);
  EXPECT_EQ(tall->Items(0)->Top, 0);
  EXPECT_EQ(t->RowInfos[0].Height, 48);
  // The spanning cell covers both rows; the next row's cells skip its column.
  EXPECT_EQ(span->Height, 58);
  EXPECT_EQ(under->ColIndex, 0);
  EXPECT_EQ(next->ColIndex, 1);
  EXPECT_EQ(span->ColIndex, 3);
  EXPECT_EQ(under->GlobalRowIndex, 1);
  EXPECT_EQ(t->Height, 58);
}

TEST_F(Tables, AnalysisCutsSpansAndRemovesEmptyRows) {
  TTable* t = flow.CreateTable();
  TTableRow* header = t->Header()->CreateRow();
  Cell(header, 10, 10);
  t->Body()->CreateRow();  // empty
  TTableRow* body = t->Body()->CreateRow();
  TTableCell* tooTall = body->CreateCell(1, 5);
  new TSizedBlock(tooTall, 10, 10);
  LayoutFlow(300);
  EXPECT_EQ(t->Body()->Rows.size(), 1u);
  EXPECT_EQ(tooTall->VertSpan(), 1);
  EXPECT_EQ(tooTall->GlobalRowIndex, 1);
  EXPECT_EQ(t->RowInfos.size(), 2u);
  // A row whose every cell spans on: the spans shrink to what is left.
  TTable* t2 = flow.CreateTable();
  TTableRow* a = t2->Body()->CreateRow();
  TTableCell* c1 = a->CreateCell(1, 3);
  TTableCell* c2 = a->CreateCell(1, 2);
  Cell(t2->Body()->CreateRow(), 10, 10);
  Cell(t2->Body()->CreateRow(), 10, 10);
  LayoutFlow(300);
  EXPECT_EQ(c1->VertSpan(), 2);
  EXPECT_EQ(c2->VertSpan(), 1);
}

TEST_F(Tables, InvalidSpansAndMissingOwners) {
  TTable* t = flow.CreateTable();
  TTableRow* row = t->Body()->CreateRow();
  try {
    row->CreateCell(0, 1);
    FAIL();
  } catch (const platform::rtl::EAssertionFailed& e) {
    EXPECT_EQ(e.Message(), u"Invalid cell span");
  }
  EXPECT_TRUE(row->FCells.empty());
  EXPECT_THROW(TTableCell(nullptr), platform::rtl::EAssertionFailed);
  EXPECT_THROW(TTableRow(nullptr), platform::rtl::EAssertionFailed);
  // Freeing a row frees its cells; the table is analysed again.
  Cell(row, 10, 10);
  LayoutFlow(100);
  delete row;
  EXPECT_TRUE(t->Cells.empty());
  EXPECT_FALSE(t->Analyzed);
  LayoutFlow(100);
  EXPECT_EQ(t->Height, 0);
}

TEST_F(Tables, BordersMergeOnSharedLines) {
  TTable* t = flow.CreateTable();
  TTableRow* row = t->Body()->CreateRow();
  TTableCell* a = Cell(row, 20, 20);
  TTableCell* b = Cell(row, 20, 20);
  TTableCell* below = t->Body()->CreateRow()->CreateCell(2, 1);
  below->Padding = RECT{0, 0, 0, 0};
  new TSizedBlock(below, 40, 40);
  a->Frame.SetupFrame(0x000000FF, 1);  // red
  b->Frame.LeftEdge.Setup(0x00FF0000, 3);  // blue, wider: wins the shared line
  below->Frame.Color = 0x0000FF00;         // green background only
  LayoutFlow(300);
  flow.Paint(dc.dc, 0, 0);
  // The shared vertical line at x = 20, three pixels centred on it.
  EXPECT_EQ(dc.Rgb(19, 5), 0x0000FF);
  EXPECT_EQ(dc.Rgb(20, 5), 0x0000FF);
  EXPECT_EQ(dc.Rgb(21, 5), 0x0000FF);
  EXPECT_EQ(dc.Rgb(22, 5), 0xFFFFFF);
  EXPECT_EQ(dc.Rgb(0, 5), 0xFF0000);   // a's own left edge
  EXPECT_EQ(dc.Rgb(10, 0), 0xFF0000);  // a's top
  EXPECT_EQ(dc.Rgb(30, 0), 0xFFFFFF);  // b has no top
  EXPECT_EQ(dc.Rgb(10, 10), 0xFF0000);  // a's bottom on the next row's top line
  EXPECT_EQ(dc.Rgb(30, 15), 0x00FF00);  // below's background
}

TEST_F(Tables, ParagraphsInCells) {
  TTable* t = flow.CreateTable();
  TTableRow* row = t->Body()->CreateRow();
  row->CreateCell()->CreateParagraph()->Add(u"Key");
  TTableCell* value = row->CreateCell();
  value->CreateParagraph()->Add(u"a longer value");
  LayoutFlow(dc.Extent(u"Key") + dc.Extent(u"a longer "));
  // The narrow key keeps its width; the value wraps.
  EXPECT_EQ(t->ColInfos[0].Width, dc.Extent(u"Key"));
  EXPECT_EQ(t->RowInfos[0].Height, 30);
  auto* p = static_cast<TParagraph*>(value->Items(0));
  EXPECT_EQ(flow.HitTest(dc.Extent(u"Key") + 2, 20), p->Runs(0));
}


// A page's gaps are pixels at 96 DPI: a document laid out at 192 DPI has
// twice its margins, spacings, indents and cell paddings, while content that
// sizes itself (here blocks of fixed size) keeps its size.
TEST(TablesAtDensity, MarginsSpacingsAndCellPaddingsDoubleAt192Dpi) {
  struct TGaps {
    int PageLeft, PageTop, PageBottom, HeadingGap, TableIndent, IconPadTop, IconPadRight, WidePad, ImageIndent,
        ParaPadTop;
  };
  auto layoutAt = [](int ppi) {
    TextDC dc;
    TFlow flow;
    flow.PixelsPerInch = ppi;
    flow.Padding = RECT{24, 30, 24, 24};
    auto* heading = new TSizedBlock(&flow, 100, 100, 20);
    heading->SpaceAfter = 30;
    TTable* table = flow.CreateTable();
    table->IndentLeft = 8;
    TTableRow* row = table->Body()->CreateRow();
    TTableCell* icon = row->CreateCell();
    icon->Padding = RECT{0, 2, 5, 0};
    new TSizedBlock(icon, 32, 32, 32);
    TTableCell* text = row->CreateCell();
    text->Padding = RECT{0, 2, 0, 0};
    new TSizedBlock(text, 60, 60, 10);
    TTableCell* wide = table->Body()->CreateRow()->CreateCell(2, 1);  // padding 2 all round
    new TSizedBlock(wide, 40, 40, 10);
    TParagraph* para = flow.CreateParagraph();
    para->IndentLeft = 10;
    para->PaddingTop = 3;
    new TInlineImage(para, 16, 16);
    flow.CalcMinMax(dc.dc, true);
    flow.MinMaxValid = true;
    flow.Layout(dc.dc, 400, 0);
    flow.LastLayoutWidth = 400;
    int iconX = 0, iconY = 0, wideX = 0, wideY = 0;
    EXPECT_TRUE(icon->GetOrigin(iconX, iconY));
    EXPECT_TRUE(wide->GetOrigin(wideX, wideY));
    const TBlock* last = flow.Items(flow.ItemCount() - 1);
    return TGaps{heading->Left,
                 heading->Top,
                 flow.Height - (last->Top + last->Height),
                 table->Top - (heading->Top + heading->Height),
                 iconX - table->Left,
                 icon->Items(0)->Top,
                 table->ColInfos[1].Left - table->ColInfos[0].Left - 32,
                 wide->Items(0)->Left,
                 para->Boxes.at(0).PosX,
                 para->Boxes.at(0).BaseLineY - para->Boxes.at(0).Ascent};
  };
  const TGaps at96 = layoutAt(96), at192 = layoutAt(192);
  const std::vector<std::pair<const char*, int TGaps::*>> gaps{
      {"page left", &TGaps::PageLeft},        {"page top", &TGaps::PageTop},
      {"page bottom", &TGaps::PageBottom},    {"space after heading", &TGaps::HeadingGap},
      {"table indent", &TGaps::TableIndent},  {"icon cell top padding", &TGaps::IconPadTop},
      {"icon cell right padding", &TGaps::IconPadRight}, {"spanning cell padding", &TGaps::WidePad},
      {"paragraph indent", &TGaps::ImageIndent}, {"paragraph top padding", &TGaps::ParaPadTop}};
  const std::vector<int> expected96{24, 30, 24, 30, 8, 2, 5, 2, 10, 3};
  for (size_t i = 0; i < gaps.size(); ++i) {
    EXPECT_EQ(at96.*gaps[i].second, expected96[i]) << gaps[i].first << " at 96 DPI";
    EXPECT_EQ(at192.*gaps[i].second, 2 * expected96[i]) << gaps[i].first << " at 192 DPI";
  }
}

}  // namespace
}  // namespace layouttest
