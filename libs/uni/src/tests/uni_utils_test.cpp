/*
 * Checks the pointer list, text, system and drawing helpers by calling them and comparing the
 * results with fixed figures or with a second, independent calculation. The list tests use small
 * integers cast to pointers, and the sort tests share one compare procedure. The system tests work
 * on the calling thread's own message queue, so what a test leaves there would be seen by the
 * next. The drawing tests paint or measure through a memory DC, and so need no screen contents to
 * compare with.
 */
#include "libs/uni/src/uni_utils.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>

#include "platform/win/win_gdi.h"
#include "platform/win/win_headless.h"
#include "platform/win/win_user.h"

namespace uni {
namespace {

// The result is only compared or cast back to a number, never dereferenced.
void* P(intptr_t v) { return reinterpret_cast<void*>(v); }

TEST(PointerListTest, EditingRoutines) {
  TPointerList l;
  EXPECT_EQ(PointerListAdd(l, P(1)), 0);
  EXPECT_EQ(PointerListAdd(l, P(2)), 1);
  EXPECT_EQ(PointerListInsert(l, P(3), -1), 2);     // below 0 appends
  EXPECT_EQ(PointerListInsert(l, P(4), 3 + 5), 3);  // beyond the count appends
  EXPECT_EQ(PointerListInsert(l, P(5), 1), 1);
  EXPECT_EQ(l, (TPointerList{P(1), P(5), P(2), P(3), P(4)}));
  EXPECT_EQ(PointerListGet(l, 4), P(4));
  EXPECT_EQ(PointerListGet(l, 5), nullptr);
  EXPECT_EQ(PointerListGet(l, -1), nullptr);
  // The second P(5) lands at index 5, so the searches from the front and from the back must give
  // different answers, 1 and 5.
  PointerListAdd(l, P(5));
  EXPECT_EQ(PointerListIndexOf(l, P(5)), 1);
  EXPECT_EQ(PointerListLastIndexOf(l, P(5)), 5);
  EXPECT_EQ(PointerListIndexOf(l, P(9)), -1);
  // With six entries the valid indexes are 0 to 5, so 6 is refused and nothing is removed.
  EXPECT_FALSE(PointerListDelete(l, 6));
  EXPECT_TRUE(PointerListDelete(l, 5));
  // The target index counts in the list after the entry is taken out: {1,5,2,3,4} becomes
  // {5,2,3,4}, and index 4 is then its end.
  EXPECT_TRUE(PointerListMove(l, 0, 4));  // the first entry rotates to the end
  EXPECT_EQ(l, (TPointerList{P(5), P(2), P(3), P(4), P(1)}));
  EXPECT_TRUE(PointerListMove(l, 2, 2));
  EXPECT_EQ(l, (TPointerList{P(5), P(2), P(3), P(4), P(1)}));
  EXPECT_TRUE(PointerListMove(l, 4, 1));
  EXPECT_EQ(l, (TPointerList{P(5), P(1), P(2), P(3), P(4)}));
  // Unlike an insertion, a move does not correct an index outside 0 to count - 1; it fails.
  EXPECT_FALSE(PointerListMove(l, 0, 5));
  EXPECT_FALSE(PointerListMove(l, -1, 0));
}

struct Counter {
  int calls = 0;
};

// Values such as 205 and 210 both give 2 and so tie, yet stay distinguishable as entries. The app
// argument may be null; otherwise it must point to a Counter, which then counts the calls.
int32_t ByValue(void* a, void* b, void* app) {
  if (app) static_cast<Counter*>(app)->calls++;
  intptr_t x = reinterpret_cast<intptr_t>(a) / 100, y = reinterpret_cast<intptr_t>(b) / 100;  // hundreds compare equal
  return x < y ? -1 : x > y ? 1 : 0;
}

TEST(PointerListTest, SortOrdersAndKeepsEveryEntry) {
  std::mt19937 rng(7);
  for (int n : {0, 1, 2, 3, 4, 5, 17, 100, 1000}) {
    for (int round = 0; round < 5; ++round) {
      TPointerList l;
      // Round 0 draws from only three hundreds to force many ties. Adding i makes the entries
      // distinct for n up to 100; beyond that it also spills into the hundreds.
      for (int i = 0; i < n; ++i) l.push_back(P(static_cast<intptr_t>(rng() % (round == 0 ? 3 : 50)) * 100 + i));
      TPointerList before = l;
      PointerListSort(l, ByValue, nullptr);
      EXPECT_TRUE(std::is_sorted(l.begin(), l.end(), [](void* a, void* b) { return ByValue(a, b, nullptr) < 0; }));
      // Sorting both copies by plain pointer value shows whether an entry was lost or doubled,
      // without asking that tied entries keep their order.
      std::sort(before.begin(), before.end());
      TPointerList after = l;
      std::sort(after.begin(), after.end());
      EXPECT_EQ(before, after) << n;
    }
  }
}

TEST(PointerListTest, SortAnswersWhetherEntriesWereExchanged) {
  TPointerList empty, one{P(100)}, sorted{P(100), P(200)}, reversed{P(200), P(100)};
  EXPECT_FALSE(PointerListSort(empty, ByValue, nullptr));
  EXPECT_FALSE(PointerListSort(one, ByValue, nullptr));
  EXPECT_FALSE(PointerListSort(sorted, ByValue, nullptr));
  EXPECT_TRUE(PointerListSort(reversed, ByValue, nullptr));
  EXPECT_EQ(reversed, sorted);
  TPointerList many;
  // Twenty entries in descending order, 2000 down to 100, so exchanges are certain.
  for (intptr_t i = 20; i > 0; --i) many.push_back(P(i * 100));
  EXPECT_TRUE(PointerListSort(many, ByValue, nullptr));
  EXPECT_FALSE(PointerListSort(many, nullptr, nullptr));  // no compare procedure: nothing happens
}

TEST(PointerListTest, SortOfThreeNeedsAtMostFourComparisons) {
  // The values must start in ascending order: next_permutation stops after the last arrangement,
  // and only from the first one does the loop visit all six.
  std::vector<intptr_t> v{100, 200, 300};
  do {
    TPointerList l{P(v[0]), P(v[1]), P(v[2])};
    Counter c;
    PointerListSort(l, ByValue, &c);
    EXPECT_EQ(l, (TPointerList{P(100), P(200), P(300)}));
    EXPECT_LE(c.calls, 4);
  } while (std::next_permutation(v.begin(), v.end()));
}

TEST(UniTextTest, AccelCharsAmpersandsAndHints) {
  EXPECT_EQ(GetAccelCharOfText(u"Save &As"), u'A');
  EXPECT_EQ(GetAccelCharOfText(u"Fish && Chips"), 0);
  // The first two ampersands are an escaped one, and the third marks the F.
  EXPECT_EQ(GetAccelCharOfText(u"&&&File"), u'F');
  EXPECT_EQ(GetAccelCharOfText(u"Open&"), 0);
  // With two markers the later one counts.
  EXPECT_EQ(GetAccelCharOfText(u"&One &Two"), u'T');
  EXPECT_EQ(StripAmpersands(u"Fish && &Chips"), u"Fish & Chips");
  EXPECT_EQ(StripAmpersands(u"End&"), u"End");
  EXPECT_EQ(EscapeAmpersands(u"A&B&&"), u"A&&B&&&&");
  EXPECT_EQ(StripTrailingColonOrEllipsis(u"Name:"), u"Name");
  EXPECT_EQ(StripTrailingColonOrEllipsis(u"Open..."), u"Open");
  // A text that consists of nothing but the suffix is kept, so the result does not become empty.
  EXPECT_EQ(StripTrailingColonOrEllipsis(u":"), u":");
  EXPECT_EQ(StripTrailingColonOrEllipsis(u"..."), u"...");
  EXPECT_EQ(GetShortHintText(u"Short|Long"), u"Short");
  EXPECT_EQ(GetLongHintText(u"Short|Long"), u"Long");
  EXPECT_EQ(GetShortHintText(u"Plain"), u"Plain");
  EXPECT_EQ(GetLongHintText(u"Plain"), u"Plain");
  EXPECT_EQ(LowerCaseChar(u'\u00C4'), u'\u00E4');
  EXPECT_EQ(LowerCaseChar(u'\u0416'), u'\u0436');
  EXPECT_EQ(LowerCaseChar(u'1'), u'1');
  // Rounding goes towards minus infinity; a plain cast would give -1 here.
  EXPECT_EQ(FloorToInt(-1.5f), -2);
  EXPECT_EQ(FloorToInt(2.99f), 2);
}

TEST(UniSystemTest, ParametersAndMessagePosition) {
  EXPECT_TRUE(IsWinXPOrLater());
  EXPECT_EQ(GetSystemParamInt(SPI_GETMENUSHOWDELAY, -1), 400);
  // The second argument is the answer for a parameter the system does not know.
  EXPECT_EQ(GetSystemParamInt(0xFFFF, -1), -1);
  EXPECT_FALSE(AreKeyboardCuesAlwaysShown());
  {
    // A sound theme in a folder of the test's own: only its events are set.
    const auto root = std::filesystem::temp_directory_path() / ("uni-sound-" + std::to_string(::getpid()));
    // The process id in the folder name keeps test runs at the same time from sharing it. Both
    // search variables point below this root, so an installed theme cannot supply the events.
    std::filesystem::create_directories(root / "sounds/t/stereo");
    std::ofstream(root / "sounds/t/stereo/menu-popup.oga") << "x";
    ::setenv("XDG_DATA_HOME", root.c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (root / "none").c_str(), 1);
    EXPECT_TRUE(IsSoundSchemeEventSet(u"MenuPopup"));
    EXPECT_FALSE(IsSoundSchemeEventSet(u"MenuCommand"));
    PlayEventSound(u"MenuCommand");  // no sound: returns at once, nothing raised
    std::filesystem::remove_all(root);
  }
  // One message is posted before the pointer moves and one after. The position belongs to the
  // message last taken out, so both are fetched before it is read; the negative x checks that the
  // sign survives.
  PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0);
  InjectMouseMove({-5, 7});  // the message remembers where the pointer was
  PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0);
  MSG m;
  PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE);
  PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE);
  EXPECT_EQ(GetLastMessagePos(), (POINT{-5, 7}));
  // Empties the queue so that the next test on this thread starts without leftovers.
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
}

TEST(UniSystemTest, DiscardPendingMessagesKeepsTheExitRequest) {
  DWORD me = GetCurrentThreadId();
  PostThreadMessageW(me, WM_CHAR, 'a', 0);
  PostThreadMessageW(me, WM_CHAR, 'b', 0);
  PostThreadMessageW(me, WM_USER, 0, 0);
  // WM_CHAR lies within the keyboard range and WM_USER outside it, so only the two characters go.
  DiscardPendingMessages(WM_KEYFIRST, WM_KEYLAST);
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER);
  PostQuitMessage(4);
  PostThreadMessageW(me, WM_USER + 1, 0, 0);
  // This range includes WM_QUIT, yet the exit request has to survive: GetMessageW answers FALSE
  // for it and wParam still holds the exit code 4.
  DiscardPendingMessages(0, WM_USER + 1);
  ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0) == FALSE);
  EXPECT_EQ(m.wParam, 4u);
}

// A window that prints itself and a child through HandleWMPrint.
LRESULT PrintProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_PRINT)
    return HandleWMPrint(h, w, l, [h](HDC dc) {
      RECT r;
      GetWindowRect(h, &r);
      // The window's rectangle is in screen coordinates, while the drawing starts at the DC's
      // origin, so only its size is used.
      RECT all{0, 0, r.right - r.left, r.bottom - r.top};
      HBRUSH b = CreateSolidBrush(RGB(0, 255, 0));
      FillRect(dc, &all, b);
      DeleteObject(b);
    });
  if (m == WM_PRINTCLIENT)
    HandleWMPrintClient(w, l, [h](UINT msg, WPARAM wp, LPARAM) {
      if (msg != WM_PAINT) return;
      RECT c;
      GetClientRect(h, &c);
      // The user data tells the two windows of this class apart: zero paints red, anything else
      // blue.
      HBRUSH b = CreateSolidBrush(GetWindowLongPtrW(h, GWLP_USERDATA) ? RGB(0, 0, 255) : RGB(255, 0, 0));
      FillRect(reinterpret_cast<HDC>(wp), &c, b);
      DeleteObject(b);
    });
  return DefWindowProcW(h, m, w, l);
}

TEST(UniSystemTest, HandleWMPrintDrawsFrameClientAndChildren) {
  WNDCLASSEXW wc;
  wc.lpfnWndProc = PrintProc;
  wc.lpszClassName = u"PrintTest";
  RegisterClassExW(&wc);
  HWND top = CreateWindowExW(0, u"PrintTest", u"", WS_POPUP | WS_BORDER | WS_VISIBLE, 0, 0, 40, 30, nullptr, nullptr,
                             nullptr, nullptr);
  HWND child =
      CreateWindowExW(0, u"PrintTest", u"", WS_CHILD | WS_VISIBLE, 10, 10, 5, 5, top, nullptr, nullptr, nullptr);
  SetWindowLongPtrW(child, GWLP_USERDATA, 1);
  // One 32-bit value per pixel, row after row, so the pixel at (x, y) is px[y * 40 + x].
  std::vector<uint32_t> px(40 * 30, 0);
  HDC dc = CreateMemoryDC(px.data(), 40, 30);
  // Asked to check visibility, a hidden window must draw nothing and answer 0.
  ShowWindow(child, SW_HIDE);
  EXPECT_EQ(SendMessageW(child, WM_PRINT, reinterpret_cast<WPARAM>(dc), PRF_CHECKVISIBLE | PRF_CLIENT), 0);
  ShowWindow(child, SW_SHOWNA);
  EXPECT_EQ(SendMessageW(top, WM_PRINT, reinterpret_cast<WPARAM>(dc), PRF_NONCLIENT | PRF_CLIENT | PRF_CHILDREN), 1);
  EXPECT_EQ(px[0], 0xFF00FF00u);             // frame
  EXPECT_EQ(px[1 * 40 + 1], 0xFFFF0000u);    // client of the top window
  EXPECT_EQ(px[11 * 40 + 11], 0xFF0000FFu);  // the child's client: 1 px border + 10
  POINT org;
  GetWindowOrgEx(dc, &org);
  EXPECT_EQ(org, (POINT{0, 0}));  // the DC comes back as it was given
  DeleteDC(dc);
  DestroyWindow(top);
}

// Measured in DejaVu Sans so that the figures are the same on every machine.
TEST(UniTextTest, DCTextHeightAndExtent) {
  Headless();
  HDC dc = CreateCompatibleDC(nullptr);
  LOGFONTW lf;
  // A negative height asks for the character height without internal leading, so the line height
  // expected below, 15, is larger than 13.
  lf.lfHeight = -13;
  const std::u16string face = u"DejaVu Sans";
  std::copy(face.begin(), face.end(), lf.lfFaceName);
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ old = SelectObject(dc, font);

  TEXTMETRICW tm;
  ASSERT_TRUE(GetTextMetricsW(dc, &tm));
  EXPECT_EQ(GetDCTextHeight(dc), tm.tmHeight);
  EXPECT_EQ(GetDCTextHeight(dc), 15);

  // Measures text that is already in its final form directly with GDI, as the reference for the
  // helper's own stripping.
  auto extent = [&](const String& text) {
    SIZE s;
    EXPECT_TRUE(GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &s));
    return s;
  };
  struct Case {
    String text;
    bool strip;
    String measured;
  } cases[] = {
      {u"Hello world", false, u"Hello world"},
      {u"&Hello world", true, u"Hello world"},
      {u"&Hello world", false, u"&Hello world"},
      {u"Fish && &Chips", true, u"Fish & Chips"},
      {u"", true, u""},
  };
  for (const Case& c : cases) {
    SIZE got;
    ASSERT_TRUE(GetDCTextExtent(dc, c.text, c.strip, got));
    const SIZE want = extent(c.measured);
    EXPECT_EQ(got.cx, want.cx) << platform::rtl::StringToUtf8(c.text);
    EXPECT_EQ(got.cy, want.cy) << platform::rtl::StringToUtf8(c.text);
  }
  // The loop compares two measurements that could drift together; these fixed figures would reveal
  // that.
  SIZE hello;
  GetDCTextExtent(dc, u"&Hello world", true, hello);
  EXPECT_EQ(hello.cx, 69);
  EXPECT_EQ(hello.cy, 15);

  // The old font goes back in first, because a font must not be deleted while a DC has it
  // selected.
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
  SIZE none;
  EXPECT_EQ(GetDCTextHeight(dc), 0);  // deleted: nothing to measure
  EXPECT_FALSE(GetDCTextExtent(dc, u"x", false, none));
}

}  // namespace
}  // namespace uni
