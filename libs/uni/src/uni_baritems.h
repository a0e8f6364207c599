// The item trees that toolbars, the menu bar and popup menus show: item
// kinds with their properties, insertion, moving and removal, change
// notices to the views that show them, clicks (directly or posted after a
// menu has closed), keyboard shortcuts held by items and the end of a popup.
// GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "libs/uni/src/uni_accel.h"
#include "libs/uni/src/uni_imagelist.h"
#include "libs/uni/src/uni_popupanim.h"
#include "platform/rtl/rtl_types.h"
#include "platform/vcl/vcl_classes.h"

namespace uni {

using platform::rtl::String;
using platform::rtl::TPoint;
using platform::rtl::TRect;
using platform::vcl::TComponent;
using platform::vcl::TNotifyEvent;
using platform::vcl::TObject;

class TUBCustomItem;
class TUBView;
class TUBItemViewer;
class TUBPopupWindow;
struct TUBPopupPlacement;

// Options (bits).
using TUBItemOptions = uint32_t;
constexpr TUBItemOptions uboDefault = 1u << 0,  // bold; the default item of a submenu
    uboIsSelectiveText = 1u << 1,               // caption shown in utdmSelectiveSideText
    uboDropdownArrow = 1u << 2,                 // a toolbar-style submenu shows a drop-down arrow
    uboLongHintInMenuOnly = 1u << 3,            // a toolbar does not take the item's hint
    uboNoAutoHint = 1u << 4,                    // no hint made from the caption
    uboSameWidth = 1u << 5,                     // such items of a view share the widest width
    uboShowHint = 1u << 6,                      // hint shown in menus
    uboToolbarStyle = 1u << 7,                  // drawn like a toolbar button in a popup
    uboToolbarSize = 1u << 8;                   // laid out with toolbar sizing in a popup

// Kind flags (bits).
using TUBItemStyle = uint32_t;
constexpr TUBItemStyle ubisSubmenu = 1u << 0, ubisSelectable = 1u << 1, ubisSeparator = 1u << 2,
                       ubisEmbeddedGroup = 1u << 3,  // subitems shown inline in the parent's views
                       ubisClicksTransparent = 1u << 4, ubisCombo = 1u << 5, ubisNoAutoOpen = 1u << 6,
                       ubisSubitemsEditable = 1u << 7, ubisRightAlign = 1u << 8, ubisDontSelectFirst = 1u << 9,
                       ubisRedrawOnSelChange = 1u << 10, ubisRedrawOnMouseOverChange = 1u << 11,
                       ubisStretch = 1u << 12;

enum TUBItemChangedAction {
  ubicInserted,
  ubicDeleting,
  ubicSubitemsChanged,
  ubicSubitemsBeginUpdate,
  ubicSubitemsEndUpdate,
  ubicInvalidate,
  ubicInvalidateAndResize,
  ubicRecreateItemViewers,
  ubicSubMenuImagesChanged
};

// A change listener; registered by identity, counted.
class IUBItemChangeListener {
 public:
  virtual ~IUBItemChangeListener() = default;
  virtual void ItemChanged(TUBCustomItem* Sender, bool Relayed, TUBItemChangedAction Action, int Index,
                           TUBCustomItem* Item) = 0;
};

struct TUBItemChangeNotification {
  IUBItemChangeListener* Proc = nullptr;
  int32_t RefCount = 0;
};

enum TUBPopupAlignment { ubpaLeft, ubpaRight, ubpaCenter };
enum TUBDoneAction { ubdaNone, ubdaCancel, ubdaClickItem, ubdaOpenSystemMenu, ubdaHelpContext };

struct TUBDoneActionData {
  TUBDoneAction DoneAction = ubdaNone;
  TUBCustomItem* ClickItem = nullptr;
  bool Sound = false;
  platform::win::HWND Wnd = nullptr;
  uint32_t Key = 0;
  int32_t ContextID = 0;
};

using TUBPopupEvent = std::function<void(TUBCustomItem* Sender, bool FromLink)>;
using TUBSelectEvent = std::function<void(TUBCustomItem* Sender, TUBItemViewer* Viewer, bool Selecting)>;

// Which viewer a view makes for an item (fixed by the item's class).
enum TUBViewerKind { uvkItem, uvkSeparator, uvkLabel, uvkChevron };

class TUBCustomItem : public TObject {
 public:
  // With a parent the item is inserted at AIndex (outside the list:
  // appended) and the parent announces it.
  TUBCustomItem(TUBCustomItem* AParent, int AIndex, const String& ACaption);
  ~TUBCustomItem() override;
  TUBCustomItem(const TUBCustomItem&) = delete;
  TUBCustomItem& operator=(const TUBCustomItem&) = delete;

  // ---- virtual operations
  virtual void ItemChanged(bool Resize);
  // The popup window showing this item's subitems (placed and shown).
  virtual TUBPopupWindow* OpenPopupWindow(TUBView* ParentView, TUBItemViewer* ParentViewer,
                                          TUBPopupAlignment Alignment, const TRect* AnchorRect,
                                          const TPoint& AnchorPoint, bool SelectFirstItem, bool AsSubmenu);
  // OnPopup, then (unless a split button) Click.
  virtual void PopupOpening(TUBCustomItem* Sender, bool FromLink);
  virtual void EnabledToggled();
  virtual TUBView* ChevronSourceView() { return nullptr; }
  virtual TUBItemViewer* CreateViewer(TUBView* View, int GroupLevel);
  virtual void PlacePopup(TUBView* ParentView, TUBPopupWindow* PopupWindow, TUBPopupPlacement& Placement);
  // A popup window showing AItem's subitems (PopupWindowClass).
  virtual TUBPopupWindow* CreatePopupWindow(TComponent* AOwner, TUBView* AParentView, TUBCustomItem* AItem);
  virtual bool ViewerNeedsRecreate(TUBItemViewer*) { return false; }
  virtual void Click();

  // ---- tree
  void Insert(int NewIndex, TUBCustomItem* AItem);
  // Takes the item out (not freed).
  void Delete(int Index);
  void Remove(TUBCustomItem* Item);
  int IndexOf(const TUBCustomItem* AItem) const;
  int Count() const { return static_cast<int>(FItems.size()); }
  TUBCustomItem* Items(int Index) const;
  void Clear();  // frees every subitem, last first
  bool Move(int CurIndex, int NewIndex);
  bool ContainsItem(const TUBCustomItem* AItem) const;
  TUBCustomItem* FindSubitemWithTag(intptr_t ATag, bool Recursive) const;
  bool EnableSubitems(intptr_t ATag, bool Enable, bool Recursive);
  void ViewBeginUpdate();
  void ViewEndUpdate();
  void RegisterNotification(IUBItemChangeListener* ANotify);
  void UnregisterNotification(IUBItemChangeListener* ANotify);
  void Notify(TUBItemChangedAction Action, int Index, TUBCustomItem* Item);

  TUBItemStyle GetItemStyle() const { return FItemStyle; }
  String GetAcceleratorText() const;
  // Clicks the item from a posted message, after the current one is handled.
  void PostClick();
  // Fires the shortcut held by an item of this tree; Msg is the key message.
  bool IsAccelerator(const platform::win::MSG& Msg);
  // Shows the subitems as a modal popup at a screen point; the clicked item
  // or null.
  TUBCustomItem* Popup(int X, int Y, bool TrackRightButton, TUBPopupAlignment Alignment,
                       bool ReturnClickedItemOnly);
  // The same anchored to a control rectangle (screen coordinates).
  TUBCustomItem* PopupAtRect(const TRect& ControlRect, bool SelectFirst, bool TrackRightButton,
                             TUBPopupAlignment Alignment, bool ReturnClickedItemOnly);

  // ---- properties
  bool AutoSelectFirstSubitem() const { return FAutoSelectFirstSubitem; }
  void SetAutoSelectFirstSubitem(bool v) { FAutoSelectFirstSubitem = v; }
  bool AutoCheck() const { return FAutoCheck; }
  void SetAutoCheck(bool v) { FAutoCheck = v; }
  const String& Caption() const { return FCaption; }
  void SetCaption(const String& v);
  bool Checked() const { return FChecked; }
  void SetChecked(bool v);
  bool Destroying() const { return FDestroying; }
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool v);
  TUBItemOptions EffectiveOptions() const { return FEffectiveOptions; }
  int32_t GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(int32_t v);
  int32_t HelpContext() const { return FHelpContext; }
  void SetHelpContext(int32_t v) { FHelpContext = v; }
  const String& Hint() const { return FHint; }
  void SetHint(const String& v) { FHint = v; }
  int32_t ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int32_t v);
  int32_t ImageIndexDk() const { return FImageIndexDk; }
  void SetImageIndexDk(int32_t v);
  TUniImageList* Images() const { return FImagesLink->ImageList(); }
  void SetImages(TUniImageList* v) { FImagesLink->SetImageList(v); }
  TUniImageList* SubMenuImages() const { return FSubMenuImagesLink->ImageList(); }
  void SetSubMenuImages(TUniImageList* v) { FSubMenuImagesLink->SetImageList(v); }
  bool InheritOptions() const { return FInheritOptions; }
  void SetInheritOptions(bool v);
  TUBCustomItem* LinkSubitems() const { return FLinkSubitems; }
  void SetLinkSubitems(TUBCustomItem* v);
  TUBItemOptions MaskOptions() const { return FMaskOptions; }
  void SetMaskOptions(TUBItemOptions v);
  int32_t MinPopupWidth() const { return FMinPopupWidth; }
  void SetMinPopupWidth(int32_t v) { FMinPopupWidth = v; }
  TUBItemOptions Options() const { return FOptions; }
  void SetOptions(TUBItemOptions v);
  TUBCustomItem* Parent() const { return FParent; }
  TComponent* ParentComponent() const { return FParentComponent; }
  void SetParentComponent(TComponent* v) { FParentComponent = v; }
  bool RadioItem() const { return FRadioItem; }
  void SetRadioItem(bool v);
  bool RightAlign() const { return FItemStyle & ubisRightAlign; }
  void SetRightAlign(bool v);
  bool ToggleCheck() const { return FToggleCheck; }
  void SetToggleCheck(bool v) { FToggleCheck = v; }
  TAccelerator Accelerator() const { return FAccelerator; }
  void SetAccelerator(TAccelerator v) { FAccelerator = v; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool v);
  intptr_t Tag = 0;
  const std::vector<TUBView*>& Views() const { return FViews; }
  const std::vector<TUBCustomItem*>& LinkParents() const { return FLinkParents; }

  TNotifyEvent OnClick;
  TUBPopupEvent OnPopup;
  TUBSelectEvent OnSelect;

 protected:
  // For the kinds: the style changes and the viewer kind are fixed before
  // the parent announces the new item, so that its views see the finished kind.
  TUBCustomItem(TUBCustomItem* AParent, int AIndex, const String& ACaption, TUBItemStyle AddStyle,
                TUBItemStyle RemoveStyle, TUBViewerKind Kind, TUBItemOptions AddOptions = 0);
  TUBItemStyle FItemStyle = ubisSelectable | ubisRedrawOnSelChange | ubisRedrawOnMouseOverChange;
  TUBItemOptions FOptions = 0;
  TUBViewerKind FViewerKind = uvkItem;

 public:
  TUBViewerKind ViewerKind() const { return FViewerKind; }

 protected:

 private:
  friend class TUBView;
  void RecalcEffectiveOptions();
  void UncheckGroupSiblings();
  void Broadcast(TUBCustomItem* Sender, int Depth, TUBItemChangedAction Action, int Index, TUBCustomItem* Item);
  void ImagesChanged(TUniImageListChange Change);
  void SubMenuImagesChanged();

  bool FAutoSelectFirstSubitem = false;
  bool FAutoCheck = false;
  String FCaption;
  bool FChecked = false;
  bool FDestroying = false;
  bool FEnabled = true;
  TUBItemOptions FEffectiveOptions = 0;
  int32_t FGroupIndex = 0;
  int32_t FHelpContext = 0;
  String FHint;
  int32_t FImageIndex = -1;
  int32_t FImageIndexDk = -1;
  std::unique_ptr<TUniImageListLink> FImagesLink;
  std::vector<TUBCustomItem*> FItems;
  std::vector<TUBCustomItem*> FLinkParents;
  TUBItemOptions FMaskOptions = 0;
  int32_t FMinPopupWidth = 0;
  bool FInheritOptions = true;
  std::vector<std::unique_ptr<TUBItemChangeNotification>> FChangeNotifyList;
  TUBCustomItem* FParent = nullptr;
  TComponent* FParentComponent = nullptr;
  bool FRadioItem = false;
  TAccelerator FAccelerator = 0;
  std::unique_ptr<TUniImageListLink> FSubMenuImagesLink;
  TUBCustomItem* FLinkSubitems = nullptr;
  bool FVisible = true;
  std::vector<TUBView*> FViews;
  bool FToggleCheck = false;
};

class TUBItem : public TUBCustomItem {
 public:
  using TUBCustomItem::TUBCustomItem;
};

// The root of a toolbar's or popup menu's tree.
class TUBRootItem : public TUBCustomItem {
 public:
  TUBRootItem() : TUBCustomItem(nullptr, -1, String()) {}
};

class TUBSubmenuItem : public TUBCustomItem {
 public:
  TUBSubmenuItem(TUBCustomItem* AParent, int AIndex, const String& ACaption);
  // A split button: a button part and a drop-down part.
  bool DropdownCombo() const { return FItemStyle & ubisCombo; }
  void SetDropdownCombo(bool v);
};

// Subitems shown inline in the parent's views.
class TUBGroupItem : public TUBCustomItem {
 public:
  TUBGroupItem(TUBCustomItem* AParent, int AIndex, const String& ACaption = String());
};

class TUBSeparatorItem : public TUBCustomItem {
 public:
  TUBSeparatorItem(TUBCustomItem* AParent, int AIndex = -1, const String& ACaption = String());
  // An empty gap instead of a line.
  bool Blank() const { return FBlank; }
  void SetBlank(bool v);

 private:
  bool FBlank = false;
};

class TUBLabelItem : public TUBCustomItem {
 public:
  TUBLabelItem(TUBCustomItem* AParent, int AIndex, const String& ACaption);
  bool Bold() const { return FBold; }
  void SetBold(bool v);
  bool Italic() const { return FItalic; }
  void SetItalic(bool v);
  // Percent of the view font, 50..400.
  int FontSize() const { return FFontSize; }
  void SetFontSize(int v);

 private:
  bool FBold = false, FItalic = false;
  int FFontSize = 100;
};

// Applies a done action after a modal loop; the clicked item or null.
TUBCustomItem* ExecuteDoneAction(const TUBDoneActionData& Data, bool ReturnClickedItemOnly);

// Posted clicks, per thread: a viewer's end cancels the clicks that refer to it.
void CancelPostedClicksOf(void* Object);
// Viewers count as live objects of the posted-click machinery.
void AddLiveBarObject();
void ReleaseLiveBarObject();
// The hidden window that receives the posted clicks (null when none lives).
platform::win::HWND PostedClickWindow();
// Frees the hidden window and drops its pending clicks, as at the toolkit's end.
void FreePostedClickWindow();
constexpr platform::win::UINT WM_UB_POSTEDCLICK = 0x500;

}  // namespace uni
