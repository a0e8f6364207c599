#include "velmora/pages/location_category_dlg.h"

#include <algorithm>

#include "libs/typs/translation.h"
#include "platform/rtl/rtl_string.h"

namespace velmora {

using platform::rtl::TRect;
using platform::vcl::TColor;
using platform::vcl::TComponent;
using platform::vcl::TObject;
using typs::TranslateKey;

namespace {
constexpr int kMaxNameLength = 20;
}

const std::vector<TColor>& TLocationCategoryDialog::PresetColors() {
  // White, red, green, blue, yellow, as 0x00BBGGRR.
  static const std::vector<TColor> colors{0x00FFFFFF, 0x004040FF, 0x0040F040, 0x00FF4040, 0x0040FFFF};
  return colors;
}

TLocationCategoryDialog::TLocationCategoryDialog(TComponent* AOwner, TLocationType AType, const String& AName,
                                                 TColor AColor)
    : uni::TDialogBuilder(AOwner), FType(AType) {
  auto* body = new uni::TContainer(Root());
  FName = new uni::TTextEditWidget(body);
  FName->SetLabelCaption(TranslateKey(u"[noun]{inanimate}Name"));
  FName->MinWidth = 60;
  FName->Edit()->SetText(AName);
  // Typing or pasting past the limit is refused at once, with the limit and
  // the paste's length; the caption counts as the name grows.
  FName->Edit()->MaxLength = kMaxNameLength;
  FTitle = TranslateKey(AType == ltWeld ? u"Weld Category" : u"Bond Category");
  UpdateCaption();
  FName->Edit()->OnChange = [this](TObject*) { UpdateCaption(); };

  FColor = new uni::TComboBoxWidget(body);
  FColor->SetLabelCaption(TranslateKey(u"[noun]Color"));
  FColor->MinWidth = 30;
  FColor->MaxWidth = 30;
  FColor->AutoWidth = false;
  platform::vcl::TComboBox* combo = FColor->ComboBox();
  combo->Style = platform::vcl::TComboBoxStyle::csOwnerDrawFixed;
  const auto& presets = PresetColors();
  if (std::find(presets.begin(), presets.end(), AColor) == presets.end()) FColors.push_back(AColor);
  FColors.insert(FColors.end(), presets.begin(), presets.end());
  for (size_t i = 0; i < FColors.size(); ++i) combo->Items().Add(String());
  combo->SetItemIndex(static_cast<int>(std::find(FColors.begin(), FColors.end(), AColor) - FColors.begin()));
  combo->OnDrawItem = [this](platform::vcl::TWinControl*, int Index, const TRect& Rect,
                             platform::vcl::TOwnerDrawState) { DrawColorItem(Index, Rect); };

  auto* buttons = new uni::TButtonSetWidget(new uni::TContainer(Root()));
  FOkButton = buttons->AddButton(TranslateKey(AName.empty() ? u"[action]Create" : u"[action]Edit"));
  FOkButton->SetDefault(true);
  FOkButton->OnClick = [this](TObject*) { Check(); };
  uni::TButtonEx* cancel = buttons->AddButton(TranslateKey(u"[action]Cancel"));
  cancel->ModalResult = platform::vcl::mrCancel;
  cancel->Cancel = true;
}

void TLocationCategoryDialog::UpdateCaption() {
  SetCaption(FTitle + u"\t " + platform::rtl::IntToStr(static_cast<int>(FName->Edit()->Text().size())) + u"/" +
             platform::rtl::IntToStr(kMaxNameLength));
}

String TLocationCategoryDialog::WidestCaption() const {
  const String most = platform::rtl::IntToStr(kMaxNameLength);
  return FTitle + u"\t " + most + u"/" + most;
}

void TLocationCategoryDialog::DrawColorItem(int Index, const TRect& Rect) {
  if (Index < 0 || Index >= static_cast<int>(FColors.size())) return;
  platform::vcl::TCanvas& canvas = FColor->ComboBox()->Canvas();
  const TColor background = canvas.Brush().Color();
  canvas.FillRect(Rect);  // the normal or the highlighted background
  // The swatch's inset is pixels at 96 DPI, grown with the dialog's density.
  const int inset = 3 * (PixelsPerInch > 0 ? PixelsPerInch : 96) / 96;
  const TRect swatch{Rect.Left + inset, Rect.Top + inset, Rect.Right - inset, Rect.Bottom - inset};
  canvas.Brush().SetColor(FColors[static_cast<size_t>(Index)]);
  canvas.FillRect(swatch);
  canvas.Brush().SetColor(platform::vcl::clBlack);
  canvas.FrameRect(swatch);
  canvas.Brush().SetColor(background);
}

void TLocationCategoryDialog::Check() {
  const String name = GetLocationCategoryName();
  String error;
  if (name.empty())
    error = TranslateKey(u"[err]The input must not be an empty string.");
  else if (name.size() > kMaxNameLength)
    error = TranslateKey(u"[err]The input string exceeds the maximum allowed length.");
  if (!error.empty()) {
    // The balloon points at what is to be mended: the name.
    uni::ShowBalloonHint(FName->Edit(), TranslateKey(u"[err]Invalid Input"), error);
    return;
  }
  SetModalResult(platform::vcl::mrOk);
}

String TLocationCategoryDialog::GetLocationCategoryName() const {
  return platform::rtl::Trim(FName->Edit()->Text());
}

TColor TLocationCategoryDialog::GetLocationCategoryColor() const {
  const int i = FColor->ComboBox()->ItemIndex();
  return i >= 0 && i < static_cast<int>(FColors.size()) ? FColors[static_cast<size_t>(i)] : PresetColors()[0];
}

}  // namespace velmora
