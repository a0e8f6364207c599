// The two read-only list widgets of the property sheet: a wrapping row of
// picture tiles (TPropImgList) and a vertical list of text rows with
// optional check marks and indentation (TPropVList). Neither edits: a click
// on a tile or row runs the owner's click handler or opens a drop-down
// menu that the owner fills.
#pragma once

#include <functional>
#include <vector>

#include "velmora/controls/prop_panes.h"

namespace uni {
class TUBPopupMenu;
}

namespace velmora {

// A click on a tile or row: button 1 left, 2 right; DefaultHandler true
// opens the drop-down menu after the handler.
using TPropItemClickEvent = std::function<void(TPropWidget* Sender, int ButtonIndex, bool& DefaultHandler)>;
using TPropListDropDown = std::function<void(TPropWidget* Sender, uni::TUBPopupMenu*& PopupMenu, const TRect& R)>;

// What the tile list and the row list share: their owned items, the text
// shown without any, the item under the mouse and the pressed one, and a
// click that runs the owner's handler and then the drop-down menu.
template <class TItem>
class TPropItemList : public TPropWidget {
 public:
  TPropItemList(TPropBlock* ABlock, const String& ACaption, int AIndex);
  ~TPropItemList() override;

  int ItemCount() const { return static_cast<int>(FItems.size()); }
  TItem* GetItem(int Index) const { return FItems[Index]; }
  // Every item is let go of its list first, so that freeing it touches no list.
  void DeleteItems();
  const String& EmptyText() const { return FEmptyText; }
  void SetEmptyText(const String& Value);
  TItem* DropDownItem() const { return FDropDownItem; }

  virtual void DoDropDown(uni::TUBPopupMenu*& PopupMenu, const TRect& R);
  void MouseLeave() override;

  TPropItemClickEvent OnItemClick;
  TPropListDropDown OnDropDown;
  TItem* HotItem = nullptr;
  TItem* PushedItem = nullptr;

 protected:
  friend TItem;
  // An item joins the list at its end; one leaves it.
  void AdoptItem(TItem* Item);
  void ItemGone(TItem* Item);
  // The click of an item with button 1 or 2: Local is its rectangle,
  // relative to the content, that the menu drops down from. The owner's
  // handler may free the list; nothing of it is touched afterwards.
  void RunItemClick(TItem* Item, int ButtonIndex, const TRect& Local);
  // Without items: the empty text word-wrapped, its longest word the
  // minimum width. False (nothing measured) with items.
  bool MeasureEmptyText(HDC DC);
  // The height of the empty text word-wrapped in the content width.
  int EmptyTextHeight(HDC DC);
  void PaintEmptyText(HDC DC, COLORREF C);

  std::vector<TItem*> FItems;  // owned
  String FEmptyText;
  TItem* FDropDownItem = nullptr;
  TPropItemList** FSelfReference = nullptr;  // the running click's, while one runs
};

class TPropImgList;
class TPropVList;
class TPropImgListItem;
class TPropVListItem;
extern template class TPropItemList<TPropImgListItem>;
extern template class TPropItemList<TPropVListItem>;

// ------------------------------------------------------------------ tiles

class TPropImgListItem {
 public:
  // ASize is the picture's at 96 DPI, grown with the density of the sheet's
  // form; the tile adds a 2-pixel border on every side.
  TPropImgListItem(TPropImgList* AOwner, const TPoint& ASize);
  virtual ~TPropImgListItem();
  TPropImgListItem(const TPropImgListItem&) = delete;
  TPropImgListItem& operator=(const TPropImgListItem&) = delete;

  TPropImgList* Owner() const { return FOwner; }
  const TPoint& Size() const { return FSize; }
  bool Selected() const { return FSelected; }
  void SetSelected(bool Value);
  virtual void Paint(HDC DC, const TRect& R, COLORREF BackColor) { (void)DC, (void)R, (void)BackColor; }

  TPoint Pos;

 protected:
  friend class TPropItemList<TPropImgListItem>;
  TPropImgList* FOwner;
  TPoint FSize;
  bool FSelected = false;
};

class TPropImgList : public TPropItemList<TPropImgListItem> {
 public:
  TPropImgList(TPropBlock* ABlock, const String& ACaption, int AIndex = -1);

  virtual void ItemClick(TPropImgListItem* Item, int ButtonIndex);
  virtual void ItemMouseEvent(TPropImgListItem* Item, int Code, TShiftState Shift);

  void MeasureWidth(HDC DC, const TPoint& Metrics) override;
  void MeasureHeight(HDC DC) override;
  void Paint(HDC DC, COLORREF BackColor) override;
  void MouseEvent(int Code, TShiftState Shift, const TPoint& Point) override;

  TPoint ItemSpacing;
};

// ------------------------------------------------------------------ rows

enum TPropCheckState { pcsNone, pcsUnchecked, pcsChecked };

class TPropVListItem {
 public:
  TPropVListItem(TPropVList* AOwner, const String& AText);
  virtual ~TPropVListItem();
  TPropVListItem(const TPropVListItem&) = delete;
  TPropVListItem& operator=(const TPropVListItem&) = delete;

  TPropVList* Owner() const { return FOwner; }
  const String& Text() const { return FText; }
  void SetText(const String& Value);
  int LevelIndent() const { return FLevelIndent; }
  void SetLevelIndent(int Value);
  TPropCheckState CheckState() const { return FCheckState; }
  void SetCheckState(TPropCheckState Value);

 protected:
  friend class TPropItemList<TPropVListItem>;
  TPropVList* FOwner;
  String FText;
  int FLevelIndent = 0;
  TPropCheckState FCheckState = pcsNone;
};

class TPropVList : public TPropItemList<TPropVListItem> {
 public:
  TPropVList(TPropBlock* ABlock, const String& ACaption, int AIndex = -1);

  void ItemClick(TPropVListItem* Item, int ButtonIndex);

  void MeasureWidth(HDC DC, const TPoint& Metrics) override;
  void MeasureHeight(HDC DC) override;
  void Paint(HDC DC, COLORREF BackColor) override;
  void MouseEvent(int Code, TShiftState Shift, const TPoint& Point) override;

  int ItemHeight = 0, LevelIndentPixels = 0;
};

}  // namespace velmora
