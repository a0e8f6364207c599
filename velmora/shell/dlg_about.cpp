#include "velmora/shell/dlg_about.h"

#include <algorithm>

#include "libs/typs/translation.h"
#include "libs/typs/verinfo.h"
#include "velmora/shell/home_background.h"
#include "velmora/shell/layout_helper.h"

namespace velmora {

using namespace platform::vcl;
using namespace layout;

namespace {

// The maker's offices. The window shows whatever is put here.
struct TOffice {
  const char16_t* Name;
  const char16_t* Address;
  const char16_t* Phone;
  const char16_t* TollFree;
  const char16_t* Fax;
  const char16_t* Email;
};

constexpr TOffice kOffices[] = {
    {u"Korvanthe GmbH", u"Fügestraße 12, 70469 Stuttgart, Germany", u"+49 711 555 0140", u"0800 555 0140",
     u"+49 711 555 0149", u"info@korvanthe.example"},
    {u"Korvanthe Inspection Systems Inc.", u"2200 Seam Drive, Troy, MI 48084, USA", u"+1 248 555 0172",
     u"+1 800 555 0172", u"+1 248 555 0179", u"sales@korvanthe.example"},
};

}  // namespace

TRichContentControl* ReplaceDialogContent(TForm* Dialog, TRichContentControl* Previous) {
  delete Previous;
  auto* content = new TRichContentControl(Dialog);
  content->SetParent(Dialog);
  content->SetAlign(TAlign::alClient);
  content->SetColor(clWhite);
  content->SetParentFont(true);
  content->Flow()->Padding = RECT{24, 30, 24, 24};
  return content;
}

void CloseOnEscape(TForm* Dialog, uint16_t& Key, TShiftState Shift) {
  if (Key != platform::win::VK_ESCAPE || (Shift & (ssShift | ssCtrl | ssAlt))) return;
  Key = 0;
  Dialog->Close();
}

void FitDialogToContent(TBaseDlg* Dialog, TRichContentControl* Content, TPoint Least) {
  // Within most of the work area: a long content scrolls.
  const TRect work = Screen->MonitorFromRect(Dialog->BoundsRect()).WorkareaRect;
  const int maxW = work.Width() * 3 / 4, maxH = work.Height() * 3 / 4;
  const int frameW = Dialog->Width() - Dialog->ClientWidth(), frameH = Dialog->Height() - Dialog->ClientHeight();
  // The size that shows the whole content, where the work area has room
  // for it; with a vertical scroll bar's room when it has not.
  const TPoint extent = Content->ContentExtent(maxW);
  int w = std::max(extent.X, Least.X), h = std::max(extent.Y, Least.Y);
  const bool scrolls = h > maxH - frameH;
  if (scrolls) {
    h = maxH - frameH;
    w += platform::win::GetSystemMetrics(platform::win::SM_CXVSCROLL);
  }
  w = std::min(w, maxW - frameW);
  if (!Dialog->SizeSettled()) {
    Dialog->SettleSize();
    Dialog->SetClientSize(std::max(w, 1), std::max(h, 1));
    return;
  }
  // A size the person chose (or one stored by hand) is kept where it shows
  // the whole content; a smaller one is raised to what does. A content too
  // long for the screen may scroll at a smaller size, but not vanish: its
  // width and some lines of it stay.
  if (scrolls) {
    constexpr int kLeastLines = 8;
    const TPoint narrowest = Content->ContentExtent(0);
    const int lines = kLeastLines * std::max(Dialog->Canvas().TextHeight(u"Wg"), 1);
    h = std::min(std::max(std::min(narrowest.Y, lines), Least.Y), maxH - frameH);
  }
  if (Dialog->ClientWidth() < w || Dialog->ClientHeight() < h)
    Dialog->SetClientSize(std::max(Dialog->ClientWidth(), w), std::max(Dialog->ClientHeight(), h));
}

TAboutDlg::TAboutDlg(TComponent* AOwner) : TBaseDlg(AOwner, u"TAboutDlg") {
  SetCaption(typs::TranslateKey(u"About Korvanthe"));
  SetBorderIcons(biSystemMenu | biMaximize);
  Position = TPosition::poMainFormCenter;
  RestoreSize(1200, 1000);
  KeyPreview = true;
  OnKeyDown = [this](TObject*, uint16_t& Key, TShiftState Shift) { CloseOnEscape(this, Key, Shift); };
}

TAboutDlg::~TAboutDlg() = default;

const g32::TG32Pixmap* TAboutDlg::Background() const {
  if (!FBackground) FBackground = LoadHomeBackground();
  return FBackground.get();
}

bool TAboutDlg::Execute() {
  FContent = ReplaceDialogContent(this, FContent);
  TFlow* flow = FContent->Flow();
  flow->FOnPaintBackground = [this](HDC DC, TBlock*, int X, int Y, int, int LayoutWidth, int) {
    PaintHomeBackground(DC, Background(), X, Y, LayoutWidth);
  };
  TSimplePara* title = flow->CreateSimplePara(typs::TranslateKey(u"[page-home]Korvanthe Velmora"));
  title->Font.Height = 200;
  title->Font.Bold = 1;
  title->SpaceAfter = 6;
  TSimplePara* second = flow->CreateSimplePara(
      typs::TranslateKeyFmt(u"[about]Version %s. Desktop client of the QOV data server.", {typs::AppVersionString}));
  second->SpaceAfter = 30;
  for (const TOffice& o : kOffices) {
    CreateSectionHeader(flow, o.Name);
    flow->CreateSimplePara(o.Address)->SpaceAfter = 4;
    TTable* table = flow->CreateTable();
    CreateKeyValueRow(table->Body(), typs::TranslateKey(u"Phone"), o.Phone, false);
    CreateKeyValueRow(table->Body(), typs::TranslateKey(u"Toll-Free"), o.TollFree, false);
    CreateKeyValueRow(table->Body(), typs::TranslateKey(u"Fax"), o.Fax, false);
    CreateKeyValueRow(table->Body(), typs::TranslateKey(u"Email"), o.Email, false);
  }
  // The picture shows whole.
  const g32::TG32Pixmap* picture = Background();
  FitDialogToContent(this, FContent, picture ? TPoint{picture->Width(), picture->Height()} : TPoint{0, 0});
  Show();
  FContent->InvalidateLayout();
  return true;
}

}  // namespace velmora
