// The decision-reason lists against the test data server: reordering by
// dragging (the before id of each drop mode, drops from another list
// refused), the captions a new or edited reason may not take, the delete
// questions, and refusals of the server routed to the update-error dialog.
#include <gtest/gtest.h>

#include "velmora/pages/page_reasons.h"
#include "velmora/pages/reasons_editor.h"
#include "velmora/pages/tests/settings_pages_fixture.h"
#include "velmora/services/ws_reasons.h"

namespace velmora::testing {
namespace {

class ReasonsEditorTest : public TSettingsPagesTest {
 protected:
  void SetUp() override {
    TSettingsPagesTest::SetUp();
    StartMain();
    Pass = new TEditorPanel(Main.get(), 1);
    Fail = new TEditorPanel(Main.get(), 2);
    for (TEditorPanel* p : {Pass, Fail}) {
      p->SetParent(Main.get());
      p->SetResizeable(false);
      p->SetAlign(TAlign::alLeft);
      p->SetWidth(300);
      p->FListBox->Populate();
    }
    Pump();
  }
  void TearDown() override {
    delete Fail;
    delete Pass;
    TSettingsPagesTest::TearDown();
  }
  static std::vector<int32_t> Ids(TReasonListBox* b) {
    std::vector<int32_t> ids;
    for (int i = 0; i < b->ItemCount(); ++i) ids.push_back(b->Reason(i)->Reason.Id);
    return ids;
  }
  static std::vector<int32_t> ServerIds(uint8_t type) {
    TReasons r;
    GetReasonsOfType(type, r);
    std::vector<int32_t> ids;
    for (const TReason& x : r) ids.push_back(x.Id);
    return ids;
  }
  // The scroll control's margins around its content (protected there).
  struct TMargins : uni::TCustomUniScrollControl {
    static TRect Of(uni::TCustomUniScrollControl* c) { return c->*(&TMargins::ClientMargins); }
  };
  // Down and Return pick Add, the first item of the context menu that `open`
  // brings up, and `caption` is typed into Add's dialog: the new reason is
  // stored and comes last in the list.
  void AddFromTheContextMenu(const std::function<void()>& open, const String& caption) {
    TReasonListBox* b = Pass->FListBox;
    Then([caption] { TypeIntoDialog(caption); });
    ThenEnter();
    open();
    Key(VK_DOWN);
    Key(VK_RETURN);
    Pump();
    Application->ProcessMessages();
    EXPECT_EQ(Changes(), std::vector<std::string>{"POST /reasons"});
    ASSERT_EQ(b->ItemCount(), 3);
    EXPECT_EQ(b->Reason(2)->Reason.Caption, caption);
  }
  // A client point of an item: its horizontal middle, `fraction` of the way down.
  static POINT ItemPoint(TReasonListBox* b, int index, double fraction) {
    TRect r;
    EXPECT_TRUE(b->GetItemRect(b->GetItem(index), r));
    const TRect m = TMargins::Of(b);
    return POINT{(r.Left + r.Right) / 2 + m.Left, r.Top + static_cast<int>((r.Bottom - r.Top) * fraction) + m.Top};
  }
  // Presses on an item of `from`, drags past the threshold and releases over `to` at a client point.
  static void Drag(TReasonListBox* from, int index, TReasonListBox* to, POINT target) {
    // Queued as a whole: the drag runs a loop of its own once it starts.
    const POINT start = ItemPoint(from, index, 0.5);
    InjectMouseButton(0, true, ScreenPoint(from, start.x, start.y));
    InjectMouseMove(ScreenPoint(from, start.x, start.y + 8));
    InjectMouseMove(ScreenPoint(to, target.x, target.y));
    InjectMouseButton(0, false, ScreenPoint(to, target.x, target.y));
    Pump();
  }
  TEditorPanel* Pass = nullptr;
  TEditorPanel* Fail = nullptr;
};

TEST_F(ReasonsEditorTest, EachDropModeSendsItsBeforeIdAndTheListShowsTheServersOrder) {
  CreateReason(u"Spatter on the electrode", 1);
  Pass->FListBox->Populate();
  Pump();
  TReasonListBox* b = Pass->FListBox;
  ASSERT_EQ(b->ItemCount(), 3);
  const int32_t last = b->Reason(2)->Reason.Id;
  struct Case {
    const char* What;
    int Target;
    double Fraction;  // below 0: under the last item
    int32_t Before;
  } cases[] = {
      {"upper half of the last item", 2, 0.25, last},
      {"lower half of the middle item", 1, 0.75, last},
      {"lower half of the last item", 2, 0.75, 0},
      {"below the last item", 2, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const std::vector<int32_t> before = Ids(b);
    ClearLog();
    POINT target = ItemPoint(b, c.Target, c.Fraction < 0 ? 0.5 : c.Fraction);
    if (c.Fraction < 0) target.y = b->ClientHeight() - 5;
    Drag(b, 0, b, target);
    const auto bodies = BodiesOf("POST", "/reasons/reorder");
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_NE(bodies[0].find("<id>" + std::to_string(before[0]) + "</id>"), std::string::npos) << bodies[0];
    EXPECT_NE(bodies[0].find("<before_id>" + std::to_string(c.Before) + "</before_id>"), std::string::npos)
        << bodies[0];
    EXPECT_EQ(Ids(b), ServerIds(1));
    EXPECT_EQ(b->DragDropTarget, nullptr);
    EXPECT_EQ(b->DragDropMode, 0);
  }
  EXPECT_TRUE(UpdateErrors.empty());
  EXPECT_TRUE(Unrouted.empty());
}

// The list read back after a reorder has nothing selected: Delete and Edit
// say so.
TEST_F(ReasonsEditorTest, AfterAReorderDeleteAndEditAreDisabled) {
  TReasonListBox* b = Pass->FListBox;
  ASSERT_GE(b->ItemCount(), 2);
  b->GetItem(0)->SetSelected(true);
  Pump();
  ASSERT_TRUE(Pass->bRemove->Enabled());
  ASSERT_TRUE(Pass->bEdit->Enabled());
  Drag(b, 0, b, POINT{20, b->ClientHeight() - 5});
  ASSERT_EQ(BodiesOf("POST", "/reasons/reorder").size(), 1u);
  EXPECT_EQ(b->SelCount(), 0);
  EXPECT_FALSE(Pass->bRemove->Enabled());
  EXPECT_FALSE(Pass->bEdit->Enabled());
}

TEST_F(ReasonsEditorTest, ADropFromAnotherListIsRefused) {
  const std::vector<int32_t> pass = Ids(Pass->FListBox), fail = Ids(Fail->FListBox);
  uni::TUniListBoxItem* item = nullptr;
  int mode = -1;
  Fail->FListBox->GetDropMode(Pass->FListBox, 0, 10, 5, item, mode);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(item, nullptr);
  bool accept = true;
  Fail->FListBox->DragOver(Pass->FListBox, 10, 5, TDragState::dsDragMove, accept);
  EXPECT_FALSE(accept);
  Drag(Pass->FListBox, 0, Fail->FListBox, ItemPoint(Fail->FListBox, 0, 0.25));
  EXPECT_TRUE(Changes().empty());
  EXPECT_EQ(Ids(Pass->FListBox), pass);
  EXPECT_EQ(Ids(Fail->FListBox), fail);
}

TEST_F(ReasonsEditorTest, CaptionsOfTheSameListCannotBeTakenTwice) {
  // The caption of another reason of the list: refused, the dialog stays.
  bool stayed = false;
  Then([] { TypeIntoDialog(u"Surface contaminated"); });
  ThenEnter();
  Then([&] {
    stayed = ActiveDialog() != nullptr;
    Key(VK_ESCAPE);
  });
  Pass->AddReason();
  EXPECT_TRUE(stayed);
  EXPECT_TRUE(Changes().empty());
  // The same caption in the other list is accepted.
  Then([] { TypeIntoDialog(u"Surface contaminated"); });
  ThenEnter();
  Fail->AddReason();
  EXPECT_EQ(Changes(), std::vector<std::string>{"POST /reasons"});
  ASSERT_EQ(Fail->FListBox->ItemCount(), 2);
  EXPECT_EQ(Fail->FListBox->Reason(1)->Reason.Caption, u"Surface contaminated");
  // Editing: the unchanged text and another reason's caption cannot be confirmed.
  ClearLog();
  Pass->FListBox->GetItem(0)->SetSelected(true);
  Pass->UpdateButtons();
  EXPECT_TRUE(Pass->bEdit->Enabled());
  std::vector<bool> open;
  ThenEnter();  // unchanged
  Then([&] { open.push_back(ActiveDialog() != nullptr); });
  Then([] { TypeIntoDialog(u"Surface contaminated"); });
  ThenEnter();
  Then([&] { open.push_back(ActiveDialog() != nullptr); });
  Then([] { TypeIntoDialog(u"Weld outside the flange, moved"); });
  ThenEnter();
  Pass->EditReason();
  EXPECT_EQ(open, (std::vector<bool>{true, true}));
  EXPECT_EQ(Changes(), std::vector<std::string>{"POST /reasons/1"});
  EXPECT_EQ(Pass->FListBox->Reason(0)->Reason.Caption, u"Weld outside the flange, moved");
}

TEST_F(ReasonsEditorTest, DeletingOneNamesItAndSeveralAskInThePlural) {
  CreateReason(u"Third", 1);
  Pass->FListBox->Populate();
  ClearLog();
  TReasonListBox* b = Pass->FListBox;
  ASSERT_EQ(b->ItemCount(), 3);
  const int32_t third = b->Reason(2)->Reason.Id;
  std::string question;
  b->GetItem(1)->SetSelected(true);
  Then([&] {
    question = DialogTexts();
    Key(VK_ESCAPE);
  });
  Pass->RemoveReason();
  EXPECT_NE(question.find("Delete Decision Reason"), std::string::npos) << question;
  EXPECT_NE(question.find("\u201CSurface contaminated\u201D"), std::string::npos) << question;
  EXPECT_NE(question.find("WARNING: This operation cannot be undone."), std::string::npos) << question;
  EXPECT_TRUE(Changes().empty());
  for (int i = 0; i < 3; ++i) b->GetItem(i)->SetSelected(true);
  Then([&] {
    question = DialogTexts();
    Key(VK_RETURN);
  });
  Pass->RemoveReason();
  EXPECT_NE(question.find("Delete Selected Items"), std::string::npos) << question;
  EXPECT_EQ(question.find("Surface contaminated"), std::string::npos) << question;
  EXPECT_EQ(Changes(), (std::vector<std::string>{"DELETE /reasons/1", "DELETE /reasons/2",
                                                 "DELETE /reasons/" + std::to_string(third)}));
  EXPECT_EQ(b->ItemCount(), 0);
  EXPECT_FALSE(Pass->bRemove->Enabled());
  EXPECT_FALSE(Pass->bEdit->Enabled());
}

TEST_F(ReasonsEditorTest, DelOnAListAsksToDeleteItsSelectedReasons) {
  TReasonListBox* b = Pass->FListBox;
  ASSERT_EQ(b->ItemCount(), 2);
  const int32_t second = b->Reason(1)->Reason.Id;
  b->SetFocus();
  Pump();
  // Nothing selected: no question.
  Key(VK_DELETE);
  Application->ProcessMessages();
  EXPECT_TRUE(Changes().empty());
  b->GetItem(1)->SetSelected(true);
  std::string question;
  Then([&] {
    question = DialogTexts();
    Key(VK_ESCAPE);
  });
  Key(VK_DELETE);
  Application->ProcessMessages();
  Pump();
  EXPECT_NE(question.find("Delete Decision Reason"), std::string::npos) << question;
  EXPECT_TRUE(Changes().empty());
  EXPECT_EQ(b->ItemCount(), 2);
  ThenEnter();
  Key(VK_DELETE);
  Application->ProcessMessages();
  Pump();
  EXPECT_EQ(Changes(), std::vector<std::string>{"DELETE /reasons/" + std::to_string(second)});
  EXPECT_EQ(Ids(b), ServerIds(1));
  EXPECT_EQ(b->ItemCount(), 1);
}

TEST_F(ReasonsEditorTest, TheContextMenuOffersTheToolbarsCommands) {
  TReasonListBox* b = Pass->FListBox;
  AddFromTheContextMenu(
      [b] {
        // Queued as a whole: the menu runs a loop of its own.
        const POINT at = ScreenPoint(b, 20, b->ClientHeight() - 10);
        InjectMouseButton(1, true, at);
        InjectMouseButton(1, false, at);
      },
      u"From the menu");
}

// Keys alone reach Add and Edit: Space picks the reason the list shows the
// keys on, and the list's context menu (Shift+F10 or the menu key) offers
// the toolbar's commands.
TEST_F(ReasonsEditorTest, KeysAloneAddAndEditAReason) {
  TReasonListBox* b = Pass->FListBox;
  b->SetFocus();
  Pump();
  Key(VK_SPACE);
  Pump();
  ASSERT_EQ(b->SelCount(), 1);
  EXPECT_TRUE(b->GetItem(0)->Selected());
  EXPECT_TRUE(Pass->bEdit->Enabled());
  Then([] { TypeIntoDialog(u"Edited by keys"); });
  ThenEnter();
  // Add, Delete, Edit: the third is Edit.
  HoldModifiers(ssShift, true);
  Key(VK_F10);
  HoldModifiers(ssShift, false);
  Key(VK_DOWN);
  Key(VK_DOWN);
  Key(VK_DOWN);
  Key(VK_RETURN);
  Pump();
  Application->ProcessMessages();
  EXPECT_EQ(Changes(), std::vector<std::string>{"POST /reasons/" + std::to_string(b->Reason(0)->Reason.Id)});
  EXPECT_EQ(b->Reason(0)->Reason.Caption, u"Edited by keys");
  ClearLog();
  AddFromTheContextMenu([] { Key(VK_APPS); }, u"Added by keys");
}

TEST_F(ReasonsEditorTest, RefusalsGoToTheUpdateErrorDialogAndTheListAgreesWithTheServer) {
  // A refused drop: the list keeps the server's order.
  Rule("path=/reasons/reorder&status=403&errors=Reordering is locked.&count=1");
  Drag(Pass->FListBox, 0, Pass->FListBox, POINT{20, Pass->FListBox->ClientHeight() - 5});
  const std::string reorder =
      "The server refused changing the order of decision reason 1 (403 Forbidden: \u201CReordering is locked.\u201D). "
      "The change was not made.";
  EXPECT_EQ(UpdateErrors, std::vector<std::string>{reorder});
  EXPECT_EQ(Ids(Pass->FListBox), ServerIds(1));
  // A refused create through the toolbar's command.
  Rule("path=/reasons&method=POST&status=403&errors=Caption is reserved.&count=1");
  Then([] { TypeIntoDialog(u"New one"); });
  ThenEnter();
  Pass->bAdd->PostClick();
  Pump();
  EXPECT_EQ(UpdateErrors, (std::vector<std::string>{reorder, "The server refused adding a new decision reason (403 "
                                                              "Forbidden: \u201CCaption is reserved.\u201D). The change "
                                                              "was not made."}));
  EXPECT_EQ(Ids(Pass->FListBox), ServerIds(1));
  // A refusal in the middle of a delete: what went is gone from the list too.
  Rule("path=/reasons/2&method=DELETE&status=403&errors=In use.&count=1");
  for (int i = 0; i < Pass->FListBox->ItemCount(); ++i) Pass->FListBox->GetItem(i)->SetSelected(true);
  ThenEnter();
  Pass->bRemove->PostClick();
  Pump();
  EXPECT_EQ(UpdateErrors.back(),
            "The server refused deleting decision reason 2 (403 Forbidden: \u201CIn use.\u201D). The change was not made.");
  EXPECT_EQ(Ids(Pass->FListBox), ServerIds(1));
  EXPECT_EQ(Ids(Pass->FListBox), std::vector<int32_t>{2});
  EXPECT_TRUE(Unrouted.empty());
  EXPECT_EQ(Main->FViewWebServiceConfig, nullptr);
}

class ReasonsPageTest : public TSettingsPagesTest {};

TEST_F(ReasonsPageTest, FourListsForMembersAndTheCoverForOthers) {
  StartMain(u"inspector", u"Weld4ever");
  auto* page = OpenPage<TReasonsPage>();
  EXPECT_EQ(page->AccessDeniedPanel(), nullptr);
  std::vector<int> counts;
  for (TEditorPanel* p : {page->FWeldPassPanel, page->FWeldFailPanel, page->FBondPassPanel, page->FBondFailPanel})
    counts.push_back(p->FListBox->ItemCount());
  EXPECT_EQ(counts, (std::vector<int>{2, 1, 1, 0}));
  EXPECT_EQ(page->FBondFailPanel->Text(), u"Reasons for the decision \u201CFailed\u201D (Adhesive Bonds)");
  // Signed out: covered, with the sign-in button.
  Main->SignOut();
  page->LoggedInUserChanged();
  ASSERT_NE(page->AccessDeniedPanel(), nullptr);
  EXPECT_NE(AllText(page->AccessDeniedPanel()->Flow()).find("[Sign In]"), std::string::npos);
}

TEST_F(ReasonsPageTest, AnOddHeightOrWidthGivesTheExtraPixelToTheSecondPanel) {
  StartMain();
  auto* page = OpenPage<TReasonsPage>();
  page->SetAlign(TAlign::alNone);
  page->SetBounds(0, 0, 801, 301);
  Pump();
  ASSERT_EQ(page->FContent->Height(), 301);
  EXPECT_EQ(page->FWeldContent->Height(), 150);
  EXPECT_EQ(page->FBondContent->Height(), 151);
  EXPECT_EQ(page->FBondContent->Top(), 150);
  EXPECT_EQ(page->FWeldPassPanel->Width(), 400);
  EXPECT_EQ(page->FWeldFailPanel->Width(), 401);
  EXPECT_EQ(page->FBondFailPanel->Left(), 400);
  page->SetBounds(0, 0, 800, 300);
  Pump();
  EXPECT_EQ(page->FWeldContent->Height(), 150);
  EXPECT_EQ(page->FBondContent->Height(), 150);
  EXPECT_EQ(page->FBondFailPanel->Width(), 400);
}

// Each list's title is whole in a window of 800 by 600 at 1x and 2x: where
// its panel is narrower than the title, the title takes another line and
// the list's toolbar stands below it.
TEST_F(ReasonsPageTest, TheTitlesAreWholeInASmallWindow) {
  const vcltest::TBackTo96 back;
  for (int dpi : {96, 192}) {
    SCOPED_TRACE(dpi);
    platform::win::Headless()->SetDpi(dpi);
    StartMain();
    Main->SetBounds(0, 0, 800 * dpi / 96, 600 * dpi / 96);
    auto* page = OpenPage<TReasonsPage>();
    Pump();
    int wrapped = 0;
    for (TEditorPanel* p : {page->FWeldPassPanel, page->FWeldFailPanel, page->FBondPassPanel, page->FBondFailPanel}) {
      SCOPED_TRACE(platform::rtl::StringToUtf8(p->Text()));
      TFont bold;
      bold.Assign(p->Font());
      bold.SetStyle(bold.Style() | fsBold);
      HDC dc = GetDC(nullptr);
      HGDIOBJ old = SelectObject(dc, bold.Handle());
      const String text = p->Text();
      SIZE line{};
      GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &line);
      RECT r{0, 0, p->ClientWidth() - 4, 0};
      DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
      SelectObject(dc, old);
      ReleaseDC(nullptr, dc);
      if (line.cx > p->ClientWidth() - 4) ++wrapped;
      EXPECT_LE(r.right - r.left, p->ClientWidth() - 4) << "no word is wider than the panel";
      int top = p->ClientHeight();
      for (int i = 0; i < p->ControlCount(); ++i) top = std::min(top, p->Controls(i)->Top());
      EXPECT_GE(top, r.bottom - r.top) << "the toolbar stands below the whole title";
    }
    EXPECT_GT(wrapped, 0) << "the window is narrow enough to need a second line";
    Page = nullptr;
    Main.reset();
    Pump();
  }
}

}  // namespace
}  // namespace velmora::testing
