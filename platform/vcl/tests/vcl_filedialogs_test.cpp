// File, folder and colour dialogs through the window layer, answered by the
// headless backend: what the dialog is asked, and what Execute makes of the
// answer.
#include <gtest/gtest.h>

#include "platform/vcl/tests/vcl_test_util.h"
#include "platform/vcl/vcl_dialogs.h"
#include "platform/vcl/vcl_forms.h"

namespace vcltest {
namespace {

// Drives the open, save, folder and colour dialogs without a user. A test puts an answer function
// on the headless backend; Execute passes it the parameters, and it copies them, fills in a choice
// and returns true to accept or false to cancel. SetUp shows one form, which the dialogs take as
// their owner. TearDown removes the answers because they hold references to locals of the test
// that has ended.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Form = new TForm(nullptr);
    Form->SetBounds(100, 100, 300, 200);
    Form->Show();
    Pump();
  }
  void TearDown() override {
    Headless()->FileDialogAnswer = nullptr;
    Headless()->ColorDialogAnswer = nullptr;
    delete Form;
    Pump();
  }
  TForm* Form = nullptr;
};

TEST_F(DialogTest, OpenDialogPassesItsSettingsAndTakesSeveralFiles) {
  TOpenDialog open(nullptr);
  open.Title = u"Load parts";
  open.InitialDir = u"/data";
  open.FileName = u"first.xml";
  open.Filter = u"Parts (*.xml)|*.xml;*.XML|All files|*";
  open.FilterIndex = 2;
  open.Options = ofAllowMultiSelect | ofFileMustExist;
  EXPECT_FALSE(open.Execute());  // nobody answers: cancelled

  TFileDialogParams seen;
  // Starts as true, so the later check for false also proves that the answer function ran.
  bool ownerEnabled = true;
  Headless()->FileDialogAnswer = [&](TFileDialogParams& p) {
    seen = p;
    // Read inside the answer because the owner is disabled just while the dialog is up; after
    // Execute it is enabled and active again.
    ownerEnabled = IsWindowEnabled(Form->Handle());
    p.Files = {u"/data/a.xml", u"/data/b.xml"};
    p.FilterIndex = 1;
    return true;
  };
  ASSERT_TRUE(open.Execute());
  EXPECT_EQ(seen.Owner, Form->Handle());
  EXPECT_FALSE(ownerEnabled);
  EXPECT_TRUE(IsWindowEnabled(Form->Handle()));
  EXPECT_EQ(GetActiveWindow(), Form->Handle());
  EXPECT_EQ(seen.Mode, TFileDialogMode::fdmOpen);
  EXPECT_EQ(seen.Title, u"Load parts");
  EXPECT_EQ(seen.InitialDir, u"/data");
  EXPECT_EQ(seen.FileName, u"first.xml");
  EXPECT_EQ(seen.FilterIndex, 2);
  EXPECT_EQ(seen.Flags, OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST);
  // The four parts between the bars make two pairs of name and masks; the semicolon stays inside
  // one pair's masks.
  ASSERT_EQ(seen.Filters.size(), 2u);
  EXPECT_EQ(seen.Filters[0].Name, u"Parts (*.xml)");
  EXPECT_EQ(seen.Filters[0].Masks, u"*.xml;*.XML");
  EXPECT_EQ(open.Files(), (std::vector<String>{u"/data/a.xml", u"/data/b.xml"}));
  // With several files chosen, FileName is the first of them.
  EXPECT_EQ(open.FileName, u"/data/a.xml");
  EXPECT_EQ(open.FilterIndex, 1);

  // Cancelled: nothing the dialog had changes.
  Headless()->FileDialogAnswer = [](TFileDialogParams& p) {
    // The answer changes the index and then refuses, so the dialog must keep the 1 from the
    // earlier run.
    p.FilterIndex = 2;
    return false;
  };
  EXPECT_FALSE(open.Execute());
  EXPECT_EQ(open.FileName, u"/data/a.xml");
  EXPECT_EQ(open.FilterIndex, 1);
}

TEST_F(DialogTest, SaveAndFolderDialogs) {
  TSaveDialog save(nullptr);
  save.DefaultExt = u".xml";
  save.Options = ofOverwritePrompt;
  TFileDialogParams seen;
  Headless()->FileDialogAnswer = [&](TFileDialogParams& p) {
    seen = p;
    // The chosen name has no extension, so Execute appends the default one; its leading dot is not
    // doubled.
    p.Files = {u"/data/part"};
    return true;
  };
  ASSERT_TRUE(save.Execute());
  EXPECT_EQ(seen.Mode, TFileDialogMode::fdmSave);
  EXPECT_EQ(seen.Flags, OFN_OVERWRITEPROMPT);
  EXPECT_EQ(seen.DefaultExt, u".xml");  // the dialog's overwrite prompt sees the whole name
  EXPECT_EQ(save.FileName, u"/data/part.xml");

  TFileOpenDialog folder(nullptr);
  folder.Options = fdoPickFolders;
  folder.DefaultFolder = u"/data";
  Headless()->FileDialogAnswer = [&](TFileDialogParams& p) {
    seen = p;
    // Here FileName alone is filled in, and Files must still list that one folder.
    p.FileName = u"/data/run 7";
    return true;
  };
  ASSERT_TRUE(folder.Execute());
  EXPECT_EQ(seen.Mode, TFileDialogMode::fdmFolder);
  EXPECT_EQ(seen.InitialDir, u"/data");
  EXPECT_EQ(folder.FileName, u"/data/run 7");
  EXPECT_EQ(folder.Files().size(), 1u);

  // A provider a test installs still comes first.
  FileDialogProvider = [](TFileDialogRequest& r) {
    r.FileName = u"/provided";
    return true;
  };
  EXPECT_TRUE(folder.Execute());
  EXPECT_EQ(folder.FileName, u"/provided");
  // The provider is a global that TearDown does not reset, so it is cleared here.
  FileDialogProvider = nullptr;
}

TEST_F(DialogTest, ColourDialogTakesAndGivesPlainColours) {
  TColorDialog colour(nullptr);
  colour.Color = clBtnFace;  // a system colour goes in as its value
  COLORREF seen = 0;
  EXPECT_FALSE(colour.Execute());
  // Cancelling leaves the symbolic system colour in place instead of its resolved value.
  EXPECT_EQ(colour.Color, clBtnFace);
  Headless()->ColorDialogAnswer = [&](TColorDialogParams& p) {
    seen = p.Color;
    p.Color = RGB(10, 20, 30);
    return true;
  };
  ASSERT_TRUE(colour.Execute());
  EXPECT_EQ(seen, platform::vcl::ColorToRGB(clBtnFace));
  EXPECT_EQ(colour.Color, static_cast<TColor>(RGB(10, 20, 30)));
}

}  // namespace
}  // namespace vcltest
