// The clipboard calls over a backend (see win_clipboard.h).
#include "platform/win/win_clipboard.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/win/win_gdi_internal.h"

namespace platform::win {

using namespace detail;
using platform::rtl::String;

// Passes text and one picture between callers and a replaceable backend, which holds the data in
// this process's memory unless another is installed. All the calls share one state behind one
// lock. A thread first opens the clipboard, then empties, writes or reads it, and closes it; calls
// that need it open fail for a thread that does not hold it. Partial text reads go through this
// cut, which reports the part's full length but copies at most maxLength units: "ab\ncd" with
// firstLine and maxLength 1 gives length 2 and text "a".
void TakeClipboardTextPart(const char16_t* whole, size_t size, String& text, size_t& length, size_t maxLength,
                           bool firstLine) {
  length = size;
  if (firstLine)
    for (size_t i = 0; i < size; ++i)
      if (whole[i] == u'\r' || whole[i] == u'\n') {
        length = i;
        break;
      }
  text.assign(whole, std::min(length, maxLength));
}

bool IClipboardBackend::GetTextPart(String& text, size_t& length, size_t maxLength, bool firstLine) {
  String whole;
  if (!GetText(whole)) return false;
  // Fallback for backends that can only hand over the whole text: it is fetched in full first, so
  // nothing is saved on a long text.
  TakeClipboardTextPart(whole.data(), whole.size(), text, length, maxLength, firstLine);
  return true;
}

namespace {

// The clipboard of the headless backend: it lives in this process.
class TMemoryClipboard : public IClipboardBackend {
 public:
  void Clear() override {
    FText.reset();
    FImage.clear();
    FWidth = FHeight = 0;
  }
  void SetText(const String& text) override { FText = text; }
  bool GetText(String& text) override {
    if (!FText) return false;
    text = *FText;
    return true;
  }
  bool GetTextPart(String& text, size_t& length, size_t maxLength, bool firstLine) override {
    // An empty string that was set still counts as text; only an unset optional means there is
    // none.
    if (!FText) return false;
    // Cuts straight from the stored string, so a long text is not copied first as the base class
    // does.
    TakeClipboardTextPart(FText->data(), FText->size(), text, length, maxLength, firstLine);
    return true;
  }
  void SetImage(const std::vector<uint32_t>& argb, int width, int height) override {
    FImage = argb;
    FWidth = width;
    FHeight = height;
  }
  bool GetImage(std::vector<uint32_t>& argb, int& width, int& height) override {
    if (FImage.empty()) return false;
    argb = FImage;
    width = FWidth;
    height = FHeight;
    return true;
  }
  bool HasText() override { return FText.has_value(); }
  bool HasImage() override { return !FImage.empty(); }

 private:
  std::optional<String> FText;
  std::vector<uint32_t> FImage;
  int FWidth = 0, FHeight = 0;
};

struct ClipState {
  // Recursive, so a thread inside one clipboard call may enter another without blocking itself.
  std::recursive_mutex m;
  std::unique_ptr<IClipboardBackend> backend = std::make_unique<TMemoryClipboard>();
  std::thread::id openBy;
  bool open = false;
  HBITMAP handedOut = nullptr;  // the bitmap GetClipboardData gave, freed on close
};

ClipState& C() {
  static ClipState s;
  return s;
}

// Reads the state without locking; the callers already hold the mutex.
bool HeldByMe() { return C().open && C().openBy == std::this_thread::get_id(); }

}  // namespace

void SetClipboardBackend(std::unique_ptr<IClipboardBackend> backend) {
  std::lock_guard<std::recursive_mutex> g(C().m);
  // A null backend brings back a new, empty in-process clipboard. The former backend's contents
  // are not carried over.
  C().backend = backend ? std::move(backend) : std::make_unique<TMemoryClipboard>();
}

BOOL OpenClipboard(HWND) {
  ClipState& c = C();
  std::lock_guard<std::recursive_mutex> g(c.m);
  // Opening again on the same thread succeeds, but opens are not counted: one close releases them
  // all.
  if (c.open && c.openBy != std::this_thread::get_id()) return FALSE;
  c.open = true;
  c.openBy = std::this_thread::get_id();
  return TRUE;
}

BOOL CloseClipboard() {
  ClipState& c = C();
  std::lock_guard<std::recursive_mutex> g(c.m);
  if (!HeldByMe()) return FALSE;
  c.open = false;
  // A bitmap from GetClipboardData dies here, so callers must copy what they need before closing.
  if (c.handedOut) {
    DeleteObject(c.handedOut);
    c.handedOut = nullptr;
  }
  return TRUE;
}

BOOL EmptyClipboard() {
  ClipState& c = C();
  std::lock_guard<std::recursive_mutex> g(c.m);
  if (!HeldByMe()) return FALSE;
  c.backend->Clear();
  return TRUE;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  ClipState& c = C();
  std::lock_guard<std::recursive_mutex> g(c.m);
  switch (format) {
    case CF_TEXT:
    case CF_UNICODETEXT: return c.backend->HasText() ? TRUE : FALSE;
    case CF_BITMAP:
    case CF_DIB: return c.backend->HasImage() ? TRUE : FALSE;
    default: return FALSE;
  }
}

BOOL SetClipboardText(const String& text) {
  ClipState& c = C();
  std::lock_guard<std::recursive_mutex> g(c.m);
  if (!HeldByMe()) return FALSE;
  c.backend->SetText(text);
  return TRUE;
}

bool GetClipboardText(String& text) {
  ClipState& c = C();
  std::lock_guard<std::recursive_mutex> g(c.m);
  return HeldByMe() && c.backend->GetText(text);
}

bool GetClipboardText(String& text, size_t& length, size_t maxLength, bool firstLine) {
  ClipState& c = C();
  std::lock_guard<std::recursive_mutex> g(c.m);
  return HeldByMe() && c.backend->GetTextPart(text, length, maxLength, firstLine);
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  ClipState& c = C();
  std::lock_guard<std::recursive_mutex> g(c.m);
  BitmapObject* b = Bmp(data);
  // On these refusals the bitmap is left alone and still belongs to the caller.
  if (!HeldByMe() || format != CF_BITMAP || !b) return nullptr;
  std::vector<uint32_t> px(static_cast<size_t>(b->width) * b->height);
  for (size_t i = 0; i < px.size(); ++i) {
    // Pixels drawn by GDI carry alpha 0; a picture on the clipboard is opaque.
    px[i] = b->bits[i] | 0xFF000000u;
  }
  c.backend->SetImage(px, b->width, b->height);
  DeleteObject(data);  // the clipboard took it over
  // The handle now serves only as a non-null sign of success; its object was deleted above.
  return data;
}

HANDLE GetClipboardData(UINT format) {
  ClipState& c = C();
  std::lock_guard<std::recursive_mutex> g(c.m);
  if (!HeldByMe() || (format != CF_BITMAP)) return nullptr;
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  if (!c.backend->GetImage(px, w, h) || w <= 0 || h <= 0 || px.size() < static_cast<size_t>(w) * h) return nullptr;
  BITMAPINFO bi{};
  bi.bmiHeader.biWidth = w;
  // Negative height makes the section top-down like the backend's rows. At 32 bits rows have no
  // padding, so one copy does: 100 x 50 is 20000 bytes.
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bm = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bm) return nullptr;
  std::memcpy(bits, px.data(), static_cast<size_t>(w) * h * 4);
  // One handed-out bitmap exists at a time: a second call ends the first one's life, but not if
  // creating the new one failed.
  if (c.handedOut) DeleteObject(c.handedOut);
  c.handedOut = bm;
  return bm;
}

}  // namespace platform::win
