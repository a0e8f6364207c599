// Building, laying out and painting into a bitmap a popup menu of 300 items
// (images, shortcuts, separators, a submenu item) and a toolbar of 40 image
// buttons, against Qt's QMenu and QToolBar with the same items rendered
// offscreen, in the same run. Prints the time per round of each and the
// ratio of Qt's time to ours (above 1: ours is faster).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QToolBar>
#include <cstdio>
#include <memory>
#include <string>

#include "bench/bench_dib.h"
#include "bench/bench_offscreen.h"
#include "libs/uni/src/uni_barpopup.h"
#include "libs/uni/src/uni_toolbar.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/win/win_gdi.h"
#include "platform/win/win_imagelist.h"

using namespace platform::win;
using namespace uni;

namespace {

// With 8 images the hues in ImageColor step by 360 / 8 = 45 degrees, from 0 to 315, which stays
// inside the range QColor::fromHsv accepts.
constexpr int kMenuItems = 300, kButtons = 40, kImages = 8;

QColor ImageColor(int i) { return QColor::fromHsv(i * 360 / kImages, 200, 220); }

// The same 16 x 16 pictures for both sides: a filled disc on transparency.
QImage Picture(int i) {
  QImage img(16, 16, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(ImageColor(i));
  p.setPen(Qt::NoPen);
  p.drawEllipse(1, 1, 14, 14);
  return img;
}

// Pictures shared by both sides. One loop fills the image list and the icons, so an index i %
// kImages picks the same picture in either.
struct Inputs {
  std::unique_ptr<TUniImageList> Images;
  std::vector<QIcon> Icons;
  platform::vcl::TForm* Form = nullptr;
  Inputs() {
    Images = std::make_unique<TUniImageList>(16, 16, ILC_COLOR32);
    for (int i = 0; i < kImages; ++i) {
      QImage img = Picture(i);
      bench::TBenchDib dib(16, 16);
      // Straight alpha in the list, as bitmaps from files hold it.
      QImage straight = img.convertToFormat(QImage::Format_ARGB32);
      // One copy is enough because rows of 16 four-byte pixels need no padding in either bitmap,
      // and both store the top row first.
      std::memcpy(dib.Bits(), straight.constBits(), 16 * 16 * 4);
      Images->AddBitmap(dib.Bitmap());
      Icons.emplace_back(QPixmap::fromImage(img));
    }
    Form = new platform::vcl::TForm(nullptr);
    Form->SetBounds(0, 0, 1600, 200);
  }
};

// Built on the first call and not at static initialization, because QPixmap and QIcon need the
// application object to exist.
Inputs& In() {
  static Inputs in;
  return in;
}

// The wording must match the caption in BM_Qt_PopupMenu, or the two sides would measure and draw
// different text.
String Caption(int i) { return u"Menu item number " + platform::rtl::IntToStr(i); }

// Paints a view into a 32-bit bitmap of its size.
void PaintView(TUBView* view, TPoint size, COLORREF bk) {
  bench::TBenchDib dib(size.X, size.Y);
  HDC dc = dib.DC();
  HBRUSH b = CreateSolidBrush(bk);
  RECT r{0, 0, size.X, size.Y};
  FillRect(dc, &r, b);
  DeleteObject(b);
  view->DrawSubitems(dc, bk);
  benchmark::DoNotOptimize(dib.Middle());
}

void BM_Ours_PopupMenu(benchmark::State& st) {
  for (auto _ : st) {
    // Declared before the window that points to it, so it is destroyed after that window.
    TUBRootItem root;
    root.SetSubMenuImages(In().Images.get());
    for (int i = 0; i < kMenuItems; ++i) {
      // Indexes 9, 19 up to 299 become separators: 30 of them, leaving 270 captioned items.
      if (i % 10 == 9) {
        new TUBSeparatorItem(&root);
        continue;
      }
      TUBCustomItem* item = i == 5 ? static_cast<TUBCustomItem*>(new TUBSubmenuItem(&root, -1, Caption(i)))
                                   : new TUBItem(&root, -1, Caption(i));
      item->SetImageIndex(i % kImages);
      // Letters wrap after 26: item 27 gets Ctrl+B, and items 0 and 78 both get Ctrl+A.
      if (i % 3 == 0) item->SetAccelerator(MakeKeyAccelerator(modCtrl, static_cast<uint8_t>('A' + i % 26)));
      if (i == 5) new TUBItem(item, -1, u"Inside");
    }
    TUBPopupWindow window(nullptr, nullptr, &root);
    // The layout has to come first, as it yields the size of the bitmap to paint into.
    TPoint size = window.View()->UpdatePositions();
    PaintView(window.View(), size, GetSysColor(COLOR_MENU));
  }
}
BENCHMARK(BM_Ours_PopupMenu)->Unit(benchmark::kMillisecond);

void BM_Qt_PopupMenu(benchmark::State& st) {
  for (auto _ : st) {
    QMenu menu;
    for (int i = 0; i < kMenuItems; ++i) {
      if (i % 10 == 9) {
        menu.addSeparator();
        continue;
      }
      QString caption = QString("Menu item number %1").arg(i);
      QAction* a;
      if (i == 5) {
        QMenu* sub = menu.addMenu(In().Icons[i % kImages], caption);
        sub->addAction("Inside");
        // The submenu's entry in the parent menu, so that the shortcut line below has an action
        // for either branch.
        a = sub->menuAction();
      } else {
        a = menu.addAction(In().Icons[i % kImages], caption);
      }
      if (i % 3 == 0) a->setShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_A + i % 26)));
    }
    // The menu is never shown, so the style is applied by hand before the size is asked for.
    menu.ensurePolished();
    QSize size = menu.sizeHint();
    menu.resize(size);
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    menu.render(&img);
    benchmark::DoNotOptimize(img.pixel(size.width() / 2, size.height() / 2));
  }
}
BENCHMARK(BM_Qt_PopupMenu)->Unit(benchmark::kMillisecond);

void BM_Ours_Toolbar(benchmark::State& st) {
  for (auto _ : st) {
    auto* bar = new TUBToolbar(In().Form);
    bar->SetImages(In().Images.get());
    bar->BeginUpdate();
    for (int i = 0; i < kButtons; ++i) {
      auto* item = new TUBItem(bar->Items(), -1, u"Button " + platform::rtl::IntToStr(i));
      item->SetImageIndex(i % kImages);
    }
    bar->EndUpdate();
    bar->SetParent(In().Form);
    TPoint size;
    bar->ArrangeItems(true, size);
    // The bitmap takes the bar's own width and height, so they are read only after ArrangeItems;
    // its size result is not used.
    PaintView(bar->View(), TPoint{bar->Width(), bar->Height()}, GetSysColor(COLOR_BTNFACE));
    // The form outlives the rounds, so each bar is removed here before the next one is made.
    delete bar;
  }
}
BENCHMARK(BM_Ours_Toolbar)->Unit(benchmark::kMillisecond);

void BM_Qt_Toolbar(benchmark::State& st) {
  for (auto _ : st) {
    QToolBar bar;
    // A QToolBar shows icons only by default, which would leave the captions out of Qt's time.
    bar.setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    bar.setIconSize(QSize(16, 16));
    for (int i = 0; i < kButtons; ++i) bar.addAction(In().Icons[i % kImages], QString("Button %1").arg(i));
    bar.ensurePolished();
    QSize size = bar.sizeHint();
    bar.resize(size);
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    // The new image is uninitialized; render by default paints the widget's background first, the
    // counterpart of the fill in PaintView.
    bar.render(&img);
    benchmark::DoNotOptimize(img.pixel(size.width() / 2, size.height() / 2));
  }
}
BENCHMARK(BM_Qt_Toolbar)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The strings are the endings shared by the BM_Ours_ and BM_Qt_ function names, so rename them
  // together.
  return bench::RunOursAgainstQt<QApplication>(argc, argv, {"PopupMenu", "Toolbar"}, "bar");
}
