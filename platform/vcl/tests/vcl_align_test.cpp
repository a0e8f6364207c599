// Aligned children with margins and the parent's padding.
#include "platform/vcl/tests/vcl_test_util.h"

namespace vcltest {
namespace {

class TBox : public TWinControl {
 public:
  using TWinControl::TWinControl;
};

TEST(AlignTest, MarginsAndPaddingTakeTheirSpaceOutOfTheLayout) {
  Headless()->SetAutoAdvance(true);
  TTestHost host(nullptr);
  host.SetBounds(0, 0, 300, 200);
  auto mk = [&](TAlign a, int w, int h, bool margins) {
    auto* c = new TBox(&host);
    c->SetBounds(0, 0, w, h);
    c->SetParent(&host);
    c->SetAlignWithMargins(margins);
    c->SetAlign(a);
    return c;
  };
  // The progress dialog's bar: top aligned, margins 16, 4, 16, 4.
  TControl* bar = mk(TAlign::alTop, 10, 24, true);
  bar->Margins().SetBounds(16, 4, 16, 4);
  TControl* bottom = mk(TAlign::alBottom, 10, 32, true);  // default margins: 3 each
  TControl* left = mk(TAlign::alLeft, 40, 10, false);     // margins ignored without AlignWithMargins
  TControl* right = mk(TAlign::alRight, 30, 10, true);
  right->Margins().SetBounds(5, 0, 7, 0);
  TControl* client = mk(TAlign::alClient, 1, 1, true);
  client->Margins().SetBounds(1, 2, 3, 4);

  EXPECT_EQ(bar->BoundsRect(), (TRect{16, 4, 284, 28}));
  EXPECT_EQ(bottom->BoundsRect(), (TRect{3, 165, 297, 197}));
  EXPECT_EQ(left->BoundsRect(), (TRect{0, 32, 40, 162}));
  EXPECT_EQ(right->BoundsRect(), (TRect{263, 32, 293, 162}));
  EXPECT_EQ(client->BoundsRect(), (TRect{41, 34, 255, 158}));

  // Changing a margin or the padding lays the children out again.
  bar->Margins().SetTop(10);
  EXPECT_EQ(bar->BoundsRect(), (TRect{16, 10, 284, 34}));
  host.Padding().SetBounds(10, 10, 10, 10);
  EXPECT_EQ(bar->BoundsRect(), (TRect{26, 20, 274, 44}));
  EXPECT_EQ(left->BoundsRect(), (TRect{10, 48, 50, 152}));
  // Margins wider than the room give an empty control, never a negative size.
  client->Margins().SetBounds(500, 0, 500, 0);
  EXPECT_EQ(client->Width(), 0);
}

}  // namespace
}  // namespace vcltest
