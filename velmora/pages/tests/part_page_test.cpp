// The part page and the part dialogs on the headless backend against the
// test data server, with the real main form: what the page shows, what it
// offers by right (menu, keys, buttons), the dialogs' checks, and what
// reaches the server.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "libs/uni/src/uni_stddialogs.h"
#include "platform/vcl/vcl_memo.h"
#include "platform/vcl/vcl_textfield.h"
#include "velmora/pages/dlg_part.h"
#include "velmora/pages/page_group.h"
#include "velmora/pages/page_images.h"
#include "velmora/pages/page_part.h"
#include "velmora/pages/page_products.h"
#include "velmora/pages/page_route.h"
#include "velmora/pages/tests/product_pages_support.h"
#include "velmora/services/ws_locations.h"
#include "velmora/services/ws_parts.h"
#include "velmora/services/ws_route.h"
#include "velmora/shell/layout_helper.h"
#include "velmora/shell/nav_tree.h"
#include "velmora/shell/view_main.h"
#include "platform/win/win_dialogs.h"
#include "velmora/shell/progress_dlg.h"

namespace velmora {
namespace {

using namespace velmora::testing;
using platform::rtl::StringToUtf8;

bool Contains(const std::string& haystack, const std::string& needle) { return haystack.find(needle) != std::string::npos; }

class PartPageTest : public TSettingsPagesTest {
 protected:
  TPartPage* Open(int32_t id) {
    Page = OpenEntityPage(Main.get(), TPartPage::Class(), id);
    auto* page = dynamic_cast<TPartPage*>(Page);
    EXPECT_NE(page, nullptr);
    ClearLog();
    return page;
  }
  std::string Content(TPartPage* page) { return AllText(page->Content()->Flow()); }
  // Pastes over the whole text of the active dialog's edit, as the keys do:
  // the text it holds then and what its balloon says.
  static void PasteIntoTheDialog(const String& pasted, String& text, String& said) {
    PutOnClipboard(pasted);
    TEdit* e = DialogEdit();
    ASSERT_NE(e, nullptr);
    e->SetFocus();
    e->SelectAll();
    Press('V', ssCtrl);
    text = e->Text();
    if (uni::CurrentBalloonHint()) said = uni::CurrentBalloonHint()->Description;
  }
  void PressOn(TBasePage* page, int key, TShiftState shift = 0) {
    page->SetFocus();
    Press(key, shift);
    Pump();
  }
  // A step that waits for a message box (other modal loops, such as the
  // progress dialog's, come first) and then runs.
  void ThenOnMessageBox(std::function<void()> step) { Then(WaitForMessageBox(std::move(step))); }
  std::function<void()> WaitForMessageBox(std::function<void()> step) {
    return [this, step]() {
      TCustomForm* box = Screen->ActiveForm();
      if (box && box->FindComponent(u"Message"))
        step();
      else
        Script.push_front(WaitForMessageBox(step));
    };
  }
  static std::string MessageBoxText() {
    TCustomForm* box = Screen->ActiveForm();
    auto* text = box ? dynamic_cast<TControl*>(box->FindComponent(u"Message")) : nullptr;
    return text ? StringToUtf8(text->Caption()) : "(no message)";
  }
};

TEST_F(PartPageTest, ThePartWithItsDetailsAndTheActionsOfAnEditor) {
  StartMain(u"inspector", u"Weld4ever");
  TPartPage* page = Open(1);
  ASSERT_NE(page, nullptr);
  const std::string text = Content(page);
  for (const char* s : {"Door inner panel left", "Actions", "[Create Inspection Route]", "[Rename Part]",
                        "[Change Material]", "[Clone Part]", "[Delete Part]", "[Export (JSON)]", "[Export (XML)]",
                        "[Metadata]", "[Comment]", "Details", "Measurement Type", "Spot welds (Steel)", "Spot Welds",
                        "Inspection Routes", "Images"})
    EXPECT_TRUE(Contains(text, s)) << s << " in " << text;
  EXPECT_FALSE(Contains(text, "Comment | "));  // no comment on this part
  int thumbnails = 0;
  for (layout::TInlineElement* e : Elements(page->Content()->Flow()))
    if (dynamic_cast<TInlineThumbnail*>(e)) ++thumbnails;
  EXPECT_EQ(thumbnails, 2);
  EXPECT_EQ(EditMenu(Main.get()),
            (std::vector<std::string>{"Create Inspection Route [Ctrl+N]", "Rename Part [F2]",
                                      "Change Material [Ctrl+Shift+M]", "Clone Part [Ctrl+Shift+C]",
                                      "Delete Part [Del]", "Export (XML) [Ctrl+E]", "Edit Comment"}));

  // The bonded part speaks of bonds; its comment shows.
  page = Open(3);
  const std::string bonded = Content(page);
  EXPECT_TRUE(Contains(bonded, "Adhesive Bonds")) << bonded;
  EXPECT_TRUE(Contains(bonded, "Bonded with epoxy")) << bonded;
  // The link to the images page carries the thumbnail's image id.
  TInlineThumbnail* thumb = nullptr;
  for (layout::TInlineElement* e : Elements(page->Content()->Flow()))
    if (!thumb) thumb = dynamic_cast<TInlineThumbnail*>(e);
  ASSERT_NE(thumb, nullptr);
  ClickElement(page->Content(), thumb);
  ASSERT_NE(CurrentMainViewPage(Main.get()), nullptr);
  EXPECT_EQ(CurrentMainViewPage(Main.get())->PageClass(), TImagesPage::Class());
}

// At the main window's first size the rows of buttons wrap inside the page:
// each button is painted whole in the view, with no horizontal scroll bar.
TEST_F(PartPageTest, AtTheWindowsFirstSizeEveryButtonIsWholeInTheView) {
  StartMain(u"inspector", u"Weld4ever");
  Main->SetBounds(0, 0, 899, 727);
  Pump();
  TPartPage* page = Open(1);
  ASSERT_NE(page, nullptr);
  layout::TRichContentControl* content = page->Content();
  UpdateWindow(content->Handle());
  Pump();
  RECT client{};
  GetClientRect(content->Handle(), &client);
  SCROLLINFO si{};
  si.fMask = SIF_ALL;
  const bool horizontalBar = GetScrollInfo(content->Handle(), SB_HORZ, &si) && si.nMax - si.nMin + 1 > int(si.nPage);
  EXPECT_FALSE(horizontalBar) << "range " << si.nMin << ".." << si.nMax << ", page " << si.nPage;
  const POINT off = content->HostScrollOffset();
  int buttons = 0;
  for (layout::TInlineElement* e : Elements(content->Flow())) {
    auto* b = dynamic_cast<layout::TInlineButton*>(e);
    if (!b) continue;
    ++buttons;
    RECT r{};
    ASSERT_TRUE(b->GetRect(r));
    OffsetRect(&r, -off.x, -off.y);
    const std::string caption = StringToUtf8(b->Caption());
    EXPECT_LE(r.right, client.right) << caption << " is cut at the right";
    // Both ends of the button are painted (its face, not the page's white).
    const int y = (r.top + r.bottom) / 2;
    EXPECT_NE(ReadWindowPixel(content->Handle(), r.left + 3, y) & 0xFFFFFF, 0xFFFFFFu) << caption;
    EXPECT_NE(ReadWindowPixel(content->Handle(), r.right - 4, y) & 0xFFFFFF, 0xFFFFFFu) << caption;
  }
  EXPECT_EQ(buttons, 9);
}

TEST_F(PartPageTest, WithoutTheRightOnlyTheAccessLineAndAProhibitedPrompt) {
  for (const char16_t* login : {u"", u"viewer"}) {  // signed out first
    StartMain(login, u"look");
    TPartPage* page = Open(1);
    ASSERT_NE(page, nullptr);
    const std::string text = Content(page);
    EXPECT_TRUE(Contains(text, "This feature is only available to users with access permissions")) << text;
    EXPECT_FALSE(Contains(text, "[Rename Part]"));
    EXPECT_EQ(EditMenu(Main.get()), std::vector<std::string>{"You must sign in first. (disabled)"});
    SignInPrompts.clear();
    PressOn(page, VK_F2);
    PressOn(page, 'E', ssCtrl);
    ASSERT_EQ(SignInPrompts.size(), 2u) << StringToUtf8(login);
    EXPECT_TRUE(Contains(SignInPrompts[0], "Operation Prohibited"));
    EXPECT_EQ(Contains(SignInPrompts[0], "sign-in offered"), login[0] == 0);
    EXPECT_TRUE(Changes().empty());
    Main.reset();
    Pump();
  }
}

// A part whose read the server refuses: the page says it could not be read,
// and every command on the part says that it could not be read, from a
// key or from the tree's menu; nothing reaches the server.
TEST_F(PartPageTest, CommandsOnAPartThatCannotBeReadSaySo) {
  StartMain(u"inspector", u"Weld4ever");
  Rule("path=/parts/1&status=403&errors=Refused&count=-1");
  TPartPage* page = Open(1);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->Part(), nullptr);
  EXPECT_TRUE(Contains(Content(page), "The part “Door inner panel left” could not be read.")) << Content(page);
  const std::pair<int, TShiftState> keys[] = {{VK_F2, 0},          {VK_DELETE, 0},           {'E', ssCtrl},
                                              {'E', ssCtrl | ssShift}, {'M', ssCtrl},        {'M', ssCtrl | ssShift},
                                              {'C', ssCtrl | ssShift}, {'N', ssCtrl}};
  for (auto [key, shift] : keys) {
    UpdateErrors.clear();
    PressOn(page, key, shift);
    ASSERT_EQ(UpdateErrors.size(), 1u) << "key " << key << " with " << int(shift);
    EXPECT_TRUE(Contains(UpdateErrors[0], "“Door inner panel left” could not be read")) << UpdateErrors[0];
  }
  for (const char16_t* command : {u"Export Part Images", u"Export (XML)", u"Delete", u"Clone"}) {
    std::string told = "(nothing)";
    try {
      EXPECT_TRUE(RunTreeCommand(Main.get(), command));
    } catch (const EPartUpdateFailed& e) {
      told = StringToUtf8(e.Message());
    }
    EXPECT_TRUE(Contains(told, "“Door inner panel left” could not be read")) << StringToUtf8(command) << ": " << told;
  }
  // A route is named first and the part read after: the name is not lost
  // without a word when the part cannot be read.
  std::string told = "(nothing)";
  Then([] { Key(VK_RETURN); });
  try {
    EXPECT_TRUE(RunTreeCommand(Main.get(), u"Create Inspection Route"));
  } catch (const EPartUpdateFailed& e) {
    told = StringToUtf8(e.Message());
  }
  EXPECT_TRUE(Contains(told, "“Door inner panel left” could not be read")) << told;
  EXPECT_EQ(Screen->ActiveForm(), Main.get());
  EXPECT_TRUE(Changes().empty());
  EXPECT_TRUE(SignInPrompts.empty());
}

// Another user renamed the part. F5 on its page, and the reading again
// after a refusal, show the new name in the page and in the tree alike.
TEST_F(PartPageTest, AnotherUsersRenameShowsInThePageAndTheTreeAlike) {
  StartMain(u"inspector", u"Weld4ever");
  const auto shows = [&](const char16_t* name) {
    auto* page = dynamic_cast<TPartPage*>(CurrentMainViewPage(Main.get()));
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(Contains(Content(page), StringToUtf8(name))) << Content(page);
    EXPECT_EQ(NodeIdByCaption(Main.get(), TPartPage::Class(), name), 1);
  };
  ASSERT_NE(Open(1), nullptr);
  AsOtherUser([] { SetPartName(1, u"Door inner panel right"); });
  PressOn(Page, VK_F5);
  shows(u"Door inner panel right");

  // A comment the server refuses: told, and the page read again.
  AsOtherUser([] { SetPartName(1, u"Door inner panel front"); });
  Rule("path=/parts/1&method=POST&status=403&errors=Parts are locked.");
  auto* page = dynamic_cast<TPartPage*>(CurrentMainViewPage(Main.get()));
  ASSERT_NE(page, nullptr);
  Then([] {
    TypeIntoDialog(u"Checked");
    Key(VK_RETURN);
  });
  ClickElement(page->Content(), FindButton(page->Content()->Flow(), u"Comment"));
  Pump();
  ASSERT_EQ(UpdateErrors.size(), 1u);
  EXPECT_TRUE(Contains(UpdateErrors[0], "Parts are locked.")) << UpdateErrors[0];
  shows(u"Door inner panel front");
}

TEST_F(PartPageTest, RenameFollowsTheServersLengthLimit) {
  Control("/_control/version?v=4.7.0");
  StartMain(u"inspector", u"Weld4ever");
  TPartPage* page = Open(1);
  const String sixty(60, u'x');
  String held;
  Then([&] { TypeIntoDialog(sixty); });
  Then([&] {
    held = DialogEdit()->Text();
    Key(VK_RETURN);
  });
  PressOn(page, VK_F2);
  EXPECT_EQ(held, String(50, u'x'));
  ASSERT_EQ(BodiesOf("POST", "/parts/1").size(), 1u);
  EXPECT_TRUE(Contains(BodiesOf("POST", "/parts/1")[0], std::string(50, 'x')));
  page = dynamic_cast<TPartPage*>(CurrentMainViewPage(Main.get()));  // the refresh made it anew
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(Contains(Content(page), std::string(50, 'x')));
}

TEST_F(PartPageTest, ALongNameAsksFirstAndBackKeepsTheText) {
  StartMain(u"inspector", u"Weld4ever");  // 4.8.0: up to 255
  TPartPage* page = Open(1);
  const String sixty(60, u'y');
  std::string question;
  String kept;
  Then([&] { TypeIntoDialog(sixty); });
  ThenEnter();
  Then([&] {
    question = DialogTexts();
    Key(VK_ESCAPE);  // Back
  });
  Then([&] {
    kept = DialogEdit() ? DialogEdit()->Text() : u"(none)";
    Key(VK_ESCAPE);
  });
  PressOn(page, VK_F2);
  EXPECT_TRUE(Contains(question, "Formatting warning")) << question;
  EXPECT_EQ(kept, sixty);
  EXPECT_TRUE(Changes().empty());
}

TEST_F(PartPageTest, ACommentCanBeSetAndRemovedButNotConfirmedUnchanged) {
  StartMain(u"inspector", u"Weld4ever");
  TPartPage* page = Open(1);
  auto comment = [&](std::function<void()> steps) {
    Then(std::move(steps));
    ClickElement(page->Content(), FindButton(page->Content()->Flow(), u"Comment"));
    page = dynamic_cast<TPartPage*>(CurrentMainViewPage(Main.get()));
  };
  comment([] {
    TypeIntoDialog(u"Checked by quality");
    Key(VK_RETURN);
  });
  EXPECT_EQ(page->Part()->Comment(), u"Checked by quality");
  EXPECT_TRUE(Contains(Content(page), "Checked by quality"));
  bool stayed = false;
  comment([&] {
    Key(VK_RETURN);  // unchanged: refused
    Pump();
    stayed = ActiveDialog() != nullptr;
    TypeIntoDialog(u"");
    Key(VK_RETURN);
  });
  EXPECT_TRUE(stayed);
  EXPECT_EQ(page->Part()->Comment(), u"");
  EXPECT_FALSE(Contains(Content(page), "Checked by quality"));
  EXPECT_EQ(BodiesOf("POST", "/parts/1").size(), 2u);
}

// A comment is a note: the dialog refuses a paste far past what a comment
// holds at once, with its length, and sends nothing. A long comment that
// another program stored shows wrapped inside the page and cut after its
// first lines, so that the page lays out only what shows; the whole is read
// in a reader from the link after it.
TEST_F(PartPageTest, ALongCommentIsRefusedAsPastedAndShownWrappedAndCut) {
  platform::vcl::SetTextTooLongHandler(&uni::SayTextTooLong);
  StartMain(u"inspector", u"Weld4ever");
  TPartPage* page = Open(1);
  const String pasted(1024 * 1024, u'x');
  String text, said;
  Then([&] {
    PasteIntoTheDialog(pasted, text, said);
    Key(VK_ESCAPE);
  });
  ClickElement(page->Content(), FindButton(page->Content()->Flow(), u"Comment"));
  EXPECT_EQ(text, u"");
  EXPECT_EQ(said, u"This field takes at most 65,536 characters; the pasted text has 1,048,576.");
  EXPECT_TRUE(Changes().empty());
  uni::HideBalloonHint();
  platform::vcl::SetTextTooLongHandler(nullptr);

  // Stored by another program: a word of a megabyte after a line of words.
  AsOtherUser([&] { SetPartComment(1, u"Checked by quality\n" + pasted); });
  page = Open(1);
  ASSERT_NE(page, nullptr);
  Pump();  // laid out by the paint
  layout::TInlineText* excerpt = nullptr;
  for (layout::TInlineText* t : Texts(page->Content()->Flow()))
    if (t->Text().rfind(u"Checked by quality", 0) == 0) excerpt = t;
  ASSERT_NE(excerpt, nullptr);
  EXPECT_LE(excerpt->Text().size(), 1000u);
  EXPECT_EQ(excerpt->Text().back(), u'\u2026');
  auto* para = dynamic_cast<layout::TParagraph*>(excerpt->Paragraph());
  ASSERT_NE(para, nullptr);
  EXPECT_GT(para->Lines.size(), 3u);
  for (const layout::TLineInfo& l : para->Lines) EXPECT_LE(l.ContentWidth, page->Content()->ClientWidth());
  layout::TInlineText* more = FindText(page->Content()->Flow(), u"Read the whole comment");
  ASSERT_NE(more, nullptr);
  String read, told;
  Then([&] {
    if (auto* d = ActiveDialog()) {
      std::function<void(uni::TWidget*)> walk = [&](uni::TWidget* w) {
        if (auto* m = dynamic_cast<uni::TMemoWidget*>(w)) read = m->Memo()->Text();
        if (auto* t = dynamic_cast<uni::TTextWidget*>(w)) told = t->Text();
        if (auto* c = dynamic_cast<uni::TContainer*>(w))
          for (uni::TWidget* child : c->Children()) walk(child);
      };
      walk(d->Root());
    }
    Key(VK_ESCAPE);
  });
  ClickElement(page->Content(), more);
  // As much as a comment holds (its line break read back as two).
  EXPECT_EQ(read.size(), size_t(kMaxCommentLength) + 1);
  EXPECT_EQ(read.substr(0, 20), u"Checked by quality\r\n");
  EXPECT_EQ(told, u"The comment goes on: it has 1,048,595 characters.");
}

TEST_F(PartPageTest, DeleteSelectsTheGroupOrTheProductsPage) {
  StartMain(u"inspector", u"Weld4ever");
  struct Case {
    int32_t Part;
    TPageClass Then;
  } cases[] = {{1, TGroupPage::Class()}, {3, TProductsPage::Class()}};
  for (const Case& c : cases) {
    TPartPage* page = Open(c.Part);
    std::string question;
    Then([&] {
      question = DialogTexts();
      Key(VK_RETURN);
    });
    PressOn(page, VK_DELETE);
    EXPECT_TRUE(Contains(question, "You are about to permanently delete the part")) << question;
    EXPECT_TRUE(Contains(question, "WARNING: This operation cannot be undone.")) << question;
    EXPECT_EQ(Changes(), std::vector<std::string>{"DELETE /parts/" + std::to_string(c.Part)});
    ASSERT_NE(CurrentMainViewPage(Main.get()), nullptr);
    EXPECT_EQ(CurrentMainViewPage(Main.get())->PageClass(), c.Then);
    EXPECT_FALSE(NodeExists(Main.get(), TPartPage::Class(), c.Part));
  }
}

TEST_F(PartPageTest, CloneRunsUnderTheProgressDialog) {
  StartMain(u"inspector", u"Weld4ever");
  TPartPage* page = Open(2);
  bool progress = false;
  Then([&] { progress = TProgressDialog::Current() != nullptr; });
  // The dialog's loop must go idle before the copy ends, or the step above
  // runs only after it: the copy's first read is held a little.
  Rule("path=/parts/2&method=GET&delay=300&count=1");
  PressOn(page, 'C', ssCtrl | ssShift);
  // The tree reload after the copy may come late on a busy machine.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ChildCaptions(Main.get(), TGroupPage::Class(), 1, u"TPartPage").size() < 2 &&
         std::chrono::steady_clock::now() < deadline) {
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(progress);
  EXPECT_EQ(ChildCaptions(Main.get(), TGroupPage::Class(), 1, u"TPartPage").size(), 2u);
  EXPECT_EQ(CurrentMainViewPage(Main.get())->PageClass(), TPartPage::Class());  // the copy is not selected
}

// ---------------------------------------------------------------- the part dialogs

TEST_F(PartPageTest, CreatePartDefaultNamesBlanksAndDuplicates) {
  StartMain(u"inspector", u"Weld4ever");
  Page = OpenEntityPage(Main.get(), TGroupPage::Class(), 3);  // Closures: empty
  ASSERT_NE(Page, nullptr);
  ClearLog();
  String name;
  bool createEnabled = true;
  Then([&] {
    name = DialogEdit()->Text();
    TypeIntoDialog(u"   ");
    auto* d = dynamic_cast<TAddPartDialog*>(ActiveDialog());
    createEnabled = d && d->OkBtn->Enabled();
    Key(VK_ESCAPE);
  });
  EXPECT_EQ(TPartPage::CreatePart(Page, 3), 0);
  EXPECT_EQ(name, u"Part");
  EXPECT_FALSE(createEnabled);
  EXPECT_TRUE(Changes().empty());

  // Two parts named "Part" and "Part 2": the next default is "Part 3".
  for (const char16_t* n : {u"Part", u"Part 2"}) {
    Then([n] {
      TypeIntoDialog(n);
      Key(VK_RETURN);
    });
    EXPECT_GT(TPartPage::CreatePart(Page, 3), 0);
    Page = OpenEntityPage(Main.get(), TGroupPage::Class(), 3);
  }
  EXPECT_EQ(ChildCaptions(Main.get(), TGroupPage::Class(), 3, u"TPartPage"), (std::vector<String>{u"Part", u"Part 2"}));
  bool balloon = false, hidden = false, open = false;
  Then([&] {
    name = DialogEdit()->Text();
    TypeIntoDialog(u"Part 2");  // taken, same case: refused with the balloon
    Key(VK_RETURN);
  });
  Then([&] {
    balloon = uni::CurrentBalloonHint() != nullptr;
    open = ActiveDialog() != nullptr;
    TypeIntoDialog(u"part 2");  // another case: accepted; typing hid the balloon
    hidden = uni::CurrentBalloonHint() == nullptr;
    auto* d = dynamic_cast<TAddPartDialog*>(ActiveDialog());
    ASSERT_NE(d, nullptr);
    d->FSelect->ComboBox()->SetItemIndex(2);  // steel bonds
    Key(VK_RETURN);
  });
  const int32_t id = TPartPage::CreatePart(Page, 3);
  EXPECT_EQ(name, u"Part 3");
  EXPECT_TRUE(balloon);
  EXPECT_TRUE(hidden);
  EXPECT_TRUE(open);
  ASSERT_GT(id, 0);
  EXPECT_EQ(CurrentMainViewPage(Main.get())->PageClass(), TPartPage::Class());
  auto* created = dynamic_cast<TPartPage*>(CurrentMainViewPage(Main.get()));
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->Part()->Name(), u"part 2");
  EXPECT_EQ(created->Part()->MeasurementType(), u"tarvo-steel");
}

TEST_F(PartPageTest, TheNameCounterAndCutFollowTheServerVersion) {
  Control("/_control/version?v=4.7.0");
  StartMain(u"inspector", u"Weld4ever");
  Page = OpenEntityPage(Main.get(), TProductsPage::Class(), 0);
  String caption, text;
  Then([&] {
    TypeIntoDialog(String(70, u'z'));
    caption = ActiveDialog()->Caption();
    text = DialogEdit()->Text();
    Key(VK_ESCAPE);
  });
  EXPECT_EQ(TPartPage::CreatePart(Page, 0), 0);
  EXPECT_EQ(text.size(), 50u);
  EXPECT_EQ(caption, u"Create Part  50/50");
}

// A name pasted from elsewhere that reads as 255 characters but holds
// emoji and combining accents is longer in the count the fields and the
// server keep (an emoji counts two, an accent one): the name field refuses
// it whole and says how long it is, the caption keeps its count; nothing
// is cut.
TEST_F(PartPageTest, APastedNameTooLongIsRefusedWithItsLengthNeverCut) {
  platform::vcl::SetTextTooLongHandler(&uni::SayTextTooLong);
  StartMain(u"inspector", u"Weld4ever");
  Page = OpenEntityPage(Main.get(), TProductsPage::Class(), 0);
  String pasted(240, u'a');
  for (int i = 0; i < 9; ++i) pasted += u"\U0001F527";  // a wrench
  for (int i = 0; i < 6; ++i) pasted += u"e\u0301";
  ASSERT_EQ(pasted.size(), 270u);
  String caption, text, said;
  Then([&] {
    PasteIntoTheDialog(pasted, text, said);
    caption = ActiveDialog()->Caption();
    Key(VK_ESCAPE);
  });
  EXPECT_EQ(TPartPage::CreatePart(Page, 0), 0);
  EXPECT_EQ(text, u"Part");
  EXPECT_EQ(caption, u"Create Part  4/255");
  EXPECT_EQ(said, u"This field takes at most 255 characters; the pasted text has 270.");
  uni::HideBalloonHint();
  platform::vcl::SetTextTooLongHandler(nullptr);
}

TEST_F(PartPageTest, MaterialOffersTheSameSubjectAndSendsOnlyAChange) {
  StartMain(u"inspector", u"Weld4ever");
  TPartPage* page = Open(3);  // aluminium bonds
  std::vector<String> offered;
  Then([&] {
    auto* d = dynamic_cast<TChangeMaterialDialog*>(ActiveDialog());
    ASSERT_NE(d, nullptr);
    for (int i = 0; i < d->FSelect->ComboBox()->Items().Count(); ++i) offered.push_back(d->FSelect->ComboBox()->Items()[i]);
    EXPECT_EQ(d->GetSelectedMeasurementType(), u"tarvo-aluminum");
    Key(VK_RETURN);  // the current one: nothing is sent
  });
  PressOn(page, 'M', ssCtrl | ssShift);
  EXPECT_EQ(offered, (std::vector<String>{u"Adhesive bonds (Steel)", u"Adhesive bonds (Aluminum)"}));
  EXPECT_TRUE(Changes().empty());
  Then([&] {
    auto* d = dynamic_cast<TChangeMaterialDialog*>(ActiveDialog());
    ASSERT_NE(d, nullptr);
    d->FSelect->ComboBox()->SetItemIndex(0);
    Key(VK_RETURN);
  });
  PressOn(page, 'M', ssCtrl | ssShift);
  page = dynamic_cast<TPartPage*>(CurrentMainViewPage(Main.get()));
  EXPECT_EQ(page->Part()->MeasurementType(), u"tarvo-steel");
}

TEST_F(PartPageTest, EmptiedMetadataIsSentEmpty) {
  StartMain(u"inspector", u"Weld4ever");
  TPartPage* page = Open(1);  // meta "line=3"
  String shown;
  Then([&] {
    shown = DialogEdit()->Text();
    TypeIntoDialog(u"");
    Key(VK_RETURN);
  });
  PressOn(page, 'M', ssCtrl);
  EXPECT_EQ(shown, u"line=3");
  ASSERT_EQ(BodiesOf("POST", "/parts/1").size(), 1u);
  page = dynamic_cast<TPartPage*>(CurrentMainViewPage(Main.get()));
  EXPECT_EQ(page->Part()->Metafield(), u"");
}

TEST_F(PartPageTest, ExportThenImportIntoAnotherGroupTellsTheSummaryOnceAfterTheProgress) {
  StartMain(u"inspector", u"Weld4ever");
  TPartPage* page = Open(1);
  const fs::path file = Dir / "door.xml";
  FileDialogProvider = [&](TFileDialogRequest& r) {
    r.Files = {platform::rtl::Utf8ToString(file.string())};
    r.FileName = r.Files[0];
    return true;
  };
  std::string exported;
  ThenOnMessageBox([&] {
    exported = MessageBoxText();
    Key(VK_RETURN);
  });
  PressOn(page, 'E', ssCtrl);
  EXPECT_EQ(exported, "Export completed");
  ASSERT_TRUE(fs::exists(file));

  Page = OpenEntityPage(Main.get(), TGroupPage::Class(), 3);
  std::vector<std::string> told;
  bool progressGone = false;
  ThenOnMessageBox([&] {
    progressGone = TProgressDialog::Current() == nullptr;
    told.push_back(MessageBoxText());
    Key(VK_RETURN);
  });
  PressOn(Page, 'I', ssCtrl | ssShift);
  FileDialogProvider = nullptr;
  EXPECT_TRUE(progressGone);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(Contains(told[0], "Sucessfully imported Parts:")) << told[0];
  auto* imported = dynamic_cast<TPartPage*>(CurrentMainViewPage(Main.get()));
  ASSERT_NE(imported, nullptr);
  EXPECT_EQ(imported->Part()->Name(), u"Door inner panel left");
  EXPECT_EQ(imported->Part()->GroupId(), 3);
}

TEST_F(PartPageTest, AnImportOfNoPartSelectsNothing) {
  StartMain(u"inspector", u"Weld4ever");
  Page = OpenEntityPage(Main.get(), TGroupPage::Class(), 3);
  const fs::path file = Dir / "empty.xml";
  std::ofstream(file) << "<parts></parts>";
  std::vector<std::string> told;
  ThenOnMessageBox([&] {
    told.push_back(MessageBoxText());
    Key(VK_RETURN);
  });
  ClearLog();
  EXPECT_EQ(RunPartImport(platform::rtl::Utf8ToString(file.string()), Page, 3), -1);
  EXPECT_EQ(told.size(), 1u);
  EXPECT_EQ(CurrentMainViewPage(Main.get()), Page);
  EXPECT_TRUE(Changes().empty());
}

TEST(PartThumbnails, AThumbnailThatDoesNotDecodeIsABlankSquare) {
  for (const char* text : {"not base64 at all!", "AAAA", ""}) {
    TImageIndex image;
    image.Thumbnail = text;
    std::unique_ptr<g32::TG32Pixmap> p = DecodeThumbnailOrBlank(image);
    ASSERT_NE(p, nullptr) << text;
    EXPECT_EQ(p->Width(), 52);
    EXPECT_EQ(p->Height(), 52);
    EXPECT_EQ(*p->PixelPtr(10, 10), 0xFFFFFFFFu);
  }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// W-102 deleted: the server drops its stops with it. A stop at a weld the
// part does not have (left by an older server) is not counted either: the
// count is what the route's page lists.
TEST_F(PartPageTest, ARoutesCountIsTheStopsItsPageLists) {
  StartMain(u"inspector", u"Weld4ever");
  DeleteLocationsById(ltWeld, {12});
  TRouteItems added;
  AddRouteItems(1, {{999, ltWeld}}, {0}, added, 0);
  TPartPage* page = Open(1);
  std::vector<std::string> counts;
  for (layout::TInlineText* t : Texts(page->Content()->Flow()))
    if (t->Text().rfind(u"(", 0) == 0) counts.push_back(StringToUtf8(t->Text()));
  EXPECT_EQ(counts, (std::vector<std::string>{"(1 of 2)", "(2 of 2)"})) << "Short check, Standard route";
}

// A route of 255 characters, at 1x and 2x: its name is cut short on its
// line and its count beside it reads whole on one line.
TEST_F(PartPageTest, ALongRouteNameLeavesItsCountWholeOnOneLine) {
  const vcltest::TBackTo96 back;
  String name;
  while (name.size() < 255) name += u"Upper flange then lower flange, ";
  name.resize(255);
  for (int dpi : {96, 192}) {
    SCOPED_TRACE(dpi);
    platform::win::Headless()->SetDpi(dpi);
    StartMain(u"inspector", u"Weld4ever");
    if (dpi == 96) {
      ASSERT_GT(CreateRoute(name, u"qelt-steel", 1), 0);
    }
    TPartPage* page = Open(1);
    ASSERT_NE(page, nullptr);
    page->Content()->Update();
    layout::TInlineText *nameText = nullptr, *count = nullptr;
    for (layout::TInlineText* t : Texts(page->Content()->Flow())) {
      if (t->Text() == name) nameText = t;
      else if (nameText && !count && t->Text().rfind(u"(", 0) == 0) count = t;
    }
    ASSERT_NE(nameText, nullptr);
    ASSERT_NE(count, nullptr);
    EXPECT_TRUE(nameText->Shortened());
    RECT n{}, c{};
    ASSERT_TRUE(nameText->GetRect(n));
    ASSERT_TRUE(count->GetRect(c));
    EXPECT_EQ(c.bottom - c.top, n.bottom - n.top) << StringToUtf8(count->Text());
    EXPECT_EQ(c.top, n.top);
    EXPECT_LE(c.right, page->Content()->ClientWidth());
    Page = nullptr;
    Main.reset();
    Pump();
  }
}

TEST_F(PartPageTest, RoutesInNaturalOrderAndTheWarningsOfTheKind) {
  StartMain(u"inspector", u"Weld4ever");
  // Made in an order that is neither the natural nor the plain one: "W 2"
  // comes before "W 10" only in natural order.
  for (const char16_t* name : {u"W 10", u"W 2"}) ASSERT_GT(CreateRoute(name, u"qelt-steel", 1), 0);
  TPartPage* page = Open(1);
  auto infoBoxes = [](TPartPage* p) {
    std::string out = AllText(p->Content()->Flow());
    return std::make_pair(Contains(out, "Some welds have not been assigned to a route"),
                          Contains(out, "There are entries that are not assigned to any image."));
  };
  std::vector<std::string> routes;
  for (layout::TInlineText* t : Texts(page->Content()->Flow()))
    if (t->Text() == u"Short check" || t->Text() == u"Standard route" || t->Text().rfind(u"W ", 0) == 0 ||
        t->Text().rfind(u"(", 0) == 0)
      routes.push_back(StringToUtf8(t->Text()));
  EXPECT_EQ(routes, (std::vector<std::string>{"Short check", "(1 of 3)", "Standard route", "(3 of 3)", "W 2",
                                              "(0 of 3)", "W 10", "(0 of 3)"}));
  EXPECT_EQ(infoBoxes(page), std::make_pair(false, false));
  // A new weld on no route and no image: both warnings.
  TWeld weld;
  CreateWeld(1, u"W-104", 0, weld);
  page->Populate();
  EXPECT_EQ(infoBoxes(page), std::make_pair(true, true));
  // The route link opens the route's page.
  ClickElement(page->Content(), FindText(page->Content()->Flow(), u"Short check"));
  ASSERT_NE(CurrentMainViewPage(Main.get()), nullptr);
  EXPECT_EQ(StringToUtf8(CurrentMainViewPage(Main.get())->PageClass()->ClassName), "TRoutePage");
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// A damaged packed thumbnail on the server: both pages show a blank square
// in its place, linked to the image as the others.
TEST_F(PartPageTest, AThumbnailThatDoesNotDecodeShowsBlankWithItsLink) {
  StartMain(u"inspector", u"Weld4ever");
  Control("/_control/parts?thumbnail_of=1&thumbnail=AAAA");  // Base64, but no zlib stream
  auto thumbnails = [](layout::TBlockNode* flow) {
    std::vector<TInlineThumbnail*> out;
    for (layout::TInlineElement* e : Elements(flow))
      if (auto* t = dynamic_cast<TInlineThumbnail*>(e)) out.push_back(t);
    return out;
  };
  TPartPage* page = Open(1);
  ASSERT_NE(page, nullptr);
  std::vector<TInlineThumbnail*> shown = thumbnails(page->Content()->Flow());
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0]->Pixmap()->Width(), 52);
  EXPECT_EQ(shown[0]->Pixmap()->Height(), 52);
  auto* link = dynamic_cast<TInlineThumbnailLink*>(shown[0]->Link());
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->ImageId, 1);
  Page = OpenEntityPage(Main.get(), TGroupPage::Class(), 2);  // Doors: the same part as a card
  auto* group = dynamic_cast<TGroupPage*>(Page);
  ASSERT_NE(group, nullptr);
  shown = thumbnails(group->Content()->Flow());
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0]->Pixmap()->Width(), 52);
  ClickElement(group->Content(), shown[0]);
  ASSERT_NE(CurrentMainViewPage(Main.get()), nullptr);
  EXPECT_EQ(CurrentMainViewPage(Main.get())->PageClass(), TImagesPage::Class());
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST_F(PartPageTest, CtrlShiftEExportsJsonWithoutAMenuItem) {
  StartMain(u"inspector", u"Weld4ever");
  TPartPage* page = Open(1);
  const fs::path file = Dir / "door.json";
  std::vector<String> filters;
  FileDialogProvider = [&](TFileDialogRequest& r) {
    for (const TFileFilter& f : r.Filters) filters.push_back(f.Masks);
    r.Files = {platform::rtl::Utf8ToString(file.string())};
    r.FileName = r.Files[0];
    return true;
  };
  ThenOnMessageBox([] { Key(VK_RETURN); });
  PressOn(page, 'E', ssCtrl | ssShift);
  FileDialogProvider = nullptr;
  ASSERT_TRUE(fs::exists(file));
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(Contains(text, "Door inner panel left"));
  EXPECT_EQ(text.front(), '{');
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST_F(PartPageTest, ALongNewPartNameAsksAndBackReturnsToTheDialog) {
  StartMain(u"inspector", u"Weld4ever");
  Page = OpenEntityPage(Main.get(), TGroupPage::Class(), 3);
  ClearLog();
  const String sixty(60, u'q');
  std::string question;
  String kept;
  Then([&] {
    TypeIntoDialog(sixty);
    Key(VK_RETURN);
  });
  Then([&] {
    question = DialogTexts();
    Key(VK_ESCAPE);  // Back
  });
  Then([&] {
    kept = DialogEdit() ? DialogEdit()->Text() : u"(none)";
    Key(VK_RETURN);  // again: asked again, and OK this time
  });
  Then([] { Key(VK_RETURN); });
  const int32_t id = TPartPage::CreatePart(Page, 3);
  EXPECT_TRUE(Contains(question, "Formatting warning")) << question;
  EXPECT_TRUE(Contains(question, "Long names can cause display errors.")) << question;
  EXPECT_EQ(kept, sixty);
  EXPECT_GT(id, 0);
  EXPECT_EQ(Changes(), std::vector<std::string>{"POST /parts"});
  EXPECT_TRUE(Contains(BodiesOf("POST", "/parts")[0], std::string(60, 'q')));
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// Presses Ctrl+Shift+1 (the home page's key) once, when a route page takes
// the focus: a user's key given while a new route comes up.
int gRouteKeysGiven = 0;
LRESULT PressHomeKeyWhenARoutePageTakesFocus(int Code, WPARAM WParam, LPARAM LParam) {
  if (Code == HCBT_SETFOCUS && gRouteKeysGiven == 0) {
    auto* page = dynamic_cast<TBasePage*>(TWinControl::FindControl(reinterpret_cast<HWND>(WParam)));
    if (page && page->PageClass() == TRoutePage::Class()) {
      ++gRouteKeysGiven;
      HoldModifiers(ssCtrl | ssShift, true);
      Key('1');
      HoldModifiers(ssCtrl | ssShift, false);
    }
  }
  return CallNextHookEx(nullptr, Code, WParam, LParam);
}

// The busy indication of a route's creation covers the reading of the
// tree and the selection of the new route: keys given meanwhile are
// dropped when it ends instead of acting on the route's page.
TEST_F(PartPageTest, KeysGivenWhileTheNewRouteComesUpAreDropped) {
  StartMain(u"inspector", u"Weld4ever");
  TPartPage* page = Open(1);
  ASSERT_NE(page, nullptr);
  gRouteKeysGiven = 0;
  HHOOK hook = SetWindowsHookExW(WH_CBT, PressHomeKeyWhenARoutePageTakesFocus, nullptr, GetCurrentThreadId());
  ThenEnter();  // the proposed name
  PressOn(page, 'N', ssCtrl);
  Pump();
  UnhookWindowsHookEx(hook);
  EXPECT_EQ(gRouteKeysGiven, 1);
  EXPECT_EQ(Changes(), std::vector<std::string>{"POST /routes"});
  ASSERT_NE(CurrentMainViewPage(Main.get()), nullptr);
  EXPECT_EQ(CurrentMainViewPage(Main.get())->PageClass(), TRoutePage::Class());
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// Save As given up with Escape gives the keys back to the tree, where they
// were: the first Down after it moves to the next node.
TEST_F(PartPageTest, TheFirstArrowAfterAGivenUpSaveAsMovesInTheTree) {
  StartMain(u"inspector", u"Weld4ever");
  ASSERT_NE(Open(1), nullptr);
  TNavTree* tree = Main->FViewMain->NavTree();
  tree->SetFocus();
  Pump();
  ASSERT_TRUE(tree->Focused());
  int asked = 0;
  platform::win::Headless()->FileDialogAnswer = [&](platform::win::TFileDialogParams&) {
    ++asked;
    return false;
  };
  Press('E', ssCtrl);
  Pump();
  platform::win::Headless()->FileDialogAnswer = nullptr;
  ASSERT_EQ(asked, 1);
  EXPECT_TRUE(tree->Focused());
  TNavNode* before = tree->FirstSelectedNavNode();
  ASSERT_NE(before, nullptr);
  Press(VK_DOWN);
  Pump();
  EXPECT_NE(tree->FirstSelectedNavNode(), before) << "the first Down moved in the tree";
}

}  // namespace
}  // namespace velmora
