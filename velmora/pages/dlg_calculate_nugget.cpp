/*
 * Builds a modal dialog with two drop-down lists and turns the picks into rule numbers. The static
 * Execute creates the dialog, runs it through the inherited Execute and reads both lists only
 * after Apply. A rule is nothing but a position in its list, so the order of the entries in the
 * constructor and the numbers that Execute's callers get must change together.
 */
#include "velmora/pages/dlg_calculate_nugget.h"

#include <memory>
#include <vector>

#include "libs/typs/translation.h"

namespace velmora {

using platform::rtl::String;
using typs::TranslateKey;

TCalculateNuggetDialog::TCalculateNuggetDialog() : uni::TDialogBuilder(nullptr) {
  SetCaption(TranslateKey(u"[action]Calculate Nugget Diameter"));
  uni::TContainer* header = CreateHeader(
      TranslateKey(u"Automatically calculate nugget diameter requirements from plate thicknesses"), String(), 250);
  auto combo = [&](const char16_t* label, const std::vector<String>& items, int selected) {
    auto* w = new uni::TComboBoxWidget(header);
    w->SetLabelCaption(TranslateKey(label));
    w->LabelLayout = uni::llTop;
    platform::vcl::TComboBox* box = w->ComboBox();
    box->Style = platform::vcl::TComboBoxStyle::csDropDownList;
    for (const String& item : items) box->Items().Add(item);
    // The entries must be in the box before one can be selected by index. Starting on an entry, in
    // a list that takes no typed text, gives Execute a real index to read.
    box->SetItemIndex(selected);
    return w;
  };
  const String keep = TranslateKey(u"Do not change");
  FMinDiameter = combo(u"Minimum diameter", {keep, u"4\u221AGMT", u"3.5\u221AGMT"}, 1);
  const String m = TranslateKey(u"Minimum diameter");
  FNomDiameter = combo(u"Nominal diameter",
                       {keep, TranslateKey(u"Same as minimum diameter"), m + u"+ 0.5mm", m + u"+ 1.0mm",
                        m + u"+ 1.5mm", m + u"+ 10%", m + u"+ 20%", m + u"+ 30%"},
                       2);
  auto* buttons = new uni::TButtonSetWidget(new uni::TContainer(Root()));
  OkBtn = buttons->AddButton(TranslateKey(u"[action]Apply"));
  OkBtn->ModalResult = platform::vcl::mrOk;
  uni::TButtonEx* cancel = buttons->AddButton(TranslateKey(u"Cancel"));
  cancel->ModalResult = platform::vcl::mrCancel;
  cancel->Cancel = true;
  UpdateFormSize();
}

bool TCalculateNuggetDialog::Execute(int32_t& AMinRule, int32_t& ANomRule) {
  auto d = std::make_unique<TCalculateNuggetDialog>();
  // On any other result both arguments keep the caller's values.
  if (d->Execute() != platform::vcl::mrOk) return false;
  // Left as preselected, the lists stand at indexes 1 and 2 and give rules 2 and 3; the keep entry
  // at index 0 gives 1 in either list.
  AMinRule = d->FMinDiameter->ComboBox()->ItemIndex() + 1;
  ANomRule = d->FNomDiameter->ComboBox()->ItemIndex() + 1;
  return true;
}

}  // namespace velmora
