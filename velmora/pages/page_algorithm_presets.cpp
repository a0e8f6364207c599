#include "velmora/pages/page_algorithm_presets.h"
#include "velmora/pages/page_algorithm_presets_items.h"

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>

#include "libs/layoutengine/src/layout_richcontrol.h"
#include "libs/typs/natural_compare.h"
#include "libs/typs/translation.h"
#include "libs/typs/verinfo.h"
#include "libs/uni/src/uni_barpopup.h"
#include "libs/uni/src/uni_listbox.h"
#include "libs/uni/src/uni_sidepanel.h"
#include "libs/uni/src/uni_stddialogs.h"
#include "libs/uni/src/uni_toolbar.h"
#include "velmora/shell/base_dlg.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/layout_helper.h"
#include "velmora/pages/preset_dlg.h"
#include "velmora/services/ws_presets.h"
#include "velmora/services/ws_service_call.h"
#include "velmora/services/ws_users.h"

namespace velmora {

using namespace platform::vcl;
using platform::rtl::Exception;
using platform::rtl::Format;
using platform::win::RGB;
using typs::TranslateKey;
using typs::TranslateKeyFmt;

VELMORA_DEFINE_PAGE_CLASS(TAlgorithmPresetsPage, TBasePage)

namespace {

constexpr int PresetsGroup = 4;

// Stored value -> shown key of the enumerated settings.
struct TValueKey {
  const char16_t* value;
  const char16_t* key;
};
const std::vector<TValueKey> OffOnKeys = {{u"off", u"[sp-settings]{mode}Off"}, {u"on", u"[sp-settings]{mode}On"}};
const std::vector<TValueKey> SecondaryEchoKeys = {{u"off", u"[sp-settings]{mode}Off"},
                                                  {u"subtle", u"[sp-settings]{mode}Subtle"},
                                                  {u"moderate", u"[sp-settings]{mode}Moderate"},
                                                  {u"full", u"[sp-settings]{mode}Full"}};
const std::vector<TValueKey> PeakDetectorKeys = {{u"standard", u"[sp-settings]{peak-detector}Standard"},
                                                 {u"aggressive", u"[sp-settings]{peak-detector}Aggressive"},
                                                 {u"smart", u"[sp-settings]{peak-detector}Smart"}};

String ShownValue(const String& Stored, const std::vector<TValueKey>& Keys) {
  for (const TValueKey& k : Keys)
    if (Stored == k.value) return TranslateKey(k.key);
  return Stored;  // a value the program does not know is shown as stored
}

// The preset's content as a JSON object; none when it is no object.
std::optional<TJSONValue> ParseContent(const TAlgPreset& Preset) {
  std::optional<TJSONValue> json = platform::rtl::ParseJSONValue(platform::rtl::StringToUtf8(Preset.content));
  if (!json || !json->is_object()) return std::nullopt;
  return json;
}

String ContentText(const TJSONValue& Object) { return platform::rtl::Utf8ToString(Object.dump()); }

}  // namespace

void TPresetListBox::Dispatch(TMessage& Message) {
  if (Message.Msg == platform::win::WM_CONTEXTMENU && OnContextPopup) {
    OnContextPopup(platform::win::GET_X_LPARAM(Message.LParam), platform::win::GET_Y_LPARAM(Message.LParam));
    return;
  }
  TUniListBox::Dispatch(Message);
}

TAlgorithmPresetsPage::~TAlgorithmPresetsPage() = default;

bool TAlgorithmPresetsPage::CountsSupported() {
  TWSInstance* ws = GetWebService();
  return ws && typs::verinfo::IsSupportedVersion(ws->Version(), u"4.7.0");
}

void TAlgorithmPresetsPage::Build() {
  uni::TUniImageList* toolbarImages = SharedImageLists().ToolbarImagesSmall.get();

  FListPanel = new uni::TSidePanel(this);
  FListPanel->SetParent(this);
  FListPanel->SetAlign(TAlign::alLeft);
  FListPanel->SetEdgeColor(static_cast<TColor>(RGB(96, 96, 96)));
  FListPanel->SetSplitterSize(1);
  FListPanel->SetUserSize(220, 220);
  FListPanel->SetParentFont(true);

  Toolbar = new uni::TUBToolbar(this);
  Toolbar->SetParent(FListPanel);
  Toolbar->SetAlign(TAlign::alTop);
  Toolbar->SetEdgeBottomColor(static_cast<TColor>(RGB(96, 96, 96)));
  Toolbar->SetImages(toolbarImages);
  Toolbar->SetDisplayMode(uni::utdmTextBelow);
  BtnAdd = new uni::TUBItem(Toolbar->Items(), -1, TranslateKey(u"[action]Add"));
  if (toolbarImages) BtnAdd->SetImageIndex(toolbarImages->FindIndex("orange plus"));
  BtnAdd->OnClick = [this](TObject*) { HandleAdd(); };
  BtnDelete = new uni::TUBItem(Toolbar->Items(), -1, TranslateKey(u"[action]Delete"));
  if (toolbarImages) BtnDelete->SetImageIndex(toolbarImages->FindIndex("recycle bin"));
  BtnDelete->SetEnabled(false);
  BtnDelete->OnClick = [this](TObject*) { HandleDelete(); };

  FDetailsPanel = new uni::TSidePanel(this);
  FDetailsPanel->SetParent(this);
  FDetailsPanel->SetAlign(TAlign::alClient);

  FPresetListBox = new TPresetListBox(this);
  FPresetListBox->SetParent(FListPanel);
  FPresetListBox->SetAlign(TAlign::alClient);
  FPresetListBox->SetColor(static_cast<TColor>(RGB(160, 160, 160)));
  FPresetListBox->SetItemColor(static_cast<TColor>(RGB(208, 208, 208)));
  FPresetListBox->OnSelectionChange = [this](TObject*) { ShowDetails(); };
  FPresetListBox->OnContextPopup = [this](int X, int Y) { HandleListPopup(X, Y); };
  FListPopup = new uni::TUBPopupMenu(this);

  ContentArea = new layout::TRichContentControl(this);
  ContentArea->SetParent(FDetailsPanel);
  ContentArea->SetAlign(TAlign::alClient);
  ContentArea->SetColor(static_cast<TColor>(0xFFFFFF));
  ContentArea->Flow()->Padding = {16, 16, 16, 16};

  HandleResize();
  if (CheckAccess(PresetsGroup, false)) Populate();
  ShowDetails();
}

void TAlgorithmPresetsPage::Resize() {
  TBasePage::Resize();
  HandleResize();
}

void TAlgorithmPresetsPage::HandleResize() {
  if (FListPanel) FListPanel->UpdateSize();
  if (FDetailsPanel) FDetailsPanel->UpdateSize();
}

void TAlgorithmPresetsPage::Populate() {
  TBasePage::Populate();
  ShowPageAccess();
}

void TAlgorithmPresetsPage::LoggedInUserChanged() {
  TBasePage::LoggedInUserChanged();
  ShowPageAccess();
}

void TAlgorithmPresetsPage::ShowPageAccess() {
  if (CheckAccess(PresetsGroup, false)) {
    HideAccessDenied();
    LoadList();
    ShowDetails();
  } else {
    ShowAccessDenied(TranslateKeyFmt(u"[access]This feature is only available to users with access permissions “%s”.",
                                     {GetUserGroupDescription(PresetsGroup)}),
                     true);
  }
}

void TAlgorithmPresetsPage::SortList() { FPresetListBox->SortItems(); }

void TAlgorithmPresetsPage::LoadList() {
  FetchPresets();
  presets = GetPresets();
  const bool counts = CountsSupported();
  FPresetListBox->BeginUpdate();
  FPresetListBox->Clear();
  for (const TAlgPreset& p : presets) {
    auto* item = new TAlgPresetListItem(FPresetListBox, p.name, p.id);
    if (counts) item->SetDetail(platform::rtl::IntToStr(p.count));
  }
  SortList();
  FPresetListBox->EndUpdate();
}

TAlgPresetListItem* TAlgorithmPresetsPage::SelectedItem() const {
  return dynamic_cast<TAlgPresetListItem*>(FPresetListBox->FirstSelectedItem());
}

void TAlgorithmPresetsPage::ShowDetails() {
  using namespace layout;
  TFlow* flow = ContentArea->Flow();
  flow->Clear();
  uni::TUniImageList* images = SharedImageLists().ToolbarImagesSmall.get();
  auto addButton = [&](TParagraph* p, const char16_t* caption, const char* image, std::function<void()> handler) {
    layout::TInlineButton* b =
        CreateInlineImageButton(p, TranslateKey(caption), images, 20, image, [handler](TObject*) { handler(); });
    b->SetMaxWidthDLU(500);  // a minimum only: the caption is never cut
    (new TInlineStub(p))->SetWidth(10);
  };
  auto paragraph = [&](const String& text) {
    TParagraph* p = flow->CreateParagraph();
    p->Add(text);
    return p;
  };

  TAlgPresetListItem* item = SelectedItem();
  if (item) {
    BtnDelete->SetEnabled(true);
    TParagraph* heading = flow->CreateParagraph();
    heading->Font.Bold = 1;
    heading->Font.Height = 200;
    heading->SpaceAfter = 25;
    heading->Add(TranslateKeyFmt(u"Algorithm Preset “%s”", {item->Caption()}));
    std::optional<TAlgPreset> preset = FindPresetById(item->id);
    if (!preset) {
      paragraph(TranslateKey(u"[preset]Missing"));
    } else {
      std::optional<TJSONValue> json = ParseContent(*preset);
      TV3WeldPreset v3p;
      InitV3WeldPreset(v3p);
      if (!json) {
        paragraph(TranslateKey(u"[preset]Invalid"));
      } else if (!ParseV3WeldPreset(*json, v3p)) {
        paragraph(u"Unsupported content type");
      } else {
        paragraph(TranslateKey(u"Algorithm preset for testing spot welds:"))->SpaceAfter = 8;
        auto line = [&](const char16_t* label, const String& value) {
          TParagraph* p = flow->CreateParagraph();
          p->IndentLeft = 16;
          p->Add(u"• " + TranslateKey(label) + u": ");
          p->Add(value.empty() ? String(u"-") : value)->Font.Bold = 1;
          return p;
        };
        line(u"[sp-settings]Absolute Adjustment",
             Format(u"%.2f %s", {static_cast<double>(v3p.absolute_adjustment_m) * 1000.0,
                                 TranslateKey(u"[unit]{millimeter-abbrev}mm")}));
        line(u"[sp-settings]Minimum Size Adjustment", ShownValue(v3p.min_size_adjustment, OffOnKeys));
        line(u"[sp-settings]Secondary Echo Processing",
             ShownValue(v3p.secondary_echo_processing, SecondaryEchoKeys));
        line(u"[sp-settings]Peak Detector", ShownValue(v3p.peak_detector, PeakDetectorKeys));
        line(u"[sp-settings]Echo Shape Processing", ShownValue(v3p.echo_shape_processing, OffOnKeys));
        if (CountsSupported()) line(u"[noun]Number of Joints", item->Detail())->SpaceBefore = 16;
      }
      CreateSectionHeader(flow, TranslateKey(u"[noun]Actions"));
      TParagraph* actions = flow->CreateParagraph();
      addButton(actions, u"[action]Add", "orange plus", [this] { HandleAdd(); });
      addButton(actions, u"[action]Edit", "edit", [this] { HandleEdit(); });
      addButton(actions, u"[action]Delete", "remove", [this] { HandleDelete(); });
    }
  } else {
    BtnDelete->SetEnabled(false);
    if (GetAlgPresetCount() > 0) {
      paragraph(TranslateKey(u"[preset]Select a preset from the list"));
    } else {
      paragraph(TranslateKey(u"[preset]No algorithmic presets have been created yet."));
      CreateSectionHeader(flow, TranslateKey(u"[noun]Actions"));
      addButton(flow->CreateParagraph(), u"[action]Add", "orange plus", [this] { HandleAdd(); });
    }
  }
  ContentArea->InvalidateLayout();
}

void TAlgorithmPresetsPage::HandleAdd() {
  const String base = TranslateKey(u"[preset]Configuration") + u" ";
  int n = 1;
  String name = base + u"1";
  while (FindPresetByName(name)) name = base + platform::rtl::IntToStr(++n);
  TJSONValue content = TJSONValue::object();
  TV3WeldPreset defaults;
  InitV3WeldPreset(defaults);
  V3WeldPresetToJson(content, defaults);
  if (!TPresetDialog::Execute(ddmCreate, 0, name, content)) return;
  // A refusal raises the preset's update failure, told by the shell.
  const uint64_t id = AddAlgPreset(name, ContentText(content));
  FPresetListBox->BeginUpdate();
  auto* item = new TAlgPresetListItem(FPresetListBox, name, id);
  SortList();
  FPresetListBox->ClearSelection(item);
  item->SetSelected(true);
  FPresetListBox->ScrollToItem(item);
  FPresetListBox->EndUpdate();
}

void TAlgorithmPresetsPage::HandleEdit() {
  TAlgPresetListItem* item = SelectedItem();
  if (!item) return;
  std::optional<TAlgPreset> preset = FindPresetById(item->id);
  std::optional<TJSONValue> json = preset ? ParseContent(*preset) : std::nullopt;
  if (!json) {
    uni::ShowMessageDlg(TranslateKey(u"[noun]Error"), TranslateKeyFmt(u"[err]Missing preset “%s”", {item->Caption()}),
                        String(), uni::TMsgDlgType::mtError);
    return;
  }
  const uint64_t id = item->id;
  String name = item->Caption();
  if (!TPresetDialog::Execute(ddmModify, id, name, *json)) return;
  // The service takes the new name and content into its cache only once
  // the server has them, so a refusal leaves list and details as they were.
  if (!UpdateAlgPreset(name, ContentText(*json), id)) {
    ShowUpdateErrorDlg(u"[update-failed]Action could not be completed.");
    return;
  }
  item = nullptr;
  for (int i = 0; i < FPresetListBox->ItemCount(); ++i) {
    auto* it = dynamic_cast<TAlgPresetListItem*>(FPresetListBox->GetItem(i));
    if (it && it->id == id) item = it;
  }
  if (!item) return;
  item->SetCaption(name);
  SortList();
  FPresetListBox->ClearSelection(item);
  item->SetSelected(true);
  ShowDetails();
  FPresetListBox->ScrollToItem(item);
}

void TAlgorithmPresetsPage::HandleDelete() {
  TAlgPresetListItem* item = SelectedItem();
  if (!item) return;
  try {
    const String description =
        TranslateKeyFmt(u"You are about to permanently delete the algorithm preset “%s”.", {item->Caption()}) +
        u"\r\n\r\n" + TranslateKey(u"WARNING: This operation cannot be undone.");
    if (!uni::ConfirmDlg(TranslateKey(u"[noun]Algorithm Presets"), TranslateKey(u"Delete Preset"), description,
                         uni::TMsgDlgType::mtWarning, TranslateKey(u"[action]Delete")))
      return;
    if (!DeleteAlgPreset(item->id)) return;
    const int index = item->Index();
    FPresetListBox->BeginUpdate();
    delete item;
    const int count = FPresetListBox->ItemCount();
    if (count > 0) {
      uni::TUniListBoxItem* next = FPresetListBox->GetItem(std::min(index, count - 1));
      FPresetListBox->ClearSelection(next);
      next->SetSelected(true);
    }
    FPresetListBox->EndUpdate();
    ShowDetails();
  } catch (const Exception& e) {
    uni::ShowMessageDlg(TranslateKey(u"[noun]Error"), TranslateKey(u"[presets]Failed to delete preset"), e.Message(),
                        uni::TMsgDlgType::mtError);
  }
}

void TAlgorithmPresetsPage::HandleListPopup(int X, int Y) {
  uni::TUBRootItem* items = FListPopup->Items();
  items->Clear();
  auto* add = new uni::TUBItem(items, -1, TranslateKey(u"[action]Add"));
  add->OnClick = [this](TObject*) { HandleAdd(); };
  new uni::TUBSeparatorItem(items);
  if (SelectedItem()) {
    auto* edit = new uni::TUBItem(items, -1, TranslateKey(u"[action]Edit"));
    edit->OnClick = [this](TObject*) { HandleEdit(); };
    auto* del = new uni::TUBItem(items, -1, TranslateKey(u"[action]Delete"));
    del->OnClick = [this](TObject*) { HandleDelete(); };
  }
  FListPopup->Popup(X, Y);
}

}  // namespace velmora
