// The common dialogs on the headless backend: the owner is disabled while the
// test's answer runs, and comes back also when the answer throws; filters are
// put the way Qt's file dialog takes them.
#include "platform/win/win_dialogs.h"

#include <stdexcept>

#include "platform/win/tests/win_test_util.h"

namespace {

using namespace wintest;

TEST_F(WinTest, CommonDialogOwnerIsDisabledWhileTheDialogRunsAndActiveAfterwards) {
  HWND owner = Make(u"TestWindow", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
  HWND other = Make(u"TestWindow", WS_POPUP | WS_VISIBLE, 200, 0, 100, 100);
  SetActiveWindow(other);
  TFileDialogParams p;
  p.Owner = owner;
  EXPECT_FALSE(ShowFileDialog(p));  // nobody answers: cancelled
  EXPECT_EQ(GetActiveWindow(), owner);

  bool enabledInside = true;
  Headless()->FileDialogAnswer = [&](TFileDialogParams& q) {
    enabledInside = IsWindowEnabled(q.Owner);
    q.Files = {u"/data/a.xml", u"/data/b.xml"};
    return true;
  };
  SetActiveWindow(other);
  ASSERT_TRUE(ShowFileDialog(p));
  EXPECT_FALSE(enabledInside);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(GetActiveWindow(), owner);
  EXPECT_EQ(p.FileName, u"/data/a.xml");

  // Confirmed without a name is no choice.
  Headless()->FileDialogAnswer = [](TFileDialogParams&) { return true; };
  p.FileName.clear();
  EXPECT_FALSE(ShowFileDialog(p));
  EXPECT_TRUE(p.Files.empty());

  Headless()->ColorDialogAnswer = [](TColorDialogParams&) -> bool { throw std::runtime_error("broken"); };
  TColorDialogParams c;
  c.Owner = owner;
  EXPECT_THROW(ShowColorDialog(c), std::runtime_error);
  EXPECT_TRUE(IsWindowEnabled(owner));
  Headless()->FileDialogAnswer = nullptr;
  Headless()->ColorDialogAnswer = nullptr;
}

TEST(CommonDialogs, FiltersTakeQtsForm) {
  struct Case {
    const char16_t* name;
    const char16_t* masks;
    const char16_t* want;
  };
  for (const Case& c : {Case{u"Parts (*.xml)", u"*.xml", u"Parts (*.xml) (*.xml)"},
                        Case{u"Images", u"*.png;*.jpg", u"Images (*.png *.jpg)"},
                        Case{u"Odd", u" *.a ;; *.b; ", u"Odd (*.a *.b)"}, Case{u"Anything", u"", u"Anything (*)"}})
    EXPECT_EQ(QtNameFilter({c.name, c.masks}), c.want) << platform::rtl::StringToUtf8(c.want);
}

}  // namespace
