// The about and keyboard-shortcut windows on the headless backend: their
// content, their sizes kept per class, and a stored size that is no number.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "libs/layoutengine/src/layout_table.h"
#include "libs/typs/translation.h"
#include "libs/uni/src/uni_accel.h"
#include "platform/rtl/rtl_json.h"
#include "platform/vcl/tests/vcl_test_util.h"
#include "velmora/shell/dlg_about.h"
#include "velmora/shell/dlg_keyboard_shortcuts.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/home_background.h"

namespace velmora {
namespace {

using namespace vcltest;
using namespace layout;
namespace fs = std::filesystem;

class FixedDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Headless()->SetAutoAdvance(true);
    File = fs::temp_directory_path() / ("fixed_dialogs_" + std::to_string(::getpid()) + ".ini");
    fs::remove(File);
    SetUISettings(std::make_unique<typs::TSettingsManager>(platform::rtl::Utf8ToString(File.string()), true, false));
  }
  void TearDown() override {
    SetUISettings(nullptr);
    fs::remove(File);
    Pump();
  }
  fs::path File;
};

// The text of a cell's simple paragraph.
String CellText(TTableRow* Row, size_t Cell) {
  return static_cast<TSimplePara*>(Row->FCells.at(Cell)->Items(0))->Text();
}

struct TSection {
  String Title;
  std::vector<std::pair<String, String>> Rows;
};

// The section headers of a flow with the key/value rows of the table after each.
std::vector<TSection> Sections(TFlow* Flow) {
  std::vector<TSection> out;
  for (int i = 0; i < Flow->ItemCount(); ++i) {
    TBlock* b = Flow->Items(i);
    if (auto* p = dynamic_cast<TParagraph*>(b); p && p->Frame.BottomEdge.Width == 1 && p->RunCount() == 1) {
      out.push_back({static_cast<TInlineText*>(p->Runs(0))->Text(), {}});
    } else if (auto* t = dynamic_cast<TTable*>(b); t && !out.empty()) {
      for (TTableRow* r : t->Body()->Rows) out.back().Rows.emplace_back(CellText(r, 0), CellText(r, 1));
    }
  }
  return out;
}

TEST_F(FixedDialogsTest, TheShortcutWindowListsSixtyThreeRowsInNineSections) {
  TKeyboardShortcutsDlg dlg(nullptr);
  EXPECT_EQ(dlg.Caption(), u"Keyboard Shortcuts");
  EXPECT_EQ(dlg.Width(), std::min(1200, Screen->WorkAreaRect().Width()));
  EXPECT_TRUE(dlg.Execute());
  EXPECT_TRUE(dlg.Visible());
  EXPECT_FALSE(dlg.FormState() & fsModal);
  TRichContentControl* first = dlg.Content();
  // Showing again builds the content anew in place of the old one.
  EXPECT_TRUE(dlg.Execute());
  EXPECT_NE(dlg.Content(), nullptr);
  int controls = 0;
  for (int i = 0; i < dlg.ControlCount(); ++i)
    controls += dynamic_cast<TRichContentControl*>(dlg.Controls(i)) != nullptr;
  EXPECT_EQ(controls, 1);
  (void)first;

  TFlow* flow = dlg.Content()->Flow();
  EXPECT_EQ(static_cast<TSimplePara*>(flow->Items(0))->Text(), u"Keyboard Shortcuts");
  const std::vector<TSection> sections = Sections(flow);
  ASSERT_EQ(sections.size(), 9u);
  size_t rows = 0;
  for (const TSection& s : sections) {
    rows += s.Rows.size();
    for (const auto& [key, value] : s.Rows) EXPECT_EQ(key.back(), u':') << platform::rtl::StringToUtf8(key);
  }
  EXPECT_EQ(rows, 63u);
  EXPECT_EQ(sections[6].Title, u"Spot Welds / Adhesive Bonds");
  struct Row {
    size_t Section, Index;
    const char16_t* Key;
    const char16_t* Value;
  } expected[] = {
      {0, 0, u"Refresh:", u"F5"},
      {0, 1, u"Close:", u"Esc"},
      {0, 2, u"Search:", u"Ctrl+F"},
      {0, 4, u"View Logs:", u"Ctrl+Shift+L"},
      {1, 8, u"Products:", u"Ctrl+Shift+9"},
      {3, 1, u"Create Group:", u"Ctrl+Shift+N"},
      {3, 2, u"Import (XML):", u"Ctrl+Shift+I"},
      {6, 8, u"Remove from Quick Collection:", u"Ctrl+Shift+Q"},
      {5, 5, u"Export (JSON):", u"Ctrl+Shift+E"},
      {7, 4, u"Delete (Image):", u"Ctrl+Del"},
      {7, 9, u"Move Left:", u"Ctrl+Alt+\u2190"},
      {7, 12, u"Right Image:", u"Alt+\u2192"},
      {8, 5, u"Zoom Reset:", u"Ctrl+R"},
  };
  for (const Row& r : expected) {
    const auto& s = sections[r.Section];
    ASSERT_LT(r.Index, s.Rows.size());
    EXPECT_EQ(s.Rows[r.Index].first, r.Key);
    EXPECT_EQ(s.Rows[r.Index].second, r.Value);
  }
}

TEST_F(FixedDialogsTest, ShortcutsNameTheTranslatedModifiersInOrder) {
  struct Case {
    const char16_t* Key;
    bool Ctrl, Shift, Alt, Win;
    const char16_t* Text;
  } cases[] = {
      {u"F", true, false, false, false, u"Ctrl+F"},
      {u"N", true, true, false, false, u"Ctrl+Shift+N"},
      {u"X", true, true, true, true, u"Ctrl+Shift+Alt+Win+X"},
      {u"F5", false, false, false, false, u"F5"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatShortcut(c.Key, c.Ctrl, c.Shift, c.Alt, c.Win), c.Text);
  // The menus spell a shortcut as the reference does.
  platform::win::SelectKeyboardLayout("us");
  struct Menu {
    uint32_t Mods;
    uint8_t Vk;
    const char16_t* Key;
  } menus[] = {{uni::modCtrl | uni::modShift, 'N', u"N"},
               {0, platform::win::VK_DELETE, u"Del"},
               {uni::modCtrl, platform::win::VK_DELETE, u"Del"},
               {uni::modCtrl | uni::modShift, 'L', u"L"},
               {uni::modCtrl | uni::modAlt, 'R', u"R"}};
  for (const Menu& m : menus)
    EXPECT_EQ(uni::AcceleratorToText(uni::MakeKeyAccelerator(m.Mods, m.Vk)),
              FormatShortcut(m.Key, m.Mods & uni::modCtrl, m.Mods & uni::modShift, m.Mods & uni::modAlt, false));
  typs::AddTranslationPair(u"[key]Ctrl", platform::rtl::TJSONValue("Strg"));
  typs::AddTranslationPair(u"[key]Shift", platform::rtl::TJSONValue("Umschalt"));
  EXPECT_EQ(FormatShortcut(u"N", true, true, false, false), u"Strg+Umschalt+N");
  typs::AddTranslationPair(u"[key]Ctrl", platform::rtl::TJSONValue("Ctrl"));
  typs::AddTranslationPair(u"[key]Shift", platform::rtl::TJSONValue("Shift"));
}

TEST_F(FixedDialogsTest, EachWindowKeepsItsOwnSize) {
  {
    TAboutDlg about(nullptr);
    TKeyboardShortcutsDlg keys(nullptr);
    about.Execute();
    keys.Execute();
    about.SetBounds(10, 10, 640, 480);
    keys.SetBounds(10, 10, 700, 520);
  }  // freeing writes the sizes of windows that were shown
  TAboutDlg about(nullptr);
  TKeyboardShortcutsDlg keys(nullptr);
  EXPECT_EQ(about.Width(), 640);
  EXPECT_EQ(about.Height(), 480);
  EXPECT_EQ(keys.Width(), 700);
  EXPECT_EQ(keys.Height(), 520);
  EXPECT_EQ(GetUISettings()->GetSetting(u"TAboutDlg", u"width", u""), u"640");
  EXPECT_EQ(GetUISettings()->GetSetting(u"TKeyboardShortcutsDlg", u"height", u""), u"520");
}

// Both reference windows close with Escape, as the shortcut list says.
TEST_F(FixedDialogsTest, EscapeClosesEachWindow) {
  TAboutDlg about(nullptr);
  TKeyboardShortcutsDlg keys(nullptr);
  for (TForm* dlg : std::initializer_list<TForm*>{&about, &keys}) {
    SCOPED_TRACE(platform::rtl::StringToUtf8(dlg->Caption()));
    if (dlg == &about)
      about.Execute();
    else
      keys.Execute();
    Pump();
    ASSERT_TRUE(dlg->Visible());
    SetActiveWindow(dlg->Handle());
    Pump();
    Press(VK_ESCAPE);
    Pump();
    EXPECT_FALSE(dlg->Visible());
  }
}

// The shortcut window scrolls from the keyboard: Down by a line, Page Down
// by a page, Ctrl+End to the end, Ctrl+Home and Page Up back.
TEST_F(FixedDialogsTest, TheShortcutWindowScrollsWithTheKeys) {
  TKeyboardShortcutsDlg keys(nullptr);
  keys.Execute();
  keys.SetBounds(10, 10, 500, 300);
  Pump();
  SetActiveWindow(keys.Handle());
  Pump();
  TRichContentControl* content = keys.Content();
  ASSERT_NE(content, nullptr);
  content->Update();
  SCROLLINFO si{};
  si.cbSize = sizeof(si);
  si.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(content->Handle(), SB_VERT, &si));
  const int bottom = si.nMax - static_cast<int>(si.nPage) + 1;
  ASSERT_GT(bottom, content->ClientHeight());
  auto y = [&] { return content->GetScrollOffset().Y; };
  ASSERT_EQ(y(), 0);
  Press(VK_DOWN);
  const int line = y();
  EXPECT_GT(line, 0);
  EXPECT_LT(line, content->ClientHeight() / 2);
  Press(VK_NEXT);
  const int page = y();
  EXPECT_GT(page, line + content->ClientHeight() / 2);
  Press(VK_END, ssCtrl);
  const int end = y();
  EXPECT_EQ(end, bottom);
  Press(VK_DOWN);  // at the end: stays
  EXPECT_EQ(y(), end);
  Press(VK_PRIOR);
  EXPECT_LT(y(), end);
  Press(VK_HOME, ssCtrl);
  EXPECT_EQ(y(), 0);
  EXPECT_TRUE(keys.Visible());
}

// Without a stored size both windows open the first time at their
// content's size, within three quarters of the work area (a longer content
// scrolls), at 96 and at 192 DPI; the size then comes back as it was left.
TEST_F(FixedDialogsTest, BothWindowsOpenSizedToTheirContentAtEitherDensity) {
  struct TResetDpi {
    ~TResetDpi() { Headless()->SetDpi(96); }
  } reset;
  for (int dpi : {96, 192}) {
    SCOPED_TRACE(dpi);
    Headless()->SetDpi(dpi);
    // A settings file of its own for each density: nothing stored yet.
    SetUISettings(nullptr);
    const fs::path file = File.string() + std::to_string(dpi);
    fs::remove(file);
    SetUISettings(std::make_unique<typs::TSettingsManager>(platform::rtl::Utf8ToString(file.string()), true, false));
    struct TRemove {
      fs::path F;
      ~TRemove() {
        SetUISettings(nullptr);
        fs::remove(F);
      }
    } remove{file};
    const TRect work = Screen->WorkAreaRect();
    auto check = [&](TBaseDlg& d, TRichContentControl* (*content)(TBaseDlg&), int leastHeight) {
      ASSERT_TRUE(d.Execute());
      Pump();
      TRichContentControl* c = content(d);
      EXPECT_LE(d.Width(), work.Width() * 3 / 4);
      EXPECT_LE(d.Height(), work.Height() * 3 / 4);
      const int h = c->Flow()->Height;
      if (d.Height() < work.Height() * 3 / 4 - 1) {
        // All of it shows, with no empty band below it.
        EXPECT_GE(c->ClientHeight(), h);
        EXPECT_LE(c->ClientHeight() - std::max(h, leastHeight), 2) << c->ClientHeight() << " for " << h;
      } else {
        EXPECT_GT(h, c->ClientHeight());  // it scrolls
      }
      // Its widest line fits.
      EXPECT_GE(c->ClientWidth(), std::min(c->Flow()->MaxWidth, work.Width() / 2));
      EXPECT_GE(c->ClientWidth(), c->Flow()->MinWidth);
    };
    TRect aboutSize, keysSize;
    {
      // A run that never opens them (the program makes both at its start)
      // leaves nothing that would stop them fitting their content later.
      TAboutDlg about(nullptr);
      TKeyboardShortcutsDlg keys(nullptr);
    }
    {
      TAboutDlg about(nullptr);
      check(about, [](TBaseDlg& d) { return static_cast<TAboutDlg&>(d).Content(); }, about.Background()->Height());
      // The background picture shows whole.
      EXPECT_GE(about.ClientWidth(), about.Background()->Width());
      TKeyboardShortcutsDlg keys(nullptr);
      check(keys, [](TBaseDlg& d) { return static_cast<TKeyboardShortcutsDlg&>(d).Content(); }, 0);
      aboutSize = about.BoundsRect();
      keysSize = keys.BoundsRect();
    }
    TAboutDlg about(nullptr);
    TKeyboardShortcutsDlg keys(nullptr);
    about.Execute();
    keys.Execute();
    EXPECT_EQ(about.Width(), aboutSize.Width());
    EXPECT_EQ(about.Height(), aboutSize.Height());
    EXPECT_EQ(keys.Width(), keysSize.Width());
    EXPECT_EQ(keys.Height(), keysSize.Height());
  }
}

// A stored size below what shows the content (a hand-edited 1 x 1) is
// raised to it when the window opens: the About window shows all of it, as
// at its default size, without a scroll bar; the shortcut list, too long
// for the screen, its width and a few lines.
TEST_F(FixedDialogsTest, AStoredSizeBelowTheContentsLeastIsRaised) {
  TRect fitted;
  {
    TAboutDlg about(nullptr);
    about.Execute();
    Pump();
    fitted = about.BoundsRect();
  }
  for (const char16_t* section : {u"TAboutDlg", u"TKeyboardShortcutsDlg"}) {
    GetUISettings()->SetSetting(section, u"width", u"1");
    GetUISettings()->SetSetting(section, u"height", u"1");
  }
  TAboutDlg about(nullptr);
  about.Execute();
  Pump();
  EXPECT_GE(about.ClientWidth(), about.Background()->Width());
  EXPECT_GE(about.ClientHeight(), about.Background()->Height());
  EXPECT_EQ(about.Width(), fitted.Width());
  EXPECT_EQ(about.Height(), fitted.Height());
  EXPECT_GE(about.Content()->ClientHeight(), about.Content()->Flow()->Height) << "all of it shows";
  TKeyboardShortcutsDlg keys(nullptr);
  keys.Execute();
  Pump();
  EXPECT_GE(keys.Content()->ClientWidth(), keys.Content()->Flow()->MinWidth);
  EXPECT_GE(keys.ClientHeight(), 8 * keys.Canvas().TextHeight(u"Wg"));
}

TEST_F(FixedDialogsTest, AStoredSizeThatIsNoNumberCostsNoDialog) {
  // The start-up creates both windows; a hand-edited file must not take
  // them away (their menu commands would then do nothing).
  GetUISettings()->SetSetting(u"TAboutDlg", u"width", u"12.5");
  GetUISettings()->SetSetting(u"TKeyboardShortcutsDlg", u"height", u"wide");
  const TRect area = Screen->WorkAreaRect();
  std::unique_ptr<TAboutDlg> about;
  std::unique_ptr<TKeyboardShortcutsDlg> keys;
  EXPECT_NO_THROW(about = std::make_unique<TAboutDlg>(nullptr));
  EXPECT_NO_THROW(keys = std::make_unique<TKeyboardShortcutsDlg>(nullptr));
  EXPECT_EQ(about->Width(), std::min(1200, area.Width()));
  EXPECT_EQ(keys->Height(), std::min(1000, area.Height()));
  EXPECT_TRUE(about->Execute());
  EXPECT_TRUE(keys->Execute());
}

TEST_F(FixedDialogsTest, TheAboutWindowShowsTheTitleOverThePictureAndTheOffices) {
  TAboutDlg dlg(nullptr);
  EXPECT_EQ(dlg.Caption(), u"About Korvanthe");
  EXPECT_EQ(dlg.BorderIcons(), biSystemMenu | biMaximize);
  ASSERT_NE(dlg.Background(), nullptr);
  dlg.SetBounds(0, 0, 1300, 700);
  dlg.SettleSize();  // as a person left it: not fitted to the content
  dlg.Execute();
  Pump();
  TFlow* flow = dlg.Content()->Flow();
  EXPECT_EQ(static_cast<TSimplePara*>(flow->Items(0))->Text(), u"Korvanthe Velmora");
  const std::vector<TSection> sections = Sections(flow);
  ASSERT_GE(sections.size(), 1u);
  for (const TSection& s : sections) {
    ASSERT_EQ(s.Rows.size(), 4u);
    EXPECT_EQ(s.Rows[0].first, u"Phone");
    EXPECT_EQ(s.Rows[1].first, u"Toll-Free");
    EXPECT_EQ(s.Rows[2].first, u"Fax");
    EXPECT_EQ(s.Rows[3].first, u"Email");
  }
  // The picture sits in the top right corner; its left edge colour runs on
  // to the content's left edge.
  const g32::TG32Pixmap* pm = dlg.Background();
  TRichContentControl* c = dlg.Content();
  HWND h = c->Handle();
  const int w = c->ClientWidth();
  ASSERT_GT(w, pm->Width());
  auto px = [&](int x, int y) { return pm->RC.DataBits[y * pm->RC.RowStride + x] & 0xFFFFFF; };
  const int y = pm->Height() / 2;
  EXPECT_EQ(ReadWindowPixel(h, w - 1, y) & 0xFFFFFF, px(pm->Width() - 1, y));
  EXPECT_EQ(ReadWindowPixel(h, w - pm->Width(), y) & 0xFFFFFF, px(0, y));
  // (Inside the frame that shows the keys on the content.)
  EXPECT_EQ(ReadWindowPixel(h, 3, y) & 0xFFFFFF, px(0, y));
  // Below the picture the window is white.
  EXPECT_EQ(ReadWindowPixel(h, w - 1, pm->Height() + 2) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(FixedDialogsTest, From100PixelsPerInchTheTwiceTheSizePictureIsTaken) {
  auto one = LoadHomeBackground(96), two = LoadHomeBackground(144);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->Width(), 2 * one->Width());
  EXPECT_EQ(two->Height(), 2 * one->Height());
  const struct {
    int dpi;
    bool twice;
  } cases[] = {{96, false}, {99, false}, {100, true}, {120, true}, {144, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dpi);
    EXPECT_EQ(LoadHomeBackground(static_cast<unsigned>(c.dpi))->Width(), (c.twice ? two : one)->Width());
    // The screen's own density picks the same way (home page and about window).
    Headless()->SetDpi(c.dpi);
    EXPECT_EQ(LoadHomeBackground()->Width(), (c.twice ? two : one)->Width());
  }
  Headless()->SetDpi(96);
}

// The home page and the about window draw one decoded picture while either
// holds it; once both let go, it is read again, the same.
TEST_F(FixedDialogsTest, TheHomePictureIsDecodedOnceWhileHeld) {
  auto held = LoadHomeBackground(144);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(LoadHomeBackground(120).get(), held.get());
  EXPECT_NE(LoadHomeBackground(96).get(), held.get());
  const std::vector<uint32_t> pixels(held->RC.DataBits,
                                     held->RC.DataBits + static_cast<size_t>(held->RC.RowStride) * held->Height());
  held.reset();
  auto again = LoadHomeBackground(144);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), again->RC.DataBits));
  again.reset();
  // Read ahead on a worker for the screen's density: the same picture.
  Headless()->SetDpi(144);
  PrepareHomeBackground();
  auto prepared = LoadHomeBackground();
  ASSERT_NE(prepared, nullptr);
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), prepared->RC.DataBits));
  PrepareHomeBackground();  // in use: nothing to read
  EXPECT_EQ(LoadHomeBackground().get(), prepared.get());
  Headless()->SetDpi(96);
}

}  // namespace
}  // namespace velmora
