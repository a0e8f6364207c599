// The page framework: every screen that the main view shows in its content
// pane is a page, a borderless form built for one navigation node. Pages
// keep settings (stored in the interface settings or, for the run, on their
// node), check the signed-in user's rights, cover themselves with the
// access-denied panel, open other pages through links and act on keys after
// the focused control has handled them.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "libs/typs/settings_manager.h"
#include "platform/vcl/vcl_forms.h"

namespace layout {
class TFlow;
class TRichContentControl;
class TTableSection;
}  // namespace layout
namespace uni {
class TUBCustomItem;
}

namespace velmora {

using platform::rtl::String;
using platform::rtl::StringView;

class TBasePage;
class TNavNode;
class TNavLink;
class TNavTree;
class TViewMain;

// The deferred key: posted by a page to itself, handled after the key
// message that caused it.
constexpr unsigned UM_DEFERRED_KEYDOWN = 0x7F4;
// A page's own: frees what its handlers let go of (the access-denied panel)
// once those handlers have returned.
constexpr unsigned UM_FREE_RELEASED = 0x7F6;

// A page class as the navigation names it: its class name, its base and how
// to make one. Abstract page classes have no factory.
struct TPageClassInfo {
  const char16_t* ClassName;
  const TPageClassInfo* Parent;
  TBasePage* (*Create)(TNavNode* Node);
  bool InheritsFrom(const TPageClassInfo* Other) const;
};
using TPageClass = const TPageClassInfo*;

// The synchronization page (TDevicesPage) shows the device layer, which
// builds on the core: the core names the page by this class, and the device
// layer installs how to make one when the program starts.
TPageClass DevicesPageClass();
void SetDevicesPageFactory(TBasePage* (*Create)(TNavNode* Node));

// Declares a page class's descriptor inside its class body.
#define VELMORA_PAGE_CLASS(Name)           \
 public:                                   \
  static TPageClass Class();               \
  TPageClass PageClass() const override { return Class(); }

// Defines it in the page's source; ABSTRACT for classes never created.
#define VELMORA_DEFINE_PAGE_CLASS(Name, Base)                                                           \
  TPageClass Name::Class() {                                                                            \
    static const TPageClassInfo info{u## #Name, Base::Class(),                                          \
                                     [](TNavNode* Node) -> TBasePage* { return CreatePage<Name>(Node); }}; \
    return &info;                                                                                       \
  }
#define VELMORA_DEFINE_ABSTRACT_PAGE_CLASS(Name, Base)                       \
  TPageClass Name::Class() {                                                 \
    static const TPageClassInfo info{u## #Name, Base::Class(), nullptr};     \
    return &info;                                                            \
  }

struct TSettingPair {
  String Key;
  String Value;
};

// What the pages need of the main form. The main form sets these; without
// them nothing is shown and nobody signs in.
struct TShellHooks {
  // The "Operation Prohibited" prompt; with AllowSignIn it offers Sign In,
  // which (on OK) runs the sign-in of the main form.
  std::function<void(const String& Title, const String& MainInstruction, const String& Description,
                     bool AllowSignIn)>
      ShowSignInDialog;
  // Asks for a sign-in and signs the user in.
  std::function<void()> SignIn;
  std::function<void()> SignOut;
  // Where web addresses go instead of the desktop's browser (tests).
  std::function<void(const String& Address)> OpenAddress;
};
TShellHooks& ShellHooks();

using TShortcutEnteredEvent = std::function<void(TBasePage* Sender, const String& Shortcut)>;

// The program's own keys, the same on every page and in the tree: the
// shortcut a key names for the main view ("refresh", "search", ...) or the
// page it opens; neither for any other key.
struct TGlobalKey {
  const char16_t* Shortcut = nullptr;
  TPageClass Page = nullptr;
};
TGlobalKey GlobalKeyOf(uint16_t Key, platform::vcl::TShiftState Shift);

class TBasePage : public platform::vcl::TForm {
 public:
  static TPageClass Class();
  virtual TPageClass PageClass() const { return Class(); }
  ~TBasePage() override;

  // Makes the page of a class for a node (hidden; built). Null for an
  // abstract class.
  static TBasePage* CreateNew(TPageClass PageClass, TNavNode* Node);

  // Creates the page's controls; called once, at the end of CreateNew.
  virtual void Build() = 0;
  // Pages rebuild what depends on the signed-in user.
  virtual void LoggedInUserChanged() {}
  // Loads and shows the page's data; here it only focuses the page.
  virtual void Populate();
  // Pages add their items to the menu bar's Edit submenu.
  virtual void PopulateEditMenu(uni::TUBCustomItem* EditItem) { (void)EditItem; }
  // Where the keys are inside the page, as the page itself names it (empty:
  // nowhere it keeps); the same page made again (F5) takes them back there.
  virtual String KeysPlace() const { return {}; }
  virtual void RestoreKeysPlace(const String& APlace) { (void)APlace; }

  // ---- settings
  static void AttachSettingsManager(typs::TSettingsManager* Store);
  static typs::TSettingsManager* SettingsManager();
  String ReadPageSetting(StringView Key, StringView Default) const;
  void WritePageSetting(StringView Key, StringView Value);
  String GetPageSetting(StringView Key, StringView Default) const;
  int32_t GetPageSettingInt(StringView Key, int32_t Default) const;
  void SetPageSetting(StringView Key, StringView Value, bool Persistent);
  void SetPageSettingInt(StringView Key, int32_t Value, bool Persistent);

  // ---- rights
  bool CheckAccess(int Group, bool Ask);
  void ShowAccessDenied(const String& Text, bool AllowSignIn);
  void HideAccessDenied();
  // While the cover shows, the keys reach only the cover: the page's own
  // controls behind it are neither seen nor meant to be used.
  void GetTabOrderList(std::vector<platform::vcl::TWinControl*>& list) const override;
  layout::TRichContentControl* AccessDeniedPanel() const { return FAccessDeniedPanel; }

  // ---- navigation
  TNavLink* CreateNavLink(layout::TFlow* Owner, TPageClass PageClass, int32_t EntityId);
  void HandleNavLinkClick(platform::vcl::TObject* Link);
  void SelectNavNode(TPageClass PageClass, int32_t EntityId);
  void SelectNavNode(TPageClass PageClass, int32_t EntityId, const std::vector<TSettingPair>& Settings);
  void SwitchPage(platform::vcl::TObject* Sender, TPageClass PageClass);
  void UnsetNavNode() { FNavNode = nullptr; }
  void NotifyProductIndexChanged();
  // The page's node shows the name just stored for its entity: the tree
  // read again afterwards then finds its expanded nodes by their names.
  void ShowNewNodeName(const String& Name);
  void HandlePanelResize(platform::vcl::TObject* Sender);
  void AddPageLinkRow(layout::TFlow* Flow, layout::TTableSection* Section, const String& Title,
                      const String& Description, int ImageIndex, TPageClass PageClass);
  TNavNode* NavNode() const { return FNavNode; }
  // The tree of the page's node, else of the main view holding the page.
  TNavTree* NavTree() const;
  // The main view that holds the page, null when none does.
  TViewMain* ViewMain() const;

  // ---- keys
  void HandleKeyDown(platform::vcl::TObject* Sender, uint16_t& Key, platform::vcl::TShiftState Shift);
  // A key pressed while the navigation tree has the keyboard: the page acts
  // on it as on its own keys, but for those of its commands that work on
  // what is chosen in its controls (select all, delete the selected...):
  // the user sees no such choice from the tree. Del there is the chosen
  // node's own command, with its question, as the tree's menu offers it.
  void HandleTreeKeyDown(uint16_t Key, platform::vcl::TShiftState Shift);
  virtual void ExecuteKeyDownHandler(platform::vcl::TMessage& Message);
  void HandleGlobalKeyDown(platform::vcl::TObject* Sender, uint16_t Key, platform::vcl::TShiftState Shift);

  // The main view takes a page replaced from code (which may be the page's
  // own handler) out of use: hidden and cut off from the view's shortcuts
  // at once, freed once the running handlers have returned. It keeps its
  // node (until the node goes), so that what its destructor keeps on the
  // node is there for the node's next page. A retired page ignores
  // deferred keys still queued.
  virtual void Retire();
  bool Retired() const { return FRetired; }

  TShortcutEnteredEvent OnShortcutEntered;

 protected:
  TBasePage();
  void Dispatch(platform::vcl::TMessage& Message) override;
  void Resize() override;
  template <class T>
  static TBasePage* CreatePage(TNavNode* Node) {
    std::unique_ptr<T> page(new T());
    static_cast<TBasePage*>(page.get())->InitForNode(Node);
    page->Build();
    return page.release();
  }
  virtual void InitForNode(TNavNode* Node) { FNavNode = Node; }

  layout::TRichContentControl* FAccessDeniedPanel = nullptr;
  TNavNode* FNavNode = nullptr;
  uint16_t FDefferedKey = 0;
  uint16_t FDefferedShift = 0;
  // The deferred key was pressed in the navigation tree, not in the page:
  // the page's commands on what is chosen in its controls leave it alone.
  bool FDefferedFromTree = false;

 private:
  void DeferKey(uint16_t Key, platform::vcl::TShiftState Shift, bool FromTree);
  void FreeReleased();
  std::vector<layout::TRichContentControl*> FReleasedPanels;
  bool FRetired = false;
};

// A page that shows one entity (group, part, route...): its id comes from
// the node's data.
class TEntityPage : public TBasePage {
 public:
  static TPageClass Class();
  TPageClass PageClass() const override { return Class(); }
  int32_t EntityId() const { return FEntityId; }

 protected:
  void InitForNode(TNavNode* Node) override;
  int32_t FEntityId = 0;
};

// The base of the landing pages (home and settings).
class TLandingPage : public TBasePage {
 public:
  static TPageClass Class();
  TPageClass PageClass() const override { return Class(); }
  void Populate() override { TBasePage::Populate(); }
};

}  // namespace velmora
