// Where the keys of a page act, on the headless backend against the test
// data server: a key typed into a text field edits the text, and the page's
// own keys act on its grid only when the grid has the focus.
#include <gtest/gtest.h>

#include "velmora/controls/ctl_location_grid.h"
#include "velmora/pages/page_bonds.h"
#include "velmora/pages/page_welds.h"
#include "velmora/pages/tests/settings_pages_fixture.h"
#include "velmora/shell/ctl_search_pane.h"
#include "velmora/shell/view_main.h"

namespace velmora {
namespace {

using namespace velmora::testing;

class PageKeysTest : public TSettingsPagesTest {
 protected:
  TLocationPage* OpenLocations(bool Bonds) {
    Page = OpenMainViewEntityPage(Main.get(), Bonds ? TBondsPage::Class() : TWeldsPage::Class(), Bonds ? 3 : 1);
    Pump();
    return dynamic_cast<TLocationPage*>(Page);
  }
  TLocationGrid* Grid() const { return dynamic_cast<TLocationPage*>(Page)->Grid(); }
  TLocationRow* RowNamed(const String& Name) {
    for (int i = 0; i < Grid()->ItemCount(); ++i)
      if (Grid()->Row(i)->GetRowName() == Name) return Grid()->Row(i);
    return nullptr;
  }
  // A question that should not come: noted and answered No. The step runs
  // only inside a modal loop; QuestionCame takes it back when none ran.
  void NoteAQuestion() {
    Question.clear();
    Then([this] {
      Question = DialogTexts();
      Key(VK_ESCAPE);
    });
  }
  bool QuestionCame() {
    const bool came = Script.empty();
    Script.clear();
    return came;
  }
  // Keys typed a moment from now, once the modal loop they are for waits.
  static void TypeSoon(std::function<void()> Keys) {
    static std::function<void()> pending;
    pending = std::move(Keys);
    platform::win::SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
      platform::win::KillTimer(nullptr, id);
      pending();
    });
  }
  static void CtrlKey(int Vk) {
    HoldModifiers(ssCtrl, true);
    Key(Vk);
    HoldModifiers(ssCtrl, false);
  }

  std::string Question;
};

// Typed into the search box or a property field, Ctrl+A, letters, Home and
// Del edit the text. Neither the page's own keys nor the shortcuts of the
// Edit menu (opened once, so that it holds the page's items) select, clear
// or delete the grid's rows from there. Welds and bonds alike.
TEST_F(PageKeysTest, KeysInATextFieldEditItsTextNotTheGrid) {
  StartMain();
  for (const bool bonds : {false, true}) {
    SCOPED_TRACE(bonds ? "bonds" : "welds");
    ASSERT_NE(OpenLocations(bonds), nullptr);
    TViewMain* view = Main->FViewMain;
    view->HandleEditMenuItemClicked(view->EditItem());
    const String name = bonds ? u"B-301" : u"W-101";
    Grid()->SelectLocations({RowNamed(name)->GetRowId()});
    Pump();
    ASSERT_EQ(Grid()->SelCount(), 1);

    // The search box.
    Grid()->SetFocus();
    Press('F', ssCtrl);
    TEdit* box = view->SearchPane()->SearchBox();
    ASSERT_TRUE(box->Focused());
    box->SetText(String());
    Type(u"P-2");
    Press('A', ssCtrl);
    Type(u"zzz");
    EXPECT_EQ(box->Text(), u"zzz");
    EXPECT_EQ(Grid()->SelCount(), 1);
    Press('A', ssCtrl);
    Press('X', ssCtrl);
    EXPECT_EQ(box->Text(), u"");
    Press('V', ssCtrl);
    Press('V', ssCtrl);
    EXPECT_EQ(box->Text(), u"zzzzzz");
    Press(VK_HOME);
    NoteAQuestion();
    Press(VK_DELETE);
    Pump();
    EXPECT_FALSE(QuestionCame()) << Question;
    EXPECT_EQ(box->Text(), u"zzzzz");
    EXPECT_EQ(Grid()->SelCount(), 1);
    EXPECT_EQ(Grid()->ItemCount(), bonds ? 2 : 3);

    // A property field: its editor takes the same keys; Enter writes what
    // they made of the text to the selected row.
    auto* panel = dynamic_cast<TLocationPage*>(Page)->PropertyPanel();
    ASSERT_NE(panel, nullptr);
    TLocationPropertyTextWidget* robot = nullptr;
    if (bonds)
      robot = dynamic_cast<TBondPropertiesSection*>(panel->Sections()[0].get())->FRobotName;
    else
      robot = dynamic_cast<TWeldPropertiesSection*>(panel->Sections()[0].get())->FRobotName;
    ASSERT_NE(robot, nullptr);
    ClearLog();
    NoteAQuestion();
    TypeSoon([] {
      CtrlKey('A');
      InjectText(u"R55");
      Key(VK_HOME);
      Key(VK_DELETE);
      Key(VK_RETURN);
    });
    robot->Edit();
    Pump();
    EXPECT_FALSE(QuestionCame()) << Question;
    EXPECT_EQ(Grid()->SelCount(), 1);
    ASSERT_NE(RowNamed(name), nullptr);
    EXPECT_EQ(RowNamed(name)->GetText(Grid()->ColumnByField(u"robot")), u"55");

    // A text field placed on the page itself: the page's keys preview it.
    auto* field = new TEdit(Page);
    field->SetParent(Page);
    field->SetBounds(0, 0, 120, 24);
    field->SetFocus();
    Pump();
    Type(u"abc");
    Press('A', ssCtrl);
    Type(u"d");
    NoteAQuestion();
    Press(VK_DELETE);
    Press(VK_ESCAPE);
    Pump();
    EXPECT_FALSE(QuestionCame()) << Question;
    EXPECT_EQ(field->Text(), u"d");
    EXPECT_EQ(Grid()->SelCount(), 1);
    delete field;

    // On the grid the same keys are the page's.
    Grid()->SetFocus();
    Pump();
    Press('A', ssCtrl);
    Pump();
    EXPECT_EQ(Grid()->SelCount(), Grid()->ItemCount());
  }
}

}  // namespace
}  // namespace velmora
