/*
 * Builds a read-only window that lists key combinations, grouped by section, from one constant
 * table. Execute walks the table in order, opening a header and a key-value table at each row that
 * names a section and adding the rows that follow to it. RowKey makes the left cell from the
 * action and its suffix, and RowValue makes the right cell by way of FormatShortcut. No key is
 * bound here apart from the one that closes the window, so a change to the table alters only the
 * text shown.
 */
#include "velmora/shell/dlg_keyboard_shortcuts.h"

#include "libs/typs/translation.h"
#include "velmora/shell/dlg_about.h"
#include "velmora/shell/layout_helper.h"

namespace velmora {

using namespace platform::vcl;
using namespace layout;

namespace {

// Bits, so that one byte holds a combination: mCtrl | mAlt is 5, in which testing mShift (2) gives
// 0.
enum TMods : uint8_t { mNone = 0, mCtrl = 1, mShift = 2, mAlt = 4 };
// Tells apart rows that share an action text: under Parts, Export stands twice, once with sxJson
// and once with sxXml.
enum TSuffix : uint8_t { sxNone, sxXml, sxJson, sxImage };

// One row of the reference. A key text starting with '[' is a key name
// that is translated; others stand as they are.
struct TShortcutRow {
  // The first row of the table must name a section, since Execute has no table to add to before
  // that.
  const char16_t* Section;  // null: the section of the row before
  const char16_t* Action;
  TSuffix Suffix;
  const char16_t* Key;
  uint8_t Mods;
};

// A marker, not a text to translate. It is recognised by its address, so rows must use this
// constant itself; an equal literal written in a row need not compare equal.
constexpr const char16_t* kWeldsAndBonds = u"\x01";  // "Spot Welds / Adhesive Bonds"

// The order here is the order shown. A row put between two others joins the section above it, and
// a row that names a section also takes over the rows with a null section after it.
constexpr TShortcutRow kRows[] = {
    {u"Global shortcuts", u"[action]Refresh", sxNone, u"F5", mNone},
    {nullptr, u"[action]Close", sxNone, u"[key]Esc", mNone},
    {nullptr, u"[action]Search", sxNone, u"F", mCtrl},
    {nullptr, u"[action]Sign In", sxNone, u"L", mCtrl},
    {nullptr, u"[menu-item]View Logs", sxNone, u"L", mCtrl | mShift},
    {u"Navigate to different pages", u"[navigate]Home", sxNone, u"1", mCtrl | mShift},
    {nullptr, u"[noun]Synchronization", sxNone, u"2", mCtrl | mShift},
    {nullptr, u"[noun]Template Revisions", sxNone, u"3", mCtrl | mShift},
    {nullptr, u"[noun]Users", sxNone, u"4", mCtrl | mShift},
    {nullptr, u"[noun]Columns", sxNone, u"5", mCtrl | mShift},
    {nullptr, u"[noun]Category", sxNone, u"6", mCtrl | mShift},
    {nullptr, u"[noun]Decision Reasons", sxNone, u"7", mCtrl | mShift},
    {nullptr, u"[noun]Algorithm Presets", sxNone, u"8", mCtrl | mShift},
    {nullptr, u"[noun]Products", sxNone, u"9", mCtrl | mShift},
    {u"[noun]Template Revisions", u"[action]Create", sxNone, u"N", mCtrl},
    {nullptr, u"[action]Delete Selected", sxNone, u"[key]Del", mNone},
    {u"[noun]Products", u"Create Part", sxNone, u"N", mCtrl},
    {nullptr, u"Create Group", sxNone, u"N", mCtrl | mShift},
    {nullptr, u"[action]Import", sxXml, u"I", mCtrl | mShift},
    {u"[noun]Groups", u"Create Part", sxNone, u"N", mCtrl},
    {nullptr, u"Create Subgroup", sxNone, u"N", mCtrl | mShift},
    {nullptr, u"[action]Clone", sxNone, u"C", mCtrl | mShift},
    {nullptr, u"[action]Rename", sxNone, u"F2", mNone},
    {nullptr, u"[action]Delete", sxNone, u"[key]Del", mNone},
    {nullptr, u"[action]Import", sxXml, u"I", mCtrl | mShift},
    {u"[noun]Parts", u"[page-part]Change Material", sxNone, u"M", mCtrl | mShift},
    {nullptr, u"Clone Part", sxNone, u"C", mCtrl | mShift},
    {nullptr, u"Create Inspection Route", sxNone, u"N", mCtrl},
    {nullptr, u"[action]Delete", sxNone, u"[key]Del", mNone},
    {nullptr, u"Edit Metadata", sxNone, u"M", mCtrl},
    {nullptr, u"[action]Export", sxJson, u"E", mCtrl | mShift},
    {nullptr, u"[action]Export", sxXml, u"E", mCtrl},
    {nullptr, u"Rename Part", sxNone, u"F2", mNone},
    {kWeldsAndBonds, u"[action]Select All", sxNone, u"A", mCtrl},
    {nullptr, u"[action]Invert Selection", sxNone, u"I", mCtrl},
    {nullptr, u"[action]Deselect All", sxNone, u"[key]Esc", mNone},
    {nullptr, u"[action]Add", sxNone, u"N", mCtrl},
    {nullptr, u"[action]Add Many", sxNone, u"N", mCtrl | mShift},
    {nullptr, u"[action]Export to Clipboard", sxNone, u"C", mCtrl | mShift},
    {nullptr, u"[action]Import from Clipboard", sxNone, u"V", mCtrl | mShift},
    {nullptr, u"[action]Add to Quick Collection", sxNone, u"Q", mCtrl},
    {nullptr, u"[action]Remove from Quick Collection", sxNone, u"Q", mCtrl | mShift},
    {nullptr, u"[action]Flip", sxNone, u"F", mCtrl | mShift},
    {nullptr, u"[action]Delete Selected", sxNone, u"[key]Del", mNone},
    {u"[noun]Images", u"[action]Select All", sxNone, u"A", mCtrl},
    {nullptr, u"[action]Invert Selection", sxNone, u"I", mCtrl},
    {nullptr, u"[action]Deselect All", sxNone, u"[key]Esc", mNone},
    {nullptr, u"[action]Delete Selected", sxNone, u"[key]Del", mNone},
    {nullptr, u"[action]Delete", sxImage, u"[key]Del", mCtrl},
    {nullptr, u"[action]Zoom Out", sxNone, u"-", mCtrl},
    {nullptr, u"[action]Zoom In", sxNone, u"+", mCtrl},
    {nullptr, u"[action]Zoom Reset", sxNone, u"R", mCtrl},
    {nullptr, u"[action]Edit", sxNone, u"E", mCtrl},
    {nullptr, u"Move Left", sxNone, u"\u2190", mCtrl | mAlt},
    {nullptr, u"Move Right", sxNone, u"\u2192", mCtrl | mAlt},
    {nullptr, u"[noun]Left Image", sxNone, u"\u2190", mAlt},
    {nullptr, u"[noun]Right Image", sxNone, u"\u2192", mAlt},
    {u"[noun]Inspection Routes", u"[action]Select All", sxNone, u"A", mCtrl},
    {nullptr, u"[action]Invert Selection", sxNone, u"I", mCtrl},
    {nullptr, u"[action]Deselect All", sxNone, u"[key]Esc", mNone},
    {nullptr, u"[action]Zoom Out", sxNone, u"-", mCtrl},
    {nullptr, u"[action]Zoom In", sxNone, u"+", mCtrl},
    {nullptr, u"[action]Zoom Reset", sxNone, u"R", mCtrl},
};

// The marker's title joins two separately translated names, which a single translation key could
// not give; other sections are translation keys themselves.
String SectionTitle(const char16_t* Section) {
  if (Section == kWeldsAndBonds)
    return typs::TranslateKey(u"[noun]Spot Welds") + u" / " + typs::TranslateKey(u"[noun]Adhesive Bonds");
  return typs::TranslateKey(Section);
}

// The colon belongs to the text made here. For sxXml the translated action gets " (XML):"
// appended, while sxImage goes through a translated pattern, since its word and its punctuation
// can both differ by language.
String RowKey(const TShortcutRow& Row) {
  const String action = typs::TranslateKey(Row.Action);
  switch (Row.Suffix) {
    case sxXml: return action + u" (XML):";
    case sxJson: return action + u" (JSON):";
    case sxImage: return typs::TranslateKeyFmt(u"%s (%s):", {action, typs::TranslateKey(u"[noun]Image")});
    case sxNone: break;
  }
  return action + u":";
}

// For u"[key]Del" with mCtrl the key name is translated and only the Ctrl test is non-zero; u"F5"
// does not start with '[' and passes unchanged. Win is always false because TMods has no bit for
// it.
String RowValue(const TShortcutRow& Row) {
  const String key = Row.Key[0] == u'[' ? typs::TranslateKey(Row.Key) : String(Row.Key);
  return FormatShortcut(key, Row.Mods & mCtrl, Row.Mods & mShift, Row.Mods & mAlt, false);
}

}  // namespace

// Only the modifier names are translated here; Key is appended as given, so a caller translates it
// first.
String FormatShortcut(const String& Key, bool Ctrl, bool Shift, bool Alt, bool Win) {
  String s;
  if (Ctrl) s += typs::TranslateKey(u"[key]Ctrl") + u"+";
  if (Shift) s += typs::TranslateKey(u"[key]Shift") + u"+";
  if (Alt) s += typs::TranslateKey(u"[key]Alt") + u"+";
  if (Win) s += typs::TranslateKey(u"[key]Win") + u"+";
  return s + Key;
}

TKeyboardShortcutsDlg::TKeyboardShortcutsDlg(TComponent* AOwner) : TBaseDlg(AOwner, u"TKeyboardShortcutsDlg") {
  SetCaption(typs::TranslateKey(u"Keyboard Shortcuts"));
  SetBorderIcons(biSystemMenu | biMaximize);
  Position = TPosition::poMainFormCenter;
  RestoreSize(1200, 1000);
  // Lets the form see keys before the focused control does, which the handler below relies on.
  KeyPreview = true;
  OnKeyDown = [this](TObject*, uint16_t& Key, TShiftState Shift) { CloseOnEscape(this, Key, Shift); };
}

bool TKeyboardShortcutsDlg::Execute() {
  // Frees the control of the previous Execute, so no pointer to its flow or paragraphs may be kept
  // between calls. On the first call FContent is null and there is nothing to free.
  FContent = ReplaceDialogContent(this, FContent);
  TFlow* flow = FContent->Flow();
  TSimplePara* title = flow->CreateSimplePara(typs::TranslateKey(u"Keyboard Shortcuts"));
  title->Font.Height = 200;
  title->Font.Bold = 1;
  title->SpaceAfter = 0;
  // Lives across the iterations, so that rows with a null section land in the table opened last.
  TTable* table = nullptr;
  for (const TShortcutRow& row : kRows) {
    if (row.Section) {
      CreateSectionHeader(flow, SectionTitle(row.Section));
      table = flow->CreateTable();
    }
    CreateKeyValueRow(table->Body(), RowKey(row), RowValue(row), false);
  }
  // Measures the content, so it has to come after the last row is added; done before Show, the
  // window appears at its fitted size.
  FitDialogToContent(this, FContent);
  Show();
  FContent->InvalidateLayout();
  return true;
}

}  // namespace velmora
