#include "velmora/pages/dlg_import_locations.h"

#include <algorithm>
#include <memory>
#include <set>
#include <nlohmann/json.hpp>
#include <vector>

#include "libs/typs/eventlog.h"
#include "libs/typs/translation.h"
#include "libs/typs/verinfo.h"
#include "libs/uni/src/uni_observable.h"
#include "libs/uni/src/uni_stddialogs.h"
#include "platform/vcl/vcl_clipbrd.h"
#include "platform/vcl/vcl_dialogs.h"
#include "platform/win/win_gdi.h"
#include "velmora/controls/ctl_location_grid.h"
#include "velmora/services/service_globals.h"
#include "velmora/services/web_service.h"
#include "velmora/services/ws_locations.h"
#include "velmora/services/ws_presets.h"

namespace velmora {

using namespace platform::vcl;
using platform::rtl::IntToStr;
using typs::TranslateKey;

// ------------------------------------------------------------------ the base

String NameListForMessage(const std::vector<String>& Names) {
  // A longer list would fill the message: it ends in a count.
  constexpr size_t kListedNames = 20;
  String out;
  for (size_t i = 0; i < Names.size() && i < kListedNames; ++i) {
    if (i) out += u", ";
    out += Names[i];
  }
  if (Names.size() > kListedNames)
    out += typs::TranslateKeyFmt(u" and %d more", {static_cast<int32_t>(Names.size() - kListedNames)});
  return out;
}

TImportLocationsDlg::TImportLocationsDlg(TComponent* AOwner, const String& ClassName, int32_t PartId)
    : TBaseDlg(AOwner, ClassName), FPartId(PartId) {
  CreateControls();
}

TImportLocationsDlg::TImportLocationsDlg(TComponent* AOwner, const String& ClassName, int32_t PartId,
                                         const TWelds& Welds)
    : TBaseDlg(AOwner, ClassName), FPartId(PartId), FWelds(Welds) {
  CreateControls();
}

TImportLocationsDlg::TImportLocationsDlg(TComponent* AOwner, const String& ClassName, int32_t PartId,
                                         const TBonds& Bonds)
    : TBaseDlg(AOwner, ClassName), FPartId(PartId), FBonds(Bonds) {
  CreateControls();
}

void TImportLocationsDlg::CreateControls() {
  SetCaption(TranslateKey(u"Import Data"));
  Position = TPosition::poMainFormCenter;
  // At least the row of buttons whole and a few rows of the grid.
  RestoreSize(800, 500, 480, 300);

  FImportControl = new TLocationImportControl(this);
  FImportControl->SetShowBorder(true);
  FImportControl->SetParent(this);
  FImportControl->OnDescriptorChanged = [this](TObject*) { UpdateImportButton(); };

  auto button = [this](const String& caption, std::function<void()> click) {
    auto* b = new TButton(this);
    b->SetParent(this);
    b->SetCaption(caption);
    if (click) b->OnClick = [click](TObject*) { click(); };
    return b;
  };
  FImportBtn = button(TranslateKey(u"[action]Import"), [this] { ImportClick(); });
  FImportBtn->SetDefault(true);
  FCloseBtn = button(TranslateKey(u"[action]Close"), nullptr);
  FCloseBtn->Cancel = true;
  FCloseBtn->ModalResult = mrCancel;
  FReloadBtn = button(TranslateKey(u"[action]Reload"), [this] { ReloadClick(); });
  FAddMetafieldBtn = button(TranslateKey(u"Add Metadata"), [this] { AddMetafieldClick(); });
  // Says why Import waits, while it does.
  FNameNote = new TLabel(this);
  FNameNote->SetParent(this);
  FNameNote->SetAutoSize(false);
  FNameNote->WordWrap = true;
  FNameNote->ShowAccelChar = false;
  FNameNote->SetCaption(TranslateKey(u"[import]To import, put the Name tile on the column that holds the names."));
  FNameNote->SetVisible(false);
  // Tab goes as the eye does: the grid, then the buttons from the left.
  int order = 0;
  for (TWinControl* c :
       std::initializer_list<TWinControl*>{FImportControl, FAddMetafieldBtn, FReloadBtn, FImportBtn, FCloseBtn})
    c->SetTabOrder(order++);
  LayoutControls();
}

void TImportLocationsDlg::Resize() {
  TBaseDlg::Resize();
  LayoutControls();
}

void TImportLocationsDlg::LayoutControls() {
  if (!FImportControl || !FAddMetafieldBtn) return;
  using namespace platform::win;
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, Font().Handle());
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  const int X = std::max<int>(tm.tmAveCharWidth, 1), H = tm.tmHeight;
  TButton* buttons[] = {FCloseBtn, FImportBtn, FReloadBtn, FAddMetafieldBtn};
  int bw = 50 * X / 4, bh = 0;
  for (TButton* b : buttons) {
    SIZE s{};
    const String c = b->Caption();
    GetTextExtentPoint32W(dc, c.c_str(), static_cast<int>(c.size()), &s);
    bw = std::max<int>(bw, s.cx + 10 * X / 4);
    bh = std::max<int>(bh, s.cy + 6 * H / 8);
  }
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);

  const TRect client = ClientRect();
  const TRect content{client.Left + X * 7 / 4, client.Top + H * 7 / 8, client.Right - X * 7 / 4,
                      client.Bottom - H * 7 / 8};
  FImportControl->SetBounds(content.Left, content.Top, std::max(0, content.Width()),
                            std::max(0, content.Height() - bh - 6 * H / 8));
  int x = content.Right;
  for (TButton* b : buttons) {
    x -= bw;
    b->SetBounds(x, content.Bottom - bh, bw, bh);
    x -= X;
  }
  // The note beside the buttons, two lines at most.
  if (FNameNote)
    FNameNote->SetBounds(content.Left, content.Bottom - bh - H / 2, std::max(0, x - content.Left), bh + H / 2);
}

TImportDescriptor* TImportLocationsDlg::AddDescriptor(const String& Key, const String& CaptionKey,
                                                      TLocationFieldType Type) {
  return new TImportDescriptor(FImportControl, Key, TranslateKey(CaptionKey), false,
                               std::make_unique<TLocationValidator>(Type));
}

void TImportLocationsDlg::UpdateImportButton() {
  TImportDescriptor* name = FImportControl->FindDescriptor(u"name");
  FImportBtn->SetEnabled(name && name->Column());
  if (FNameNote) FNameNote->SetVisible(!FImportBtn->Enabled());
}

void TImportLocationsDlg::LoadGrid(const String& Text) {
  FImportControl->Clear();
  CreateDescriptors();
  ImportText(Text);
}

void TImportLocationsDlg::ImportText(const String& Text) {
  try {
    FImportControl->ImportData(Text);
  } catch (const EPastedTableTooLarge& e) {
    // The grid stays empty: the user copies a smaller part and reloads.
    MessageBox(e.Message(), TranslateKey(u"Import Data"), MB_OK | MB_ICONWARNING);
  }
  FImportControl->AutoAssignDescriptor();
  UpdateImportButton();
}

bool TImportLocationsDlg::Execute() {
  LoadGrid(Clipboard().AsText());
  return ShowModal() == mrOk;
}

void TImportLocationsDlg::ImportClick() {
  const auto dataRows = [this] {
    return static_cast<int>(FImportControl->Rows().size()) - FImportControl->NumHeaderRows();
  };
  const int total = dataRows();
  FClosed = false;
  FRefusedRows.clear();
  FMergedNotMade.clear();
  if (DoImport()) {
    if (!FMergedNotMade.empty()) MessageBox(MergedNotMadeText().substr(4), String(), MB_OK);
    SetModalResult(mrOk);
    return;
  }
  if (FClosed) return;
  const int uploaded = total - dataRows();
  String text = typs::TranslateKeyFmt(u"There were errors with importing. Only uploaded %d out of %d records.",
                                      {uploaded, total});
  // The refused rows by the server's reason, in the pasted order.
  std::stable_sort(FRefusedRows.begin(), FRefusedRows.end(),
                   [](const TRefusedRow& a, const TRefusedRow& b) { return a.Row < b.Row; });
  std::vector<String> reasons;
  for (const TRefusedRow& r : FRefusedRows)
    if (std::find(reasons.begin(), reasons.end(), r.Reason) == reasons.end()) reasons.push_back(r.Reason);
  for (const String& reason : reasons) {
    std::vector<String> names;
    for (const TRefusedRow& r : FRefusedRows)
      if (r.Reason == reason) names.push_back(r.Name);
    text += u"\r\n\r\n" + typs::TranslateKeyFmt(u"The server refused %s: %s", {NameListForMessage(names), reason});
  }
  text += MergedNotMadeText();
  text += RefusedHereText();
  MessageBox(text, String(), MB_OK);
}

String TImportLocationsDlg::MergedNotMadeText() const {
  // By the server's reason, as the refusals are.
  std::vector<String> reasons;
  for (const TRefusedRow& r : FMergedNotMade)
    if (std::find(reasons.begin(), reasons.end(), r.Reason) == reasons.end()) reasons.push_back(r.Reason);
  String text;
  for (const String& reason : reasons) {
    std::vector<String> names;
    for (const TRefusedRow& r : FMergedNotMade)
      if (r.Reason == reason) names.push_back(r.Name);
    text += u"\r\n\r\n" + typs::TranslateKeyFmt(
                              u"[import]The server did not make %s: %s Their pasted values were "
                              u"merged into the records of those names that it holds.",
                              {NameListForMessage(names), reason});
  }
  return text;
}

String TImportLocationsDlg::RefusedHereText() const {
  // The rows the grid's checks refused, each by its number in the grid,
  // its name and why; the rest of a long list is counted.
  constexpr int kListedRows = 20;
  const TImportDescriptor* name = FImportControl->FindDescriptor(u"name");
  const TImportColumn* nameColumn = name ? name->Column() : nullptr;
  String lines;
  int listed = 0, more = 0;
  for (const auto& row : FImportControl->Rows()) {
    const int number = FImportControl->RowNumber(*row);
    if (number == 0 || row->ValidationStatus != ivsBad) continue;
    if (listed == kListedRows) {
      ++more;
      continue;
    }
    ++listed;
    String who = IntToStr(number);
    if (nameColumn) {
      String n = platform::rtl::Trim(row->Items[static_cast<size_t>(nameColumn->ColumnIndex())].ValueAsString());
      if (n.size() > 60) {
        size_t keep = 57;
        if (n[keep - 1] >= 0xD800 && n[keep - 1] <= 0xDBFF) --keep;  // never half a character
        n = n.substr(0, keep) + u"\u2026";
      }
      if (!n.empty()) who += u", " + n;
    }
    lines += u"\r\n" + typs::TranslateKeyFmt(u"[import]Row %s: %s", {who, FImportControl->RowRefusal(*row, u"; ")});
  }
  if (!listed) return String();
  if (more) lines += u"\r\n" + typs::TranslateKeyFmt(u"[import]and %d more rows, shown in red", {more});
  return u"\r\n\r\n" + typs::TranslateKey(u"[import]These rows were not imported:") + lines;
}

void TImportLocationsDlg::ReloadClick() {
  // The new grid has no assignments: they are found again, and the Import
  // button follows, so that it never offers an import that finds no row.
  ImportText(Clipboard().AsText());
  FImportControl->Invalidate();
}

void TImportLocationsDlg::AddMetafieldClick() {
  String name;
  // The name becomes the key of each row's metadata entry: no longer than
  // a record's name.
  if (!InputQuery(TranslateKey(u"Add Metadata"), TranslateKey(u"Name of imported Column"), name,
                  TLocationValidator(lfCaption, {}).MaxTextLength()))
    return;
  FImportControl->AddMetafield(name);
}

// ------------------------------------------------------------------ records from rows

namespace {

// The length fields of a record by their keys; the merge walks them all.
template <class R>
struct TLengthField {
  const char16_t* Key;
  int32_t R::*Field;
};
const TLengthField<TWeld> kWeldLengths[] = {
    {u"stack_front", &TWeld::StackFront},     {u"stack_middle", &TWeld::StackMiddle},
    {u"stack_back", &TWeld::StackBack},       {u"stack_ref", &TWeld::StackRef},
    {u"diameter_min", &TWeld::DiamMin},       {u"diameter_target", &TWeld::DiamNom},
    {u"indentation_min", &TWeld::IndentMin},  {u"indentation_max", &TWeld::IndentMax},
    {u"thickness_min", &TWeld::ThicknessMin}, {u"thickness_max", &TWeld::ThicknessMax}};
const TLengthField<TBond> kBondLengths[] = {
    {u"stack_front", &TBond::StackFront}, {u"stack_back", &TBond::StackBack}, {u"bead_min", &TBond::BeadMin}};

template <class R, size_t N>
int32_t R::*LengthOf(const TLengthField<R> (&fields)[N], StringView key) {
  for (const auto& f : fields)
    if (key == f.Key) return f.Field;
  return nullptr;
}

// The micrometres a length shows as on the page (4568 shows 4.57, read
// back as 4570): a pasted value equal to it is no change.
int32_t ShownMicrons(int32_t value) { return TImportItem(LocationLengthText(value)).ValueAsMicron(); }

int32_t CategoryIdOf(const TLocationCategories& categories, const String& text) {
  const String name = text == u"1" ? String(u"safety") : text;
  for (const TLocationCategory& c : categories)
    if (c.Name == name) return c.Id;
  return 0;
}

// {"<group>": {key: value, ...}} in column order; "{}" without entries.
String MetadataText(StringView group, const std::vector<std::pair<String, String>>& entries) {
  if (entries.empty()) return u"{}";
  using nlohmann::json;
  std::string out = "{" + json(platform::rtl::StringToUtf8(group)).dump() + ": {";
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i) out += ", ";
    out += json(platform::rtl::StringToUtf8(entries[i].first)).dump() + ": " +
           json(platform::rtl::StringToUtf8(entries[i].second)).dump();
  }
  return platform::rtl::Utf8ToString(out + "}}");
}

// A record with the row it came from; for a row named like a record of
// the part, the fields of that record it changes.
template <class R>
struct TRowRecord {
  R Record;
  const TImportRow* Row;
  TLocationFieldValues Change;
};

// What the weld and the bond import share: the walk over the rows, the
// duplicates, the question and the upload. The kind's own parts come in
// through the traits below.
template <class R>
struct TKind;

template <>
struct TKind<TWeld> {
  static constexpr const char16_t* Group = u"import-weld-csv";
  static constexpr const char16_t* LogSource = u"IMPORT WELDS";
  static constexpr const char16_t* DuplicateTitle = u"Duplicate Welds Found";
  static constexpr const char16_t* DuplicateText = u"Some welds have the same name. Merge those welds or skip?";
  static TWeld NewRecord() {
    TWeld w;
    for (const auto& f : kWeldLengths) w.*f.Field = UnsetValue;
    w.Slots = 0;
    return w;
  }
  static constexpr TLocationType Type = ltWeld;
  static auto& Lengths() { return kWeldLengths; }
  static bool Bulk(int32_t partId, const std::vector<TWeld>& list) { return ImportWelds(partId, list); }
  static bool Read(int32_t partId, std::vector<TWeld>& list) { return GetPartWelds(partId, list); }
  static void Add(int32_t partId, const TWeld& w) {
    TWeld stored;
    AddWeld(partId, w, stored);
  }
};

template <>
struct TKind<TBond> {
  static constexpr const char16_t* Group = u"import-bond-csv";
  static constexpr const char16_t* LogSource = u"IMPORT BONDS";
  static constexpr const char16_t* DuplicateTitle = u"Duplicate Bonds Found";
  static constexpr const char16_t* DuplicateText = u"Some bonds have the same name. Merge those bonds or skip?";
  static TBond NewRecord() {
    TBond b;
    for (const auto& f : kBondLengths) b.*f.Field = UnsetValue;
    b.Slots = 1;
    return b;
  }
  static constexpr TLocationType Type = ltBond;
  static auto& Lengths() { return kBondLengths; }
  static bool Bulk(int32_t partId, const std::vector<TBond>& list) { return ImportBonds(partId, list); }
  static bool Read(int32_t partId, std::vector<TBond>& list) { return GetPartBonds(partId, list); }
  static void Add(int32_t partId, const TBond& b) {
    TBond stored;
    AddBond(partId, b, stored);
  }
};

// Keeps the busy cursor up for the whole import, also when it raises.
struct TImportLongOperation {
  TImportLongOperation() { uni::BeginLongOperation(); }
  ~TImportLongOperation() { uni::EndLongOperation(); }
};

template <class R>
class TLocationImport {
 public:
  TLocationImport(TLocationImportControl* Grid, int32_t PartId, const std::vector<R>& Existing,
                  std::function<const TLocationCategories&()> Categories, bool& Closed, bool& Sent,
                  std::vector<TImportLocationsDlg::TRefusedRow>& RefusedRows,
                  std::vector<TImportLocationsDlg::TRefusedRow>& MergedRows)
      : FGrid(Grid),
        FPartId(PartId),
        FExisting(Existing),
        FCategories(std::move(Categories)),
        FClosed(Closed),
        FSent(Sent),
        FRefused(RefusedRows),
        FMergedNotMade(MergedRows) {}

  bool Run() {
    try {
      return RunRows();
    } catch (platform::rtl::Exception& e) {
      // A call that failed on its way (its answer lost, the connection
      // gone) ends the session, and the dialog with it: the pasted rows it
      // never sent are named with what it may have made, so that none is
      // lost without a word.
      NameUnsent(e);
      throw;
    }
  }

 private:
  bool RunRows() {
    TImportLongOperation busy;
    const bool bulk = GetWebService() && typs::verinfo::IsSupportedVersion(GetWebService()->Version(), u"4.6.0");
    const auto& rows = FGrid->Rows();
    std::vector<TRowRecord<R>> records;
    for (int i = static_cast<int>(rows.size()) - 1; i >= FGrid->NumHeaderRows(); --i) {
      const TImportRow& row = *rows[static_cast<size_t>(i)];
      if (row.ValidationStatus != ivsOk || row.Items.size() != FGrid->Columns().size()) continue;
      records.push_back({Build(row), &row, {}});
    }

    // The page's records may be stale: another user may have made or
    // changed one since it read them. What the server holds now tells which
    // rows exist and what a pasted value changes; the page's records serve
    // only when the part cannot be read.
    if (records.empty() || !TKind<R>::Read(FPartId, FHeld)) FHeld = FExisting;
    std::vector<TRowRecord<R>> duplicates, fresh;
    for (auto& r : records) {
      // A name the page showed and the server no longer holds is a record
      // another user deleted: its merge is refused and named, never made
      // again unasked.
      const R* same = NamedIn(FHeld, r.Record.Name);
      if (!same) same = NamedIn(FExisting, r.Record.Name);
      if (!same) {
        fresh.push_back(std::move(r));
        continue;
      }
      r.Change = Changes(r, *same);
      duplicates.push_back(std::move(r));
    }

    if (!duplicates.empty()) {
      const String title = TranslateKey(TKind<R>::DuplicateTitle);
      switch (FChoice = AskMergeOrSkip()) {
        case 1:
          FSent = true;
          Merge(duplicates);
          break;
        case 2: RemoveRows(duplicates); break;  // skipped by the user's choice: handled
        default: FClosed = true; return false;
      }
    }

    if (!fresh.empty()) {
      // Noted before the call: a refused one may still have stored a part.
      FSent = true;
      bool oneByOne = !bulk;
      if (bulk) {
        std::vector<R> list;
        for (const auto& f : fresh) list.push_back(f.Record);
        try {
          // An answer that does not hold every record is no success: the rows stay.
          Sending(fresh);
          if (TKind<R>::Bulk(FPartId, list)) RemoveRows(fresh);
        } catch (const ELocationUpdateFailed& e) {
          // The refusal names no row: each is offered on its own, but only
          // once the server's records show which it lacks.
          oneByOne = LeaveStored(fresh, e.ServerText());
        }
      }
      // One by one: each row leaves once its record exists, and a refused
      // row costs only itself.
      if (oneByOne)
        for (const auto& f : fresh) Each(f, [&] { TKind<R>::Add(FPartId, f.Record); });
    }
    FGrid->Invalidate();
    return static_cast<int>(FGrid->Rows().size()) == FGrid->NumHeaderRows();
  }

  // Rows handed to a call, whatever became of it.
  void Sending(const std::vector<TRowRecord<R>>& rows) {
    for (const auto& r : rows) FSentRows.insert(r.Row);
  }

  void NameUnsent(platform::rtl::Exception& e) const {
    // Every row still in the grid that no call had: also one its checks
    // refused, whose summary the closing dialog will not show. Named as
    // pasted, by its number when it has no name.
    const TImportDescriptor* name = FGrid->FindDescriptor(u"name");
    const TImportColumn* nameColumn = name ? name->Column() : nullptr;
    std::vector<String> names;
    for (const auto& row : FGrid->Rows()) {
      const int number = FGrid->RowNumber(*row);
      if (number == 0 || FSentRows.count(row.get())) continue;
      const String text =
          nameColumn && static_cast<size_t>(nameColumn->ColumnIndex()) < row->Items.size()
              ? platform::rtl::Trim(row->Items[static_cast<size_t>(nameColumn->ColumnIndex())].ValueAsString())
              : String();
      names.push_back(text.empty() ? IntToStr(number) : u"\u201C" + text + u"\u201D");
    }
    if (names.empty()) return;
    e.SetMessage(e.Message() + u" " +
                 (names.size() == 1
                      ? typs::TranslateKeyFmt(u"[import]The pasted row %s was not sent.", {names.front()})
                      : typs::TranslateKeyFmt(u"[import]The pasted rows %s were not sent.", {NameListForMessage(names)})));
  }

  R Build(const TImportRow& row) {
    R r = TKind<R>::NewRecord();
    r.Metafield = u"{}";
    std::vector<std::pair<String, String>> meta;
    for (const auto& column : FGrid->Columns()) {
      const TImportDescriptor* d = column->Descriptor();
      if (!d) continue;
      const TImportItem& cell = row.Items[static_cast<size_t>(column->ColumnIndex())];
      const String& key = d->Name();
      const String& text = cell.ValueAsString();
      if (key == u"name") {
        r.Name = text;
      } else if (key == u"robot") {
        r.Robot = text;
      } else if (key == u"schedule") {
        r.Schedule = text;
      } else if (int32_t R::*length = LengthOf(TKind<R>::Lengths(), key)) {
        r.*length = cell.ValueAsMicron();
      } else if (key == u"slots") {
        r.Slots = cell.ValueAsInteger(1);
      } else if (key == u"category_id") {
        r.CategoryId = CategoryIdOf(FCategories(), text);
      } else if (key == u"preset_id") {
        if (auto preset = FindPresetByName(text)) {
          r.PresetId = preset->id;
        } else if (!text.empty()) {
          typs::WriteLogEntry(typs::llWarn, u"IMPORT WELDS", u"Unknown Preset name", text);
        }
      } else if (key == u"meta") {
        HasMetaColumn = true;
        meta.emplace_back(d->Caption().empty() ? u"column_" + IntToStr(column->ColumnIndex()) : d->Caption(), text);
      }
    }
    r.Metafield = MetadataText(TKind<R>::Group, meta);
    return r;
  }

  // One request for all; when the server refuses it, each row on its own,
  // so that a row it refuses (a weld deleted meanwhile) costs only itself.
  // A row that changes nothing sends nothing.
  void Merge(const std::vector<TRowRecord<R>>& duplicates) {
    std::vector<TRowRecord<R>> changing;
    std::vector<TLocationFieldValues> list;
    for (const auto& d : duplicates)
      if (!d.Change.Fields.empty()) {
        changing.push_back(d);
        list.push_back(d.Change);
      }
    try {
      Sending(changing);
      UpdateLocationFieldValues(TKind<R>::Type, list);
      RemoveRows(duplicates);
      return;
    } catch (const ELocationUpdateFailed& e) {
      if (changing.size() == 1) {
        Refused(changing.front(), e.ServerText());
        RemoveRows(Unchanging(duplicates));
        return;
      }
    }
    RemoveRows(Unchanging(duplicates));
    for (const auto& d : changing) Each(d, [&] { UpdateLocationFieldValues(TKind<R>::Type, {d.Change}); });
  }

  static const R* NamedIn(const std::vector<R>& records, const String& name) {
    const auto at = std::find_if(records.begin(), records.end(), [&](const R& e) { return e.Name == name; });
    return at == records.end() ? nullptr : &*at;
  }

  int AskMergeOrSkip() {
    const String title = TranslateKey(TKind<R>::DuplicateTitle);
    return uni::ConfirmDlgEx(title, title, TranslateKey(TKind<R>::DuplicateText), TMsgDlgType::mtConfirmation,
                             TranslateKey(u"Merge"), u"Skip");
  }

  // A refused call may still have stored some records before it refused:
  // the part's records are read again. A record the server did not hold
  // before the call, named as a row and holding what the row pasted, is
  // that row made: it leaves. One that holds other values was made by
  // someone else meanwhile (the reason of the refusal, as a rule): the row
  // was not made, and is merged into it as a duplicate is, on the user's
  // word, or stays named with the refusal. `fresh` keeps the rows the
  // server lacks. False, and every row stays and is named with the
  // refusal, when the records cannot be read: then nothing may be sent
  // again.
  bool LeaveStored(std::vector<TRowRecord<R>>& fresh, const String& reason) {
    String names;
    for (const auto& f : fresh) names += (names.empty() ? u"" : u", ") + f.Record.Name;
    typs::WriteLogEntry(typs::llWarn, TKind<R>::LogSource, reason, names);
    std::vector<R> now;
    if (!TKind<R>::Read(FPartId, now)) {
      for (const auto& f : fresh) Refused(f, reason);
      return false;
    }
    std::vector<bool> known(now.size());
    for (size_t i = 0; i < now.size(); ++i)
      known[i] = std::any_of(FHeld.begin(), FHeld.end(), [&](const R& h) { return h.Id == now[i].Id; });
    std::vector<TRowRecord<R>> stored, taken, missing;
    for (auto& f : fresh) {
      size_t i = 0;
      while (i < now.size() && (known[i] || now[i].Name != f.Record.Name)) ++i;
      if (i == now.size()) {
        missing.push_back(std::move(f));
        continue;
      }
      known[i] = true;  // one row's record
      f.Change = Changes(f, now[i]);
      (f.Change.Fields.empty() ? stored : taken).push_back(std::move(f));
    }
    RemoveRows(stored);
    fresh = std::move(missing);
    if (taken.empty()) return true;
    if (FChoice == 0) FChoice = AskMergeOrSkip();
    if (FChoice != 1) {
      for (const auto& t : taken) Refused(t, reason);
      return true;
    }
    Merge(taken);
    // Merged, they are no longer in the grid; the summary says they were not made.
    for (const auto& t : taken) {
      const auto& rows = FGrid->Rows();
      if (std::none_of(rows.begin(), rows.end(), [&](const auto& r) { return r.get() == t.Row; }))
        FMergedNotMade.push_back({0, t.Record.Name, reason});
    }
    return true;
  }

  static std::vector<TRowRecord<R>> Unchanging(const std::vector<TRowRecord<R>>& rows) {
    std::vector<TRowRecord<R>> out;
    for (const auto& r : rows)
      if (r.Change.Fields.empty()) out.push_back(r);
    return out;
  }

  // What a pasted row changes of the record of its name the server holds:
  // the pasted columns only, and of those the values that differ from what
  // the record shows as. A value as shown keeps what is stored, as a cell
  // left as it shows does (a length stored finer than it shows); so does a
  // blank cell or a category or preset the server does not know.
  TLocationFieldValues Changes(const TRowRecord<R>& row, const R& existing) {
    TLocationFieldValues change;
    change.Id = existing.Id;
    const R& r = row.Record;
    const auto send = [&](const String& key, const String& value) { change.Fields.emplace_back(key, value); };
    for (const auto& column : FGrid->Columns()) {
      const TImportDescriptor* d = column->Descriptor();
      if (!d) continue;
      const String& key = d->Name();
      const String& text = row.Row->Items[static_cast<size_t>(column->ColumnIndex())].ValueAsString();
      if (key == u"robot" || key == u"schedule") {
        if (!text.empty() && text != (key == u"robot" ? existing.Robot : existing.Schedule)) send(key, text);
      } else if (int32_t R::*length = LengthOf(TKind<R>::Lengths(), key)) {
        if (r.*length > UnsetValue && r.*length != ShownMicrons(existing.*length))
          send(key, IntToStr(r.*length));
      } else if (key == u"slots") {
        if (!text.empty() && r.Slots != existing.Slots) send(key, IntToStr(r.Slots));
      } else if (key == u"category_id") {
        if (r.CategoryId != 0 && r.CategoryId != existing.CategoryId && text != CategoryNameOf(existing.CategoryId))
          send(key, IntToStr(r.CategoryId));
      } else if (key == u"preset_id") {
        if (r.PresetId != 0 && r.PresetId != existing.PresetId && text != LocationPresetText(existing.PresetId))
          send(key, IntToStr(static_cast<int32_t>(static_cast<uint32_t>(r.PresetId))));
      }
    }
    if (HasMetaColumn && r.Metafield != existing.Metafield) send(u"meta", r.Metafield);
    return change;
  }

  String CategoryNameOf(int32_t id) {
    for (const TLocationCategory& c : FCategories())
      if (c.Id == id) return c.Name;
    return u"-";
  }

  // Sends one row's change: the row leaves the grid when it is made, and is
  // noted with the server's reason when it is refused.
  void Each(const TRowRecord<R>& row, const std::function<void()>& send) {
    try {
      Sending({row});
      send();
    } catch (const ELocationUpdateFailed& e) {
      Refused(row, e.ServerText());
      return;
    }
    RemoveRows(std::vector<TRowRecord<R>>{row});
  }

  void Refused(const TRowRecord<R>& row, const String& reason) {
    const auto& rows = FGrid->Rows();
    const auto at = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.get() == row.Row; });
    FRefused.push_back({static_cast<int>(at - rows.begin()), row.Record.Name, reason});
  }

  void RemoveRows(const std::vector<TRowRecord<R>>& handled) {
    std::vector<const TImportRow*> rows;
    for (const auto& h : handled) rows.push_back(h.Row);
    FGrid->DeleteRows(rows);
  }

  TLocationImportControl* FGrid;
  int32_t FPartId;
  const std::vector<R>& FExisting;
  std::function<const TLocationCategories&()> FCategories;
  bool& FClosed;
  bool& FSent;
  std::vector<TImportLocationsDlg::TRefusedRow>& FRefused;
  std::vector<TImportLocationsDlg::TRefusedRow>& FMergedNotMade;
  // The part's records on the server when the import began.
  std::vector<R> FHeld;
  // The answer to the duplicate question: 1 Merge, 2 Skip, 0 not asked.
  int FChoice = 0;
  // The rows handed to a call.
  std::set<const TImportRow*> FSentRows;
  bool HasMetaColumn = false;
};

}  // namespace

// ------------------------------------------------------------------ welds

TImportWeldsDlg::TImportWeldsDlg(TComponent* AOwner, int32_t PartId, const TWelds& Welds)
    : TImportLocationsDlg(AOwner, u"TImportWeldsDlg", PartId, Welds) {}

void TImportWeldsDlg::CreateDescriptors() {
  AddDescriptor(u"name", u"[noun]{inanimate}Name", lfCaption);
  AddDescriptor(u"stack_front", u"[field]{subfield-stack-long}Front Plate", lfStack);
  AddDescriptor(u"stack_middle", u"[field]{subfield-stack-long}Middle Plate", lfStackMiddle);
  AddDescriptor(u"stack_back", u"[field]{subfield-stack-long}Back Plate", lfStack);
  AddDescriptor(u"diameter_min", u"[field]{minimum-required-diameter-abbrev}Diam. Min.", lfDiameter);
  AddDescriptor(u"diameter_target", u"[field]{nominal-required-diameter-abbrev}Diam. Nom.", lfDiameter);
  AddDescriptor(u"indentation_min", u"[field]{minimum-required-indentation-abbrev}Indent. Min.", lfIndentation);
  AddDescriptor(u"indentation_max", u"[field]{maximum-required-indentation-abbrev}Indent. Max.", lfIndentation);
  AddDescriptor(u"thickness_min", u"[field]{minimum-required-stack-thickness-abbrev}Thickness Min.", lfThickness);
  AddDescriptor(u"thickness_max", u"[field]{maximum-required-stack-thickness-abbrev}Thickness Max.", lfThickness);
  AddDescriptor(u"category_id", u"[noun]Category", lfWeldCategory);
  AddDescriptor(u"robot", u"[field]{subfield-robot-long}Robot Name", lfRobot);
  AddDescriptor(u"schedule", u"[field]{subfield-robot-long}Robot Schedule", lfRobot);
  AddDescriptor(u"preset_id", u"[noun]Algorithm Preset", lfPreset);
}

const TLocationCategories& TImportWeldsDlg::Categories() {
  if (!FFetchedWeldCategories) {
    GetWeldCategories(FWeldCategories);
    FFetchedWeldCategories = true;
  }
  return FWeldCategories;
}

bool TImportWeldsDlg::DoImport() {
  return TLocationImport<TWeld>(
             FImportControl, FPartId, FWelds, [this]() -> const TLocationCategories& { return Categories(); }, FClosed,
             FSent, FRefusedRows, FMergedNotMade)
      .Run();
}

// ------------------------------------------------------------------ bonds

TImportBondsDlg::TImportBondsDlg(TComponent* AOwner, int32_t PartId, const TBonds& Bonds)
    : TImportLocationsDlg(AOwner, u"TImportBondsDlg", PartId, Bonds) {}

void TImportBondsDlg::CreateDescriptors() {
  AddDescriptor(u"name", u"[noun]{inanimate}Name", lfCaption);
  AddDescriptor(u"slots", u"[field]{long}Num Slots", lfSlots);
  AddDescriptor(u"stack_front", u"[field]{subfield-stack-long}Front Plate", lfStack);
  AddDescriptor(u"stack_back", u"[field]{subfield-stack-long}Back Plate", lfStack);
  AddDescriptor(u"bead_min", u"[field]{long}Bead Width", lfBead);
  AddDescriptor(u"category_id", u"[noun]Category", lfBondCategory);
  AddDescriptor(u"robot", u"[field]{subfield-robot-long}Robot Name", lfRobot);
}

const TLocationCategories& TImportBondsDlg::Categories() {
  if (!FFetchedBondCategories) {
    GetBondCategories(FBondCategories);
    FFetchedBondCategories = true;
  }
  return FBondCategories;
}

bool TImportBondsDlg::DoImport() {
  return TLocationImport<TBond>(
             FImportControl, FPartId, FBonds, [this]() -> const TLocationCategories& { return Categories(); }, FClosed,
             FSent, FRefusedRows, FMergedNotMade)
      .Run();
}

// ------------------------------------------------------------------ the way in

bool ExecuteImportLocationsDlg(TLocationType Kind, int32_t PartId, const TWelds& Welds, const TBonds& Bonds) {
  std::unique_ptr<TImportLocationsDlg> dlg;
  if (Kind == ltBond)
    dlg = std::make_unique<TImportBondsDlg>(nullptr, PartId, Bonds);
  else
    dlg = std::make_unique<TImportWeldsDlg>(nullptr, PartId, Welds);
  const bool imported = dlg->Execute();
  return imported || dlg->Sent();
}

}  // namespace velmora
