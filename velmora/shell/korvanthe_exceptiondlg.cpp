/*
 * Turns exceptions and fatal signals into a crash-log entry and, for exceptions, a modal report
 * dialog. Handlers on the main or a worker path feed ShowException, which inspects the exception,
 * composes the whole report, writes it to the log, and then shows the dialog. std::terminate and
 * fatal signals bypass the dialog, write what they can and end the process. The two log paths
 * share one descriptor but not their means: the normal one takes a lock and allocates, the signal
 * one uses data prepared by InstallExceptionDialog and SetCrashLogFolder.
 */
#include "velmora/shell/korvanthe_exceptiondlg.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "libs/typs/environment.h"
#include "libs/typs/translation.h"
#include "libs/uni/src/uni_baritems.h"
#include "libs/uni/src/uni_barpopup.h"
#include "platform/rtl/rtl_classname.h"
#include "platform/rtl/rtl_dateutils.h"
#include "platform/rtl/rtl_files.h"
#include "platform/rtl/rtl_format.h"
#include "platform/sys/sys_trace.h"
#include "platform/sys/sys_version.h"
#include "platform/vcl/vcl_clipbrd.h"
#include "platform/vcl/vcl_dialogs.h"
#include "platform/win/win_user.h"

namespace velmora {

using namespace platform::vcl;
using platform::rtl::Format;
using platform::rtl::Str;
using platform::rtl::StringToUtf8;
using platform::rtl::Utf8ToString;
namespace win = platform::win;

namespace {

const char16_t kCrLf[] = u"\r\n";

TExceptionDialog* gDialog = nullptr;
// Set by both exception handlers around ShowException. An exception raised while the dialog's
// modal loop runs then goes to the application's plain message instead of opening a second report.
bool gShowing = false;
String gLogFolder;
// Read without the lock by the fatal-signal handler.
std::atomic<int> gLogFd{-1};
// Remembers that the log could not be opened, so later reports don't retry the folder and file
// names. CloseCrashLog clears it.
bool gLogFailed = false;
String gLogPath;
std::mutex gLogLock;
TApplicationEvents* gEvents = nullptr;

// Every CR, LF or CR LF as CR LF.
String NormalizeLineBreaks(const String& s) {
  String out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'\r') {
      out += kCrLf;
      // Skipping the LF of a pair keeps it from becoming a second break: "a\r\nb\nc" gives "a",
      // "b" and "c" on three lines with no empty one between.
      if (i + 1 < s.size() && s[i + 1] == u'\n') ++i;
    } else if (s[i] == u'\n') {
      out += kCrLf;
    } else {
      out += s[i];
    }
  }
  return out;
}

double NowDateTime() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  platform::rtl::TDateTime v = 0;
  platform::rtl::TryEncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0,
                                   v);
  return v;
}

String NowText() { return platform::rtl::DateTimeToStr(NowDateTime()); }

String ProgramFile() { return platform::sys::GetModuleFileName(); }

String ProgramBaseName() {
  String p = ProgramFile();
  size_t slash = p.find_last_of(u'/');
  String name = slash == String::npos ? p : p.substr(slash + 1);
  size_t dot = name.find_last_of(u'.');
  // A leading dot doesn't start an extension: "tool.bin" gives "tool", while ".tool" stays whole.
  if (dot != String::npos && dot > 0) name.resize(dot);
  return name;
}

// Keeps what follows the last "::", so a class in a namespace reports as its bare name. A name
// that cannot be demangled is used as it is. The demangler's buffer comes from malloc, hence the
// free, which accepts null.
String Demangled(const char* name) {
  int status = 0;
  char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string s = status == 0 && d ? d : name;
  std::free(d);
  size_t colon = s.rfind("::");
  if (colon != std::string::npos) s = s.substr(colon + 2);
  return Utf8ToString(s);
}

// What a report needs of an exception: its class, message (none for an
// object that is no exception) and the thrown object's address.
struct TExceptionFacts {
  String ClassName;
  String Message;
  bool IsException = false;
  const void* Object = nullptr;
};

// Rethrows the exception to learn its type, because an exception_ptr gives no direct access to the
// object. The Object address stays valid while the caller holds the exception_ptr. It is left null
// for a thrown value that matches neither exception class, so no stack is looked up for that.
TExceptionFacts Inspect(std::exception_ptr ep) {
  TExceptionFacts f;
  try {
    std::rethrow_exception(ep);
  } catch (platform::rtl::Exception& e) {
    f.ClassName = platform::rtl::ExceptionClassName(e);
    f.Message = e.Message();
    f.IsException = true;
    f.Object = &e;
  } catch (std::exception& e) {
    f.ClassName = platform::rtl::ExceptionClassName(e);
    f.Message = Utf8ToString(e.what());
    f.IsException = true;
    f.Object = &e;
  } catch (...) {
    std::type_info* t = abi::__cxa_current_exception_type();
    f.ClassName = t ? Demangled(t->name()) : String(u"Unknown");
  }
  return f;
}

void WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Opens the run's log at the first report, so a run without errors leaves no file. AppendCrashLog
// calls it with gLogLock held. Names look like "2024-03-05 14-07-09 tool.log", then "2024-03-05
// 14-07-09 tool 2.log" when the first is taken.
bool OpenCrashLog() {
  if (gLogFd >= 0) return true;
  if (gLogFailed) return false;
  // Set ahead of the attempt so that each early return below counts as a failure; success clears
  // it again.
  gLogFailed = true;
  if (gLogFolder.empty() || !platform::rtl::ForceDirectories(gLogFolder)) return false;
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H-%M-%S", &tm);
  String folder = gLogFolder;
  if (!folder.empty() && folder.back() != u'/') folder += u'/';
  String stem = folder + Str(stamp) + u" " + ProgramBaseName();
  for (int n = 1; n < 10000; ++n) {
    String path = stem + (n == 1 ? String() : u" " + platform::rtl::IntToStr(n)) + u".log";
    // O_EXCL makes the open fail on an existing file, so two processes started in the same second
    // get separate logs. EEXIST moves on to the next number, and another error ends the search.
    int fd = ::open(StringToUtf8(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
      gLogFd.store(fd);
      gLogPath = path;
      gLogFailed = false;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// std::terminate: the trace goes into the crash log, then the program ends
// with a non-zero code. Nothing here may throw.
void AppendFatalTrace(const char* what) {
  // Building the text can itself throw, for instance when memory is short, and an exception must
  // not leave the terminate handler. In that case the trace is given up.
  try {
    platform::sys::TStackList list = platform::sys::CaptureStack(1);
    String text = Str("Fatal: ") + Str(what) + kCrLf;
    for (uintptr_t a : list.Frames) text += platform::sys::FormatStackFrame(a) + kCrLf;
    AppendCrashLog(text);
  } catch (...) {
  }
}

// ---------------------------------------------------------------- fatal signals
//
// A fatal signal may come while the faulting thread holds the allocator's
// lock (the C library aborts from inside free() when it finds the heap
// corrupted) or any other lock. So the handler neither allocates, nor loads
// a library, nor takes a lock: what it needs is prepared when the handlers
// are installed (the crash log's folder and name as bytes, the local time's
// offset, the unwinder loaded, a stack of its own), and it writes a short
// report with write() (signal, time, thread, fault address, return
// addresses and the executable mappings that resolve them) and ends with
// _exit(). Should even that get stuck, an alarm ends the process.

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr unsigned kFatalReportSeconds = 5;

struct TFatalPrep {
  char Folder[PATH_MAX] = {};  // without a trailing '/'; empty: no crash log
  char Base[NAME_MAX] = {};    // the program file's name without extension
  long GmtOffset = 0;          // seconds east of UTC
};
TFatalPrep gFatal;
std::atomic<bool> gFatalEntered{false};
// Must hold the handler's whole call chain, including several line buffers of a little over
// PATH_MAX bytes and the 4096-byte read chunk. Enlarging those buffers means checking this size
// too.
alignas(16) char gFatalStack[64 * 1024];

// Copies UTF-8 text into a fixed buffer; false when it does not fit.
bool CopyBytes(char* Out, size_t Size, const std::string& Text) {
  // The extra byte is for the closing zero. A text that does not fit leaves an empty string rather
  // than a cut one: for the folder, that means no log is made after a fault instead of one in the
  // wrong place.
  if (Text.size() + 1 > Size) {
    Out[0] = 0;
    return false;
  }
  std::memcpy(Out, Text.c_str(), Text.size() + 1);
  return true;
}

// Runs both when the folder is set and when the handlers are installed, so those two may come in
// either order. It allocates and calls localtime_r, so it belongs to normal running and not to the
// signal handler.
void PrepareFatalReport() {
  std::string folder = StringToUtf8(gLogFolder);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  CopyBytes(gFatal.Folder, sizeof gFatal.Folder, folder);
  CopyBytes(gFatal.Base, sizeof gFatal.Base, StringToUtf8(ProgramBaseName()));
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  gFatal.GmtOffset = tm.tm_gmtoff;
}

// A line of bytes built without the heap.
class TRawLine {
 public:
  // Text past the end of the buffer is dropped without notice. Paths therefore go through
  // Terminate, which reports a full buffer.
  TRawLine& Add(const char* s) {
    while (*s && FLen < sizeof FData) FData[FLen++] = *s++;
    return *this;
  }
  // Digits are made from the last to the first, padded with zeros, then copied out reversed:
  // Dec(7, 2) stores '7', '0' and adds "07". The 24 places are enough for a 64-bit value, which
  // has at most 20 digits.
  TRawLine& Dec(unsigned long v, int width = 0) {
    char digits[24];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v && n < 24);
    while (n < width && n < 24) digits[n++] = '0';
    while (n > 0 && FLen < sizeof FData) FData[FLen++] = digits[--n];
    return *this;
  }
  // Writes the full width with leading zeros, top four bits first. For a 64-bit address the shift
  // runs from 60 down to 0, giving 16 digits.
  TRawLine& Hex(uintptr_t v) {
    for (int shift = static_cast<int>(sizeof v * 8) - 4; shift >= 0 && FLen < sizeof FData; shift -= 4)
      FData[FLen++] = "0123456789abcdef"[(v >> shift) & 0xF];
    return *this;
  }
  const char* Data() const { return FData; }
  size_t Size() const { return FLen; }
  // For use as a path: the bytes with a closing zero (false when cut).
  bool Terminate() {
    // Needs one free byte for the zero. The length is not raised, so the line could still be
    // continued afterwards.
    if (FLen >= sizeof FData) return false;
    FData[FLen] = 0;
    return true;
  }
  void Clear() { FLen = 0; }

 private:
  char FData[PATH_MAX + 64];
  size_t FLen = 0;
};

// A negative descriptor makes this a no-op, which lets the report code run unchanged when no log
// could be opened. An interrupted write is repeated, and a partial one continues from where it
// stopped.
void WriteRaw(int fd, const char* data, size_t size) {
  while (fd >= 0 && size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// Empties the line after writing, so one buffer serves the whole report. Callers start the next
// line without clearing it.
void WriteLine(int fd, TRawLine& line) {
  line.Add("\r\n");
  WriteRaw(fd, line.Data(), line.Size());
  line.Clear();
}

const char* FatalSignalText(int sig) {
  switch (sig) {
    case SIGSEGV: return "Segmentation fault";
    case SIGBUS: return "Bus error";
    case SIGFPE: return "Floating point exception";
    case SIGILL: return "Illegal instruction";
    case SIGABRT: return "Aborted";
  }
  return "Fatal signal";
}

// The local date and time of now as "YYYY-MM-DD hh-nn-ss" (the crash log's
// name) from the offset prepared beforehand: localtime takes a lock.
void AddStamp(TRawLine& line, char DateTimeSep, char TimeSep) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const long long local = static_cast<long long>(now.tv_sec) + gFatal.GmtOffset;
  long long days = local / 86400, secs = local % 86400;
  // Division truncates toward zero, so a time before 1970 leaves a negative remainder. One second
  // before the epoch gives days 0 and secs -1, corrected to day -1 and second 86399.
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  // Days since 1970-01-01 to a civil date.
  days += 719468;
  // Works in 400-year eras of 146097 days, with years starting on 1 March so that a leap day falls
  // at the end. Day 0 shifted is 719468: era 4, day 135080 of the era, year 369, day 306 of that
  // year, month index 10. That gives day 1, month 1, and year 369 + 1600 + 1 = 1970.
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long doe = days - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long d = doy - (153 * mp + 2) / 5 + 1;
  const long long m = mp < 10 ? mp + 3 : mp - 9;
  const long long y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  const char sep[2] = {TimeSep, 0}, mid[2] = {DateTimeSep, 0};
  line.Dec(static_cast<unsigned long>(y), 4).Add("-").Dec(static_cast<unsigned long>(m), 2).Add("-");
  line.Dec(static_cast<unsigned long>(d), 2).Add(mid).Dec(static_cast<unsigned long>(secs / 3600), 2).Add(sep);
  line.Dec(static_cast<unsigned long>(secs / 60 % 60), 2).Add(sep).Dec(static_cast<unsigned long>(secs % 60), 2);
}

// The run's crash log, made here when no report has made it yet.
int OpenCrashLogAfterFault() {
  const int open = gLogFd.load();
  // An open log is reused, so the fatal report lands behind the earlier reports of the run. With
  // no folder, or after the normal path has failed, the result is -1 and the writers skip their
  // output.
  if (open >= 0 || !gFatal.Folder[0] || gLogFailed) return open;
  ::mkdir(gFatal.Folder, 0755);
  TRawLine path;
  for (unsigned n = 1; n < 100; ++n) {
    path.Clear();
    path.Add(gFatal.Folder).Add("/");
    AddStamp(path, ' ', '-');
    path.Add(" ").Add(gFatal.Base);
    if (n > 1) path.Add(" ").Dec(n);
    path.Add(".log");
    if (!path.Terminate()) return -1;
    const int fd = ::open(path.Data(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
    // Returns on success and on errors other than a taken name. The descriptor is not stored in
    // gLogFd, since the process ends right after the report.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The executable mappings of the process, line by line as the kernel lists them.
void WriteCodeMappings(int fd) {
  const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (maps < 0) return;
  char chunk[4096];
  TRawLine line;
  // Marks a mapping line too long for the buffer. Like the line itself it lives outside the read
  // loop, because a line may be split between two chunks.
  bool cut = false;
  for (;;) {
    ssize_t n = ::read(maps, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (chunk[i] != '\n') {
        char c[2] = {chunk[i], 0};
        // Stopping at PATH_MAX leaves part of the buffer's 64 spare bytes for the line break that
        // WriteLine adds.
        if (line.Size() < PATH_MAX) line.Add(c); else cut = true;
        continue;
      }
      // "start-end perms offset dev inode path": the code is mapped r-xp.
      const char* l = line.Data();
      size_t sp = 0;
      while (sp < line.Size() && l[sp] != ' ') ++sp;
      // In "00400000-0045c000 r-xp ..." the first space is at index 17, so 'r' is at 18 and 'x' at
      // 20. The length test keeps these reads inside the line. Data mappings are left out to keep
      // the report short.
      if (!cut && sp + 5 <= line.Size() && l[sp + 1] == 'r' && l[sp + 3] == 'x') WriteLine(fd, line);
      line.Clear();
      cut = false;
    }
  }
  ::close(maps);
}

void WriteFatalReport(int fd, int sig, const siginfo_t* info) {
  TRawLine line;
  for (int i = 0; i < 78; ++i) line.Add("-");
  WriteLine(fd, line);
  line.Add("Fatal: ").Add(FatalSignalText(sig)).Add(" (signal ").Dec(static_cast<unsigned long>(sig)).Add(")");
  WriteLine(fd, line);
  line.Add("Time: ");
  AddStamp(line, ' ', ':');
  WriteLine(fd, line);
  line.Add("Thread: ").Dec(static_cast<unsigned long>(gettid()));
  WriteLine(fd, line);
  // An abort is raised by a call rather than by a bad memory access, so it has no fault address to
  // show.
  if (info && sig != SIGABRT) {
    line.Add("Fault address: ").Hex(reinterpret_cast<uintptr_t>(info->si_addr));
    WriteLine(fd, line);
  }
  // The unwinder was loaded when the handlers were installed; it walks the
  // stack without the heap.
  static void* frames[64];
  const int count = backtrace(frames, 64);
  line.Add("Stack list (return addresses):");
  WriteLine(fd, line);
  for (int i = 0; i < count; ++i) {
    // Addresses go out raw, as looking up symbols could allocate. To resolve one, find the mapping
    // below that contains it, subtract the mapping's start and add its file offset.
    line.Add("[").Hex(reinterpret_cast<uintptr_t>(frames[i])).Add("]");
    WriteLine(fd, line);
  }
  line.Add("Code mappings:");
  WriteLine(fd, line);
  WriteCodeMappings(fd);
  for (int i = 0; i < 78; ++i) line.Add("-");
  WriteLine(fd, line);
}

// The alarm is armed before the file work, so a hang there is covered by the time limit. The steps
// after it are limited to system calls, the prepared data and buffers on the stack.
void OnFatalSignal(int sig, siginfo_t* info, void*) {
  // One report: a second faulting thread waits for the first to end the process.
  if (gFatalEntered.exchange(true)) {
    for (;;) ::pause();
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  // The alarm must be able to end the process even if the program handles or blocks SIGALRM, so
  // its default action is restored and the signal unblocked before alarm is called.
  sigaction(SIGALRM, &dfl, nullptr);
  sigset_t alarmOnly;
  sigemptyset(&alarmOnly);
  sigaddset(&alarmOnly, SIGALRM);
  sigprocmask(SIG_UNBLOCK, &alarmOnly, nullptr);
  alarm(kFatalReportSeconds);
  const int fd = OpenCrashLogAfterFault();
  WriteFatalReport(fd, sig, info);
  TRawLine note;
  note.Add("Fatal: ").Add(FatalSignalText(sig)).Add("; the report is in the crash log in ").Add(gFatal.Folder);
  note.Add("\n");
  WriteRaw(STDERR_FILENO, note.Data(), note.Size());
  // Follows the shell's convention for death by signal: SIGSEGV, number 11, gives 139. _exit skips
  // exit handlers and static destructors, which could need a lock the faulting thread holds.
  _exit(128 + sig);
}

void InstallFatalSignalHandlers() {
  PrepareFatalReport();
  // A stack overflow leaves no room on the faulting stack: the main
  // thread's report runs on a stack of its own.
  stack_t alt{};
  alt.ss_sp = gFatalStack;
  alt.ss_size = sizeof gFatalStack;
  sigaltstack(&alt, nullptr);
  struct sigaction sa {};
  sa.sa_sigaction = OnFatalSignal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  // Other fatal signals stay unblocked while the handler runs. If the report itself faults with
  // one of them, the nested call finds gFatalEntered set and pauses until the alarm ends the
  // process.
  sigemptyset(&sa.sa_mask);
  for (int sig : kFatalSignals) sigaction(sig, &sa, nullptr);
}

// The default actions come back first, so no fatal signal can enter the handler once its stack is
// being withdrawn.
void UninstallFatalSignalHandlers() {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig : kFatalSignals) sigaction(sig, &dfl, nullptr);
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  sigaltstack(&off, nullptr);
}

// Names the exception that led here, if there is one, and leaves with _exit. Returning or calling
// abort would raise SIGABRT and add a second fatal report for the same event.
void OnTerminate() {
  String what = u"std::terminate";
  if (std::exception_ptr ep = std::current_exception()) {
    TExceptionFacts f = Inspect(ep);
    what += u" after " + f.ClassName + (f.Message.empty() ? String() : u": " + f.Message);
  }
  AppendFatalTrace(StringToUtf8(what).c_str());
  _exit(1);
}

String ControlClassName(const TObject* o) { return o->ClassName(); }

}  // namespace

// When set, takes over the ending of the process from TerminateApplication and receives the exit
// code, 1. The crash log is closed by then.
std::function<void(int)> TExceptionDialog::ExitProcessHook;

// Does not move a log that is already open: a new folder takes effect for the normal path once
// CloseCrashLog has run. Set it before the first report.
void SetCrashLogFolder(const String& Folder) {
  gLogFolder = Folder;
  // A fatal signal finds the folder as bytes.
  PrepareFatalReport();
}

// Callable from several threads, since the lock covers both the opening and the write, so entries
// don't mix. The text is dropped when no log can be opened.
void AppendCrashLog(const String& Text) {
  if (Text.empty()) return;
  std::lock_guard<std::mutex> g(gLogLock);
  if (!OpenCrashLog()) return;
  WriteAll(gLogFd, StringToUtf8(Text));
}

String CrashLogPath() {
  std::lock_guard<std::mutex> g(gLogLock);
  return gLogPath;
}

void CloseCrashLog() {
  std::lock_guard<std::mutex> g(gLogLock);
  // Taking the descriptor out before closing it keeps the signal handler, which reads it without
  // the lock, from picking up a closed one. A later AppendCrashLog then starts a new file.
  const int fd = gLogFd.exchange(-1);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  gLogFailed = false;
  gLogPath.clear();
}

// ---------------------------------------------------------------- the dialog

TExceptionDialog::TExceptionDialog(TComponent* AOwner) : TForm(AOwner) {
  SetBorderIcons(biSystemMenu);
  KeyPreview = true;
  Position = TPosition::poScreenCenter;
  SetShowHint(true);
  Canvas().Font().Assign(Font());
  // All positions derive from the text height, so the layout follows the font. With h = 16, q is 4
  // and the client area 512 by 320; OK starts at 28 * 16 - 4 = 444, is 64 wide and ends at 508, a
  // margin of q from the edge.
  FTextHeight = Canvas().TextHeight(u"Wg");
  const int h = FTextHeight, q = h / 4;
  SetClientSize(32 * h, 20 * h);
  SetCaption(Format(typs::TranslateKey(u"%s - Application Error"), {Application->Title}));

  OkBtn = new TButton(this);
  OkBtn->SetParent(this);
  OkBtn->SetCaption(typs::TranslateKey(u"[confirm]OK"));
  OkBtn->SetBounds(28 * h - q, q, 4 * h, 3 * h / 2);
  OkBtn->SetAnchors(akTop | akRight);
  OkBtn->SetDefault(true);
  OkBtn->ModalResult = mrOk;

  ActionsBtn = new TButton(this);
  ActionsBtn->SetParent(this);
  ActionsBtn->SetCaption(typs::TranslateKey(u"[btn]{show-additional}Actions"));
  ActionsBtn->SetBounds(28 * h - q, OkBtn->Top() + 3 * h / 2 + q, 4 * h, 3 * h / 2);
  ActionsBtn->SetAnchors(akTop | akRight);

  TextMemo = new TMemo(this);
  TextMemo->SetParent(this);
  // The 3 * h on the left is kept free for the error icon that Paint draws there.
  TextMemo->SetBounds(q + 3 * h, q, OkBtn->Left() - q - (q + 3 * h), 6 * h);
  TextMemo->SetBorderStyle(TBorderStyle::bsNone);
  TextMemo->SetParentColor(true);
  TextMemo->ReadOnly = true;
  TextMemo->SetAnchors(akLeft | akTop | akRight);

  DetailsMemo = new TMemo(this);
  DetailsMemo->SetParent(this);
  int top = TextMemo->Top() + TextMemo->Height() + q;
  // Takes the space left under the message: with h = 16, top is 4 + 96 + 4 = 104 and the height
  // 320 - 4 - 104 = 212.
  DetailsMemo->SetBounds(q, top, 32 * h - 2 * q, 20 * h - q - top);
  DetailsMemo->Font().SetName(u"Courier New");
  DetailsMemo->SetParentColor(true);
  DetailsMemo->ReadOnly = true;
  DetailsMemo->SetWordWrap(false);
  DetailsMemo->SetScrollBars(TScrollStyle::ssBoth);
  DetailsMemo->SetAnchors(akLeft | akTop | akRight | akBottom);

  M = new uni::TUBPopupMenu(this);
  M->Alignment = TPopupAlignment::paRight;
  auto* save = new uni::TUBItem(M->Items(), -1, typs::TranslateKey(u"[btn]&Save to file..."));
  save->OnClick = [this](TObject*) {
    TSaveDialog dlg(nullptr);
    dlg.DefaultExt = u"txt";
    String file = ProgramFile();
    size_t dot = file.find_last_of(u'.');
    size_t slash = file.find_last_of(u'/');
    // Cuts an extension of the file name but not a dot in a folder: "/opt/v1.2/tool" keeps its
    // path and suggests "/opt/v1.2/tool-bug-report.txt".
    if (dot != String::npos && (slash == String::npos || dot > slash)) file.resize(dot);
    dlg.FileName = file + u"-bug-report.txt";
    dlg.Options = ofOverwritePrompt;
    if (dlg.Execute()) SaveReportToFile(dlg.FileName);
  };
  auto* copy = new uni::TUBItem(M->Items(), -1, typs::TranslateKey(u"[btn]&Copy to clipboard"));
  copy->OnClick = [this](TObject*) { CopyReportToClipboard(); };
  new uni::TUBSeparatorItem(M->Items());
  auto* term = new uni::TUBItem(M->Items(), -1, typs::TranslateKey(u"[btn]&Terminate application"));
  term->OnClick = [this](TObject*) { TerminateApplication(); };
  ActionsBtn->OnClick = [this](TObject*) {
    // The button's bottom right corner in screen coordinates; with right alignment the menu opens
    // below the button, flush with its right edge.
    win::POINT p{ActionsBtn->Width(), ActionsBtn->Height()};
    win::ClientToScreen(ActionsBtn->Handle(), &p);
    M->Popup(p.x, p.y);
  };
}

TExceptionDialog::~TExceptionDialog() {
  if (gDialog == this) gDialog = nullptr;
}

TExceptionDialog* TExceptionDialog::Current() { return gDialog; }

void TExceptionDialog::ExceptionHandler(TObject*, platform::rtl::Exception& E) {
  std::exception_ptr ep = std::current_exception();
  // Outside a catch block there is no current exception, so a copy of E stands in. It is made from
  // E's static type, so a derived class is lost in that case.
  if (!ep) ep = std::make_exception_ptr(E);
  if (gShowing || platform::sys::IsIgnoredException(Inspect(ep).ClassName)) {
    Application->ShowException(E);
    return;
  }
  gShowing = true;
  // A failure while reporting must not escape into the code that called the handler, and gShowing
  // has to be reset in either case, or later exceptions would get no report.
  try {
    ShowException(ep);
  } catch (...) {
  }
  gShowing = false;
}

void TExceptionDialog::ExceptionThreadHandler(const String& ThreadDescription, std::exception_ptr E) {
  if (!E) return;
  if (gShowing || platform::sys::IsIgnoredException(Inspect(E).ClassName)) {
    TExceptionFacts f = Inspect(E);
    // The plain message needs a platform exception, while E may hold anything, so one is made from
    // the message or, when that is empty, from the class name.
    platform::rtl::Exception shown(f.Message.empty() ? f.ClassName : f.Message);
    Application->ShowException(shown);
    return;
  }
  gShowing = true;
  try {
    // The substitute name makes sure ShowException sees a non-empty description and prints the
    // thread line instead of the exception address.
    ShowException(E, ThreadDescription.empty() ? String(u"worker") : ThreadDescription);
  } catch (...) {
  }
  gShowing = false;
}

// Order matters here: facts first, then the report, then the log, and the dialog last. The log
// entry thus exists even if the window cannot be shown or the user ends the program from it.
void TExceptionDialog::ShowException(std::exception_ptr E, const String& ThreadDescription) {
  TExceptionFacts f = Inspect(E);
  if (!gDialog) gDialog = new TExceptionDialog(Application);
  TExceptionDialog* d = gDialog;
  // The thread that raised it: the trace kept at the throw knows it (a
  // worker's exception arrives here on the main thread).
  platform::sys::TStackList raised;
  const bool traced = f.Object && platform::sys::FindExceptionStack(f.Object, raised);
  d->FThreadID = traced && raised.ThreadId ? raised.ThreadId : platform::sys::CurrentThreadId();
  d->FExceptionObject = f.Object;
  // Read before ShowModal, which moves the focus into the dialog and would hide where the user
  // was.
  d->FLastActiveControl = Screen->ActiveControl();

  String msg = f.IsException ? f.Message : f.ClassName + u".";
  d->SetMessage(Str("There was an error during the execution of this program.\r\n"
                    "It's recommended that you save your work and close this application.\r\n\r\n") +
                NormalizeLineBreaks(msg));

  TStrings lines;
  d->NextDetailBlock(lines);
  lines.Add(Format(u"Exception log with detailed tech info. Generated on %s.\r\n Application title: %s\r\n"
                   u" Application file: %s",
                   {NowText(), Application->Title, ProgramFile()}));
  d->NextDetailBlock(lines);
  lines.Add(Format(u"Exception class: %s", {f.ClassName}));
  if (f.IsException) {
    String m = f.Message;
    if (m.empty() || m.back() != u'.') m += u'.';
    lines.Add(Format(u"Exception message: %s", {m}));
  }
  if (!ThreadDescription.empty()) {
    lines.Add(Format(u"Thread: %s", {ThreadDescription}));
  } else {
    platform::sys::TStackList stack;
    // Stays zero when no trace was kept for the object. Otherwise it is the first frame, printed
    // as 16 upper-case digits: 0x4a10 becomes 0000000000004A10.
    uintptr_t address = 0;
    if (f.Object && platform::sys::FindExceptionStack(f.Object, stack) && !stack.Frames.empty())
      address = stack.Frames.front();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%016zX", static_cast<size_t>(address));
    lines.Add(Format(u"Exception address: %s", {Str(buf)}));
  }
  d->NextDetailBlock(lines);
  // Puts in just the header blocks. CreateDetails appends FReport once the window is up, while the
  // log entry below gets both parts at once.
  d->DetailsMemo->Lines().SetText(lines.Text());

  // The report is made once, before the dialog shows: made again once it
  // shows, it kept the window from being drawn (symbols and module versions
  // take their time).
  d->FReport.reset(new TStrings);
  d->CreateReport(*d->FReport);
  TStrings full;
  full.Assign(lines);
  for (int i = 0; i < d->FReport->Count(); ++i) full.Add((*d->FReport)[i]);
  AppendCrashLog(full.Text() + kCrLf);

  try {
    // Stays disabled until CreateDetails has filled the memo, then becomes enabled and focused.
    d->OkBtn->SetEnabled(false);
    d->ShowModal();
  } catch (platform::rtl::Exception& e) {
    AppendCrashLog(u"Failed to show exception dialog for exception: " + e.Message() + kCrLf);
  } catch (std::exception& e) {
    AppendCrashLog(u"Failed to show exception dialog for exception: " + Utf8ToString(e.what()) + kCrLf);
  }
  // Deleted after every showing, so the next exception starts with a fresh dialog and report.
  delete d;
  gDialog = nullptr;
}

void TExceptionDialog::NextDetailBlock(TStrings& Lines) const {
  Lines.Add(String(static_cast<size_t>(ReportWidth()), SeparatorChar()));
}

void TExceptionDialog::CreateReport(TStrings& Lines) const {
  platform::sys::TStackList stack;
  // Adds the stack block if a trace is kept for the exception object and its thread, when known,
  // is the one recorded by ShowException. The system facts below are added regardless.
  if (FExceptionObject && platform::sys::FindExceptionStack(FExceptionObject, stack) &&
      (!stack.ThreadId || stack.ThreadId == FThreadID)) {
    Lines.Add(Format(u"Stack list, generated %s", {platform::rtl::DateTimeToStr(stack.Time)}));
    for (uintptr_t a : stack.Frames) Lines.Add(platform::sys::FormatStackFrame(a));
    NextDetailBlock(Lines);
  }
  platform::sys::TSystemFacts s = platform::sys::GetSystemFacts();
  char build[16];
  std::snprintf(build, sizeof build, "%x", s.Build);
  Lines.Add(Format(u"System   : %s %s, Version: %d.%d, Build: %s, \"%s\"",
                   {s.OsName, s.ProductType, s.Major, s.Minor, Str(build), s.ServicePack}));
  String cpu = Format(u"Processor: %s, %s, %d MHz", {s.CpuVendor, s.CpuName, s.CpuMHz});
  for (const String& feature : s.CpuFeatures) cpu += feature;
  Lines.Add(cpu);
  Lines.Add(Format(u"Memory: %d; free %d", {static_cast<int64_t>(s.TotalMemory / 1024 / 1024),
                                            static_cast<int64_t>(s.FreeMemory / 1024 / 1024)}));
  win::HDC dc = win::GetDC(nullptr);
  int bpp = dc ? win::GetDeviceCaps(dc, win::BITSPIXEL) : 32;
  if (dc) win::ReleaseDC(nullptr, dc);
  Lines.Add(Format(u"Display  : %dx%d pixels, %d bpp", {Screen->Width(), Screen->Height(), bpp}));
  NextDetailBlock(Lines);

  std::vector<platform::sys::TModuleInfo> modules = platform::sys::LoadedModules();
  if (!modules.empty()) {
    Lines.Add(u"List of loaded modules:");
    // As wide as "<00400000> " with its 8 digits, so versions line up whether or not a preferred
    // base is shown.
    const String blanks(11, u' ');
    for (const auto& m : modules) {
      char buf[40];
      std::snprintf(buf, sizeof buf, "[%.8zx] ", static_cast<size_t>(m.Base));
      Lines.Add(Str(buf) + m.FileName);
      String second;
      if (m.PreferredBase != m.Base) {
        std::snprintf(buf, sizeof buf, "<%.8zx> ", static_cast<size_t>(m.PreferredBase));
        second = Str(buf);
      } else {
        second = blanks;
      }
      platform::sys::TFixedFileInfo fixed;
      String product;
      if (platform::sys::GetFileVersionInfo(m.FileName, fixed, product)) {
        String version = Format(u"%d.%d.%d.%d", {static_cast<int>(fixed.FileVersionMS >> 16),
                                                 static_cast<int>(fixed.FileVersionMS & 0xFFFF),
                                                 static_cast<int>(fixed.FileVersionLS >> 16),
                                                 static_cast<int>(fixed.FileVersionLS & 0xFFFF)});
        second += version + u" - " + (product.empty() ? version : product);
      } else {
        second += u"(no module version info)";
      }
      Lines.Add(second);
    }
    NextDetailBlock(Lines);
  }

  if (FLastActiveControl) {
    Lines.Add(u"Active Controls hierarchy:");
    // Walks from the focused control through its parents, so the innermost control comes first and
    // the outermost last.
    for (TControl* c = FLastActiveControl; c; c = c->Parent())
      Lines.Add(Format(u"%s \"%s\"", {ControlClassName(c), c->Name()}));
    NextDetailBlock(Lines);
  }
}

// Reads the memos and not FReport, so the text matches what the user sees. The message is ended
// with a line break if it lacks one, and an empty line then separates it from the details.
String TExceptionDialog::GetReportAsText() const {
  String text = TextMemo->Text();
  if (text.size() < 2 || text.compare(text.size() - 2, 2, kCrLf) != 0) text += kCrLf;
  return text + kCrLf + DetailsMemo->Text();
}

void TExceptionDialog::CopyReportToClipboard() {
  Clipboard().SetAsText(Str("Bug Report\r\n-----------------------\r\n") + GetReportAsText());
}

void TExceptionDialog::SaveReportToFile(const String& FileName) {
  std::string bytes = StringToUtf8(GetReportAsText());
  int fd = ::open(StringToUtf8(FileName).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = fd >= 0;
  if (ok) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ok = done == bytes.size();
    // A delayed write error may show up only at close, so its result counts as well before the
    // save is taken as done.
    if (::close(fd) != 0) ok = false;
  }
  if (!ok) MessageBox(u"Failed to write bug report.", Application->Title, MB_OK | MB_ICONERROR);
}

void TExceptionDialog::TerminateApplication() {
  int answer = MessageBox(
      typs::TranslateKey(u"[err-msg]The application will now terminate. You may loose some of your data."),
      typs::TranslateKey(u"[err-caption]Terminating Application"), MB_OKCANCEL | MB_ICONERROR);
  if (answer != IDOK) return;
  // The report is in the crash log already; what the run wrote must reach
  // the disk before the process goes. Ending on the user's request after an
  // error is a failure exit.
  CloseCrashLog();
  if (ExitProcessHook) {
    ExitProcessHook(1);
    return;
  }
  // _exit does not flush stdio buffers, so output still held there would be lost without this.
  std::fflush(nullptr);
  _exit(1);
}

void TExceptionDialog::SetMessage(const String& Text) {
  TextMemo->SetText(Text);
  UpdateTextMemoScrollBar();
}

void TExceptionDialog::UpdateTextMemoScrollBar() {
  if (!TextMemo) return;
  Canvas().Font().Assign(TextMemo->Font());
  int lineHeight = Canvas().TextHeight(u"W");
  // Shows the bar only when the text needs it: 7 lines of 16 pixels make 112, too many for a
  // client height of 96.
  bool needs = TextMemo->Lines().Count() * lineHeight > TextMemo->ClientHeight();
  TextMemo->SetScrollBars(needs ? TScrollStyle::ssVertical : TScrollStyle::ssNone);
}

void TExceptionDialog::Resize() {
  TForm::Resize();
  const int h = FTextHeight;
  // The smallest size that still shows the buttons and some of the report.
  if (h > 0 && (Width() < 16 * h || Height() < 12 * h)) {
    // With h = 16 the window is brought back to at least 256 by 192. While h is still 0, during
    // construction, no limit applies.
    SetBounds(Left(), Top(), std::max(Width(), 16 * h), std::max(Height(), 12 * h));
    return;
  }
  UpdateTextMemoScrollBar();
}

void TExceptionDialog::DoShow() {
  TForm::DoShow();
  win::MessageBeep(MB_ICONERROR);
  if (IsMainThread()) {
    // Posted rather than called, so the window can appear before the memo is filled.
    // UM_CREATE_DETAILS comes back through Dispatch. Off the main thread the details are filled in
    // directly.
    win::PostMessageW(Handle(), UM_CREATE_DETAILS, 0, 0);
  } else {
    CreateDetails();
  }
}

void TExceptionDialog::CreateDetails() {
  TCursor old = Screen->Cursor();
  Screen->SetCursor(crHourGlass);
  try {
    TStrings made;
    // Normally ShowException has made the report already; this covers a dialog shown without one.
    if (!FReport) CreateReport(made);
    const TStrings& report = FReport ? *FReport : made;
    for (int i = 0; i < report.Count(); ++i) DetailsMemo->Lines().Add(report[i]);
    // Adding lines can leave the view at the end, so the caret returns to the start of the report.
    DetailsMemo->SetCaretPos(TPoint{0, 0});
    OkBtn->SetEnabled(true);
    if (Visible()) OkBtn->SetFocus();
  } catch (...) {
    Screen->SetCursor(old);
    throw;
  }
  Screen->SetCursor(old);
}

void TExceptionDialog::Dispatch(TMessage& Message) {
  if (Message.Msg == UM_CREATE_DETAILS) {
    // Paints the pending parts of the window now, so the user sees the dialog while the details
    // are added.
    win::UpdateWindow(Handle());
    CreateDetails();
    return;
  }
  TForm::Dispatch(Message);
}

void TExceptionDialog::KeyDown(uint16_t& Key, TShiftState Shift) {
  // KeyPreview brings the key here before the focused memo gets it. Ctrl+C copies the whole
  // report, even with text selected, and zeroing Key stops further handling.
  if (Key == 'C' && (Shift & ssCtrl)) {
    CopyReportToClipboard();
    win::MessageBeep(MB_OK);
    Key = 0;
    return;
  }
  TForm::KeyDown(Key, Shift);
}

void TExceptionDialog::Paint() {
  TForm::Paint();
  win::HICON icon = win::LoadIconW(nullptr, win::MAKEINTRESOURCEW(win::IDI_ERROR));
  if (icon) {
    int size = win::GetSystemMetrics(win::SM_CXICON);
    // Places the icon's right edge 15 pixels left of the message, level with its top.
    win::DrawIconEx(Canvas().Handle(), TextMemo->Left() - 15 - size, TextMemo->Top(), icon, size, size, 0, nullptr,
                    win::DI_NORMAL);
  }
}

// ---------------------------------------------------------------- installation

void InstallExceptionDialog() {
  // gEvents doubles as the installed flag, so a repeated call changes nothing, and uninstalling
  // without an install does nothing either.
  if (gEvents) return;
  gEvents = new TApplicationEvents(nullptr);
  gEvents->OnException = [](TObject* Sender, platform::rtl::Exception& E) {
    TExceptionDialog::ExceptionHandler(Sender, E);
  };
  ThreadExceptionHandler = [](const String& description, std::exception_ptr e) {
    TExceptionDialog::ExceptionThreadHandler(description, e);
  };
  platform::sys::StartExceptionTracking();
  std::set_terminate(OnTerminate);
  // The first stack capture loads the unwinder (a library load and memory
  // allocation); done here, the fatal-signal handler does not do it while
  // the program may be inside the allocator.
  platform::sys::CaptureStack(0);
  void* warm[4];
  backtrace(warm, 4);
  // Comes after the warm-up, so a fatal signal caught by the handler finds the unwinder loaded.
  InstallFatalSignalHandlers();
}

void UninstallExceptionDialog() {
  if (!gEvents) return;
  delete gEvents;
  gEvents = nullptr;
  // The sources of new reports are cut off before the log is closed at the end; a report arriving
  // after that would open a new file.
  ThreadExceptionHandler = nullptr;
  platform::sys::StopExceptionTracking();
  UninstallFatalSignalHandlers();
  CloseCrashLog();
}

}  // namespace velmora
