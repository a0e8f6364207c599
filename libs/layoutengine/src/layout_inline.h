// A paragraph's runs: texts, and inline objects that take one box in the
// line (spacers, images, check boxes, switches, push buttons, drop-down
// pickers and real edit controls). Elements of any paragraphs of one flow
// are grouped into links: the unit of keyboard focus, hover and press,
// clicked with the mouse, Enter or Space. Objects measure and paint with
// the DC and font the paragraph supplies, in the classic look.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "libs/layoutengine/src/layout_blocks.h"
#include "libs/uni/src/uni_imagelist.h"
#include "platform/vcl/vcl_stdctrls.h"

namespace layout {

class TRichContentHost;
class TInlineEdit;

class TInlineElement : public TLayoutObject {
 public:
  TInlineElement(TParagraph* AParagraph, bool AsPrefix = false);
  ~TInlineElement() override;
  TInlineElement(const TInlineElement&) = delete;
  TInlineElement& operator=(const TInlineElement&) = delete;

  // Called when the element's link is clicked.
  virtual void LinkClick() {}

  TParagraph* Paragraph() const { return FParagraph; }
  TFlow* Flow() const { return FFlow; }
  TLink* Link() const { return FLink; }
  // A link of another flow leaves the element without link.
  void SetLink(TLink* ALink);
  bool Visible() const { return FVisible; }
  void SetVisible(bool v);
  // Still part of its flow's tree (not taken out by a Clear that is
  // waiting for the running event to end).
  bool Attached() const;
  bool Focused() const;
  bool Hot() const;
  bool Pushed() const;
  // The union of the element's boxes in content coordinates.
  bool GetRect(RECT& R) const;
  void Invalidate();
  void ScrollTo();

  bool InPrefix = false;
  int32_t FirstBoxIndex = -1, LastBoxIndex = -1;
  String Name;
  bool HideFocusFrame = false;

 protected:
  friend class TParagraph;
  friend class TLink;
  friend class TFlow;
  TParagraph* FParagraph = nullptr;
  TFlow* FFlow = nullptr;
  TLink* FLink = nullptr;
  bool FVisible = true;
  // Cleared when the element is freed: code that called out to a handler
  // checks it before touching the element again.
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

class TInlineText : public TInlineElement {
 public:
  TInlineText(TParagraph* AParagraph, const String& AText, bool AsPrefix = false);
  const String& Text() const { return FText; }
  void SetText(const String& v);
  // A shortened text (a name) stays on one line: where the line has less
  // room than it needs it ends in an ellipsis, and the control shows the
  // whole text as the hint of what is cut. It never makes its paragraph
  // wider than the room it is given.
  bool Shorten() const { return FShorten; }
  void SetShorten(bool v);
  // Whether the last layout cut the text short.
  bool Shortened() const;
  // A text kept whole (a count such as "(3 of 3)") never breaks inside: it
  // goes on one line, and the room beside it gives way first.
  bool KeepWhole() const { return FKeepWhole; }
  void SetKeepWhole(bool v);

  TFontInfo Font;
  bool AllowHot = true;

 private:
  String FText;
  bool FShorten = false;
  bool FKeepWhole = false;
};

class TInlineObject : public TInlineElement {
 public:
  using TInlineElement::TInlineElement;
  virtual void Measure(HDC DC, int& Width, int& Ascent, int& Descent);
  virtual void Paint(HDC DC, const RECT& Rect);
  virtual void PlaceWindow(const RECT& Rect);
  // The line-break class the object takes in its paragraph's text. Here a
  // letter's: the object breaks only where a letter would, so that an icon
  // or a check box stays with the word it touches.
  virtual uint8_t BreakClass() const;

  RECT Bounds{0, 0, 0, 0};  // where the object was last painted

 protected:
  // The paragraph measures again and the control lays out again.
  void Remeasure(bool Relayout);
};

class TInlineStub : public TInlineObject {
 public:
  TInlineStub(TParagraph* AParagraph, bool AsPrefix = false) : TInlineObject(AParagraph, AsPrefix) {}
  void Measure(HDC DC, int& Width, int& Ascent, int& Descent) override;
  // A spacer is a space: no line starts with it, a line may end after it,
  // and at a line's end it takes no room.
  uint8_t BreakClass() const override;
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  void SetWidth(int32_t v);
  // -2, -1 and 0 pick heights from the font; others are pixels.
  void SetHeight(int32_t v);

 private:
  int32_t FWidth = 0, FHeight = 0;
};

enum TImageVAlign : uint8_t { ivaCentered, ivaAboveBaseLine, ivaBelowBaseLine, ivaAscent };
using TImagePaintCallback = std::function<void(TObject* Sender, HDC DC, const RECT& Rect)>;
using TImageMeasureCallback = std::function<void(TObject* Sender, HDC DC, int& Width, int& Height)>;

class TInlineImage : public TInlineObject {
 public:
  TInlineImage(TParagraph* AParagraph, int AWidthPixels, int AHeightPixels, bool AsPrefix = false);
  void Measure(HDC DC, int& Width, int& Ascent, int& Descent) override;
  void Paint(HDC DC, const RECT& Rect) override;
  uni::TUniImageList* ImageList() const { return FImageListLink->ImageList(); }
  void SetImageList(uni::TUniImageList* v);
  int32_t ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int32_t v);
  uint8_t Opacity() const { return FOpacity; }
  void SetOpacity(uint8_t v);

  TImagePaintCallback FOnPaint;
  TImageMeasureCallback FOnImageMeasure;  // kept for the owner
  TImageVAlign VAlign = ivaCentered;
  void* AppData = nullptr;

 protected:
  int32_t FWidthPixels, FHeightPixels;
  int32_t FImageIndex = -1;
  std::unique_ptr<uni::TUniImageListLink> FImageListLink;
  uint8_t FOpacity = 255;
};

enum TCheckBoxState : uint8_t { cbUnchecked, cbChecked, cbGrayed };

class TInlineCheckBox : public TInlineObject {
 public:
  TInlineCheckBox(TParagraph* AParagraph, bool AsPrefix = false) : TInlineObject(AParagraph, AsPrefix) {}
  void Measure(HDC DC, int& Width, int& Ascent, int& Descent) override;
  void Paint(HDC DC, const RECT& Rect) override;
  void LinkClick() override;
  TCheckBoxState State() const { return FState; }
  void SetState(TCheckBoxState v);

  platform::vcl::TNotifyEvent FOnLinkClick;

 private:
  TCheckBoxState FState = cbUnchecked;
};

class TInlineSwitch;
using TOnInlineSwitchLinkClicked = std::function<void(TInlineSwitch* ASender, bool ANewValue, bool& AAllow)>;

class TInlineSwitch : public TInlineObject {
 public:
  TInlineSwitch(TParagraph* AParagraph, bool AsPrefix = false);
  void Measure(HDC DC, int& Width, int& Ascent, int& Descent) override;
  void Paint(HDC DC, const RECT& Rect) override;
  void LinkClick() override;
  bool Checked() const { return FChecked; }
  void SetChecked(bool v);
  const String& Text(bool AChecked) const { return FTexts[AChecked]; }
  void SetText(bool AChecked, const String& v);
  COLORREF Background(bool AChecked) const { return FBackgrounds[AChecked]; }
  void SetBackground(bool AChecked, COLORREF v);

  int32_t FTag = 0;
  TOnInlineSwitchLinkClicked FOnLinkClicked;
  int32_t ThumbWidth = 0;

 private:
  bool FChecked = false;
  std::array<String, 2> FTexts{u"Off", u"On"};
  std::array<COLORREF, 2> FBackgrounds{clNoneRef, clNoneRef};
};

class TInlineButton : public TInlineObject {
 public:
  TInlineButton(TParagraph* AParagraph, const String& ACaption, bool AsPrefix = false);
  void Measure(HDC DC, int& Width, int& Ascent, int& Descent) override;
  void Paint(HDC DC, const RECT& Rect) override;
  // A button stands on its own: a line may break before and after it, so
  // that a row of buttons wraps when the line is full.
  uint8_t BreakClass() const override;
  const String& Caption() const { return FCaption; }
  void SetCaption(const String& v);
  int32_t MinWidthDLU() const { return FMinWidthDLU; }
  int32_t MaxWidthDLU() const { return FMaxWidthDLU; }
  void SetMinWidthDLU(int32_t v);
  void SetMaxWidthDLU(int32_t v);
  int32_t ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int32_t v) { FImageIndex = v; }
  uni::TUniImageList* ImageList() const { return FImageListLink->ImageList(); }
  void SetImageList(uni::TUniImageList* v) { FImageListLink->SetImageList(v); }

  POINT MarginSize{0, 0}, ImageSize{0, 0}, CaptionSize{0, 0};
  int32_t ImageGap = 0;

 private:
  String FCaption;
  int32_t FMinWidthDLU = 0, FMaxWidthDLU = 500;
  int32_t FImageIndex = -1;
  std::unique_ptr<uni::TUniImageListLink> FImageListLink;
};

struct TInlineDropDownItem {
  String Caption;
  int32_t Tag = 0;
};

class TInlinePopup : public TInlineObject {
 public:
  using TInlineObject::TInlineObject;
  void Measure(HDC DC, int& Width, int& Ascent, int& Descent) override;
  void Paint(HDC DC, const RECT& Rect) override;
  // Breaks as a button does.
  uint8_t BreakClass() const override;
  // Drops the list of items down below the element.
  virtual void DropDown();
  virtual void ItemClick(int /*Index*/) {}
  virtual String GetCaption() { return String(); }
  int AddItem(const String& Caption, int32_t Tag);

  platform::vcl::TNotifyEvent FOnDropDown;
  std::vector<TInlineDropDownItem> Items;
};

class TInlinePopupMenu;
using TInlinePopupItemEvent = std::function<void(TInlinePopupMenu* Sender, int Index)>;

class TInlinePopupMenu : public TInlinePopup {
 public:
  using TInlinePopup::TInlinePopup;
  void ItemClick(int Index) override;
  String GetCaption() override { return FCaption; }
  void SetCaption(const String& v);

  TInlinePopupItemEvent FOnItemClick;

 private:
  String FCaption;
};

// The edit window of an inline edit: Tab and Enter go to the rich content
// control's key handling.
class TEditEx : public platform::vcl::TEdit {
 public:
  TEditEx(platform::vcl::TComponent* AOwner, TInlineEdit* AElement);
  TRichContentHost* RichControl = nullptr;

 protected:
  void WndProc(platform::vcl::TMessage& Message) override;

 private:
  friend class TInlineEdit;
  TInlineEdit* FElement;
  int FDispatchDepth = 0;  // messages of this window being handled now
};

class TInlineEdit : public TInlineObject {
 public:
  explicit TInlineEdit(TParagraph* AParagraph);
  ~TInlineEdit() override;
  void Measure(HDC DC, int& Width, int& Ascent, int& Descent) override;
  void PlaceWindow(const RECT& Rect) override;
  String Text() const;
  void SetText(const String& v);
  int32_t Width() const { return FWidth; }
  void SetWidth(int32_t v);
  TEditEx* EditControl() const { return FEdit.get(); }
  // Hides the window at once (the element is being taken out of the flow).
  void Detach();

 private:
  friend class TEditEx;
  void EditEnter();
  void EditExit();
  void EditChange();
  static constexpr int kEditHeight = 23;  // at 96 DPI, as a single-line edit is made
  int32_t FWidth = 120;
  std::unique_ptr<TEditEx> FEdit;
};

class TLink : public TObject {
 public:
  explicit TLink(TFlow* AOwner);
  ~TLink() override;
  TLink(const TLink&) = delete;
  TLink& operator=(const TLink&) = delete;

  virtual void Enter();  // became the focused link
  virtual void Leave();  // stopped being the focused link
  // Each member's LinkClick in order, then OnClick. Safe against handlers
  // that free the link, its elements or the whole content.
  void Click();
  void Invalidate();
  TFlow* Owner() const { return FOwner; }
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool v);
  // The union of the members' rectangles in content coordinates.
  bool GetRect(RECT& R) const;
  void ScrollTo();
  // Shared with code that must learn whether the link is still alive after
  // calling out.
  std::shared_ptr<bool> AliveFlag() const { return FAlive; }

  platform::vcl::TNotifyEvent FOnClick;
  std::vector<TInlineElement*> InlineElements;  // not owned

 protected:
  friend class TFlow;
  TFlow* FOwner;
  bool FEnabled = true;
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

class TEditLink : public TLink {
 public:
  enum class TAction : uint8_t { Default, None };
  using TProcessKeyEvent = std::function<void(TObject* Sender, uint16_t KeyCode, TAction& Action)>;

  TEditLink(TFlow* AOwner, TInlineEdit* AInlineEdit);
  void Enter() override;
  void Leave() override;
  virtual TAction ProcessKey(uint16_t KeyCode);
  virtual void Change();
  TInlineEdit* InlineEdit() const { return FInlineEdit; }

  platform::vcl::TNotifyEvent FOnChange;
  TProcessKeyEvent FOnProcessKey;

 private:
  friend class TInlineEdit;
  TInlineEdit* FInlineEdit;
};

}  // namespace layout
