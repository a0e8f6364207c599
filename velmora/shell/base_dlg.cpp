#include "velmora/shell/base_dlg.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "libs/typs/settings_manager.h"
#include "libs/typs/translation.h"
#include "libs/uni/src/uni_stddialogs.h"
#include "velmora/shell/globals.h"

namespace velmora {

using namespace platform::vcl;

namespace {

// A positive decimal integer, or 0.
int PositiveInt(const String& s) {
  if (s.empty() || s.size() > 9) return 0;
  int v = 0;
  for (char16_t c : s) {
    if (c < u'0' || c > u'9') return 0;
    v = v * 10 + (c - u'0');
  }
  return v;
}

}  // namespace

TBaseDlg::TBaseDlg(TComponent* AOwner, const String& ClassName) : TForm(AOwner), FClassName(ClassName) {}

TBaseDlg::~TBaseDlg() {
  // A dialog made but never shown (the program makes some at its start) has
  // only its default size: stored, it would pass for one a person chose.
  if (!FKeepsSize || !FShown) return;
  try {
    SaveSize();
  } catch (...) {
    // A settings file that cannot be written must not break closing a dialog.
  }
}

String TBaseDlg::ReadSetting(StringView Key, StringView Default) const {
  const typs::TSettingsManager* s = GetUISettings();
  if (!s) return String(Default);
  return s->GetSetting(SettingsSection(), Key, Default);
}

void TBaseDlg::WriteSetting(StringView Key, StringView Value) const {
  if (typs::TSettingsManager* s = GetUISettings()) s->SetSetting(SettingsSection(), Key, Value);
}

void TBaseDlg::RestoreSize(int DefaultWidth, int DefaultHeight, int LeastWidth, int LeastHeight) {
  FKeepsSize = true;
  // The default is in the units the dialog is laid out in: it grows with the
  // screen's density when the window is made, as the dialog's controls do.
  // So does the least size, by the same ratio.
  SetBounds(Left(), Top(), DefaultWidth, DefaultHeight);
  HandleNeeded();
  const int leastWidth = DefaultWidth > 0 ? LeastWidth * Width() / DefaultWidth : 0;
  const int leastHeight = DefaultHeight > 0 ? LeastHeight * Height() / DefaultHeight : 0;
  // A stored size is the size the window had, in the screen's pixels, as it
  // is written back: it is applied as it stands, after the density, so that
  // it comes back the same at every start and at any density.
  int w = PositiveInt(ReadSetting(u"width", u""));
  int h = PositiveInt(ReadSetting(u"height", u""));
  FSizeSettled = w > 0 && h > 0;
  if (w <= 0) w = Width();
  if (h <= 0) h = Height();
  // A stored size too small to show what the dialog holds (a window of 1 by
  // 1, written by hand or left by a bad run) is raised to the least that
  // does; it is then written back so.
  w = std::max(w, leastWidth);
  h = std::max(h, leastHeight);
  const TRect area = Screen->WorkAreaRect();
  if (area.Width() > 0) w = std::min(w, area.Width());
  if (area.Height() > 0) h = std::min(h, area.Height());
  SetBounds(Left(), Top(), w, h);
}

void TBaseDlg::DoShow() {
  FShown = true;
  TForm::DoShow();
}

void TBaseDlg::SaveSize() const {
  typs::TSettingsBatch batch(GetUISettings());
  WriteSetting(u"width", platform::rtl::IntToStr(Width()));
  WriteSetting(u"height", platform::rtl::IntToStr(Height()));
}

TUpdateErrorDlg::TUpdateErrorDlg(const String& Message) : uni::TDialogBuilder(nullptr) {
  SetCaption(typs::TranslateKey(u"[noun]Error"));
  auto* body = new uni::TContainer(Root());
  body->SetBkColor(0xFFFFFF);
  auto* title = new uni::TTextWidget(body);
  title->SetText(typs::TranslateKey(u"[err]Operation Failed"));
  auto* text = new uni::TTextWidget(body);
  text->SetText(typs::TranslateKey(Message));
  // A server's message can be long (a gateway's page quoted in it): wrapped
  // as any message is, not laid out as one line wider than the screen.
  text->WrapWidth = uni::kMessageWrapWidth;
  auto* buttons = new uni::TButtonSetWidget(new uni::TContainer(Root()));
  uni::TButtonEx* ok = buttons->AddButton(typs::TranslateKey(u"[confirm]OK"));
  ok->ModalResult = mrOk;
}

void ShowUpdateErrorDlg(const String& Message) {
  auto d = std::make_unique<TUpdateErrorDlg>(Message);
  d->Execute();
}

}  // namespace velmora
