// A rich content page shown by the Qt backend on a real X server and
// photographed from the screen: a key/value table with borders and a
// spanning cell, a bulleted paragraph, centred and right-aligned text, an
// image, a check box, a switch, a button, a picker and an edit, and links
// with the focus frame. The picture is written as
// screens/layout_rich_content.png in the build folder for a person to look
// at; a few of its pixels are checked.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "libs/layoutengine/src/layout_richcontrol.h"
#include "libs/layoutengine/src/layout_table.h"
#include "libs/uni/src/uni_uigfx.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/win/qt_tests/qt_test_util.h"
#include "platform/win/win_qt.h"

namespace {

using namespace layout;
using namespace platform::vcl;
using namespace platform::win;

constexpr COLORREF BorderColor = 0x00A0A0A0;  // grey
constexpr COLORREF HeaderColor = 0x00F0E0D0;  // light blue

TEST(LayoutQtDisplayTest, RichContentOnTheScreen) {
  auto* form = new TForm(nullptr);
  form->SetCaption(u"Rich content");
  form->SetBounds(20, 20, 520, 560);
  auto* rich = new TRichContentControl(form);
  rich->SetParent(form);
  rich->SetAlign(TAlign::alClient);
  rich->SetColor(clWindow);
  TFlow* flow = rich->Flow();
  flow->Padding = RECT{12, 12, 12, 12};

  TParagraph* title = flow->CreateParagraph();
  title->Font.Bold = 1;
  title->Font.Height = 140;
  title->Add(u"Weld inspection 7-114");
  title->SpaceAfter = 8;

  // A key/value table with a header spanning both columns.
  TTable* table = flow->CreateTable();
  table->HorzGrow = tgProportionally;
  table->SpaceAfter = 10;
  TTableCell* header = table->Header()->CreateRow()->CreateCell(2, 1);
  header->Frame.Color = HeaderColor;
  header->Frame.SetupFrame(BorderColor, 1);
  TParagraph* hp = header->CreateParagraph();
  hp->Font.Bold = 1;
  hp->Add(u"Properties");
  const char16_t* rows[][2] = {{u"Part", u"Door frame, left"},
                               {u"Unit", u"QOV-12 (network)"},
                               {u"Result", u"Passed with a long remark that wraps onto the next line of its cell"}};
  for (auto& kv : rows) {
    TTableRow* row = table->Body()->CreateRow();
    for (int k = 0; k < 2; ++k) {
      TTableCell* c = row->CreateCell(1, 1);
      c->Frame.SetupFrame(BorderColor, 1);
      c->CreateParagraph()->Add(kv[k]);
    }
  }
  table->SetColumnDisableStretch(0);

  // A bulleted paragraph.
  TParagraph* bullet = flow->CreateParagraph();
  bullet->PrefixWidth = 18;
  bullet->Add(u"\u2022", true);
  bullet->Add(u"Bulleted text wraps with its continuation lines indented past the bullet column, as lists do.");
  bullet->SpaceAfter = 6;
  TParagraph* centred = flow->CreateParagraph();
  centred->Align = caCenter;
  centred->Add(u"Centred text");
  TParagraph* right = flow->CreateParagraph();
  right->Align = caFar;
  right->Add(u"Right-aligned text");
  right->SpaceAfter = 8;

  // Inline objects.
  TParagraph* objects = flow->CreateParagraph();
  objects->SpaceAfter = 8;
  auto* image = new TInlineImage(objects, 16, 16);
  image->FOnPaint = [](TObject*, HDC dc, const RECT& r) {
    uni::GradientFillRectVert(dc, r, 0x0000C000, 0x00004000);
  };
  objects->Add(u" ");
  auto* check = new TInlineCheckBox(objects);
  check->SetState(cbChecked);
  check->SetLink(new TLink(flow));
  objects->Add(u" Verified  ");
  auto* sw = new TInlineSwitch(objects);
  sw->SetChecked(true);
  sw->SetBackground(true, 0x0050B050);
  sw->SetLink(new TLink(flow));
  objects->Add(u"  ");
  auto* button = new TInlineButton(objects, u"Download");
  button->SetLink(new TLink(flow));

  TParagraph* form2 = flow->CreateParagraph();
  form2->SpaceAfter = 8;
  form2->Add(u"Revision ");
  auto* picker = new TInlinePopupMenu(form2);
  picker->SetCaption(u"Latest");
  picker->AddItem(u"Latest", 0);
  picker->AddItem(u"Revision 3", 3);
  picker->SetLink(new TLink(flow));
  form2->Add(u"  Name ");
  auto* edit = new TInlineEdit(form2);
  new TEditLink(flow, edit);
  edit->SetText(u"operator");

  TParagraph* links = flow->CreateParagraph();
  links->Add(u"Open the ");
  auto* focused = new TLink(flow);
  links->Add(u"inspection report")->SetLink(focused);
  links->Add(u" or ");
  links->Add(u"sign in again")->SetLink(new TLink(flow));
  links->Add(u".");

  rich->InvalidateLayout();
  form->Show();
  rich->SetFocus();
  flow->SetFocusedLink(focused);

  RECT r;
  GetWindowRect(form->Handle(), &r);
  // The header's background inside its border, on the screen (known once
  // the control has laid its content out).
  POINT inHeader{0, 0};
  auto rgb = [](COLORREF c) { return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); };
  QImage shot;
  auto painted = [&] {
    int ox = 0, oy = 0;
    if (!header->GetOrigin(ox, oy)) return false;
    inHeader = POINT{ox + header->LastLayoutWidth - 10, oy + 4};  // right of the caption
    ClientToScreen(rich->Handle(), &inHeader);
    shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    return shot.pixel(inHeader.x, inHeader.y) == rgb(HeaderColor);
  };
  UINT_PTR timer = SetTimer(nullptr, 0, 50, nullptr);
  DWORD end = GetTickCount() + 60000;
  while (!painted() && GetTickCount() < end) Application->HandleMessage();
  KillTimer(nullptr, timer);

  QImage picture = shot.copy(r.left, r.top, r.right - r.left, r.bottom - r.top);
  std::string dir = std::string(VELMORA_SHOT_DIR) + "/screens";
  std::filesystem::create_directories(dir);
  std::string path = dir + "/layout_rich_content.png";
  EXPECT_TRUE(picture.save(QString::fromStdString(path)));
  std::printf("screenshot: %s (header at %d, %d; window at %d, %d)\n", path.c_str(), int(inHeader.x), int(inHeader.y), int(r.left), int(r.top));
  EXPECT_EQ(shot.pixel(inHeader.x, inHeader.y), rgb(HeaderColor));
  // The header's top border one pixel above.
  EXPECT_EQ(shot.pixel(inHeader.x, inHeader.y - 4), rgb(BorderColor));
  EXPECT_TRUE(edit->EditControl()->Visible());
  delete form;
}

}  // namespace

int main(int argc, char** argv) { return qttest::RunTestsOnQt(argc, argv); }
