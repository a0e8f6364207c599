// Dialogs built in code: a form owns a tree of widgets, containers stack
// their children top to bottom, and before the dialog shows the tree is
// measured in dialog units of the dialog font in two passes (widths first,
// then positions and heights) and the form's client area takes the measured
// size. The unit also holds the program's one balloon hint that points at a
// control with a short message.
//
// A widget owns its controls and its optional label; a container owns its
// children and frees them last first. GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "libs/uni/src/uni_listbox.h"
#include "platform/vcl/vcl_combobox.h"
#include "platform/vcl/vcl_dialogs.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_hints.h"
#include "platform/vcl/vcl_lists.h"
#include "platform/vcl/vcl_memo.h"
#include "platform/vcl/vcl_stdctrls.h"

namespace uni {

using platform::vcl::TMsgDlgType;
using platform::vcl::TWinControl;

enum TLabelLayout : uint8_t { llSide, llTop, llTopNoIndent };
enum TTextWidgetStyle : uint8_t { twsNormal, twsMainInstruction };
enum TButtonSetAlignment : uint8_t { bsaRight, bsaLeft, bsaCenter };

// The dialog unit pair: pixels per 4 horizontal and per 8 vertical units;
// and the form's density, for the few measures given in pixels at 96 DPI.
struct TDLU {
  int X = 0, Y = 0;
  int Ppi = 96;
  int H(int v) const { return v * X / 4; }
  int V(int v) const { return v * Y / 8; }
  // Pixels at 96 DPI as pixels of the form.
  int Px(int v) const { return v * Ppi / 96; }
};

class TDialogBuilder;
class TContainer;

// A single-line edit with a grey italic cue text while it is empty and unfocused.
class TEditCtlEx : public platform::vcl::TEdit {
 public:
  using TEdit::TEdit;
  const String& EmptyText() const { return FEmptyText; }
  void SetEmptyText(const String& Value);

 protected:
  void Paint() override;
  void Dispatch(platform::vcl::TMessage& Message) override;

 private:
  String FEmptyText;
};

class TButtonEx : public platform::vcl::TButton {
 public:
  using TButton::TButton;

 protected:
  void Dispatch(platform::vcl::TMessage& Message) override;
};

class TStaticTextEx : public platform::vcl::TStaticText {
 public:
  using TStaticText::TStaticText;

 protected:
  void Dispatch(platform::vcl::TMessage& Message) override;
};

class TContainerPanel : public platform::vcl::TCustomControl {
 public:
  explicit TContainerPanel(platform::vcl::TComponent* AOwner);
  HICON Icon = nullptr;
  std::vector<uint32_t> IconARGB;
  TPoint IconSize, IconPos;

 protected:
  void Paint() override;
  void Dispatch(platform::vcl::TMessage& Message) override;
};

class TWidget {
 public:
  explicit TWidget(TContainer* AParent);
  virtual ~TWidget();
  TWidget(const TWidget&) = delete;
  TWidget& operator=(const TWidget&) = delete;

  TDialogBuilder* Builder() const { return FBuilder; }
  TContainer* Parent() const { return FParent; }
  const String& LabelCaption() const { return FLabelCaption; }
  void SetLabelCaption(const String& Value);
  TStaticTextEx* LabelCtl() const { return FLabelCtl.get(); }
  bool Enabled();
  void SetEnabled(bool Value);

  TLabelLayout LabelLayout = llSide;
  int SpaceBefore = 7, SpaceAfter = 7;
  int SpaceBeforePx = 0, SpaceAfterPx = 0;
  TPoint LabelSz, ContentPos, ContentSz;

  virtual TWinControl* GetMainControl() { return nullptr; }
  virtual TWinControl* GetChildHost();
  virtual void MeasureContent(HDC DC, const TDLU& DLU, int LayoutWidth, bool SecondPass);

 protected:
  // Pixels an llSide label sits below the content's top (edit-like controls).
  // (pixels at 96 DPI)
  virtual int SideLabelDrop() const { return 0; }
  TDialogBuilder* FBuilder = nullptr;
  TContainer* FParent = nullptr;

 private:
  friend class TContainer;
  TWidget() = default;  // the root
  String FLabelCaption;
  std::unique_ptr<TStaticTextEx> FLabelCtl;
};

class TContainer : public TWidget {
 public:
  explicit TContainer(TContainer* AParent);
  static std::unique_ptr<TContainer> CreateAsRoot(TDialogBuilder* Builder);
  ~TContainer() override;

  void Clear();
  const std::vector<TWidget*>& Children() const { return FChildren; }
  TContainerPanel* ContainerCtl() const { return FContainerCtl.get(); }
  platform::vcl::TColor BkColor() const;
  void SetBkColor(platform::vcl::TColor Value);
  TMsgDlgType DialogIconType() const { return FDialogIconType; }
  void SetDialogIconType(TMsgDlgType Value);

  platform::rtl::TRect Margins{7, 7, 7, 7};
  platform::rtl::TRect MarginsPx;
  int MaxSideLabelWidthPx = 0;
  int DesiredWidth = 0;
  HICON FIcon = nullptr;
  std::vector<uint32_t> IconARGB;
  TPoint IconSzPx;

  TWinControl* GetMainControl() override;
  TWinControl* GetChildHost() override;
  void MeasureContent(HDC DC, const TDLU& DLU, int LayoutWidth, bool SecondPass) override;
  virtual void CreateContainerControl();

 private:
  friend class TWidget;
  TContainer() = default;
  std::vector<TWidget*> FChildren;
  std::unique_ptr<TContainerPanel> FContainerCtl;
  TMsgDlgType FDialogIconType = TMsgDlgType::mtCustom;
};

class TTextWidget : public TWidget {
 public:
  explicit TTextWidget(TContainer* AParent);
  ~TTextWidget() override;
  const String& Text() const { return FText; }
  void SetText(const String& Value);
  TTextWidgetStyle Style() const { return FStyle; }
  void SetStyle(TTextWidgetStyle Value);
  int WrapWidth = 0;
  platform::vcl::TLabel* Ctl() const { return FCtl.get(); }
  void MeasureContent(HDC DC, const TDLU& DLU, int LayoutWidth, bool SecondPass) override;

 private:
  String FText;
  TTextWidgetStyle FStyle = twsNormal;
  std::unique_ptr<platform::vcl::TLabel> FCtl;
};

class TButtonSetWidget : public TWidget {
 public:
  explicit TButtonSetWidget(TContainer* AParent);
  ~TButtonSetWidget() override;
  TButtonEx* AddButton(const String& Caption);
  std::vector<TButtonEx*> Buttons() const;
  TButtonSetAlignment Alignment = bsaRight;
  int ButtonSpacing = 4;
  TWinControl* GetMainControl() override;
  void MeasureContent(HDC DC, const TDLU& DLU, int LayoutWidth, bool SecondPass) override;

 private:
  std::vector<std::unique_ptr<TButtonEx>> FButtons;
  TPoint FButtonSz;
};

class TTextEditWidget : public TWidget {
 public:
  explicit TTextEditWidget(TContainer* AParent);
  ~TTextEditWidget() override;
  TEditCtlEx* Edit() const { return FEdit.get(); }
  const String& EmptyText() const { return FEdit->EmptyText(); }
  void SetEmptyText(const String& Value) { FEdit->SetEmptyText(Value); }
  TButtonEx* AddButton(const String& Caption);
  int MinWidth = 50, MaxWidth = 0;
  TWinControl* GetMainControl() override { return FEdit.get(); }
  void MeasureContent(HDC DC, const TDLU& DLU, int LayoutWidth, bool SecondPass) override;

 protected:
  int SideLabelDrop() const override { return 3; }

 private:
  std::unique_ptr<TEditCtlEx> FEdit;
  std::vector<std::unique_ptr<TButtonEx>> FButtons;
};

class TNumberEditWidget : public TWidget {
 public:
  explicit TNumberEditWidget(TContainer* AParent);
  ~TNumberEditWidget() override;
  platform::vcl::TNumberBox* Edit() const { return FEdit.get(); }
  int MinWidth = 50, MaxWidth = 0;
  TWinControl* GetMainControl() override { return FEdit.get(); }
  void MeasureContent(HDC DC, const TDLU& DLU, int LayoutWidth, bool SecondPass) override;

 protected:
  int SideLabelDrop() const override { return 3; }

 private:
  std::unique_ptr<platform::vcl::TNumberBox> FEdit;
};

class TMemoWidget : public TWidget {
 public:
  explicit TMemoWidget(TContainer* AParent);
  ~TMemoWidget() override;
  platform::vcl::TMemo* Memo() const { return FMemo.get(); }
  int MinWidth = 50, MaxWidth = 0, NumRows = 4;
  TWinControl* GetMainControl() override { return FMemo.get(); }
  void MeasureContent(HDC DC, const TDLU& DLU, int LayoutWidth, bool SecondPass) override;

 protected:
  int SideLabelDrop() const override { return 3; }

 private:
  std::unique_ptr<platform::vcl::TMemo> FMemo;
};

class TComboBoxWidget : public TWidget {
 public:
  explicit TComboBoxWidget(TContainer* AParent);
  ~TComboBoxWidget() override;
  platform::vcl::TComboBox* ComboBox() const { return FComboBox.get(); }
  int MinWidth = 50, MaxWidth = 0;
  bool AutoWidth = true;
  TWinControl* GetMainControl() override { return FComboBox.get(); }
  void MeasureContent(HDC DC, const TDLU& DLU, int LayoutWidth, bool SecondPass) override;

 protected:
  int SideLabelDrop() const override { return 4; }

 private:
  std::unique_ptr<platform::vcl::TComboBox> FComboBox;
};

class TCheckListBoxWidget : public TWidget {
 public:
  explicit TCheckListBoxWidget(TContainer* AParent);
  ~TCheckListBoxWidget() override;
  platform::vcl::TCheckListBox* ListBox() const { return FListBox.get(); }
  int MinWidth = 0, MaxWidth = 0, MaxRows = 15;
  TWinControl* GetMainControl() override { return FListBox.get(); }
  void MeasureContent(HDC DC, const TDLU& DLU, int LayoutWidth, bool SecondPass) override;

 protected:
  int SideLabelDrop() const override { return 3; }

 private:
  std::unique_ptr<platform::vcl::TCheckListBox> FListBox;
};

class TUniListBoxWidget : public TWidget {
 public:
  explicit TUniListBoxWidget(TContainer* AParent);
  ~TUniListBoxWidget() override;
  TUniListBox* ListBox() const { return FListBox.get(); }
  int MinWidth = 0, MaxWidth = 0, MinRows = 1, MaxRows = 15, OptimalWidth = 0, OptimalHeight = 0;
  TWinControl* GetMainControl() override { return FListBox.get(); }
  void MeasureContent(HDC DC, const TDLU& DLU, int LayoutWidth, bool SecondPass) override;

 protected:
  int SideLabelDrop() const override { return 3; }

 private:
  std::unique_ptr<TUniListBox> FListBox;
};

class TDialogBuilder : public platform::vcl::TForm {
 public:
  explicit TDialogBuilder(platform::vcl::TComponent* AOwner);
  ~TDialogBuilder() override;

  TContainer* Root() const { return FRoot.get(); }
  TContainer* CreateHeader(const String& MainInstruction, const String& Description, int WrapWidth);
  // Measures the widget tree; the client area takes its size, and is made
  // wider when the window manager needs more to show the whole caption.
  void UpdateFormSize();
  virtual platform::vcl::TModalResult Execute();
  // The caption and every text of the widgets, joined by " | ".
  String ModalText() override;
  // The dialog units of the last measurement.
  TDLU LastDLU;

 protected:
  void Dispatch(platform::vcl::TMessage& Message) override;
  // The longest caption the dialog will show (the width is made for it).
  virtual String WidestCaption() const { return Caption(); }

 private:
  std::unique_ptr<TContainer> FRoot;
};

void ShowBalloonHint(TWinControl* Control, const String& Title, const String& Text);
void HideBalloonHint();
// The balloon showing now, if any.
platform::vcl::TBalloonHint* CurrentBalloonHint();

}  // namespace uni
