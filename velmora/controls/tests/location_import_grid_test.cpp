// The import grid on the headless backend, driven by real mouse messages:
// tiles dragged onto columns and off them, the header-row splitter, and
// the colours of what it paints.
#include <gtest/gtest.h>

#include <memory>

#include "libs/uni/src/uni_uigfx.h"
#include "platform/vcl/tests/vcl_test_util.h"
#include "platform/vcl/vcl_stdctrls.h"
#include "velmora/controls/ctl_location_import.h"

namespace velmora {
namespace {

using namespace vcltest;

class ImportGridMouse : public FormFixture {
 protected:
  void SetUp() override {
    FormFixture::SetUp();
    Form->SetBounds(50, 50, 700, 400);
    Grid = Add<TLocationImportControl>(0, 0, 700, 400);
    Name = new TImportDescriptor(Grid, u"name", u"Name", false, std::make_unique<TLocationValidator>(lfCaption));
    Front = new TImportDescriptor(Grid, u"stack_front", u"Front Plate", false,
                                  std::make_unique<TLocationValidator>(lfStack));
    Grid->OnDescriptorChanged = [this](TObject*) { ++Changes; };
    Grid->ImportData(u"Weld\tFront\tBack\nW1\t1.5\t1\nW2\tx\t2\nW3\t0.8\t3");
    Form->Show();
    Pump();
  }
  POINT Screen(int x, int y) {
    POINT p{x, y};
    ClientToScreen(Grid->Handle(), &p);
    return p;
  }
  static POINT Mid(const TRect& r) { return POINT{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}; }
  // Presses at `from`, moves in steps to `to`, releases there.
  void Drag(POINT from, POINT to, bool release = true) {
    InjectMouseMove(Screen(from.x, from.y));
    InjectMouseButton(0, true, Screen(from.x, from.y));
    Pump();
    for (int i = 1; i <= 4; ++i) {
      InjectMouseMove(Screen(from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4));
      Pump();
    }
    if (release) {
      InjectMouseButton(0, false, Screen(to.x, to.y));
      Pump();
    }
  }
  POINT ColumnHeader(int i) { return Mid(Grid->ColumnHeaderRect(Grid->Columns()[static_cast<size_t>(i)].get())); }
  uint32_t Pixel(POINT p) { return ReadWindowPixel(Grid->Handle(), p.x, p.y) & 0xFFFFFF; }

  TLocationImportControl* Grid = nullptr;
  TImportDescriptor* Name = nullptr;
  TImportDescriptor* Front = nullptr;
  int Changes = 0;
};

TEST_F(ImportGridMouse, TilesDraggedOntoColumnsAndBack) {
  ASSERT_EQ(Grid->NumHeaderRows(), 1);
  Drag(Mid(Grid->TileRect(Front)), ColumnHeader(1));
  ASSERT_NE(Front->Column(), nullptr);
  EXPECT_EQ(Front->Column()->ColumnIndex(), 1);
  EXPECT_EQ(Grid->DescriptorCount(), 1);
  EXPECT_EQ(Changes, 1);
  EXPECT_EQ(Grid->ActiveDescriptor(), nullptr);
  // The column's cells are validated: the bad one marks its row.
  const auto& rows = Grid->Rows();
  EXPECT_EQ(rows[1]->Items[1].ValidationStatus(), ivsOk);
  EXPECT_EQ(rows[2]->Items[1].ValidationStatus(), ivsBad);
  EXPECT_EQ(rows[2]->ValidationStatus, ivsBad);
  Pump();
  const auto edge = [this](int r, int c) {
    const TRect cell = Grid->CellRect(r, c);
    return POINT{cell.Left + 1, (cell.Top + cell.Bottom) / 2};
  };
  EXPECT_EQ(Pixel(edge(1, 1)), 0xEEFFEEu);  // valid
  EXPECT_EQ(Pixel(edge(2, 1)), 0xFFCCCCu);  // invalid
  const TRect gutter{0, Grid->CellRect(2, 0).Top, Grid->GutterWidth(), Grid->CellRect(2, 0).Bottom};
  EXPECT_EQ(Pixel(POINT{1, gutter.Top + 1}), 0xCC0000u);  // the bad row's number on red
  EXPECT_EQ(Pixel(edge(0, 2)), 0xC0C0FFu);                // a header row
  EXPECT_EQ(Pixel(edge(1, 2)), Rgb(clWindow));            // not validated

  // Name dropped on Front's column takes it; Front goes back to the band.
  Drag(Mid(Grid->TileRect(Name)), ColumnHeader(1));
  EXPECT_EQ(Name->Column()->ColumnIndex(), 1);
  EXPECT_EQ(Front->Column(), nullptr);
  EXPECT_EQ(Grid->DescriptorCount(), 1);
  EXPECT_EQ(rows[2]->Items[1].ValidationStatus(), ivsOk);  // "x" is a fine name

  // Moved from column 1 to column 0: column 1 is not validated any more.
  Drag(ColumnHeader(1), ColumnHeader(0));
  EXPECT_EQ(Name->Column()->ColumnIndex(), 0);
  EXPECT_EQ(rows[2]->Items[1].ValidationStatus(), ivsUnknown);
  EXPECT_EQ(rows[2]->Items[0].ValidationStatus(), ivsOk);

  // Dragged off into the band: no column, and the tile glides home.
  const POINT home =
      Mid(TRect{Name->DisplayPosition.X, Name->DisplayPosition.Y, Name->DisplayPosition.X + Grid->DescriptorSize().X,
                Name->DisplayPosition.Y + Grid->DescriptorSize().Y});
  Drag(ColumnHeader(0), POINT{Grid->ClientWidth() - 60, home.y});
  EXPECT_EQ(Name->Column(), nullptr);
  EXPECT_EQ(Grid->DescriptorCount(), 0);
  EXPECT_TRUE(Grid->Gliding());
  EXPECT_NE(Grid->TileRect(Name).Left, Name->DisplayPosition.X);
  Headless()->SetAutoAdvance(false);
  for (int i = 0; i < 12; ++i) {
    Headless()->Advance(10);
    Pump();
  }
  Headless()->SetAutoAdvance(true);
  EXPECT_FALSE(Grid->Gliding());
  EXPECT_EQ(Grid->TileRect(Name).Left, Name->DisplayPosition.X);
  EXPECT_EQ(rows[2]->Items[0].ValidationStatus(), ivsUnknown);
  EXPECT_EQ(Changes, 4);
}

TEST_F(ImportGridMouse, SmallMovesAreNoDragAndALostCaptureEndsOne) {
  const POINT tile = Mid(Grid->TileRect(Front));
  Drag(tile, POINT{tile.x + 3, tile.y + 2});
  EXPECT_EQ(Front->Column(), nullptr);
  EXPECT_EQ(Changes, 0);
  // Over a column, then the capture goes elsewhere: dropped there.
  Drag(tile, ColumnHeader(2), false);
  EXPECT_NE(Front->Column(), nullptr);
  ReleaseCapture();
  Pump();
  EXPECT_EQ(Changes, 1);
  EXPECT_EQ(Grid->ActiveDescriptor(), nullptr);
  InjectMouseButton(0, false, Screen(ColumnHeader(2).x, ColumnHeader(2).y));
  Pump();
  EXPECT_EQ(Front->Column()->ColumnIndex(), 2);
}

// With the keys the grid shows a solid frame in the tile they are on,
// in the band or on its column, and the frame follows the arrows; a
// column carried out of sight scrolls into it.
TEST_F(ImportGridMouse, TheKeysShowTheirTileAndBringItsColumnIntoSight) {
  const auto frameLine = [this](TImportDescriptor* d) {
    const TRect t = Grid->TileRect(d);
    std::vector<uint32_t> line;
    for (int x = t.Left + 3; x < t.Right - 3; ++x) line.push_back(Pixel(POINT{x, t.Top + 3}));
    return line;
  };
  auto* other = Add<TButton>(690, 390, 8, 8);
  other->SetFocus();
  Pump();
  const auto nameBefore = frameLine(Name), frontBefore = frameLine(Front);
  Grid->SetFocus();
  Pump();
  ASSERT_TRUE(Grid->Focused());
  EXPECT_NE(frameLine(Name), nameBefore);
  {
    // Solid, standing out from the tile: not a dotted line of inverted pixels.
    const auto line = frameLine(Name);
    ASSERT_FALSE(line.empty());
    for (size_t i = 0; i < line.size(); ++i) {
      EXPECT_EQ(line[i] & 0xFFFFFF, line[0] & 0xFFFFFF) << i;
      const auto light = [](uint32_t c) { return (int(c & 0xFF) + 2 * int((c >> 8) & 0xFF) + int((c >> 16) & 0xFF)) / 4; };
      EXPECT_GE(std::abs(light(line[i]) - light(nameBefore[i])), 100) << i;
    }
  }
  EXPECT_EQ(frameLine(Front), frontBefore);
  Press(VK_RIGHT);
  Pump();
  EXPECT_EQ(frameLine(Name), nameBefore);
  EXPECT_NE(frameLine(Front), frontBefore);
  // On its column once put down there.
  Press(VK_SPACE);
  Press(VK_END);
  Press(VK_SPACE);
  Pump();
  ASSERT_EQ(Front->Column(), Grid->Columns()[2].get());
  const auto focused = frameLine(Front);
  other->SetFocus();
  Pump();
  EXPECT_NE(frameLine(Front), focused);

  // A grid wider than the control: the carried tile's column scrolls in.
  String text;
  for (int c = 0; c < 20; ++c) text += u"cell with some text\t";
  Grid->ImportData(text + u"\n" + text);
  Pump();
  ASSERT_TRUE(Grid->HorzScrollBar()->Visible());
  Grid->SetFocus();
  Press(VK_SPACE);
  Press(VK_END);
  Press(VK_RETURN);
  Pump();
  ASSERT_EQ(Front->Column(), Grid->Columns().back().get());
  EXPECT_GT(Grid->ContentOffset().X, 0);
  EXPECT_LE(Grid->ColumnHeaderRect(Front->Column()).Right, Grid->ClientWidth());
  Press(VK_HOME);
  Press(VK_SPACE);
  Press(VK_HOME);
  Press(VK_RETURN);
  Pump();
  EXPECT_EQ(Name->Column(), Grid->Columns().front().get());
  EXPECT_EQ(Grid->ColumnHeaderRect(Name->Column()).Left, Grid->GutterWidth());
}

TEST_F(ImportGridMouse, SplitterSetsTheHeaderRows) {
  const int line = Grid->CellRect(1, 0).Top;  // below the one header row
  const int x = Grid->CellRect(0, 1).Left + 5;
  Drag(POINT{x, line}, POINT{x, line + 2 * Grid->RowHeight()});
  EXPECT_EQ(Grid->NumHeaderRows(), 3);
  Drag(POINT{x, Grid->CellRect(3, 0).Top}, POINT{x, Grid->CellRect(3, 0).Top + 10 * Grid->RowHeight()});
  EXPECT_EQ(Grid->NumHeaderRows(), 3);  // never all rows
  Drag(POINT{x, Grid->CellRect(3, 0).Top}, POINT{x, Grid->CellRect(0, 0).Top - 1});
  EXPECT_EQ(Grid->NumHeaderRows(), 0);
}

TEST_F(ImportGridMouse, ScrollBarsFollowTheContent) {
  String text;
  for (int r = 0; r < 60; ++r) {
    for (int c = 0; c < 12; ++c) text += u"cell with some text\t";
    text += u"1\n";
  }
  Grid->ImportData(text);
  Pump();
  ASSERT_TRUE(Grid->VertScrollBar()->Visible());
  ASSERT_TRUE(Grid->HorzScrollBar()->Visible());
  EXPECT_EQ(Grid->ContentSize().Y, 60 * Grid->RowHeight() - 1);
  Grid->VertScrollBar()->SetPosition(Grid->RowHeight() * 5);
  EXPECT_EQ(Grid->ContentOffset().Y, Grid->RowHeight() * 5);
  EXPECT_EQ(Grid->CellRect(5, 0).Top, Grid->DescriptorAreaHeight() + Grid->HeaderHeight());
  Grid->HorzScrollBar()->SetPosition(100);
  EXPECT_EQ(Grid->ContentOffset().X, 100);
  // A new text starts at the top left.
  Grid->ImportData(u"a\t1");
  EXPECT_EQ(Grid->ContentOffset().X, 0);
  EXPECT_EQ(Grid->ContentOffset().Y, 0);
  EXPECT_FALSE(Grid->VertScrollBar()->Visible());
}

// A pasted cell may be very long. It shows as a cell of a few dozen
// characters does, cut with its ellipsis, and painting it measures no more
// of it than can show (finding the ellipsis of the whole text would take
// hours).
TEST_F(ImportGridMouse, AVeryLongCellShowsCutWithItsEllipsis) {
  Grid->ImportData(String(1000000, u'W') + u"\n" + String(60, u'W') + u"\nW");
  Pump();
  const TRect longCell = Grid->CellRect(0, 0), shortCell = Grid->CellRect(1, 0);
  ASSERT_EQ(longCell.Width(), shortCell.Width());
  const uint32_t back = Pixel(POINT{shortCell.Left + 1, shortCell.Top + 1});
  int differing = 0, inked = 0;
  for (int y = 1; y < shortCell.Height() - 1; ++y)
    for (int x = 1; x < shortCell.Width() - 1; ++x) {
      const uint32_t p = Pixel(POINT{shortCell.Left + x, shortCell.Top + y});
      differing += p != Pixel(POINT{longCell.Left + x, longCell.Top + y});
      inked += p != back;
    }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(inked, 0);
}

}  // namespace
}  // namespace velmora
