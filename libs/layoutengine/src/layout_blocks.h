// Rich content: a tree of blocks laid out top to bottom. A TFlow is the
// root and belongs to one rich content control; block nodes hold child
// blocks with padding and spacing; the leaves are simple wrapped texts,
// springs, tables and paragraphs whose inline runs are broken into boxes at
// line-break opportunities, measured, wrapped into lines and drawn. All
// measuring and drawing goes through the DC the control supplies, and
// fonts inherit down the tree because each node selects its own around its
// children.
//
// Blocks own their children through raw pointers, as the control tree
// does: deleting a block takes it out of its parent, deleting a node
// deletes its children.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/rtl/rtl_types.h"
#include "platform/vcl/vcl_classes.h"
#include "platform/vcl/vcl_controls.h"
#include "platform/win/win_gdi.h"

namespace layout {

using platform::rtl::String;
using platform::win::COLORREF;
using platform::win::HDC;
using platform::win::HFONT;
using platform::win::POINT;
using platform::win::RECT;
using platform::vcl::TObject;

class TBlock;
class TBlockNode;
class TFlow;
class TParagraph;
class TSimplePara;
class TTable;
class TInlineElement;
class TInlineText;
class TLink;

constexpr COLORREF clNoneRef = 0xFFFFFFFFu;  // COLORREF -1: none or inherited

struct TFontInfo {
  String FaceName;       // empty: inherited
  int32_t Height = 0;    // percent of the inherited height; 0 or 100: unchanged
  int8_t Bold = 0;       // > 0 on, < 0 off, 0 inherited
  int8_t Italic = 0;
  int8_t Underline = 0;
  COLORREF Color = clNoneRef;
};

struct TFontAdjustment {
  int8_t Underline = -1;  // -1 unchanged, -2 off, 1 on, 2 toggled
  COLORREF Color = clNoneRef;  // above $00FFFFFF: unchanged
};

struct TLineDescriptor {
  COLORREF Color = clNoneRef;
  int32_t Width = 0;
  void Setup(COLORREF AColor, int32_t AWidth) { Color = AColor, Width = AWidth; }
  bool Empty() const { return Color == clNoneRef || Width <= 0; }
  bool operator==(const TLineDescriptor&) const = default;
};

struct TFrameDescriptor {
  COLORREF Color = clNoneRef;  // background
  TLineDescriptor TopEdge, BottomEdge, LeftEdge, RightEdge;
  void SetupFrame(COLORREF AColor, int32_t AWidth) {
    TopEdge.Setup(AColor, AWidth), BottomEdge.Setup(AColor, AWidth);
    LeftEdge.Setup(AColor, AWidth), RightEdge.Setup(AColor, AWidth);
  }
};

enum TContentAlign : uint8_t { caNear, caCenter, caFar };
enum TInlineBreakStyle : uint8_t { bsProhibited, bsOptional, bsForced };

// Selects a font info (and an optional adjustment) into a DC for its
// lifetime; the previous font and text colour come back at the end.
class TFontSelection {
 public:
  TFontSelection(HDC DC, const TFontInfo& Font, const TFontAdjustment* Adjustment = nullptr);
  ~TFontSelection();
  TFontSelection(const TFontSelection&) = delete;
  TFontSelection& operator=(const TFontSelection&) = delete;

 private:
  HDC FDC;
  HFONT FCreated = nullptr;
  platform::win::HGDIOBJ FOldFont = nullptr;
  COLORREF FOldColor = 0;
  bool FColorChanged = false;
};

// Draws a frame over a rectangle: nothing at all when every edge is empty.
void DrawFrame(HDC DC, const RECT& R, const TFrameDescriptor& Frame);

// What the flow needs of the control that shows it.
class TRichContentHost {
 public:
  virtual ~TRichContentHost() = default;
  // The window that shows the flow (inline edits are its children).
  virtual platform::vcl::TWinControl* HostControl() = 0;
  virtual POINT HostScrollOffset() = 0;
  // Whether the focus frame of the focused link is drawn.
  virtual bool HostShowsFocusCues() = 0;
  virtual void HostScrollRectIntoView(const RECT& R) = 0;
  // Focus left for an inline edit and should come back to the focused link.
  virtual void HostSetRecoverFocus() = 0;
  // The content changed size: lay out again and repaint.
  virtual void HostRelayout() = 0;
  // Tab and Enter typed in an inline edit.
  virtual void HostKeyDown(uint16_t& Key, platform::vcl::TShiftState Shift) = 0;
};

// The common root of what a hit test finds: a block or an inline element.
class TLayoutObject : public platform::vcl::TObject {};

using TPaintBlockBkgndEvent =
    std::function<void(HDC DC, TBlock* Block, int X, int Y, int ContentWidth, int LayoutWidth, int Height)>;

class TBlock : public TLayoutObject {
 public:
  explicit TBlock(TBlockNode* AParent);
  ~TBlock() override;
  TBlock(const TBlock&) = delete;
  TBlock& operator=(const TBlock&) = delete;

  virtual int GetSpaceBefore();
  virtual int GetSpaceAfter();
  // The innermost object at a point of the parent's content coordinates.
  virtual TLayoutObject* HitTest(int X, int Y);
  virtual bool GetOrigin(int& X, int& Y);
  virtual void Layout(HDC DC, int AWidth, int AHeight);
  virtual void CalcMinMax(HDC DC, bool Force);
  virtual void Paint(HDC DC, int X, int Y);
  virtual void UpdateControls(int X, int Y, bool Hide);

  TFlow* Flow() const { return FFlow; }
  TBlockNode* Parent() const { return FParent; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool v);
  void InvalidateMinMax();
  // Paddings, spacings and indents are pixels at 96 DPI: this is one of them
  // in pixels of the flow's density, so a page's gaps keep their proportion
  // to its text and images.
  int Px(int v) const;

  TPaintBlockBkgndEvent FOnPaintBackground;
  int32_t MinWidth = 0, MaxWidth = 0;
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  int32_t LastLayoutWidth = 0;
  bool MinMaxValid = false;
  String Name;
  int32_t SpaceBefore = 0, SpaceAfter = 0;
  COLORREF BkColor = clNoneRef;

 protected:
  TBlock() = default;  // the flow, which has no parent
  friend class TBlockNode;
  friend class TFlow;
  TFlow* FFlow = nullptr;
  TBlockNode* FParent = nullptr;
  bool FVisible = true;
};

class TBlockNode : public TBlock {
 public:
  explicit TBlockNode(TBlockNode* AParent);
  ~TBlockNode() override;

  int GetSpaceBefore() override;
  int GetSpaceAfter() override;
  TLayoutObject* HitTest(int X, int Y) override;
  void Layout(HDC DC, int AWidth, int AHeight) override;
  void CalcMinMax(HDC DC, bool Force) override;
  void Paint(HDC DC, int X, int Y) override;
  void UpdateControls(int X, int Y, bool Hide) override;

  virtual void Clear();
  TParagraph* CreateParagraph();
  TSimplePara* CreateSimplePara(const String& Text);
  TTable* CreateTable();

  int ItemCount() const { return int(FItems.size()); }
  TBlock* Items(int i) const { return FItems.at(size_t(i)); }

  RECT Padding{0, 0, 0, 0};
  TFontInfo Font;
  bool UseFirstLastSpacing = false;
  // Padding at the flow's density.
  RECT ScaledPadding() const;

 protected:
  TBlockNode() = default;
  friend class TBlock;
  friend class TFlow;
  // Takes every child out of the tree: freed now, or after the event that
  // is running returns.
  void ReleaseChildren();
  void PlaceChildren(int Width, const std::vector<TBlock*>& Springs, const std::vector<int>* SpringHeights);
  std::vector<TBlock*> FItems;  // owned
};

class TFlow : public TBlockNode {
 public:
  explicit TFlow(TRichContentHost* AControl = nullptr);
  ~TFlow() override;

  bool GetOrigin(int& X, int& Y) override;
  void Paint(HDC DC, int X, int Y) override;
  void Clear() override;

  TRichContentHost* Control() const { return FControl; }
  TLink* FocusedLink() const { return FFocusedLink; }
  TLink* HotLink() const { return FHotLink; }
  TLink* PushedLink() const { return FPushedLink; }
  void SetFocusedLink(TLink* ALink);
  void SetHotLink(TLink* ALink);
  void SetPushedLink(TLink* ALink);
  int LinkCount() const { return int(Links.size()); }
  int IndexOfLink(const TLink* L) const;
  // The index the focused link had when the flow was last cleared (-1 when
  // none was focused): content built again can give the focus back there.
  int FocusedLinkBeforeClear() const { return FFocusedLinkBeforeClear; }

  std::vector<TLink*> Links;  // owned
  // The density the flow is laid out for; the control sets it from its
  // form, and a change asks for new minimum and maximum widths.
  int PixelsPerInch = 96;
  TFontAdjustment LinkFontAdjustment{-1, 0x00D04040};
  TFontAdjustment HotLinkFontAdjustment{2, 0x00F00000};

  // Events of the content (clicks, drop-downs, keys of inline edits) run
  // inside a bracket: what pages take out of the flow from their handlers
  // (Clear, freed runs and links) is detached at once and freed when the
  // outermost bracket closes, so the code that fired the event never
  // touches freed memory.
  void BeginEvent() { ++FEventDepth; }
  void EndEvent();
  bool InEvent() const { return FEventDepth > 0; }
  void DeferFree(TBlock* B) { FDeferredBlocks.push_back(B); }
  void DeferFree(TInlineElement* E) { FDeferredElements.push_back(E); }
  void DeferFree(TLink* L) { FDeferredLinks.push_back(L); }

  // A guard for one event.
  class TEventScope {
   public:
    explicit TEventScope(TFlow* F) : FFlow(F) { FFlow->BeginEvent(); }
    ~TEventScope() { FFlow->EndEvent(); }
    TEventScope(const TEventScope&) = delete;
    TEventScope& operator=(const TEventScope&) = delete;

   private:
    TFlow* FFlow;
  };

 private:
  friend class TLink;
  TLink* FPushedLink = nullptr;
  TLink* FFocusedLink = nullptr;
  TLink* FHotLink = nullptr;
  int FFocusedLinkBeforeClear = -1;
  TRichContentHost* FControl = nullptr;
  int FEventDepth = 0;
  std::vector<TBlock*> FDeferredBlocks;
  std::vector<TInlineElement*> FDeferredElements;
  std::vector<TLink*> FDeferredLinks;
};

class TSimplePara : public TBlock {
 public:
  TSimplePara(TBlockNode* AParent, const String& AText);
  void Layout(HDC DC, int AWidth, int AHeight) override;
  void CalcMinMax(HDC DC, bool Force) override;
  void Paint(HDC DC, int X, int Y) override;

  const String& Text() const { return FText; }
  void SetText(const String& v);
  void Add(const String& s) { SetText(FText + s); }

  String FPrefix;  // kept for the owner, not drawn
  TContentAlign Align = caNear;
  int32_t IndentLeft = 0, IndentRight = 0;
  TFontInfo Font;

 private:
  RECT Measure(HDC DC, int AWidth);
  String FText;
};

class TSpringBlock : public TBlock {
 public:
  explicit TSpringBlock(TBlockNode* AParent) : TBlock(AParent) {}
  void Layout(HDC DC, int AWidth, int AHeight) override;
  void CalcMinMax(HDC DC, bool Force) override;
};

struct TInlineBox {
  TInlineElement* Run = nullptr;
  int32_t FirstChar = -1;  // index into the run's text; -1 for objects
  int32_t ContentChars = 0, TotalChars = 0;
  int32_t Ascent = 0, Descent = 0;
  int32_t ContentWidth = 0, TotalWidth = 0, HitTestWidth = 0;
  TInlineBreakStyle BreakStyle = bsOptional;
  int32_t PosX = 0, BaseLineY = 0;
  bool LastInLine = false;
  // The box's rectangle in the paragraph's coordinates.
  RECT Rect() const;
};

struct TLineInfo {
  int32_t FirstBoxIndex = 0, LastBoxIndex = 0;
  int32_t MaxAscent = 0, MaxDescent = 0, ContentWidth = 0, BaseLineY = 0;
};

class TParagraph : public TBlock {
 public:
  explicit TParagraph(TBlockNode* AParent);
  ~TParagraph() override;

  TLayoutObject* HitTest(int X, int Y) override;
  void Layout(HDC DC, int AWidth, int AHeight) override;
  void CalcMinMax(HDC DC, bool Force) override;
  void Paint(HDC DC, int X, int Y) override;
  void UpdateControls(int X, int Y, bool Hide) override;

  TInlineText* Add(const String& Text, bool AsPrefix = false);
  void Clear();
  int RunCount() const { return int(FRuns.size()); }
  TInlineElement* Runs(int i) const { return FRuns.at(size_t(i)); }
  // Run changes: the boxes are built again, or only measured again.
  void InvalidateBoxes();
  void InvalidateMeasure();
  // The origin for focus frames and scrolling: only once laid out.
  bool GetLaidOutOrigin(int& X, int& Y);

  std::vector<TInlineBox> Boxes;
  bool BoxesValid = false, BoxesMeasured = false;
  std::vector<TLineInfo> Lines;
  int32_t WrapWidth = 0;
  int32_t RealPrefixWidth = 0;
  TContentAlign Align = caNear;
  int32_t IndentFirst = 0, IndentLeft = 0, IndentRight = 0;
  int32_t PrefixWidth = 0;
  // Added to PrefixWidth as it stands, not scaled: the width of a prefix
  // that is already in the flow's pixels (an icon of an image list made for
  // the screen's density).
  int32_t PrefixPixels = 0;
  TContentAlign PrefixAlign = caNear;
  TFontInfo Font;
  TFrameDescriptor Frame;
  int32_t PaddingTop = 0, PaddingBottom = 0;
  String dbg_name;

 private:
  friend class TInlineElement;
  void BuildBoxes();
  void MeasureBoxes(HDC DC);
  void Wrap(int W);
  void InsertRun(TInlineElement* Run, bool AsPrefix);
  void RemoveRun(TInlineElement* Run);
  std::vector<TInlineElement*> FRuns;  // owned
};

}  // namespace layout
