// The pasted-table parser and the grid's model: cells, header rows,
// automatic assignment and validation; and Python's csv module (excel-tab)
// as the peer that writes tables the parser must read back cell for cell.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "platform/rtl/rtl_exception.h"
#include "platform/rtl/rtl_format.h"
#include "platform/rtl/rtl_string.h"
#include "platform/vcl/tests/vcl_test_util.h"
#include "velmora/controls/ctl_location_import.h"

namespace velmora {
namespace {

using platform::rtl::StringToUtf8;
using platform::rtl::Utf8ToString;
using Rows = std::vector<std::vector<std::string>>;

Rows Parse(const std::u16string& text) {
  Rows out;
  for (const auto& r : ParsePastedTable(text)) {
    out.emplace_back();
    for (const String& c : r) out.back().push_back(StringToUtf8(c));
  }
  return out;
}

TEST(PastedTableParser, CellsAndRows) {
  struct Case {
    const char16_t* text;
    Rows rows;
  } cases[] = {
      {u"a\t1\r\nb\t2", {{"a", "1"}, {"b", "2"}}},
      {u"a\t\tb", {{"a", "", "b"}}},                                // two TABs: an empty cell between
      {u"a\t", {{"a"}}},                                            // a trailing TAB adds no cell
      {u"\ta", {{"", "a"}}},                                        // a leading one does
      {u"\r\n\n\r\na\n\n\nb\r\n", {{"a"}, {"b"}}},                  // empty lines make no rows
      {u"\"x\r\ny\"\tz", {{"x  y", "z"}}},                          // line break inside quotes: blanks
      {u"\"open\tto the end\nstill", {{"open to the end still"}}},  // unterminated quote
      {u"  pad  \t\" q \"", {{"pad", "q"}}},                        // trimmed
      {u"a\x01"
       u"b",
       {{"a", "b"}}},                                 // another control separates cells
      {u"\"12\"\" pipe\"\t3", {{"12\" pipe", "3"}}},  // a doubled quote is one quote
      {u"\"\"\"\"", {{"\""}}},
      {u"\"\"", {{""}}},
      {u"\"a\"b", {{"a", "b"}}},                // text after the closing quote: a cell of its own
      {u"12\" pipe\t4", {{"12\" pipe", "4"}}},  // quotes inside an unquoted cell stay
      {u"\U0001F600\tx", {{"\xF0\x9F\x98\x80", "x"}}},
      // A byte-order mark before the text is no part of the first cell,
      // which is then seen as quoted when it is.
      {u"\uFEFFW-101\t1", {{"W-101", "1"}}},
      {u"\uFEFF\"a\tb\"\tc", {{"a b", "c"}}},
      {u"\uFEFF", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.text), c.rows) << StringToUtf8(c.text);
}

TEST(ImportItem, TypesAndConversions) {
  EXPECT_EQ(TImportItem(u"").ValueType(), ivtEmpty);
  for (const char16_t* n : {u"1", u"-2.5", u"1,5", u"+3e2", u".5", u"1E-3"})
    EXPECT_EQ(TImportItem(n).ValueType(), ivtNumber) << StringToUtf8(n);
  for (const char16_t* t : {u"a", u"1.5.", u"1e", u"1,5 mm", u"-", u"W-101"})
    EXPECT_EQ(TImportItem(t).ValueType(), ivtText) << StringToUtf8(t);
  EXPECT_EQ(TImportItem(u"7").ValueAsInteger(1), 7);
  EXPECT_EQ(TImportItem(u" 7 ").ValueAsInteger(1), 7);  // as the fields' checks read it
  EXPECT_EQ(TImportItem(u"7.5").ValueAsInteger(1), 1);
  EXPECT_EQ(TImportItem(u"x").ValueAsInteger(-3), -3);

  const auto saved = platform::rtl::DefaultFormatSettings();
  auto comma = saved;
  comma.DecimalSeparator = u',';
  comma.ThousandSeparator = u'.';
  struct Case {
    const char16_t* text;
    bool commaLocale;
    int32_t um;
  } cases[] = {
      {u"1,5", true, 1500},
      {u"1,5", false, 1500},  // the other mark where it cannot part groups
      {u"1.5", true, 1500},
      {u"1.5", false, 1500},
      {u"1.500", true, UnsetValue},  // 1,5 or 1500: no value of its own
      {u"1,500", false, UnsetValue},
      {u"1.234,5", true, 1234500},
      {u"0.0025", false, 2},
      {u"0.0035", false, 4},
      {u"0.0005", false, 0},  // halves to even
      {u"-1.2", false, -1200},
      {u"abc", false, UnsetValue},
      {u"", false, UnsetValue},
      {u"3000000", false, UnsetValue},  // beyond the integer range
      {u"2147483.647", false, 2147483647},
  };
  for (const Case& c : cases) {
    platform::rtl::SetDefaultFormatSettings(c.commaLocale ? comma : saved);
    EXPECT_EQ(TImportItem(c.text).ValueAsMicron(), c.um) << StringToUtf8(c.text) << " comma " << c.commaLocale;
  }
  platform::rtl::SetDefaultFormatSettings(saved);
  // "1,5" is a number for the header rows whatever the locale.
  EXPECT_EQ(TImportItem(u"1,5").ValueType(), ivtNumber);
}

class ImportGridModel : public ::testing::Test {
 protected:
  void SetUp() override {
    vcltest::Headless()->SetAutoAdvance(true);
    Grid = std::make_unique<TLocationImportControl>(nullptr);
  }
  TImportDescriptor* Add(const char16_t* key, const char16_t* caption, TLocationFieldType type) {
    return new TImportDescriptor(Grid.get(), key, caption, false, std::make_unique<TLocationValidator>(type));
  }
  std::string Statuses() {
    std::string s;
    for (const auto& r : Grid->Rows()) {
      for (const auto& i : r->Items) s += "?+-"[i.ValidationStatus()];
      s += std::string(":") + "?+-"[r->ValidationStatus] + " ";
    }
    return s;
  }
  std::unique_ptr<TLocationImportControl> Grid;
};

TEST_F(ImportGridModel, HeaderRows) {
  struct Case {
    const char16_t* text;
    int headers;
    size_t columns;
  } cases[] = {
      {u"a\t1\nb\t2", 0, 2},  // the first row has a number
      {u"name\tfront\nW1\t1.5", 1, 2},
      {u"a\tb\nc\td\ne\tf\ng\th\ni\tj\nW\t1", 1, 2},  // text rows, then data: only the first heads
      {u"a\tb\nc\td", 0, 2},                          // text only
      {u"a\nb\n1", 0, 1},                             // one column: no header row
      {u"a\tb\nc\nx\t1,5", 1, 2},                     // the short row below is data
      // Rows of the body with blank cells, or with the "-" a copied row
      // shows for a value not set, are data; so is a first row of them.
      {u"Name\tFront Plate\tRobot Name\nN-1\t\tR5\nN-2\t1.0\tR5\nN-3\t\t", 1, 3},
      {u"N-1\t\tR5\nN-2\t1.0\tR5", 0, 3},
      {u"W-1\t-\tR5\nW-2\t1.0\tR5", 0, 3},
      {u"W-1\t?\tR5\nW-2\t1.0\tR5", 0, 3},
      {u"Name\tFront Plate\nW-1\t-\nW-2\t0.8", 1, 2},
      {u"a\tb\tc\td\nx\t2", 1, 4},  // rows of 4 and 2 cells: 4 columns
  };
  for (const Case& c : cases) {
    Grid->ImportData(c.text);
    EXPECT_EQ(Grid->NumHeaderRows(), c.headers) << StringToUtf8(c.text);
    EXPECT_EQ(Grid->Columns().size(), c.columns) << StringToUtf8(c.text);
    for (const auto& r : Grid->Rows()) EXPECT_EQ(r->Items.size(), c.columns);
  }
  Grid->ImportData(u"a\tb\tc\td\nx\t2");
  EXPECT_EQ(Grid->Rows()[1]->Items[3].ValueType(), ivtEmpty);
  // An empty text leaves the grid as it was, a byte-order mark alone too;
  // the setter clamps.
  Grid->ImportData(u"");
  EXPECT_EQ(Grid->Rows().size(), 2u);
  Grid->ImportData(u"\uFEFF");
  EXPECT_EQ(Grid->Rows().size(), 2u);
  Grid->SetNumHeaderRows(9);
  EXPECT_EQ(Grid->NumHeaderRows(), 2);
  Grid->SetNumHeaderRows(-1);
  EXPECT_EQ(Grid->NumHeaderRows(), 0);
}

TEST_F(ImportGridModel, AutoAssignmentValidatesTheColumns) {
  TImportDescriptor* name = Add(u"name", u"Name", lfCaption);
  TImportDescriptor* front = Add(u"stack_front", u"Front Plate", lfStack);
  TImportDescriptor* back = Add(u"stack_back", u"Back Plate", lfStack);
  Grid->ImportData(u"name\tBack Plate\tstack_front\tnote\nW1\t1.5\t0.01\tx\n\t2\t1\ty");
  Grid->AutoAssignDescriptor();
  ASSERT_EQ(Grid->NumHeaderRows(), 1);
  ASSERT_NE(name->Column(), nullptr);
  EXPECT_EQ(name->Column()->ColumnIndex(), 0);  // by key
  EXPECT_EQ(back->Column()->ColumnIndex(), 1);  // by caption
  EXPECT_EQ(front->Column()->ColumnIndex(), 2);
  EXPECT_EQ(Grid->DescriptorCount(), 3);
  // Header cells are validated as every other: "name" is a valid caption.
  EXPECT_EQ(Statuses(), "+--?:- ++-?:- -++?:- ");

  // Taking a held column frees the other descriptor; the old column of the
  // moved one returns to "not validated".
  front->SetColumn(back->Column());
  EXPECT_EQ(back->Column(), nullptr);
  EXPECT_EQ(Grid->DescriptorCount(), 2);
  // Parsing again drops every assignment.
  Grid->ImportData(u"stack_front\nW");
  EXPECT_EQ(front->Column(), nullptr);
  EXPECT_EQ(Grid->DescriptorCount(), 0);
  EXPECT_EQ(Statuses(), "?:? ?:? ");
  // A meta descriptor and Clear.
  TImportDescriptorMeta* meta = Grid->AddMetafield(u"");
  EXPECT_EQ(meta->Name(), u"meta");
  EXPECT_EQ(Grid->Descriptors().size(), 4u);
  Grid->Clear();
  EXPECT_TRUE(Grid->Descriptors().empty());
  EXPECT_TRUE(Grid->Rows().empty());
}

// A first row whose cells the automatic assignment took for field names is
// a header, also where the count finds none (a table of text only, a single
// column); a larger count stays, and a row that names no field is data.
TEST_F(ImportGridModel, AFirstRowThatNamesFieldsIsAHeader) {
  Add(u"name", u"Name", lfCaption);
  Add(u"robot", u"Robot Name", lfRobot);
  struct Case {
    const char16_t* text;
    int headers;
  } cases[] = {
      {u"Name\tRobot Name\nWeld 001\tR9", 1},   // text only
      {u"Name\nWeld 012\nImp C", 1},            // one column
      {u"robot\tnote\nR1\tx", 1},               // one cell named by its key
      {u"Name\tRobot Name", 1},                 // the header alone
      {u"Name\tb\nc\td\ne\tf\nW\t1", 1},        // rows below it are data
      {u"Name\tRobot Name\nW-1\t-\nW-2\t", 1},  // copied rows with "-" and blanks
      {u"Weld 001\tR9\nWeld 002\tR8", 0},       // no field named: all data
      {u"x\tName\nWeld 001\tR9", 1},            // any cell of the first row
  };
  for (const Case& c : cases) {
    Grid->ImportData(c.text);
    Grid->AutoAssignDescriptor();
    EXPECT_EQ(Grid->NumHeaderRows(), c.headers) << StringToUtf8(c.text);
  }
}

// The grid is every row padded to the widest one: one line of many TABs
// above many short lines would take lines times TABs cells. A paste beyond
// the bounds is refused whole, with nothing built, and a paste within them
// holds no more than its cells. Memory is what the heap holds after the
// import, as malloc counts it.
TEST_F(ImportGridModel, APasteBeyondTheBoundsIsRefusedWholeAndHoldsNoMemory) {
  const auto table = [](size_t rows, size_t columns, bool distinct) {
    std::u16string t;
    for (size_t r = 0; r < rows; ++r) {
      for (size_t c = 0; c < columns; ++c) {
        if (c) t += u'\t';
        t += distinct ? platform::rtl::IntToStr(static_cast<int64_t>((r * columns + c) % 1000)) : u"x";
      }
      t += u"\r\n";
    }
    return t;
  };
  const auto tabsOverLines = [&](size_t n) { return u"a" + std::u16string(n, u'\t') + u"b\r\n" + table(n, 1, false); };
  constexpr size_t MB = 1 << 20;
  struct Case {
    const char* name;
    std::u16string text;
    bool refused;
    size_t rows, columns, heldMB;
  } cases[] = {
      {"3,000 TABs over 3,000 lines", tabsOverLines(3000), true, 0, 0, 1},
      {"200,000 TABs over 200,000 lines", tabsOverLines(200000), true, 0, 0, 1},
      {"20,000 rows", table(20000, 1, true), false, 20000, 1, 16},
      {"20,001 rows", table(20001, 1, true), true, 0, 0, 1},
      // A table written with its heading line comes back whole.
      {"20,000 rows under a heading", u"Name\r\n" + table(20000, 1, true), false, 20001, 1, 16},
      {"20,001 rows under a heading", u"Name\r\n" + table(20001, 1, true), true, 0, 0, 1},
      {"101 columns", table(2, 101, true), true, 0, 0, 1},
      {"a cell of more than 10,000,000 characters", std::u16string(10000001, u'x'), true, 0, 0, 1},
      {"the largest table: 20,000 rows of 100 columns", table(20000, 100, true), false, 20000, 100, 120},
  };
  for (const Case& c : cases) {
    Grid->ImportData(u"a\tb\n1\t2");  // the grid of an earlier paste
    const auto before = static_cast<int64_t>(mallinfo2().uordblks);
    std::string message;
    try {
      Grid->ImportData(c.text);
    } catch (const EPastedTableTooLarge& e) {
      message = StringToUtf8(e.Message());
    }
    const int64_t held = static_cast<int64_t>(mallinfo2().uordblks) - before;
    ASSERT_LT(held, static_cast<int64_t>(c.heldMB * MB)) << c.name;
    EXPECT_EQ(!message.empty(), c.refused) << c.name;
    EXPECT_EQ(Grid->Rows().size(), c.rows) << c.name;
    EXPECT_EQ(Grid->Columns().size(), c.columns) << c.name;
    if (c.rows > kPastedTableMaxRows) {
      EXPECT_EQ(Grid->NumHeaderRows(), 1) << c.name;
    }
    if (c.refused) {
      EXPECT_NE(message.find("The pasted table is too large to import. At most 20,000 rows of 100 columns, "
                             "10,000,000 characters in all, can be imported at once"),
                std::string::npos)
          << message;
    }
  }
}

TEST_F(ImportGridModel, RequiredDescriptorsAndOwners) {
  auto* plain = new TImportDescriptor(Grid.get(), u"any", u"Any", true, nullptr);
  EXPECT_FALSE(plain->Validate(u""));
  EXPECT_TRUE(plain->Validate(u"x"));
  auto* optional = new TImportDescriptor(Grid.get(), u"opt", u"Opt", false, nullptr);
  EXPECT_TRUE(optional->Validate(u""));
  const auto message = [](auto make) {
    try {
      make();
    } catch (const platform::rtl::EAssertionFailed& e) {
      return StringToUtf8(e.Message());
    }
    return std::string("(nothing raised)");
  };
  EXPECT_NE(message([] { TImportColumn(nullptr, 0); }).find("TImportColumn: Create AOwner is unassigned"),
            std::string::npos);
  EXPECT_NE(message([] { TImportRow r(nullptr); }).find("TImportRow: Create AOwner is unassigned"), std::string::npos);
  EXPECT_NE(message([] {
              TImportDescriptor d(nullptr, u"n", u"c", false, nullptr);
            }).find("TImportDescriptor: Create AOwner is unassigned"),
            std::string::npos);
}

// ------------------------------------------------------------------ Python's csv module as the writer

std::string RunPython(const std::string& script, const std::string& input) {
  const auto dir = std::filesystem::temp_directory_path() / ("csv_peer_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    std::ofstream(dir / "peer.py") << script;
    std::ofstream(dir / "in.json", std::ios::binary) << input;
  }
  const std::string cmd = "python3 " + (dir / "peer.py").string() + " < " + (dir / "in.json").string();
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    EXPECT_EQ(pclose(p), 0);
  }
  std::filesystem::remove_all(dir);
  return out;
}

// What the parser makes of a cell that Python writes: trimmed, controls as
// blanks (they only survive inside quotes, and the generator makes sure a
// cell with one is quoted).
std::u16string Expected(const std::u16string& cell) {
  std::u16string s = cell;
  for (char16_t& c : s)
    if (c < 32) c = u' ';
  return platform::rtl::Trim(s);
}

TEST(PastedTableParser, ReadsWhatPythonsCsvWriterWrites) {
  std::mt19937 rng(41);
  const std::u16string pieces[] = {u"a", u"Zx",         u"1,5",  u"12\" pipe", u"\"",   u"\t", u"\r\n",  u"\n",    u" ",
                                   u"ä", u"\U0001F600", u"\x01", u"\x1F",      u"\"\"", u"-",  u"W-101", u"  lead"};
  std::vector<std::vector<std::u16string>> table;
  for (int r = 0; r < 300; ++r) {
    std::vector<std::u16string> row;
    const int cells = 1 + static_cast<int>(rng() % 7);
    for (int c = 0; c < cells; ++c) {
      std::u16string cell;
      const int n = static_cast<int>(rng() % 5);
      bool control = false;
      for (int k = 0; k < n; ++k) {
        cell += pieces[rng() % std::size(pieces)];
        control = control || cell.back() == u'\x01' || cell.back() == u'\x1F';
      }
      if (control) cell += u"\"";  // quoted by the writer, so the control stays inside
      row.push_back(cell);
    }
    table.push_back(row);
  }
  nlohmann::json j = nlohmann::json::array();
  for (const auto& row : table) {
    nlohmann::json r = nlohmann::json::array();
    for (const auto& c : row) r.push_back(StringToUtf8(c));
    j.push_back(r);
  }
  const std::string csv = RunPython(
      "import csv, json, sys\n"
      "rows = json.load(sys.stdin)\n"
      "out = open(sys.stdout.fileno(), 'w', encoding='utf-8', newline='')\n"
      "csv.writer(out, dialect='excel-tab').writerows(rows)\n",
      j.dump());
  ASSERT_FALSE(csv.empty());
  const TPastedRows parsed = ParsePastedTable(Utf8ToString(csv));
  ASSERT_EQ(parsed.size(), table.size());
  for (size_t r = 0; r < table.size(); ++r) {
    // A trailing empty cell leaves no trace but its TAB: compare without them.
    std::vector<std::u16string> want, got(parsed[r].begin(), parsed[r].end());
    for (const auto& c : table[r]) want.push_back(Expected(c));
    while (!want.empty() && want.back().empty()) want.pop_back();
    while (!got.empty() && got.back().empty()) got.pop_back();
    EXPECT_EQ(got, want) << "row " << r;
  }
}

}  // namespace
}  // namespace velmora
