// Form window states (through the window's state, and back from the user
// or the desktop), icons of forms and the application, TIcon, and the icons
// of message boxes read back from painted pixels.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/rtl/rtl_resources.h"
#include "platform/vcl/tests/vcl_test_util.h"
#include "platform/vcl/vcl_dialogs.h"
#include "platform/vcl/vcl_icons.h"
#include "platform/vcl/vcl_stdctrls.h"

namespace vcltest {
namespace {

const TRect kNormal{50, 60, 450, 360};

// A form with the usual sizeable frame rather than the base's borderless one,
// as window states need one.
class WinStateTest : public FormFixture {
 protected:
  void SetUp() override {
    Headless()->SetAutoAdvance(true);
    Form = new TForm(nullptr);
    Form->SetBounds(kNormal.Left, kNormal.Top, kNormal.Width(), kNormal.Height());
  }
  static TRect Work() { return Screen->PrimaryMonitor().WorkareaRect; }
};

TEST_F(WinStateTest, StateSetBeforeShowingIsTakenWhenShown) {
  Form->SetWindowState(TWindowState::wsMaximized);
  EXPECT_FALSE(IsZoomed(Form->Handle()));  // hidden: nothing yet
  Form->Show();
  EXPECT_TRUE(IsZoomed(Form->Handle()));
  EXPECT_EQ(Form->WindowState(), TWindowState::wsMaximized);
  EXPECT_EQ(Form->BoundsRect(), Work());
  EXPECT_EQ(Form->ClientWidth(), Work().Width());
  // The normal bounds are kept for the way back.
  WINDOWPLACEMENT wp;
  ASSERT_TRUE(GetWindowPlacement(Form->Handle(), &wp));
  EXPECT_EQ(ToTRect(wp.rcNormalPosition), kNormal);
  Form->SetWindowState(TWindowState::wsNormal);
  EXPECT_EQ(Form->BoundsRect(), kNormal);

  // Minimised at the first show: not activated.
  TForm other(nullptr);
  other.SetWindowState(TWindowState::wsMinimized);
  other.Show();
  EXPECT_TRUE(IsIconic(other.Handle()));
  EXPECT_EQ(GetActiveWindow(), Form->Handle());
}

TEST_F(WinStateTest, ChangesOfTheUserOrTheDesktopAreFollowed) {
  Form->Show();
  HWND h = Form->Handle();
  struct Step {
    std::function<void()> Do;
    TWindowState State;
    TRect Bounds;
  };
  const Step steps[] = {
      {[&] { SendMessageW(h, WM_SYSCOMMAND, SC_MAXIMIZE, 0); }, TWindowState::wsMaximized, Work()},
      // Minimised: the form keeps its last bounds.
      {[&] { SendMessageW(h, WM_SYSCOMMAND, SC_MINIMIZE, 0); }, TWindowState::wsMinimized, Work()},
      {[&] { SendMessageW(h, WM_SYSCOMMAND, SC_RESTORE, 0); }, TWindowState::wsMaximized, Work()},
      {[&] { NotifyWindowState(h, SW_SHOWNORMAL); }, TWindowState::wsNormal, kNormal},
      {[&] { NotifyWindowState(h, SW_SHOWMINIMIZED); }, TWindowState::wsMinimized, kNormal},
      {[&] { NotifyWindowState(h, SW_SHOWNORMAL); }, TWindowState::wsNormal, kNormal},
  };
  for (const Step& s : steps) {
    s.Do();
    Pump();
    EXPECT_EQ(Form->WindowState(), s.State);
    EXPECT_EQ(Form->BoundsRect(), s.Bounds);
  }
}

TEST_F(WinStateTest, BoundsSetWhileMaximisedAreTheNormalBounds) {
  Form->Show();
  Form->SetWindowState(TWindowState::wsMaximized);
  Form->SetBounds(10, 20, 200, 100);
  EXPECT_EQ(Form->BoundsRect(), Work());
  EXPECT_TRUE(IsZoomed(Form->Handle()));
  Form->SetWindowState(TWindowState::wsNormal);
  EXPECT_EQ(Form->BoundsRect(), (TRect{10, 20, 210, 120}));
}

TEST_F(WinStateTest, AWindowMadeAgainKeepsItsStateNormalBoundsAndIcon) {
  Form->Icon().LoadStandard(IDI_INFORMATION);
  Form->Show();
  Form->SetWindowState(TWindowState::wsMaximized);
  HWND before = Form->Handle();
  Form->SetBorderIcons(biSystemMenu | biMinimize);  // makes the window again
  HWND h = Form->Handle();
  ASSERT_NE(h, before);
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_TRUE(IsZoomed(h));
  EXPECT_EQ(Form->WindowState(), TWindowState::wsMaximized);
  EXPECT_EQ(SendMessageW(h, WM_GETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(Form->Icon().Handle()));
  Form->SetWindowState(TWindowState::wsNormal);
  EXPECT_EQ(Form->BoundsRect(), kNormal);
  // A hidden form stays hidden.
  Form->Hide();
  Form->SetBorderIcons(biSystemMenu);
  EXPECT_FALSE(IsWindowVisible(Form->Handle()));
}

TEST_F(WinStateTest, FormsShowTheirOwnIconOrTheApplications) {
  Form->Show();
  HWND h = Form->Handle();
  auto bigIcon = [&] { return reinterpret_cast<HICON>(SendMessageW(h, WM_GETICON, ICON_BIG, 0)); };
  EXPECT_EQ(bigIcon(), Application->Icon().Handle());
  Application->Icon().LoadStandard(IDI_APPLICATION);
  EXPECT_EQ(bigIcon(), Application->Icon().Handle());
  EXPECT_NE(bigIcon(), nullptr);
  EXPECT_EQ(Headless()->WindowIcon(h, true), bigIcon());
  Form->Icon().LoadStandard(IDI_WARNING, 48);
  EXPECT_EQ(bigIcon(), Form->Icon().Handle());
  // The application's icon no longer reaches a form with its own.
  Application->Icon().LoadStandard(IDI_QUESTION);
  EXPECT_EQ(bigIcon(), Form->Icon().Handle());
  Form->Icon().SetHandle(nullptr);
  EXPECT_EQ(bigIcon(), Application->Icon().Handle());
  Application->Icon().SetHandle(nullptr);
  EXPECT_EQ(bigIcon(), nullptr);
}

TEST(IconTest, PixelsDrawBlendedAndTheHandleGoesWithTheObject) {
  // 2 x 2: opaque red, transparent, half-transparent blue, opaque green.
  const uint32_t px[] = {0xFFFF0000, 0x00000000, 0x800000FF, 0xFF00FF00};
  HICON handle = nullptr;
  {
    TIcon icon;
    int changes = 0;
    icon.OnChange = [&](TObject*) { ++changes; };
    icon.LoadFromPixels(px, 2, 2);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(icon.Width(), 2);
    EXPECT_EQ(icon.Height(), 2);
    handle = icon.Handle();
    TBitmap bmp(4, 2);
    bmp.Canvas().Brush().SetColor(clWhite);
    bmp.Canvas().FillRect(TRect{0, 0, 4, 2});
    icon.Draw(bmp.Canvas(), 0, 0);
    icon.StretchDraw(bmp.Canvas(), TRect{2, 0, 3, 1});  // one pixel: something of the four
    EXPECT_EQ(bmp.ScanLine(0)[0] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(bmp.ScanLine(0)[1] & 0xFFFFFF, 0xFFFFFFu);
    uint32_t half = bmp.ScanLine(1)[0] & 0xFFFFFF;  // blue over white
    EXPECT_NEAR(static_cast<int>(half >> 16), 127, 2);
    EXPECT_EQ(half & 0xFF, 0xFFu);
    EXPECT_EQ(bmp.ScanLine(1)[1] & 0xFFFFFF, 0x00FF00u);
    EXPECT_NE(bmp.ScanLine(0)[2] & 0xFFFFFF, 0xFFFFFFu);

    // Assign copies the picture into a handle of its own.
    TIcon copy;
    copy.Assign(icon);
    EXPECT_NE(copy.Handle(), icon.Handle());
    TCursorImage a, b;
    ASSERT_TRUE(GetCursorImage(copy.Handle(), a));
    ASSERT_TRUE(GetCursorImage(icon.Handle(), b));
    EXPECT_EQ(a.Pixels, b.Pixels);

    EXPECT_THROW(icon.LoadFromPixels(px, 0, 2), EInvalidGraphic);
    EXPECT_THROW(icon.LoadFromResourceName(u"NO_SUCH_ICON"), EInvalidGraphic);
    EXPECT_EQ(icon.Handle(), handle);  // a failed load keeps the picture
  }
  TCursorImage gone;
  EXPECT_FALSE(GetCursorImage(handle, gone));  // freed with the object

  TIcon kept;
  kept.LoadStandard(IDI_ERROR);
  EXPECT_EQ(kept.Width(), GetSystemMetrics(SM_CXICON));
  HICON released = kept.ReleaseHandle();
  EXPECT_TRUE(kept.Empty());
  EXPECT_TRUE(DestroyIcon(released));
}

TEST(IconTest, IconResourcesWrittenByImageMagickLoadByName) {
  auto dir = std::filesystem::temp_directory_path() / ("velmora_icon_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto ico = dir / "app.ico";
  std::string cmd =
      "convert -size 16x16 xc:'#ff0000' -fill '#0000ff' -draw 'point 15,15' " + ico.string() + " 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "ImageMagick is not available";
  static std::vector<uint8_t> bytes;
  std::ifstream in(ico, std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  std::filesystem::remove_all(dir);
  static const platform::rtl::TResourceEntry entry{u"TESTICON", u"ICON", bytes.data(), bytes.size()};
  platform::rtl::RegisterResources(&entry, 1);
  TIcon icon;
  icon.LoadFromResourceName(u"testicon");
  EXPECT_EQ(icon.Width(), 16);
  TBitmap bmp(16, 16);
  icon.Draw(bmp.Canvas(), 0, 0);
  EXPECT_EQ(bmp.ScanLine(0)[0] & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(bmp.ScanLine(15)[15] & 0xFFFFFF, 0x0000FFu);
}

// The message box's icon area, in its form's window coordinates.
TRect IconArea(TForm* form) {
  auto* image = dynamic_cast<TControl*>(form->FindComponent(u"Image"));
  if (!image) return {};
  POINT p{image->Left(), image->Top()};
  ClientToScreen(form->Handle(), &p);
  RECT w;
  GetWindowRect(form->Handle(), &w);
  return TRect{p.x - w.left, p.y - w.top, p.x - w.left + image->Width(), p.y - w.top + image->Height()};
}

// How many pixels of the area are near the colour.
int CountNear(HWND hwnd, const TRect& r, uint32_t rgb) {
  int n = 0;
  for (int y = r.Top; y < r.Bottom; ++y)
    for (int x = r.Left; x < r.Right; ++x) {
      uint32_t p = ReadWindowPixel(hwnd, x, y);
      int dr = static_cast<int>((p >> 16) & 0xFF) - static_cast<int>((rgb >> 16) & 0xFF);
      int dg = static_cast<int>((p >> 8) & 0xFF) - static_cast<int>((rgb >> 8) & 0xFF);
      int db = static_cast<int>(p & 0xFF) - static_cast<int>(rgb & 0xFF);
      if (dr * dr + dg * dg + db * db < 300) ++n;
    }
  return n;
}

TEST(MessageIconTest, EachTypeShowsItsIconLeftOfTheText) {
  struct Case {
    TMsgDlgType Type;
    uint32_t Colour;  // the icon's main colour
  };
  for (const Case& c : {Case{TMsgDlgType::mtWarning, 0xFFC81E}, Case{TMsgDlgType::mtError, 0xD22828},
                        Case{TMsgDlgType::mtInformation, 0x2864D2}, Case{TMsgDlgType::mtConfirmation, 0x2864D2}}) {
    SCOPED_TRACE(static_cast<int>(c.Type));
    std::unique_ptr<TForm> form(CreateMessageDialog(u"Something happened.", c.Type, mbOK));
    form->Show();
    UpdateWindow(form->Handle());
    TRect area = IconArea(form.get());
    ASSERT_EQ(area.Width(), 32);
    ASSERT_EQ(area.Height(), 32);
    // A good part of the 32 x 32 area is the icon's colour; none outside it.
    EXPECT_GT(CountNear(form->Handle(), area, c.Colour), 200);
    TRect right{area.Right, area.Top, area.Right + 32, area.Bottom};
    EXPECT_EQ(CountNear(form->Handle(), right, c.Colour), 0);
    auto* text = dynamic_cast<TControl*>(form->FindComponent(u"Message"));
    ASSERT_NE(text, nullptr);
    EXPECT_GE(text->Left(), 12 + 32 + 8);
    // The buttons stand below the icon.
    for (int i = 0; i < form->ComponentCount(); ++i)
      if (auto* b = dynamic_cast<TButton*>(form->Components(i))) {
        EXPECT_GE(b->Top(), 12 + 32);
      }
  }
  // No icon for a custom message: the text starts at the margin.
  std::unique_ptr<TForm> plain(CreateMessageDialog(u"Plain.", TMsgDlgType::mtCustom, mbOK));
  EXPECT_EQ(plain->FindComponent(u"Image"), nullptr);
  EXPECT_EQ(dynamic_cast<TControl*>(plain->FindComponent(u"Message"))->Left(), 12);
}

// A long message wraps at about 60 average characters, whatever the
// screen's width; a short one stays on its line.
TEST(MessageIconTest, ALongMessageWrapsAtAReadableWidth) {
  String text;
  for (int i = 0; i < 12; ++i) text += u"There were errors with importing the records. ";
  std::unique_ptr<TForm> form(CreateMessageDialog(text, TMsgDlgType::mtInformation, mbOK));
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, form->Font().Handle());
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  auto* label = dynamic_cast<TControl*>(form->FindComponent(u"Message"));
  ASSERT_NE(label, nullptr);
  EXPECT_LE(label->Width(), 60 * tm.tmAveCharWidth);
  EXPECT_GE(label->Height(), 5 * tm.tmHeight);
  std::unique_ptr<TForm> one(CreateMessageDialog(u"Saved.", TMsgDlgType::mtInformation, mbOK));
  auto* short_ = dynamic_cast<TControl*>(one->FindComponent(u"Message"));
  ASSERT_NE(short_, nullptr);
  EXPECT_LT(short_->Height(), 2 * tm.tmHeight);
}

// A short message under a longer title is as wide as the title needs: the
// title's bold text and the title bar's buttons beside it.
TEST(MessageIconTest, AShortMessageIsAsWideAsItsTitle) {
  Headless()->SetAutoAdvance(true);
  const String title = Application->Title;
  Application->Title = u"Korvanthe Velmora Template Editor";
  struct TTitle {
    ~TTitle() { Application->Title = Saved; }
    String Saved;
  } restore{title};
  auto needed = [](TForm* form) {
    LOGFONTW lf{};
    GetObjectW(form->Font().Handle(), sizeof(lf), &lf);
    lf.lfWeight = 700;
    HFONT bold = CreateFontIndirectW(&lf);
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bold);
    SIZE s{};
    GetTextExtentPoint32W(dc, form->Caption().c_str(), static_cast<int>(form->Caption().size()), &s);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    DeleteObject(bold);
    return s.cx + 3 * GetSystemMetrics(SM_CXSIZE);
  };
  std::unique_ptr<TForm> custom(CreateMessageDialog(u"Done.", TMsgDlgType::mtCustom, mbOK));
  EXPECT_EQ(custom->Caption(), Application->Title);
  EXPECT_GE(custom->ClientWidth(), needed(custom.get()));
  static int shown, wanted;
  static std::function<int(TForm*)> measure;
  measure = needed;
  shown = wanted = -1;
  SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    auto* form = dynamic_cast<TForm*>(Screen->ActiveForm());
    if (!form) return;
    shown = form->ClientWidth();
    wanted = measure(form);
    form->SetModalResult(mrOk);
  });
  ShowMessage(u"Export completed");
  ASSERT_GT(wanted, 0);
  EXPECT_GE(shown, wanted);
  // The buttons stay in the middle of the wider box.
  for (int i = 0; i < custom->ComponentCount(); ++i) {
    if (auto* b = dynamic_cast<TButton*>(custom->Components(i))) {
      EXPECT_LE(std::abs(b->Left() + b->Width() / 2 - custom->ClientWidth() / 2), 1);
    }
  }
}

TEST(MessageIconTest, MessageBoxShowsTheIconOfItsFlags) {
  Headless()->SetAutoAdvance(true);
  struct Case {
    UINT Flags;
    uint32_t Colour;
  };
  for (const Case& c : {Case{MB_ICONERROR, 0xD22828}, Case{MB_ICONWARNING, 0xFFC81E}, Case{MB_OK, 0}}) {
    SCOPED_TRACE(c.Flags);
    static int seen;
    static uint32_t colour;
    seen = -1;
    colour = c.Colour;
    // While the box runs: look at its pixels, then answer it.
    SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
      KillTimer(nullptr, id);
      auto* form = dynamic_cast<TForm*>(Screen->ActiveForm());
      if (!form) return;
      UpdateWindow(form->Handle());
      TRect area = IconArea(form);
      seen = area.Width() ? CountNear(form->Handle(), area, colour) : 0;
      form->SetModalResult(mrOk);
    });
    EXPECT_EQ(MessageBox(u"Disk full.", u"Save", c.Flags), IDOK);
    if (c.Colour)
      EXPECT_GT(seen, 200);
    else
      EXPECT_EQ(seen, 0);
  }
}

}  // namespace
}  // namespace vcltest
