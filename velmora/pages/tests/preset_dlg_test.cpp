// The preset dialog on the headless backend, with the presets of the test
// data server in the cache: what it offers for stored settings, what it
// writes back, and the checks of the name.
#include "velmora/pages/preset_dlg.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "libs/uni/src/uni_stddialogs.h"
#include "platform/rtl/tests/locale_scope.h"
#include "platform/vcl/tests/vcl_test_util.h"
#include "velmora/shell/tests/idle_script.h"
#include "velmora/services/tests/ws_test_support.h"
#include "velmora/services/ws_presets.h"

using velmora::testing::RunScriptWhenIdle;
using velmora::testing::TIdleScript;

namespace velmora {
namespace {

using namespace vcltest;

class PresetDialogTest : public test::ServiceTest {
 protected:
  void SetUp() override {
    test::ServiceTest::SetUp();
    Headless()->SetAutoAdvance(true);
    RunScriptWhenIdle(Script);
    FetchPresets();  // "Default steel" (1) and "Coated sheets" (2)
  }
  void TearDown() override {
    Application->OnIdle = nullptr;
    uni::HideBalloonHint();
    Pump();
    ClearPresetCache();
    test::ServiceTest::TearDown();
  }

  static TPresetDialog* Dlg() { return dynamic_cast<TPresetDialog*>(Screen->ActiveForm()); }
  template <typename W>
  static std::vector<W*> Widgets(TPresetDialog* d) {
    std::vector<W*> out;
    for (uni::TWidget* w : d->ContentContainer->Children())
      if (auto* x = dynamic_cast<W*>(w)) out.push_back(x);
    return out;
  }
  static std::vector<String> Items(platform::vcl::TComboBox* box) {
    std::vector<String> out;
    for (int i = 0; i < box->Items().Count(); ++i) out.push_back(box->Items()[i]);
    return out;
  }

  // A step in the dialog still open after its OK was refused: what the
  // balloon said is noted, and the dialog closed.
  void ThenNoteTheRefusalAndClose(String& said) {
    Script.push_back([&said] {
      ASSERT_EQ(Screen->ActiveForm(), Dlg());
      if (platform::vcl::TBalloonHint* b = uni::CurrentBalloonHint()) said = b->Description;
      PostMessageW(Dlg()->Handle(), WM_CLOSE, 0, 0);
    });
  }

  TIdleScript Script;
};

TEST_F(PresetDialogTest, StoredSettingsAreOfferedAndWrittenBack) {
  String name = u"Coated sheets";
  TJSONValue content = *platform::rtl::ParseJSONValue(
      R"({"type":"v3weld","absolute-adjustment":0.0015,"min-size-adjustment":"on","peak-detector":"turbo",)"
      R"("echo-shape-processing":"off","secondary-echo-processing":"moderate","extra":7})");
  Script.push_back([this] {
    TPresetDialog* d = Dlg();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Caption(), u"Algorithm Presets");
    EXPECT_EQ(d->mode, TPresetDialog::emV3P);
    EXPECT_EQ(d->NameEditWidget->LabelCaption(), u"Name: ");
    auto numbers = Widgets<uni::TNumberEditWidget>(d);
    ASSERT_EQ(numbers.size(), 1u);
    EXPECT_EQ(numbers[0]->LabelCaption(), u"Absolute Adjustment [mm]: ");
    platform::vcl::TNumberBox* adj = numbers[0]->Edit();
    EXPECT_EQ(adj->Text(), u"1.50");  // 0.0015 m
    EXPECT_EQ(adj->MinValue, -2);
    EXPECT_EQ(adj->MaxValue, 2);
    EXPECT_EQ(adj->SmallStep, 0.1);
    EXPECT_EQ(adj->LargeStep, 0.2);
    EXPECT_EQ(adj->SpinButtonPlacement, platform::vcl::TNumberBoxSpinButtonPlacement::nbspCompact);
    // Without a maximal width the box fills its row, as the name's edit does.
    EXPECT_EQ(adj->Width(), d->NameEditWidget->Edit()->Width());
    auto combos = Widgets<uni::TComboBoxWidget>(d);
    ASSERT_EQ(combos.size(), 4u);
    struct Expect {
      const char16_t* label;
      std::vector<String> items;
      int index;
    };
    const Expect expect[] = {
        {u"Minimum Size Adjustment: ", {u"Off", u"On"}, 1},
        {u"Secondary Echo Processing: ", {u"Off", u"Subtle", u"Moderate", u"Full"}, 2},
        // A value none of the known ones: one more item, showing itself.
        {u"Peak Detector: ", {u"Standard", u"Aggressive", u"Smart", u"turbo"}, 3},
        {u"Echo Shape Processing: ", {u"Off", u"On"}, 0},
    };
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(combos[i]->LabelCaption(), expect[i].label);
      EXPECT_EQ(Items(combos[i]->ComboBox()), expect[i].items);
      EXPECT_EQ(combos[i]->ComboBox()->ItemIndex(), expect[i].index);
    }
    // The user picks the next secondary echo mode and a new adjustment.
    combos[1]->ComboBox()->SetFocus();
    Press(VK_DOWN);
    adj->SetFocus();
    adj->SetText(u"-0.25");
    EXPECT_EQ(d->v3p.secondary_echo_processing, u"full");
    EXPECT_FLOAT_EQ(d->v3p.absolute_adjustment_m, -0.00025f);
    Key(VK_RETURN);
  });
  ASSERT_TRUE(TPresetDialog::Execute(ddmModify, 2, name, content));
  EXPECT_TRUE(Script.empty());
  EXPECT_EQ(name, u"Coated sheets");
  EXPECT_EQ(content["secondary-echo-processing"], "full");
  EXPECT_EQ(content["peak-detector"], "turbo");  // the extra item gives back its own text
  EXPECT_EQ(content["min-size-adjustment"], "on");
  EXPECT_DOUBLE_EQ(content["absolute-adjustment"].get<double>(), -0.00025);
  EXPECT_EQ(content["extra"], 7);  // pairs the editor does not know stay
}

// The adjustment is read as every number a person types: in a German
// locale "0.05" is 0,05 as "0,05" is; what is no number is refused at OK
// with the range and the form numbers are written in, and the dialog stays.
TEST_F(PresetDialogTest, TheAdjustmentIsReadAsEveryTypedNumber) {
  platform::rtl::testing::TLocaleScope german("de_DE.UTF-8");
  ASSERT_TRUE(german.Active()) << "de_DE.UTF-8 missing (Debian package locales-all)";
  String name = u"Coated sheets";
  TJSONValue content = *platform::rtl::ParseJSONValue(R"({"type":"v3weld","absolute-adjustment":0.0015})");
  std::vector<float> read;
  String said;
  Script.push_back([&] {
    TPresetDialog* d = Dlg();
    ASSERT_NE(d, nullptr);
    platform::vcl::TNumberBox* adj = Widgets<uni::TNumberEditWidget>(d)[0]->Edit();
    adj->SetFocus();
    for (const char16_t* t : {u"0,05", u"0.05", u"-1.5"}) {
      adj->SetText(t);
      read.push_back(d->v3p.absolute_adjustment_m);
    }
    adj->SetText(u"1,5 mm");
    Key(VK_RETURN);
  });
  ThenNoteTheRefusalAndClose(said);
  EXPECT_FALSE(TPresetDialog::Execute(ddmModify, 2, name, content));
  ASSERT_EQ(read.size(), 3u);
  EXPECT_FLOAT_EQ(read[0], 0.00005f);
  EXPECT_FLOAT_EQ(read[1], 0.00005f);
  EXPECT_FLOAT_EQ(read[2], -0.0015f);
  EXPECT_EQ(said, u"Please provide a numeric value between -2,00 and 2,00. Numbers are written like 1,25.");
}

// Nothing typed into the adjustment is changed unsaid: a number beyond the
// range is refused with the range, not stored as its end; a second mark is
// kept as typed and the text refused with the form numbers are written in.
TEST_F(PresetDialogTest, TheAdjustmentIsNeverClampedNorItsTypingSwallowed) {
  platform::rtl::testing::TLocaleScope german("de_DE.UTF-8");
  ASSERT_TRUE(german.Active()) << "de_DE.UTF-8 missing (Debian package locales-all)";
  struct TCase {
    const char16_t* Typed;
    const char16_t* Shown;
    const char16_t* Said;
  } cases[] = {
      {u"99", u"99", u"Please provide a numeric value between -2,00 and 2,00."},
      {u"-5", u"-5", u"Please provide a numeric value between -2,00 and 2,00."},
      {u"2.4.6", u"2.4.6", u"Please provide a numeric value between -2,00 and 2,00. Numbers are written like 1,25."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(platform::rtl::StringToUtf8(c.Typed));
    String name = u"Coated sheets";
    TJSONValue content = *platform::rtl::ParseJSONValue(R"({"type":"v3weld","absolute-adjustment":0.0015})");
    String shown, said;
    Script.push_back([&] {
      TPresetDialog* d = Dlg();
      ASSERT_NE(d, nullptr);
      platform::vcl::TNumberBox* adj = Widgets<uni::TNumberEditWidget>(d)[0]->Edit();
      adj->SetFocus();
      adj->SelectAll();
      InjectText(c.Typed);
      Pump();
      d->NameEditWidget->Edit()->SetFocus();  // leaving the box changes nothing
      Pump();
      shown = adj->Text();
      Key(VK_RETURN);
    });
    ThenNoteTheRefusalAndClose(said);
    EXPECT_FALSE(TPresetDialog::Execute(ddmModify, 2, name, content));
    EXPECT_EQ(shown, c.Shown);
    EXPECT_EQ(said, c.Said);
    EXPECT_DOUBLE_EQ(content["absolute-adjustment"].get<double>(), 0.0015);
    uni::HideBalloonHint();
  }
}

TEST_F(PresetDialogTest, NameChecks) {
  struct Case {
    const char16_t* typed;
    bool accepted;
    const char16_t* balloon;
  };
  const Case cases[] = {
      {u"   ", false, u"The input must not be an empty string."},
      {u"Default steel", false, u"A preset with the same name already exists."},
      {u"default steel", true, nullptr},    // letter case counts
      {u" Coated sheets ", true, nullptr},  // its own name, trimmed
  };
  for (const Case& c : cases) {
    String name = u"Coated sheets";
    TJSONValue content = *platform::rtl::ParseJSONValue(R"({"type":"v3weld"})");
    Script.push_back([&] {
      TPresetDialog* d = Dlg();
      ASSERT_NE(d, nullptr);
      d->NameEditWidget->Edit()->SetFocus();
      d->NameEditWidget->Edit()->SetText(c.typed);
      Key(VK_RETURN);
    });
    if (!c.accepted) Script.push_back([&] {
      // Refused: the dialog stays open with a balloon over the name.
      ASSERT_EQ(Screen->ActiveForm(), Dlg());
      ASSERT_NE(Dlg(), nullptr);
      platform::vcl::TBalloonHint* b = uni::CurrentBalloonHint();
      ASSERT_NE(b, nullptr) << platform::rtl::StringToUtf8(c.typed);
      EXPECT_EQ(b->Title, u"Invalid Input");
      EXPECT_EQ(b->Description, c.balloon);
      PostMessageW(Dlg()->Handle(), WM_CLOSE, 0, 0);
    });
    const bool ok = TPresetDialog::Execute(ddmModify, 2, name, content);
    EXPECT_EQ(ok, c.accepted) << platform::rtl::StringToUtf8(c.typed);
    if (ok) {
      EXPECT_EQ(name, platform::rtl::Trim(c.typed));
    }
    EXPECT_TRUE(Script.empty());
    Script.clear();
  }
}

TEST_F(PresetDialogTest, UnsupportedContentIsLeftAlone) {
  String name = u"Bond preset";
  TJSONValue content = *platform::rtl::ParseJSONValue(R"({"type":"v4bond","gain":3})");
  const TJSONValue before = content;
  Script.push_back([this] {
    TPresetDialog* d = Dlg();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->mode, TPresetDialog::emNone);
    auto texts = Widgets<uni::TTextWidget>(d);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back()->Text(), u"Unsupported content type (v4bond)");
    EXPECT_TRUE(Widgets<uni::TComboBoxWidget>(d).empty());
    // The header of a new preset.
    EXPECT_EQ(texts.front()->Text(), u"New Algorithm Preset");
    d->NameEditWidget->Edit()->SetText(u"Renamed");
    Key(VK_RETURN);
  });
  // OK answers true but changes neither name nor content.
  EXPECT_TRUE(TPresetDialog::Execute(ddmCreate, 0, name, content));
  EXPECT_EQ(name, u"Bond preset");
  EXPECT_EQ(content, before);
}

}  // namespace
}  // namespace velmora
