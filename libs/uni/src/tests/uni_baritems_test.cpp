/*
 * Exercises the tree of bar items without showing a bar: changing the tree, checked state in
 * groups, option inheritance, change notices, links, shortcuts and posted clicks. Tests build
 * items under a root on the stack, passing the parent and an index to the constructor, where -1
 * appends. A TRecorder registered at the root collects notices; it is declared after the root and
 * so destroyed first, which is why it must be unregistered before the test ends. Posted clicks
 * arrive when Pump dispatches the message queue.
 */
#include "libs/uni/src/uni_baritems.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/vcl/vcl_forms.h"
#include "platform/win/win_user.h"

namespace uni {
namespace {

using namespace platform::win;

// The item pointers are stored as they came, so they may be followed only while those items are
// alive.
struct TNotice {
  TUBCustomItem* Sender;
  bool Relayed;
  TUBItemChangedAction Action;
  int Index;
  TUBCustomItem* Item;
};

// OnCall runs after the notice is stored, so a listener that unregisters itself from there still
// has that call on record.
struct TRecorder : IUBItemChangeListener {
  std::vector<TNotice> Notices;
  std::function<void()> OnCall;
  void ItemChanged(TUBCustomItem* Sender, bool Relayed, TUBItemChangedAction Action, int Index,
                   TUBCustomItem* Item) override {
    Notices.push_back({Sender, Relayed, Action, Index, Item});
    if (OnCall) OnCall();
  }
  int Count(TUBItemChangedAction a) const {
    int n = 0;
    for (auto& x : Notices) n += x.Action == a;
    return n;
  }
};

// The loop runs until the queue is empty, so messages posted by a handler during dispatch are
// delivered too.
void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

TEST(BarItemsTest, TreeOperations) {
  TUBRootItem root;
  auto* a = new TUBItem(&root, -1, u"A");
  auto* c = new TUBItem(&root, 5, u"C");  // past the end: appended
  // Index 1 puts B between A and C, although it was created last.
  auto* b = new TUBItem(&root, 1, u"B");
  ASSERT_EQ(root.Count(), 3);
  EXPECT_EQ(root.Items(0), a);
  EXPECT_EQ(root.Items(1), b);
  EXPECT_EQ(root.Items(2), c);
  EXPECT_EQ(root.Items(3), nullptr);
  // With three items the last valid target is 2. A move to 3 is refused and leaves the order as it
  // was.
  EXPECT_FALSE(root.Move(0, root.Count()));
  EXPECT_EQ(root.Items(0), a);
  // The target is the index after the move: A, B, C becomes B, C, A.
  EXPECT_TRUE(root.Move(0, 2));
  EXPECT_EQ(root.IndexOf(a), 2);
  auto* sub = new TUBSubmenuItem(&root, -1, u"Sub");
  auto* deep = new TUBItem(sub, -1, u"Deep");
  deep->Tag = 7;
  b->Tag = 7;
  EXPECT_TRUE(root.ContainsItem(deep));
  EXPECT_FALSE(sub->ContainsItem(a));
  // Two items carry tag 7. B is at index 0 of the root and is found before the one inside the
  // submenu.
  EXPECT_EQ(root.FindSubitemWithTag(7, false), b);
  // One call disables both items with tag 7, at the root and inside the submenu.
  EXPECT_TRUE(root.EnableSubitems(7, false, true));
  EXPECT_FALSE(deep->Enabled());
  EXPECT_FALSE(b->Enabled());
  // Remove detaches the item without freeing it, so the test has to delete it.
  root.Remove(b);
  EXPECT_EQ(b->Parent(), nullptr);
  EXPECT_EQ(root.IndexOf(b), -1);
  delete b;
  // The pointer is already freed here, so Remove has to look for it among the children by its
  // value and must not follow it.
  root.Remove(b);  // no longer there: nothing happens
  EXPECT_EQ(root.Count(), 3);
}

TEST(BarItemsTest, RadioGroupsAndImageNotices) {
  TUBRootItem root;
  TRecorder rec;
  root.RegisterNotification(&rec);
  auto* r1 = new TUBItem(&root, -1, u"1");
  auto* r2 = new TUBItem(&root, -1, u"2");
  auto* r3 = new TUBItem(&root, -1, u"3");
  auto* other = new TUBItem(&root, -1, u"other");
  r1->SetGroupIndex(2);
  r2->SetGroupIndex(2);
  r3->SetGroupIndex(3);
  r1->SetChecked(true);
  r3->SetChecked(true);
  other->SetChecked(true);
  // Checking r2 unchecks r1, the other member of group 2.
  r2->SetChecked(true);
  EXPECT_FALSE(r1->Checked());
  EXPECT_TRUE(r3->Checked());     // another group
  EXPECT_TRUE(other->Checked());  // group 0 is no group
  r3->SetGroupIndex(2);           // joining group 2 checked unchecks its members
  EXPECT_FALSE(r2->Checked());
  EXPECT_TRUE(r3->Checked());

  // Notices from building and checking the items are dropped, so the three below come from the
  // image changes alone.
  rec.Notices.clear();
  // Going from no image to an image, or back, changes the item's size; changing image 3 to 5 needs
  // just a repaint.
  other->SetImageIndex(3);
  other->SetImageIndex(5);
  other->SetImageIndex(-1);
  ASSERT_EQ(rec.Notices.size(), 3u);
  EXPECT_EQ(rec.Notices[0].Action, ubicInvalidateAndResize);
  EXPECT_EQ(rec.Notices[1].Action, ubicInvalidate);
  EXPECT_EQ(rec.Notices[2].Action, ubicInvalidateAndResize);
  EXPECT_EQ(rec.Notices[1].Item, other);
  root.UnregisterNotification(&rec);
}

TEST(BarItemsTest, EffectiveOptions) {
  TUBRootItem root;
  auto* parent = new TUBSubmenuItem(&root, -1, u"P");
  parent->SetOptions(uboToolbarSize);
  EXPECT_EQ(parent->Options(), 0u);  // toolbar sizing needs toolbar style
  parent->SetOptions(uboToolbarStyle | uboToolbarSize);
  EXPECT_EQ(parent->Options(), uboToolbarStyle | uboToolbarSize);
  parent->SetOptions(uboDefault | uboShowHint);
  auto* child = new TUBItem(parent, -1, u"C");
  // The child has no options of its own and inherits the hint option, but uboDefault is not passed
  // on.
  EXPECT_EQ(child->EffectiveOptions(), uboShowHint);
  // The mask takes bits away from what was inherited, so nothing remains until it is cleared.
  child->SetMaskOptions(uboShowHint);
  EXPECT_EQ(child->EffectiveOptions(), 0u);
  child->SetMaskOptions(0);
  child->SetInheritOptions(false);
  EXPECT_EQ(child->EffectiveOptions(), 0u);
  child->SetInheritOptions(true);
  auto* grandchild = new TUBItem(child, -1, u"G");
  // The grandchild receives this through the child, which works because the child inherits again
  // and its mask is back to 0.
  parent->SetOptions(uboSameWidth);
  EXPECT_EQ(grandchild->EffectiveOptions(), uboSameWidth);  // passed down the tree
}

TEST(BarItemsTest, GroupChangesAreRelayed) {
  TUBRootItem root;
  auto* group = new TUBGroupItem(&root, -1);
  TRecorder rec;
  root.RegisterNotification(&rec);
  // The root's listener hears of an insertion in the group as a relayed notice: the sender is the
  // group, and the item is the new child.
  auto* inner = new TUBItem(group, -1, u"inner");
  inner->SetCaption(u"changed");
  bool sawInsert = false, sawResize = false;
  for (auto& n : rec.Notices) {
    if (n.Action == ubicInserted) {
      sawInsert = true;
      EXPECT_TRUE(n.Relayed);
      EXPECT_EQ(n.Sender, group);
      EXPECT_EQ(n.Item, inner);
    }
    if (n.Action == ubicInvalidateAndResize && n.Item == inner) sawResize = true;
  }
  EXPECT_TRUE(sawInsert);
  EXPECT_TRUE(sawResize);
  root.UnregisterNotification(&rec);

  // A chain of eleven nested groups: the innermost change stops relaying.
  TUBRootItem top;
  TRecorder topRec;
  top.RegisterNotification(&topRec);
  TUBCustomItem* p = &top;
  for (int i = 0; i < 12; ++i) p = new TUBGroupItem(p, -1);
  // Clearing drops the notices from building the chain, so any insertion counted afterwards would
  // be the leaf's.
  topRec.Notices.clear();
  new TUBItem(p, -1, u"leaf");
  EXPECT_EQ(topRec.Count(ubicInserted), 0);
  top.UnregisterNotification(&topRec);
}

TEST(BarItemsTest, ListenerMayUnregisterItselfWhileCalled) {
  TUBRootItem root;
  TRecorder a, b, c;
  root.RegisterNotification(&a);
  root.RegisterNotification(&b);
  root.RegisterNotification(&b);  // counted: needs two unregistrations
  root.RegisterNotification(&c);
  // The callback removes both registrations of b while the root is going through its listeners.
  // The one after it, c, must still be called in the same round.
  b.OnCall = [&] {
    root.UnregisterNotification(&b);
    root.UnregisterNotification(&b);
  };
  root.Notify(ubicInvalidate, -1, nullptr);
  EXPECT_EQ(a.Notices.size(), 1u);
  EXPECT_EQ(b.Notices.size(), 1u);
  EXPECT_EQ(c.Notices.size(), 1u);
  // In the second round b is gone and c is called again, so their counts are 1 and 2.
  root.Notify(ubicInvalidate, -1, nullptr);
  EXPECT_EQ(b.Notices.size(), 1u);
  EXPECT_EQ(c.Notices.size(), 2u);
  root.UnregisterNotification(&a);
  root.UnregisterNotification(&c);
}

TEST(BarItemsTest, PostedClicksAreCancelledByDestruction) {
  TUBRootItem root;
  auto* first = new TUBItem(&root, -1, u"first");
  auto* second = new TUBItem(&root, -1, u"second");
  int firstClicks = 0, secondClicks = 0;
  first->OnClick = [&](TObject*) { ++firstClicks; };
  second->OnClick = [&](TObject*) { ++secondClicks; };
  first->PostClick();
  second->PostClick();
  EXPECT_EQ(firstClicks + secondClicks, 0);  // nothing before the messages arrive
  // The click of this item is still waiting in the queue, so its message must find nothing to
  // click when it arrives.
  delete first;
  auto* third = new TUBItem(&root, -1, u"third");
  int thirdClicks = 0;
  third->OnClick = [&](TObject*) { ++thirdClicks; };
  third->PostClick();  // must not take the cancelled slot
  // The queue holds messages for three clicks. The first was cancelled, and the other two must
  // reach their own items once each.
  Pump();
  EXPECT_EQ(firstClicks, 0);
  EXPECT_EQ(secondClicks, 1);
  EXPECT_EQ(thirdClicks, 1);
}

TEST(BarItemsTest, PostedClickExceptionGoesToTheApplication) {
  TUBRootItem root;
  auto* item = new TUBItem(&root, -1, u"boom");
  // The exception is thrown while Pump dispatches the click. It has to be caught and handed to the
  // application's handler, or it would leave Pump and fail the test.
  item->OnClick = [](TObject*) { throw platform::rtl::Exception(u"boom"); };
  String seen;
  platform::vcl::Application->OnException = [&](TObject*, platform::rtl::Exception& e) { seen = e.Message(); };
  item->PostClick();
  Pump();
  // The handler refers to the local text and Application outlives this test, so it must be taken
  // off before returning.
  platform::vcl::Application->OnException = nullptr;
  EXPECT_EQ(seen, u"boom");
}

TEST(BarItemsTest, LinkToItselfIsNone) {
  TUBRootItem root;
  auto* a = new TUBSubmenuItem(&root, -1, u"a");
  auto* b = new TUBSubmenuItem(&root, -1, u"b");
  a->SetLinkSubitems(a);
  EXPECT_EQ(a->LinkSubitems(), nullptr);
  a->SetLinkSubitems(b);
  EXPECT_EQ(b->LinkParents().size(), 1u);
  delete b;  // the link is dropped with its target
  EXPECT_EQ(a->LinkSubitems(), nullptr);
}

// The scan code goes into bits 16 to 23 and the repeat count is 1, as in a real key message. A key
// message without a scan code gives no accelerator.
MSG KeyMsg(int vk) {
  MSG m;
  m.message = WM_KEYDOWN;
  m.wParam = static_cast<WPARAM>(vk);
  m.lParam = static_cast<LPARAM>(MapVirtualKeyW(static_cast<UINT>(vk), 0) << 16) | 1;
  return m;
}

TEST(BarItemsTest, ShortcutsOpenTheirSubmenusFirst) {
  TUBRootItem root;
  auto* file = new TUBSubmenuItem(&root, -1, u"&File");
  auto* save = new TUBItem(file, -1, u"&Save");
  save->SetAccelerator(MakeKeyAccelerator(0, VK_F5));
  auto* other = new TUBItem(&root, -1, u"Other");
  other->SetAccelerator(MakeKeyAccelerator(0, VK_F6));
  std::vector<std::string> order;
  file->OnPopup = [&](TUBCustomItem*, bool) { order.push_back("popup"); };
  save->OnClick = [&](TObject*) { order.push_back("save"); };
  // The click runs within this call, not through the message queue: the order is complete without
  // a Pump.
  EXPECT_TRUE(root.IsAccelerator(KeyMsg(VK_F5)));
  EXPECT_EQ(order, (std::vector<std::string>{"popup", "save"}));
  EXPECT_FALSE(root.IsAccelerator(KeyMsg(VK_F7)));

  // A submenu whose OnPopup disables the target: the shortcut does nothing.
  order.clear();
  // The popup handler runs between finding the item and clicking it, so the enabled state has to
  // be checked again after it.
  file->OnPopup = [&](TUBCustomItem*, bool) { save->SetEnabled(false); };
  EXPECT_FALSE(root.IsAccelerator(KeyMsg(VK_F5)));
  EXPECT_TRUE(order.empty());

  // Found through a linked submenu.
  TUBRootItem second;
  auto* linked = new TUBSubmenuItem(&second, -1, u"Linked");
  linked->SetLinkSubitems(file);
  // The popup handler of the previous step left the item disabled, and it would do so again if it
  // were not cleared.
  save->SetEnabled(true);
  file->OnPopup = nullptr;
  EXPECT_TRUE(second.IsAccelerator(KeyMsg(VK_F5)));
  EXPECT_EQ(order, (std::vector<std::string>{"save"}));
}

TEST(BarItemsTest, DoneActions) {
  TUBRootItem root;
  auto* item = new TUBItem(&root, -1, u"x");
  int clicks = 0;
  item->OnClick = [&](TObject*) { ++clicks; };
  TUBDoneActionData d;
  d.DoneAction = ubdaClickItem;
  d.ClickItem = item;
  // With true the item is returned but no click is posted, as the Pump after it proves; with false
  // the same data also posts the click.
  EXPECT_EQ(ExecuteDoneAction(d, true), item);
  Pump();
  EXPECT_EQ(clicks, 0);  // only asked for the item
  EXPECT_EQ(ExecuteDoneAction(d, false), item);
  EXPECT_EQ(clicks, 0);  // clicked after the current message
  Pump();
  EXPECT_EQ(clicks, 1);
  // The click item is still set in the data, but the action decides: cancelling returns no item.
  d.DoneAction = ubdaCancel;
  EXPECT_EQ(ExecuteDoneAction(d, false), nullptr);
  d.DoneAction = ubdaHelpContext;  // no help file: nothing happens
  EXPECT_EQ(ExecuteDoneAction(d, false), nullptr);
}

}  // namespace
}  // namespace uni
