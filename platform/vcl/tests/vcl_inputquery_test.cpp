// InputQuery on the headless backend, answered by keys while it waits.
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "platform/vcl/tests/vcl_test_util.h"
#include "platform/vcl/vcl_dialogs.h"
#include "platform/vcl/vcl_stdctrls.h"

namespace {

using namespace vcltest;

// Answers a modal InputQuery from inside its own wait. Tests queue Steps before the call, since it
// returns only once the dialog closes; OnIdle then runs one step at a time and clears done to ask
// for another idle call. The last step of each query must therefore close the dialog, with Return
// or Escape.
class InputQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Headless()->SetAutoAdvance(true);
    Application->OnIdle = [this](TObject*, bool& done) {
      if (Steps.empty()) return;
      // Taken off the queue before it runs, so an idle call made from within the step cannot run
      // it again.
      auto step = std::move(Steps.front());
      Steps.pop_front();
      step();
      done = false;
    };
  }
  // The handler captures this fixture and must not outlive it.
  void TearDown() override { Application->OnIdle = nullptr; }
  std::deque<std::function<void()>> Steps;
};

TEST_F(InputQueryTest, OkGivesTheTypedTextCancelKeepsTheValue) {
  String seen;
  Steps.push_back([&] {
    TCustomForm* f = Screen->ActiveForm();
    ASSERT_NE(f, nullptr);
    seen = f->Caption();
    for (int i = 0; i < f->ComponentCount(); ++i)
      if (auto* l = dynamic_cast<TLabel*>(f->Components(i))) seen += u" | " + l->Caption();
    // Puts the caret after "start", so the typing appends.
    Key(VK_END);
    Type(u" more");
  });
  Steps.push_back([] { Key(VK_RETURN); });
  String value = u"start";
  EXPECT_TRUE(InputQuery(u"Add Metadata", u"Name of imported Column", value, 255));
  EXPECT_EQ(seen, u"Add Metadata | Name of imported Column");
  EXPECT_EQ(value, u"start more");

  Steps.push_back([] { Type(u"x"); });
  Steps.push_back([] { Key(VK_ESCAPE); });
  EXPECT_FALSE(InputQuery(u"Q", u"P", value, 255));
  EXPECT_EQ(value, u"start more");

  // An empty answer is an answer.
  value = u"";
  Steps.push_back([] { Key(VK_RETURN); });
  EXPECT_TRUE(InputQuery(u"Q", u"P", value, 255));
  EXPECT_EQ(value, u"");
}

TEST_F(InputQueryTest, TheEditTakesAtMostTheLengthAsked) {
  // A paste too long is refused whole; typed past the length, the rest.
  Steps.push_back([] {
    Key(VK_END);
    // "ab" leaves room for 3 of 5 characters and these are 7. Were the paste cut to "xyz" instead,
    // the next step would find no room.
    PutOnClipboard(u"xyz1234");
    Press('V', ssCtrl);
  });
  // "-12" fills the three free places; "345" is dropped.
  Steps.push_back([] { Type(u"-12345"); });
  Steps.push_back([] { Key(VK_RETURN); });
  String value = u"ab";
  EXPECT_TRUE(InputQuery(u"Q", u"P", value, 5));
  EXPECT_EQ(value, u"ab-12");
}

}  // namespace
