/*
 * Checks which accelerator values are valid, when two of them match, how they are written as text
 * and how they are made from key messages. The first two tests run through tables of cases and
 * print the failing value in hexadecimal. Matching and naming depend on the keyboard layout, so
 * those tests select the US layout first. The last test covers a key that passes through an input
 * method.
 */
#include "libs/uni/src/uni_accel.h"

#include <gtest/gtest.h>

#include "platform/win/win_backend.h"
#include "platform/win/win_user.h"

namespace uni {
namespace {

using namespace platform::win;

// Characters are accepted from 32 up to 0x10FFFF. Keys may not carry stray bits such as 0x100. A
// modifier key may itself be the key unless its own modifier is also set: Ctrl with VK_SHIFT is
// valid, Shift with VK_LSHIFT is not.
TEST(AcceleratorTest, Validity) {
  struct Case {
    TAccelerator A;
    bool Valid;
  } cases[] = {
      {0, false},
      {MakeCharAccelerator(0, 31), false},
      {MakeCharAccelerator(0, 32), true},
      {MakeCharAccelerator(0, 0xD800), false},  // surrogates are no characters
      {MakeCharAccelerator(0, 0xDC00), true},
      {MakeCharAccelerator(0, 0x10FFFF), true},
      {MakeCharAccelerator(0, 0x110000), false},
      {MakeKeyAccelerator(0, 6), false},
      {MakeKeyAccelerator(0, VK_BACK), true},
      {MakeKeyAccelerator(0, VK_BACK) | 0x100, false},
      {MakeKeyAccelerator(modCtrl, VK_SHIFT), true},
      {MakeKeyAccelerator(modShift, VK_LSHIFT), false},
      {MakeKeyAccelerator(modShift, VK_CONTROL), true},
      {MakeKeyAccelerator(modCtrl, VK_RCONTROL), false},
      {MakeKeyAccelerator(modAlt, VK_MENU), false},
      {MakeKeyAccelerator(modCtrl, VK_LMENU), true},
      {MakeKeyAccelerator(0, VK_F5) | 0x10000000, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidAccelerator(c.A), c.Valid) << std::hex << c.A;
}

// The main and numeric pad plus keys are equal, and so are the two minus keys. Modifiers must
// agree unless they are ignored, accents count, and an empty accelerator does not match even
// another empty one.
TEST(AcceleratorTest, Matching) {
  platform::win::SelectKeyboardLayout("us");
  struct Case {
    TAccelerator A, B;
    bool IgnoreModifiers, Match;
  } cases[] = {
      {MakeKeyAccelerator(modCtrl, VK_OEM_PLUS), MakeKeyAccelerator(modCtrl, VK_ADD), false, true},
      {MakeKeyAccelerator(0, VK_SUBTRACT), MakeKeyAccelerator(0, VK_OEM_MINUS), false, true},
      {MakeKeyAccelerator(0, VK_ADD), MakeKeyAccelerator(0, VK_OEM_MINUS), false, false},
      // The key A gives the character a: a case-blind match.
      {MakeKeyAccelerator(modCtrl, 'A'), MakeCharAccelerator(modCtrl, 'a'), false, true},
      {MakeKeyAccelerator(modCtrl, 'A'), MakeCharAccelerator(modShift, 'a'), false, false},
      {MakeKeyAccelerator(modCtrl, 'A'), MakeCharAccelerator(modShift, 'a'), true, true},
      {MakeKeyAccelerator(0, 'A'), MakeCharAccelerator(0, 'b'), false, false},
      // Full-width A is the same letter when width does not count.
      {MakeCharAccelerator(0, 0xFF21), MakeCharAccelerator(0, 'a'), false, true},
      {MakeCharAccelerator(0, 0x00E4), MakeCharAccelerator(0, 'a'), false, false},
      {MakeKeyAccelerator(0, VK_F5), MakeKeyAccelerator(0, VK_F5), false, true},
      {MakeKeyAccelerator(0, VK_F5), MakeKeyAccelerator(0, VK_F6), false, false},
      {MakeKeyAccelerator(0, '1'), MakeCharAccelerator(0, '1'), false, true},
      {0, 0, false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AcceleratorsMatch(c.A, c.B, c.IgnoreModifiers), c.Match) << std::hex << c.A << " " << c.B;
}

TEST(AcceleratorTest, Texts) {
  platform::win::SelectKeyboardLayout("us");
  // Modifiers are written in the fixed order Ctrl, Shift, Alt, as the next case shows with three
  // of them.
  EXPECT_EQ(AcceleratorToText(MakeKeyAccelerator(modShift | modCtrl, VK_F5)), u"Ctrl+Shift+F5");
  EXPECT_EQ(AcceleratorToText(MakeKeyAccelerator(modShift | modCtrl | modAlt, 'K')), u"Ctrl+Shift+Alt+K");
  // The first plus is the separator and the second is the name of the key.
  EXPECT_EQ(AcceleratorToText(MakeKeyAccelerator(modCtrl, VK_OEM_PLUS)), u"Ctrl++");
  EXPECT_EQ(AcceleratorToText(MakeKeyAccelerator(0, VK_NEXT)), u"Page Down");
  EXPECT_EQ(AcceleratorToText(MakeKeyAccelerator(0, VK_DELETE)), u"Del");
  EXPECT_EQ(AcceleratorToText(MakeKeyAccelerator(0, VK_DIVIDE)), u"Num /");
  // This character lies above 0xFFFF, so the UTF-16 text must hold it as a surrogate pair.
  EXPECT_EQ(AcceleratorToText(MakeCharAccelerator(modAlt, 0x1F600)), u"Alt+\U0001F600");
  EXPECT_EQ(AcceleratorToText(0), u"");
  EXPECT_EQ(KeyNameText(0xFF), u"");  // a key without a scan code
  // Modifiers given as the accelerator's own bits are kept and shown too.
  EXPECT_EQ(AcceleratorToText(MakeCharAccelerator(accCtrl | accShift, u'N')), u"Ctrl+Shift+N");
  EXPECT_EQ(AcceleratorToText(MakeCharAccelerator(accCtrl, u'Q')), u"Ctrl+Q");
  // Both sets of modifier bits must lead to the same stored value, or equal shortcuts would
  // compare as different.
  EXPECT_EQ(MakeKeyAccelerator(accAlt | accCtrl, 'K'), MakeKeyAccelerator(modAlt | modCtrl, 'K'));
}

TEST(AcceleratorTest, FromKeyMessage) {
  // With no scan code in lParam the result is the empty accelerator; the next case puts one in
  // bits 16 to 23 and gets the key.
  EXPECT_EQ(AcceleratorFromKeyMessage('K', 0, false), 0u);
  EXPECT_EQ(AcceleratorFromKeyMessage('K', 0x25 << 16, false), MakeKeyAccelerator(0, 'K'));
  // With true as the last argument the code is taken as a character and keeps its lower case, and
  // the Alt bit of lParam becomes modAlt.
  EXPECT_EQ(AcceleratorFromKeyMessage('k', (0x25 << 16) | KF_ALTDOWN_BIT, true), MakeCharAccelerator(modAlt, 'k'));
}

TEST(AcceleratorTest, InputMethodKeepsTheRealKey) {
  platform::win::InjectImeKey('X');
  // While an input method handles a key, the key message carries VK_PROCESSKEY, so the real key
  // has to be asked for here.
  EXPECT_EQ(ImmGetVirtualKey(nullptr), static_cast<UINT>('X'));
  // The injected key's messages are removed without being dispatched, so that they do not reach a
  // later test.
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
}

}  // namespace
}  // namespace uni
