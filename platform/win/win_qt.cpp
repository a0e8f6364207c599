#include "platform/win/win_qt.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QBackingStore>
#include <QCursor>
#include <QElapsedTimer>
#include <QExposeEvent>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QRasterWindow>
#include <QRegion>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include <fontconfig/fontconfig.h>
#include <xcb/xcb.h>

#include "platform/win/win_backend.h"
#include "platform/win/win_clipboard.h"
#include "platform/win/win_cursors.h"
#include "platform/win/win_user.h"

namespace platform::win {

namespace {

// Our windows are laid out and drawn in device pixels; Qt places them in
// device-independent ones. Pinned, Qt scales our pixels itself.
bool DisplayPinned();
double Ratio(const QWindow* w) { return DisplayPinned() ? 1.0 : w->devicePixelRatio(); }
double Ratio(const QScreen* s) { return DisplayPinned() ? 1.0 : s->devicePixelRatio(); }

// A rectangle of our surface (device pixels) in Qt's pixels of the window,
// rounded outwards: an update asked for in device pixels would cover another
// part of a window at twice the density and leave the changed part unshown.
QRect LogicalRect(const RECT& r, double ratio) {
  const int x0 = static_cast<int>(std::floor(r.left / ratio)), y0 = static_cast<int>(std::floor(r.top / ratio));
  const int x1 = static_cast<int>(std::ceil(r.right / ratio)), y1 = static_cast<int>(std::ceil(r.bottom / ratio));
  return x1 > x0 && y1 > y0 ? QRect(x0, y0, x1 - x0, y1 - y0) : QRect();
}
LONG Device(double v, double ratio) { return static_cast<LONG>(std::lround(v * ratio)); }
RECT DeviceRect(const QRect& g, double ratio) {
  return {Device(g.left(), ratio), Device(g.top(), ratio), Device(g.left() + g.width(), ratio),
          Device(g.top() + g.height(), ratio)};
}

// The size of the X screen in its own pixels, read again when the screens
// change (0 by 0 until read, or off X).
std::atomic<uint64_t> gDesktopSize{0};
std::atomic<bool> gDesktopSizeRead{false};
void ForgetDesktopSize() { gDesktopSizeRead = false; }
QSize DesktopSize() {
  if (!gDesktopSizeRead) {
    gDesktopSizeRead = true;
    uint64_t size = 0;
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (xcb_connection_t* c = x11 ? x11->connection() : nullptr) {
      const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
      if (xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, root), nullptr)) {
        size = uint64_t{g->width} << 32 | g->height;
        free(g);
      }
    }
    gDesktopSize = size;
  }
  const uint64_t size = gDesktopSize;
  return QSize(static_cast<int>(size >> 32), static_cast<int>(size & 0xFFFFFFFFu));
}

// A screen's rectangle (or its work area's) in device pixels. Qt's pixels
// of a screen at a fractional density are rounded (1600 pixels at 1.5 are
// 1067 of Qt's, 1600.5 again): the desktop's outer edges are the X
// screen's, so that nothing placed against them is cut off.
RECT ScreenDeviceRect(const QRect& g, double ratio) {
  RECT d = DeviceRect(g, ratio);
  const QSize desktop = DesktopSize();
  if (desktop.width() > 0 && desktop.height() > 0) {
    d.right = std::min<LONG>(d.right, desktop.width());
    d.bottom = std::min<LONG>(d.bottom, desktop.height());
  }
  return d;
}

POINT ToPoint(const QPointF& p, double ratio) {
  return {static_cast<LONG>(std::floor(p.x() * ratio)), static_cast<LONG>(std::floor(p.y() * ratio))};
}

// Virtual keys by the position of the key (Linux key codes), the same
// places the keyboard layout is asked about when characters are made.
int VkFromEvdev(int code) {
  if (UINT vk = OemVirtualKeyOfKeyCode(code)) return static_cast<int>(vk);
  static const std::unordered_map<int, int> table = [] {
    std::unordered_map<int, int> t;
    const char* row1 = "QWERTYUIOP";
    for (int i = 0; i < 10; ++i) t[16 + i] = row1[i];
    const char* row2 = "ASDFGHJKL";
    for (int i = 0; i < 9; ++i) t[30 + i] = row2[i];
    const char* row3 = "ZXCVBNM";
    for (int i = 0; i < 7; ++i) t[44 + i] = row3[i];
    for (int i = 0; i < 9; ++i) t[2 + i] = '1' + i;
    t[11] = '0';
    // The operators of the numeric pad are keys of their own, whatever
    // the main block's keys of the same characters are.
    t[55] = VK_MULTIPLY;
    t[74] = VK_SUBTRACT;
    t[78] = VK_ADD;
    t[98] = VK_DIVIDE;
    // The space bar types a character and is a key of its own (buttons,
    // check boxes and lists act on it).
    t[57] = VK_SPACE;
    return t;
  }();
  auto it = table.find(code);
  return it == table.end() ? 0 : it->second;
}

int VkFromQtKey(int key) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return key;
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return key;
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + (key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Pause: return VK_PAUSE;
    case Qt::Key_Print: return VK_SNAPSHOT;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_CapsLock: return VK_CAPITAL;
    case Qt::Key_NumLock: return VK_NUMLOCK;
    case Qt::Key_ScrollLock: return VK_SCROLL;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Menu: return VK_APPS;
    case Qt::Key_Minus: return VK_OEM_MINUS;
    case Qt::Key_Plus:
    case Qt::Key_Equal: return VK_OEM_PLUS;
    case Qt::Key_Comma: return VK_OEM_COMMA;
    case Qt::Key_Period: return VK_OEM_PERIOD;
  }
  return 0;
}

int VkOf(const QKeyEvent* e) {
  int key = e->key();
  // Keys that do not type characters keep their meaning on every layout.
  if (key == Qt::Key_AltGr) return VK_RMENU;
  bool printable = !e->text().isEmpty() && e->text()[0].isPrint();
  quint32 scan = e->nativeScanCode();
  if (printable && scan > 8)
    if (int vk = VkFromEvdev(static_cast<int>(scan) - 8)) return vk;
  if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9) || !printable)
    if (int vk = VkFromQtKey(key)) return vk;
  if (scan > 8) return VkFromEvdev(static_cast<int>(scan) - 8);
  return VkFromQtKey(key);
}

Qt::CursorShape ShapeOf(int idc) {
  switch (idc) {
    case IDC_IBEAM: return Qt::IBeamCursor;
    case IDC_WAIT: return Qt::WaitCursor;
    case IDC_CROSS: return Qt::CrossCursor;
    case IDC_UPARROW: return Qt::UpArrowCursor;
    case IDC_SIZENWSE: return Qt::SizeFDiagCursor;
    case IDC_SIZENESW: return Qt::SizeBDiagCursor;
    case IDC_SIZEWE: return Qt::SizeHorCursor;
    case IDC_SIZENS: return Qt::SizeVerCursor;
    case IDC_SIZEALL: return Qt::SizeAllCursor;
    case IDC_NO: return Qt::ForbiddenCursor;
    case IDC_HAND: return Qt::PointingHandCursor;
    case IDC_APPSTARTING: return Qt::BusyCursor;
    case IDC_HELP: return Qt::WhatsThisCursor;
  }
  return Qt::ArrowCursor;
}

class QtBackend;

// Tests on a real display pin it to 96 DPI and bi-level text, whatever the
// desktop's settings, so that their pixels repeat.
bool DisplayPinned() {
  static const bool pinned = [] {
    const char* pin = std::getenv("VELMORA_PIN_DISPLAY");
    return pin && *pin && std::string(pin) != "0";
  }();
  return pinned;
}

// VELMORA_EXIT_AT_FIRST_FRAME set (not "0"): the process ends once the first
// top-level window has drawn a frame, for measurements of the start-up.
// How long showing a frame at once waits for a just-shown window to be mapped.
constexpr qint64 kExposeWaitMs = 1000;

bool ExitAtFirstFrame() {
  static const bool exit = [] {
    const char* v = std::getenv("VELMORA_EXIT_AT_FIRST_FRAME");
    return v && *v && std::string(v) != "0";
  }();
  return exit;
}

// The smoothing the desktop's fontconfig settings ask for (antialias, rgba):
// the settings that Qt's own font engine follows too.
TFontSmoothing DesktopSmoothing() {
  if (DisplayPinned()) return TFontSmoothing::None;
  if (!FcInit()) return TFontSmoothing::Grayscale;
  FcPattern* p = FcPatternCreate();
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcBool antialias = FcTrue;
  int rgba = FC_RGBA_UNKNOWN;
  FcPatternGetBool(p, FC_ANTIALIAS, 0, &antialias);
  FcPatternGetInteger(p, FC_RGBA, 0, &rgba);
  FcPatternDestroy(p);
  if (!antialias) return TFontSmoothing::None;
  bool stripes = rgba == FC_RGBA_RGB || rgba == FC_RGBA_BGR || rgba == FC_RGBA_VRGB || rgba == FC_RGBA_VBGR;
  return stripes ? TFontSmoothing::Subpixel : TFontSmoothing::Grayscale;
}

// Reading the smoothing loads fontconfig's configuration (its XML files and
// font caches), the longest single step before the first text is measured;
// Qt's font database then lists every font of that configuration at its
// first use. Both run on a worker started when the backend is installed,
// while Qt opens the display: the smoothing first, then (once the
// application object exists) the list, through Qt's thread-safe database.
// The first text measurement waits for the worker, whose work it would
// otherwise do itself; so no exit after it leaves the worker running.
struct TFontStart {
  std::promise<bool> ApplicationMade;
  bool ApplicationMadeSaid = false;
  std::shared_future<TFontSmoothing> Read;  // invalid: read on the spot
  ~TFontStart() {
    if (Read.valid() && !ApplicationMadeSaid) ApplicationMade.set_value(false);
  }
};

TFontStart& FontStart() {
  static TFontStart start;
  return start;
}

void StartReadingDesktopSmoothing() {
  TFontStart& s = FontStart();
  if (DisplayPinned() || s.Read.valid()) return;
  try {
    s.Read = std::async(std::launch::async, [made = s.ApplicationMade.get_future()]() mutable {
               const TFontSmoothing smoothing = DesktopSmoothing();
               if (made.get()) QFontDatabase::families();
               return smoothing;
             }).share();
  } catch (const std::system_error&) {
    // No thread to spare: the first measurement reads it itself.
  }
}

// Tells the worker whether Qt's application object was made.
void SayApplicationMade(bool made) {
  TFontStart& s = FontStart();
  if (!s.Read.valid() || s.ApplicationMadeSaid) return;
  s.ApplicationMadeSaid = true;
  s.ApplicationMade.set_value(made);
}

TFontSmoothing ReadDesktopSmoothing() {
  const std::shared_future<TFontSmoothing>& read = FontStart().Read;
  return read.valid() ? read.get() : DesktopSmoothing();
}

// Window managers draw a control character in a title as a glyph of its
// own (a tab as an arrow): a tab shows as a gap of spaces, a line break or
// any other control character as one space.
QString TitleText(const platform::rtl::String& text) {
  QString out;
  out.reserve(static_cast<qsizetype>(text.size()));
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\t') {
      out += QStringLiteral("    ");
    } else if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      out += QChar(u' ');
    } else {
      out += QChar(c);
    }
  }
  return out;
}

// Qt's X11 connection says it broke with this text and then ends the process
// with exit(): the program's static objects would be destroyed under its
// running workers, its settings and event log left unwritten. The message
// is the last moment at which the program can still end in order.
constexpr char kBrokenConnection[] = "The X11 connection broke";

// Set on any thread when the connection broke; the user-interface thread
// then ends the program.
std::atomic<bool> gConnectionBroke{false};
QtMessageHandler gPreviousMessageHandler = nullptr;

// Whether the display is gone: nothing may touch it any more.
bool Gone() { return gConnectionBroke.load(std::memory_order_acquire) || DisplayLost(); }

bool OnGuiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return !app || QThread::currentThread() == app->thread();
}

void ConnectionBroke() {
  gConnectionBroke.store(true, std::memory_order_release);
  if (OnGuiThread()) NotifyDisplayLost();
  // Returning would let Qt end the process at once: this thread waits while
  // the user-interface thread ends the program.
  if (auto* d = QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread())) d->wakeUp();
  for (;;) ::pause();
}

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (gPreviousMessageHandler) {
    gPreviousMessageHandler(type, context, text);
  } else {
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
  }
  if (type != QtDebugMsg && type != QtInfoMsg && text.startsWith(QLatin1String(kBrokenConnection))) ConnectionBroke();
}

// How long after a geometry asked of the window manager its reports may
// still be those of an earlier request.
constexpr qint64 kStaleReportMs = 1000;

// Shows one top-level window's surface and passes its events on.
// The X server's keyboard layout for the group of a key (below).
void FollowServerLayoutGroup(int Group);

class SurfaceWindow : public QRasterWindow {
 public:
  SurfaceWindow(HWND hwnd, bool layered) : FHwnd(hwnd), FLayered(layered) {
    QObject::connect(this, &QWindow::windowStateChanged, [this](Qt::WindowState state) { StateChanged(state); });
    FLookAgain.setSingleShot(true);
    QObject::connect(&FLookAgain, &QTimer::timeout, [this] { Moved(); });
  }
  HWND Hwnd() const { return FHwnd; }
  HWND FOwner = nullptr;  // our layer's owner of the window
  bool FSettingGeometry = false;
  // Our layer placed the window since its frame was last checked.
  bool FPlacementPending = true;
  // The geometry last asked for: Qt's own follows only once the X server
  // has carried it out.
  QRect FRequested;
  QElapsedTimer FRequestedTimer;
  // A report set aside as possibly stale is looked at again once that time
  // is over: the user may have resized the window meanwhile.
  QTimer FLookAgain;
  // A place for the frame's top-left corner asked for before the frame was
  // known (Qt's coordinates).
  bool FFramePending = false;
  QPoint FFramePoint;
  QMargins FLastFrame;  // the frame's margins when last known
  bool FSettingState = false;
  int FAsked = -1;  // the Qt::WindowState last asked of the window manager, -1 once it is reached
  bool FWaitedForExpose = false;  // a frame shown at once waited for the first mapping
  QElapsedTimer FAskedTimer;

 protected:
  void paintEvent(QPaintEvent* e) override {
    TSurfaceView v = GetWindowSurface(FHwnd);
    if (!v.Pixels) return;
    QImage img(reinterpret_cast<const uchar*>(v.Pixels), v.Width, v.Height, v.Width * 4,
               FLayered ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // Our surface is at device pixels: drawn one to one into the backing
    // store, never scaled up after we drew it.
    double ratio = Ratio(this);
    img.setDevicePixelRatio(ratio);
    {
      QPainter p(this);
      if (FLayered) p.setCompositionMode(QPainter::CompositionMode_Source);
      for (const QRect& r : e->region())
        p.drawImage(QRectF(r), img, QRectF(r.x() * ratio, r.y() * ratio, r.width() * ratio, r.height() * ratio));
    }
    if (!FLayered && ExitAtFirstFrame()) {
      // Start-up measurements end the process at the first frame a window shows.
      std::fflush(nullptr);
      std::_Exit(0);
    }
  }
  void mousePressEvent(QMouseEvent* e) override { Button(e, true); }
  void mouseReleaseEvent(QMouseEvent* e) override { Button(e, false); }
  void mouseDoubleClickEvent(QMouseEvent* e) override { Button(e, true); }  // our queue finds double clicks itself
  void mouseMoveEvent(QMouseEvent* e) override { InjectMouseMove(ToPoint(e->globalPosition(), Ratio(this))); }
  void wheelEvent(QWheelEvent* e) override {
    POINT p = ToPoint(e->globalPosition(), Ratio(this));
    if (e->angleDelta().y()) InjectMouseWheel(e->angleDelta().y(), p, false);
    if (e->angleDelta().x()) InjectMouseWheel(-e->angleDelta().x(), p, true);
  }
  void keyPressEvent(QKeyEvent* e) override { Key(e, true); }
  void keyReleaseEvent(QKeyEvent* e) override { Key(e, false); }
  void focusInEvent(QFocusEvent*) override {
    // Keys released while another window had the focus never reached us.
    const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
    NotifyModifierKeys(held & Qt::ShiftModifier, held & Qt::ControlModifier, held & Qt::AltModifier);
    NotifyActivation(FHwnd, true);
  }
  void focusOutEvent(QFocusEvent*) override {
    // Only leaving the application ends the activation; another of our
    // windows taking the focus activates itself.
    if (!QGuiApplication::focusWindow()) NotifyActivation(FHwnd, false);
  }
  void moveEvent(QMoveEvent*) override {
    Moved();
    KeepFrameOnScreen();
  }
  void resizeEvent(QResizeEvent*) override {
    Moved();
    KeepFrameOnScreen();
  }
  void exposeEvent(QExposeEvent* e) override {
    KeepFrameOnScreen();
    double r = Ratio(this);
    NotifyExpose(FHwnd, {0, 0, Device(width(), r), Device(height(), r)});
    QRasterWindow::exposeEvent(e);
  }
  bool event(QEvent* e) override {
    if (e->type() == QEvent::InputMethodQuery) {
      // Input methods may talk to every window of ours; their text arrives
      // as characters for the focus window.
      auto* q = static_cast<QInputMethodQueryEvent*>(e);
      if (q->queries() & Qt::ImEnabled) q->setValue(Qt::ImEnabled, true);
      q->accept();
      return true;
    }
    if (e->type() == QEvent::InputMethod) {
      auto* im = static_cast<QInputMethodEvent*>(e);
      FImComposing = false;
      if (!im->commitString().isEmpty()) InjectText(im->commitString().toStdU16String());
      return true;
    }
    if (e->type() == QEvent::Close) {
      e->ignore();
      NotifyCloseRequested(FHwnd);
      return true;
    }
    return QRasterWindow::event(e);
  }

 private:
  void Button(QMouseEvent* e, bool down) {
    int b = e->button() == Qt::LeftButton     ? 0
            : e->button() == Qt::RightButton  ? 1
            : e->button() == Qt::MiddleButton ? 2
                                              : -1;
    if (b >= 0) InjectMouseButton(b, down, ToPoint(e->globalPosition(), Ratio(this)));
  }
  static bool IsModifierKey(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_AltGr ||
           key == Qt::Key_Meta || key == Qt::Key_CapsLock;
  }
  static bool IsComposeKey(int key) {
    return key == Qt::Key_Multi_key || (key >= Qt::Key_Dead_Grave && key <= Qt::Key_Dead_Longsolidusoverlay);
  }
  void Key(QKeyEvent* e, bool down) {
    // The input method took the press of a dead key or of the compose key
    // (only its release comes here): a sequence waits in it. Escape then
    // gives the sequence up there, and comes no further - an editor keeps
    // its text; its release goes with it.
    if (IsComposeKey(e->key())) {
      if (down) FOwnCompose = true;
      else if (!FOwnCompose) FImComposing = true;
      if (!down) FOwnCompose = false;
    } else if (down && !IsModifierKey(e->key())) {
      const bool composing = FImComposing;
      FImComposing = false;
      if (composing && e->key() == Qt::Key_Escape) {
        FEscapeTaken = true;
        return;
      }
    } else if (FEscapeTaken && e->key() == Qt::Key_Escape) {
      FEscapeTaken = false;
      return;
    }
    // The group of several layouts is in bits 13 and 14 of the key's state.
    if (down) FollowServerLayoutGroup(static_cast<int>((e->nativeModifiers() >> 13) & 3));
    int vk = VkOf(e);
    if (!vk) {
      // A key we have no virtual key for still types its text.
      if (down && !e->text().isEmpty() && e->text()[0].isPrint()) InjectText(e->text().toStdU16String());
      return;
    }
    // AltGr is Ctrl+Alt: Ctrl goes down before Alt and up after it, so that
    // Alt never stands alone (its release would open the menu bar).
    if (vk == VK_RMENU && down) InjectKey(VK_LCONTROL, true);
    UINT scan = e->nativeScanCode() > 8 ? e->nativeScanCode() - 8 : 0;
    InjectKey(vk, down, scan, false);
    if (vk == VK_RMENU && !down) InjectKey(VK_LCONTROL, false);
  }
  // The desktop's window manager minimised, maximised or restored the window.
  void StateChanged(Qt::WindowState state) {
    if (FSettingState) return;
    // Until the window manager has carried out the state we asked for, it may
    // still report the one before.
    if (FAsked >= 0) {
      if (state == FAsked || !FAskedTimer.isValid() || FAskedTimer.hasExpired(2000))
        FAsked = -1;
      else
        return;
    }
    NotifyWindowState(FHwnd, state == Qt::WindowMinimized   ? SW_SHOWMINIMIZED
                             : state == Qt::WindowMaximized ? SW_SHOWMAXIMIZED
                                                            : SW_SHOWNORMAL);
  }
  void Moved() {
    if (isVisible() && !(flags() & Qt::FramelessWindowHint)) {
      const QMargins m = frameMargins();
      if (!m.isNull()) FLastFrame = m;
    }
    if (FSettingGeometry || !isVisible() || windowState() == Qt::WindowMinimized) return;
    // Events of an earlier request may still arrive after a newer one was
    // made: until the window has reached the newer one, they are stale.
    if (FRequestedTimer.isValid() && !FRequestedTimer.hasExpired(kStaleReportMs) && FRequested.isValid() &&
        geometry() != FRequested && windowState() == Qt::WindowNoState) {
      // Dropped, the last report of a resize made just after a restore
      // would leave the window laid out at its old size.
      FLookAgain.start(static_cast<int>(kStaleReportMs - FRequestedTimer.elapsed()) + 1);
      return;
    }
    NotifyWindowMoved(FHwnd, DeviceRect(geometry(), Ratio(this)));
  }
  // Our rectangles are the windows' client areas; the window manager adds
  // its frame around them. Once the frame is known (_NET_FRAME_EXTENTS, as
  // Qt's frame margins), a window our layer placed is kept with its whole
  // frame, title bar included, inside the work area: shrunk when too big,
  // then moved in. The user may still move it anywhere afterwards.
  void KeepFrameOnScreen() {
    if (!FPlacementPending || FSettingGeometry || !isVisible() || !isExposed() ||
        (flags() & Qt::FramelessWindowHint) || windowState() != Qt::WindowNoState || !screen())
      return;
    const QMargins m = frameMargins();
    if (m.isNull()) return;  // not framed yet
    FLastFrame = m;
    FPlacementPending = false;
    const QRect work = screen()->availableGeometry();
    const QRect asked = FRequested.isValid() ? FRequested : geometry();
    QRect client = asked;
    if (FFramePending) {
      // The frame is known now: the window goes where its frame was asked to be.
      FFramePending = false;
      client.moveTo(FFramePoint + QPoint(m.left(), m.top()));
    }
    const int w = std::max(1, std::min(client.width(), work.width() - m.left() - m.right()));
    const int h = std::max(1, std::min(client.height(), work.height() - m.top() - m.bottom()));
    const int fw = w + m.left() + m.right(), fh = h + m.top() + m.bottom();
    const int fx = std::max(work.left(), std::min(client.x() - m.left(), work.left() + work.width() - fw));
    const int fy = std::max(work.top(), std::min(client.y() - m.top(), work.top() + work.height() - fh));
    const QRect placed(fx + m.left(), fy + m.top(), w, h);
    if (placed == asked) return;
    // Our layer moves the window, as for any other placement.
    NotifyWindowMoved(FHwnd, DeviceRect(placed, Ratio(this)));
  }

  HWND FHwnd;
  // A dead key's or the compose key's press came here (no input method
  // took it); a sequence waits in the input method; its Escape was taken.
  bool FOwnCompose = false, FImComposing = false, FEscapeTaken = false;
  bool FLayered;
};

class QtBackend : public IWindowBackend {
 public:
  QtBackend() { FClock.start(); }

  uint64_t Now() override { return static_cast<uint64_t>(FClock.elapsed()); }

  void Wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, const std::function<bool()>& woken,
            uint64_t deadline) override {
    bool gui = QThread::currentThread() == QCoreApplication::instance()->thread();
    // Without a display the user-interface thread waits as any other.
    if (!gui || Gone()) {
      if (deadline == kNoDeadline)
        cv.wait(lock, woken);
      else
        cv.wait_for(lock, std::chrono::milliseconds(deadline > Now() ? deadline - Now() : 0), woken);
      return;
    }
    // The GUI thread waits in Qt's event loop, so that window-system events
    // keep flowing into our queues; posting from another thread wakes it.
    while (!woken()) {
      uint64_t now = Now();
      if (now >= deadline) return;
      lock.unlock();
      std::unique_ptr<QTimer> timer;
      if (deadline != kNoDeadline) {
        timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        timer->start(static_cast<int>(std::min<uint64_t>(deadline - now, 1u << 30)));
      }
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
      if (gConnectionBroke) NotifyDisplayLost();
      lock.lock();
    }
  }

  // Only the GUI thread runs Qt's event loop.
  bool Polls() const override { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

  void Poll() override {
    if (Gone()) return;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (gConnectionBroke) NotifyDisplayLost();
  }

  void Wake() override {
    if (auto* d = QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread())) d->wakeUp();
  }

  std::vector<TMonitorDesc> Monitors() override {
    // The screens as they were when the display went away.
    if (Gone()) {
      std::lock_guard<std::mutex> g(FMonitorsLock);
      if (!FMonitors.empty()) return FMonitors;
    }
    std::vector<TMonitorDesc> r;
    QScreen* primary = QGuiApplication::primaryScreen();
    for (QScreen* s : QGuiApplication::screens()) {
      double ratio = Ratio(s);
      TMonitorDesc m;
      m.Bounds = ScreenDeviceRect(s->geometry(), ratio);
      m.WorkArea = ScreenDeviceRect(s->availableGeometry(), ratio);
      m.Dpi = static_cast<int>(std::lround(96 * ratio));
      m.Primary = s == primary;
      r.push_back(m);
    }
    if (r.empty()) r.push_back({{0, 0, 1024, 768}, {0, 0, 1024, 768}, true});
    std::lock_guard<std::mutex> g(FMonitorsLock);
    FMonitors = r;
    return r;
  }

  void InterfaceFont(platform::rtl::String& face, int& heightPx) override {
    QFont f = QGuiApplication::font();
    face = f.family().toStdU16String();
    heightPx = f.pixelSize() > 0 ? f.pixelSize() : static_cast<int>(std::lround(f.pointSizeF() * 96.0 / 72.0));
  }

  TFontSmoothing FontSmoothing() override {
    static const TFontSmoothing smoothing = ReadDesktopSmoothing();
    return smoothing;
  }

  // Once the display is gone, windows are neither made nor changed on it.
  void WindowCreated(HWND hwnd, const RECT& rect, DWORD style, DWORD exStyle) override {
    if (Gone()) return;
    auto w = std::make_unique<SurfaceWindow>(hwnd, exStyle & WS_EX_LAYERED);
    Qt::WindowFlags flags;
    bool caption = (style & WS_CAPTION) == WS_CAPTION;
    if (caption)
      flags = Qt::Window;
    else if ((style & WS_POPUP) && (exStyle & (WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE)))
      flags = Qt::ToolTip | Qt::FramelessWindowHint;  // menus and hints: placed exactly, never take the focus
    else
      flags = Qt::Window | Qt::FramelessWindowHint;
    if (exStyle & WS_EX_TOPMOST) flags |= Qt::WindowStaysOnTopHint;
    if (exStyle & WS_EX_NOACTIVATE) flags |= Qt::WindowDoesNotAcceptFocus;
    w->setFlags(flags);
    SetGeometry(w.get(), rect);
    FWindows[hwnd] = std::move(w);
  }

  void WindowDestroyed(HWND hwnd) override {
    auto it = FWindows.find(hwnd);
    if (it == FWindows.end()) return;
    // A Qt window destroyed without its display would still talk to it;
    // the process ends soon, so it is let go.
    if (Gone()) static_cast<void>(it->second.release());
    FWindows.erase(it);
  }

  void WindowOwnerChanged(HWND hwnd, HWND owner) override {
    SurfaceWindow* w = Find(hwnd);
    if (!w) return;
    w->FOwner = owner;
    if (w->isVisible()) SetTransientParent(w);
  }

  void WindowShown(HWND hwnd, bool visible, bool activate) override {
    SurfaceWindow* w = Find(hwnd);
    if (!w) return;
    if (visible) {
      SetTransientParent(w);
      w->show();
      if (activate) w->requestActivate();
      SyncGrab();
    } else {
      w->hide();
    }
  }

  void WindowMoved(HWND hwnd, const RECT& rect) override {
    // A minimised window's place far off the screen is ours alone; a
    // maximised window's place is the window manager's.
    if (IsIconic(hwnd) || IsZoomed(hwnd)) return;
    if (SurfaceWindow* w = Find(hwnd)) SetGeometry(w, rect);
  }

  bool FrameMargins(HWND hwnd, RECT& margins) override {
    // Without its display a window asks nothing of it and its frame is the
    // one last seen: the program saves its place as it ends, and the place
    // is the frame's, not the window's inside it.
    SurfaceWindow* w = Known(hwnd);
    if (!w || (w->flags() & Qt::FramelessWindowHint)) return false;
    // A hidden window keeps the frame it last had (the program saves its
    // place after hiding it).
    QMargins m = w->isVisible() && !Gone() ? w->frameMargins() : QMargins();
    if (!m.isNull())
      w->FLastFrame = m;
    else
      m = w->FLastFrame;
    if (m.isNull()) return false;
    const double r = Ratio(w);
    margins = {Device(m.left(), r), Device(m.top(), r), Device(m.right(), r), Device(m.bottom(), r)};
    return true;
  }

  void PlaceFrame(HWND hwnd, POINT frame) override {
    SurfaceWindow* w = Find(hwnd);
    if (!w || (w->flags() & Qt::FramelessWindowHint)) return;
    const double r = Ratio(w);
    w->FFramePoint = QPoint(static_cast<int>(std::lround(frame.x / r)), static_cast<int>(std::lround(frame.y / r)));
    w->FFramePending = true;
    w->FPlacementPending = true;
  }

  void WindowStateChanged(HWND hwnd, int showCmd) override { SetState(Find(hwnd), showCmd); }

  void WindowIcons(HWND hwnd, HICON big, HICON small) override { SetIcons(Find(hwnd), big, small); }

  void WindowCloseEnabled(HWND hwnd, bool enabled) override {
    SurfaceWindow* w = Find(hwnd);
    if (!w || (w->flags() & Qt::FramelessWindowHint)) return;
    // Without the close hint among customised hints the window manager
    // leaves out the close button (and its close function).
    constexpr Qt::WindowFlags kCustom = Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                        Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;
    Qt::WindowFlags f = w->flags() & ~kCustom;
    if (!enabled) {
      LONG style = GetWindowLongW(hwnd, GWL_STYLE);
      f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
      if (style & WS_MINIMIZEBOX) f |= Qt::WindowMinimizeButtonHint;
      if (style & WS_MAXIMIZEBOX) f |= Qt::WindowMaximizeButtonHint;
    }
    w->setFlags(f);
  }

  void WindowTextChanged(HWND hwnd, const platform::rtl::String& text) override {
    if (SurfaceWindow* w = Find(hwnd)) w->setTitle(TitleText(text));
  }

  void Present(HWND hwnd, const TSurfaceView&, const RECT& dirty) override {
    if (SurfaceWindow* w = Find(hwnd)) w->update(LogicalRect(dirty, Ratio(w)));
  }

  // Paints the dirty part, and what earlier Presents asked for, into the
  // backing store and flushes it to the window system now, not at the next
  // turn of Qt's loop: a window updated just before a long synchronous call
  // gets its frame on the screen first.
  bool PresentNow(HWND hwnd, const TSurfaceView&, const RECT& dirty) override {
    SurfaceWindow* w = Find(hwnd);
    if (!w || !w->isVisible()) return false;
    if (!w->isExposed()) {
      // Just shown: the window system maps it within moments, so the first
      // time waits for it (input stays in Qt's queue meanwhile). A window
      // that stays unmapped, such as a minimised one, is not waited for again.
      if (w->FWaitedForExpose || (w->windowStates() & Qt::WindowMinimized)) return false;
      w->FWaitedForExpose = true;
      QElapsedTimer t;
      t.start();
      while (!w->isExposed() && t.elapsed() < kExposeWaitMs) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (gConnectionBroke) NotifyDisplayLost();
        if (!w->isExposed()) QThread::msleep(2);
      }
      if (!w->isExposed()) return false;
    }
    const QRect r = LogicalRect(dirty, Ratio(w));
    if (!r.isEmpty()) w->update(r);
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(w, &request);
    return true;
  }

  void WindowOpacity(HWND hwnd, BYTE alpha) override {
    if (SurfaceWindow* w = Find(hwnd)) w->setOpacity(alpha / 255.0);
  }

  void WindowShape(HWND hwnd, const std::vector<RECT>& rects) override {
    SurfaceWindow* w = Find(hwnd);
    if (!w) return;
    QRegion r;
    double ratio = Ratio(w);
    for (const RECT& q : rects) {
      // Device pixels to Qt's, rounded outwards.
      int x0 = static_cast<int>(std::floor(q.left / ratio)), y0 = static_cast<int>(std::floor(q.top / ratio));
      int x1 = static_cast<int>(std::ceil(q.right / ratio)), y1 = static_cast<int>(std::ceil(q.bottom / ratio));
      r += QRect(x0, y0, x1 - x0, y1 - y0);
    }
    w->setMask(r);
  }

  void ActivateWindow(HWND hwnd) override {
    if (SurfaceWindow* w = Find(hwnd)) w->requestActivate();
  }

  void CaptureChanged(HWND hwnd) override {
    if (Gone()) return;
    FCapture = hwnd;
    SyncGrab();
  }

  // idc is a standard cursor's number or, for a cursor made from a file,
  // its handle's value, whose picture the cursor table gives.
  void CursorChanged(int idc) override {
    if (Gone()) return;
    QCursor c(ShapeOf(idc));
    TCursorImage image;
    if (GetCursorImage(reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(static_cast<unsigned>(idc))), image) &&
        image.Width > 0 && image.Height > 0 &&
        image.Pixels.size() == static_cast<size_t>(image.Width) * static_cast<size_t>(image.Height)) {
      const QImage picture(reinterpret_cast<const uchar*>(image.Pixels.data()), image.Width, image.Height,
                           image.Width * 4, QImage::Format_ARGB32);
      // fromImage copies, so the picture may go with `image`.
      c = QCursor(QPixmap::fromImage(picture), image.HotX, image.HotY);
    }
    for (auto& [h, w] : FWindows) w->setCursor(c);
  }

 private:
  // Null also for every window once the display is gone.
  SurfaceWindow* Find(HWND hwnd) { return Gone() ? nullptr : Known(hwnd); }
  // The window also after its display went, for what it noted of it.
  SurfaceWindow* Known(HWND hwnd) {
    auto it = FWindows.find(hwnd);
    return it == FWindows.end() ? nullptr : it->second.get();
  }
  // An owned window is transient for its owner (WM_TRANSIENT_FOR): the
  // window manager keeps it above the owner and raises it with it. An owner
  // that shows nothing itself (a hidden helper window) hands the part on to
  // its own owner.
  void SetTransientParent(SurfaceWindow* w) {
    SurfaceWindow* parent = nullptr;
    HWND owner = w->FOwner;
    for (int depth = 0; owner && depth < 32 && !parent; ++depth) {
      SurfaceWindow* o = Find(owner);
      if (o && o != w && o->isVisible())
        parent = o;
      else
        owner = GetWindow(owner, GW_OWNER);
    }
    // Menus, hints and balloons belong with the window the user works in.
    if (!parent && w->type() == Qt::ToolTip)
      if (SurfaceWindow* a = Find(GetActiveWindow()); a && a != w && a->isVisible()) parent = a;
    if (w->transientParent() != parent) w->setTransientParent(parent);
    // The transient hint goes to the desktop for dialogs: an owned window
    // of ours is one, an unowned one a plain window.
    const Qt::WindowType type = w->type();
    if (type == Qt::Window && parent)
      w->setFlags((w->flags() & ~Qt::WindowType_Mask) | Qt::Dialog);
    else if (type == Qt::Dialog && !parent)
      w->setFlags((w->flags() & ~Qt::WindowType_Mask) | Qt::Window);
  }
  // The window manager is asked for the state; it reports what it did.
  static void SetState(SurfaceWindow* w, int showCmd) {
    if (!w) return;
    Qt::WindowState state = showCmd == SW_SHOWMINIMIZED   ? Qt::WindowMinimized
                            : showCmd == SW_SHOWMAXIMIZED ? Qt::WindowMaximized
                                                          : Qt::WindowNoState;
    w->FSettingState = true;
    w->setWindowState(state);
    w->FSettingState = false;
    w->FAsked = state;
    w->FAskedTimer.start();
  }
  // The icons' pictures are copied: the handles may go before the window.
  static void SetIcons(SurfaceWindow* w, HICON big, HICON small) {
    if (!w) return;
    QIcon icon;
    for (HICON h : {big, small}) {
      TCursorImage image;
      if (!h || !GetCursorImage(h, image) || image.Width <= 0 || image.Height <= 0 ||
          image.Pixels.size() != static_cast<size_t>(image.Width) * static_cast<size_t>(image.Height))
        continue;
      const QImage picture(reinterpret_cast<const uchar*>(image.Pixels.data()), image.Width, image.Height,
                           image.Width * 4, QImage::Format_ARGB32);
      icon.addPixmap(QPixmap::fromImage(picture));
    }
    w->setIcon(icon);
  }
  static void SetGeometry(SurfaceWindow* w, const RECT& r) {
    w->FSettingGeometry = true;
    double ratio = Ratio(w);
    QRect g(static_cast<int>(std::lround(r.left / ratio)), static_cast<int>(std::lround(r.top / ratio)),
            std::max(1, static_cast<int>(std::lround((r.right - r.left) / ratio))),
            std::max(1, static_cast<int>(std::lround((r.bottom - r.top) / ratio))));
    // A rectangle within a screen in device pixels stays within it as Qt
    // places it: Qt rounds the left edge and the width each on its own, so
    // an odd left edge and an odd width (or a fractional density) would put
    // the last column (a hint's frame) past the edge, off the screen.
    if (ratio != 1.0)
      for (QScreen* s : QGuiApplication::screens()) {
        const RECT d = ScreenDeviceRect(s->geometry(), Ratio(s));
        if (r.left < d.left || r.top < d.top || r.right > d.right || r.bottom > d.bottom) continue;
        for (int i = 0; i < 3 && Device(g.x(), ratio) + Device(g.width(), ratio) > d.right; ++i) g.translate(-1, 0);
        for (int i = 0; i < 3 && Device(g.y(), ratio) + Device(g.height(), ratio) > d.bottom; ++i) g.translate(0, -1);
        break;
      }
    // Only a place our layer chose anew is checked against the frame: one
    // the window manager reported back is the user's choice.
    if (g != w->geometry()) w->FPlacementPending = true;
    w->FRequested = g;
    w->FRequestedTimer.start();
    w->setGeometry(g);
    w->FSettingGeometry = false;
  }
  // While a window of ours holds the capture, a visible Qt window grabs the
  // pointer, so that moves and releases outside our windows still come.
  void SyncGrab() {
    SurfaceWindow* want = nullptr;
    if (FCapture) {
      HWND root = GetAncestor(FCapture, GA_ROOT);
      want = Find(root);
      if (!want || !want->isVisible()) {
        want = nullptr;
        for (auto& [h, w] : FWindows)
          if (w->isVisible() && (!want || h == GetActiveWindow())) want = w.get();
      }
    }
    if (FGrab && FGrab != want && Contains(FGrab)) FGrab->setMouseGrabEnabled(false);
    FGrab = want;
    if (want) want->setMouseGrabEnabled(true);
  }
  bool Contains(SurfaceWindow* w) {
    for (auto& [h, x] : FWindows)
      if (x.get() == w) return true;
    return false;
  }

  QElapsedTimer FClock;
  std::mutex FMonitorsLock;
  std::vector<TMonitorDesc> FMonitors;  // the last ones read
  std::unordered_map<HWND, std::unique_ptr<SurfaceWindow>> FWindows;
  HWND FCapture = nullptr;
  SurfaceWindow* FGrab = nullptr;
};

}  // namespace

namespace {

// The window manager asks now and then whether the program still answers
// (_NET_WM_PING) and marks a window whose program is silent as not
// responding; Qt leaves the question unanswered, so the backend answers it
// whenever it takes in the window system's events: while the program waits
// for messages and while it waits on a call of its own.
class TPingAnswer : public QAbstractNativeEventFilter {
 public:
  explicit TPingAnswer(xcb_connection_t* c) : FConnection(c) {
    FRoot = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    FProtocols = Atom("WM_PROTOCOLS");
    FPing = Atom("_NET_WM_PING");
  }
  bool nativeEventFilter(const QByteArray&, void* message, qintptr*) override {
    auto* e = static_cast<xcb_generic_event_t*>(message);
    if ((e->response_type & 0x7F) != XCB_CLIENT_MESSAGE || Gone()) return false;
    auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
    if (m->format != 32 || m->type != FProtocols || m->data.data32[0] != FPing || m->window == FRoot) return false;
    xcb_client_message_event_t reply = *m;
    reply.response_type = XCB_CLIENT_MESSAGE;
    reply.window = FRoot;
    xcb_send_event(FConnection, 0, FRoot, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&reply));
    xcb_flush(FConnection);
    return true;
  }

 private:
  xcb_atom_t Atom(const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        FConnection, xcb_intern_atom(FConnection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(r);
    return a;
  }
  xcb_connection_t* FConnection;
  xcb_window_t FRoot = 0;
  xcb_atom_t FProtocols = XCB_ATOM_NONE, FPing = XCB_ATOM_NONE;
};

// Keys become characters through the keyboard layout of the X server (what
// setxkbmap chose, with its variant), never a fixed one: a German "y" types
// "y", AltGr+Q "@". The layout is read from the root window when first
// needed and again once the server says its keyboard changed; of several
// layouts the one of the key's group is taken.
class TServerLayout : public QAbstractNativeEventFilter {
 public:
  explicit TServerLayout(xcb_connection_t* c) : FConnection(c) {
    FRoot = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_intern_atom_reply_t* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 16, "_XKB_RULES_NAMES"), nullptr);
    if (a) FRulesNames = a->atom;
    std::free(a);
    xcb_query_extension_reply_t* x = xcb_query_extension_reply(c, xcb_query_extension(c, 9, "XKEYBOARD"), nullptr);
    if (x && x->present) FXkbEvent = x->first_event;
    std::free(x);
  }
  bool nativeEventFilter(const QByteArray&, void* message, qintptr*) override {
    auto* e = static_cast<xcb_generic_event_t*>(message);
    // The keyboard's events carry their kind in the second byte: a new
    // keyboard (setxkbmap) or a new key map.
    if (FXkbEvent && (e->response_type & 0x7F) == FXkbEvent && (e->pad0 == 0 || e->pad0 == 1)) FRead = false;
    if ((e->response_type & 0x7F) == XCB_MAPPING_NOTIFY) FRead = false;
    return false;
  }
  // Chooses the layout of the group for the characters of the next keys.
  void Follow(int Group) {
    if (!FRead && !Gone()) Read();
    if (FLayouts.empty()) return;
    const size_t g = std::min<size_t>(static_cast<size_t>(std::max(Group, 0)), FLayouts.size() - 1);
    const std::string variant = g < FVariants.size() ? FVariants[g] : std::string();
    if (FLayouts[g] == FChosen && variant == FChosenVariant) return;
    FChosen = FLayouts[g];
    FChosenVariant = variant;
    SelectKeyboardLayout(FChosen, FChosenVariant);
  }

 private:
  static std::vector<std::string> Split(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); ++i)
      if (i == s.size() || s[i] == ',') {
        out.push_back(s.substr(start, i - start));
        start = i + 1;
      }
    return out;
  }
  // The rules, model, layouts, variants and options, each ended by a zero.
  void Read() {
    FRead = true;
    if (FRulesNames == XCB_ATOM_NONE) return;
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        FConnection, xcb_get_property(FConnection, 0, FRoot, FRulesNames, XCB_ATOM_STRING, 0, 1024), nullptr);
    if (!r) return;
    const char* v = static_cast<const char*>(xcb_get_property_value(r));
    const int n = xcb_get_property_value_length(r);
    std::vector<std::string> names;
    for (int i = 0, start = 0; i <= n && names.size() < 5; ++i)
      if (i == n || v[i] == 0) {
        names.emplace_back(v + start, v + i);
        start = i + 1;
      }
    std::free(r);
    if (names.size() < 3 || names[2].empty()) return;
    FLayouts = Split(names[2]);
    FVariants = names.size() > 3 ? Split(names[3]) : std::vector<std::string>();
  }
  xcb_connection_t* FConnection;
  xcb_window_t FRoot = 0;
  xcb_atom_t FRulesNames = XCB_ATOM_NONE;
  uint8_t FXkbEvent = 0;
  bool FRead = false;
  std::vector<std::string> FLayouts, FVariants;
  std::string FChosen, FChosenVariant;
};

TServerLayout* gServerLayout = nullptr;  // lives as long as the application

void FollowServerLayoutGroup(int Group) {
  if (gServerLayout) gServerLayout->Follow(Group);
}

void FollowServerLayout() {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return;  // another platform: the environment's layout stays
  gServerLayout = new TServerLayout(x11->connection());
  qApp->installNativeEventFilter(gServerLayout);
  gServerLayout->Follow(0);
}

void AnswerPings() {
  static TPingAnswer* answer = nullptr;  // lives as long as the application
  if (answer) return;
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return;  // another platform (offscreen, Wayland)
  answer = new TPingAnswer(x11->connection());
  qApp->installNativeEventFilter(answer);
}

}  // namespace

namespace detail {

// A rectangle of our screen coordinates (device pixels) in Qt's, which are
// device independent: a window of Qt's own (a file dialog) is placed in
// them. Mapped by the screen that holds the rectangle's centre.
QRect LogicalScreenRect(const RECT& r) {
  const QPoint centre((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  for (QScreen* s : QGuiApplication::screens()) {
    const double ratio = Ratio(s);
    const RECT d = ScreenDeviceRect(s->geometry(), ratio);
    if (centre.x() < d.left || centre.x() >= d.right || centre.y() < d.top || centre.y() >= d.bottom) continue;
    const QPoint origin = s->geometry().topLeft();
    const auto x = [&](LONG v) { return origin.x() + static_cast<int>(std::lround((v - d.left) / ratio)); };
    const auto y = [&](LONG v) { return origin.y() + static_cast<int>(std::lround((v - d.top) / ratio)); };
    return QRect(QPoint(x(r.left), y(r.top)), QPoint(x(r.right) - 1, y(r.bottom) - 1));
  }
  return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

}  // namespace detail

bool InstallQtBackend(int& argc, char** argv) {
  // The application lives as long as the process: our windows (and so Qt's)
  // are never torn down by static destructors.
  // A widget application, so that Qt's file and colour dialogs can show.
  if (!QGuiApplication::instance()) {
    StartReadingDesktopSmoothing();
    new QApplication(argc, argv);
    SayApplicationMade(QGuiApplication::instance() != nullptr);
  }
  if (!QGuiApplication::instance()) return false;
  // A display that goes away ends the program in order, not in Qt's exit().
  if (!gPreviousMessageHandler) gPreviousMessageHandler = qInstallMessageHandler(OnQtMessage);
  SetWindowBackend(std::make_unique<QtBackend>());
  AnswerPings();
  // Copy and paste go through the desktop's clipboard.
  SetClipboardBackend(CreateQtClipboard());
  // Screens and work areas that change are announced to the windows.
  auto watch = [](QScreen* screen) {
    QObject::connect(screen, &QScreen::geometryChanged, [] {
      ForgetDesktopSize();
      NotifyDisplayChanged();
    });
    QObject::connect(screen, &QScreen::availableGeometryChanged, [] { NotifyDisplayChanged(); });
  };
  for (QScreen* screen : QGuiApplication::screens()) watch(screen);
  QObject::connect(qApp, &QGuiApplication::screenAdded, [watch](QScreen* screen) {
    ForgetDesktopSize();
    watch(screen);
    NotifyDisplayChanged();
  });
  QObject::connect(qApp, &QGuiApplication::screenRemoved, [] {
    ForgetDesktopSize();
    NotifyDisplayChanged();
  });
  if (const char* layout = std::getenv("XKB_DEFAULT_LAYOUT"))
    SelectKeyboardLayout(layout, std::getenv("XKB_DEFAULT_VARIANT") ? std::getenv("XKB_DEFAULT_VARIANT") : "");
  FollowServerLayout();
  return true;
}

}  // namespace platform::win
