/*
 * Turns a file picked by the user into an opaque pixmap. Execute calls OpenFromFile, which has
 * OpenFileStream run one of two dialogs and fill a TOpenFileStreamInfo with path and stream, then
 * decodes the stream and flattens the result. Graphic errors and pictures too large for memory end
 * in a message box and false; other exceptions pass to the caller. The folder of the last picture
 * read is shared by all dialogs of the run.
 */
#include "velmora/pages/dlg_add_image.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "libs/g32/g32_blt.h"
#include "libs/g32/g32_streaming.h"
#include "libs/typs/translation.h"
#include "platform/rtl/rtl_blocked_call.h"
#include "platform/rtl/rtl_exception.h"
#include "platform/rtl/rtl_files.h"
#include "platform/sys/sys_version.h"
#include "platform/vcl/vcl_dialogs.h"

namespace velmora {

using platform::rtl::Exception;
using platform::rtl::SysErrorMessage;
using namespace platform::vcl;

namespace {

// Closes a descriptor on every way out.
class TFileHandle {
 public:
  explicit TFileHandle(int Fd) : FFd(Fd) {}
  ~TFileHandle() {
    if (FFd >= 0) ::close(FFd);
  }
  // A copy would close the same descriptor twice.
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;
  int Fd() const { return FFd; }

 private:
  int FFd;
};

// Call it right after the failing call, before anything else can change the error code.
String LastErrorText() { return SysErrorMessage(platform::rtl::GetLastError()); }

// The folder of the picture added last in this run: the next dialog opens
// there, not in the program's working folder.
String gLastPictureFolder;

// The pictures the program reads first, then every file.
std::vector<TFileFilter> PictureFilters() {
  return {{typs::TranslateKey(u"[add-img]Pictures (*.png, *.jpg, *.jpeg, *.bmp)"), u"*.png;*.jpg;*.jpeg;*.jpe;*.bmp"},
          {typs::TranslateKey(u"[add-img]All Files"), u"*"}};
}

bool OpenClassic(TOpenFileStreamInfo& Info) {
  TOpenDialog dialog(nullptr);
  // Builds the classic dialog's single filter string, name and masks in turn, all separated by
  // "|".
  for (const TFileFilter& f : PictureFilters())
    dialog.Filter += (dialog.Filter.empty() ? u"" : u"|") + f.Name + u"|" + f.Masks;
  dialog.InitialDir = gLastPictureFolder;
  if (!dialog.Execute()) return false;
  Info.FilePath = dialog.FileName;
  auto stream = std::make_unique<g32::TG32FileStream>(Info.FilePath, 'r');
  // On a failed open Info.Stream stays null while the answer is still true, so OpenFromFile
  // reports an unreadable file instead of treating it as a cancel.
  if (stream->Handle() != platform::rtl::INVALID_HANDLE_VALUE) Info.Stream = std::move(stream);
  return true;
}

bool OpenShell(TOpenFileStreamInfo& Info) {
  TFileOpenDialog dialog(nullptr);
  dialog.FileTypes = PictureFilters();
  dialog.DefaultFolder = gLastPictureFolder;
  if (!dialog.Execute()) return false;
  Info.FilePath = dialog.FileName;
  Info.Stream = platform::rtl::RunAsBlockedCall([&Info] { return ReadShellItemToStream(Info.FilePath); });
  return true;
}

// Every pixel fully opaque.
bool IsOpaque(const g32::TG32Pixmap& Pixmap) {
  // Stops at the first pixel whose top byte, the alpha, is not 0xFF. A pixmap without pixels
  // counts as opaque.
  for (int32_t y = 0; y < Pixmap.Height(); ++y) {
    const g32::TARGBColor* row = Pixmap.PixelPtr(0, y);
    for (int32_t x = 0; x < Pixmap.Width(); ++x)
      if ((row[x] >> 24) != 0xFF) return false;
  }
  return true;
}

// Sets the default cursor at the end, not the one shown before, so a nested use would end the
// hourglass early.
class TBusyCursor {
 public:
  TBusyCursor() { Screen->SetCursor(crHourGlass); }
  ~TBusyCursor() { Screen->SetCursor(crDefault); }
};

}  // namespace

int64_t CopyIStreamToStream(const TStreamReadProc& Source, g32::TG32Stream* Target, int64_t Count) {
  if (Count < 0) Count = 0;
  // The buffer is never larger than the whole copy. With Count 150000 the reads are 61440, 61440
  // and 27120 bytes; with 0 the buffer is empty and Source is not called.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(Count, kCopyBufferSize)));
  int64_t left = Count;
  while (left > 0) {
    const int64_t want = std::min<int64_t>(left, static_cast<int64_t>(buffer.size()));
    // Cleared so that a short read without a system error can be told from a failed one; a stale
    // code would otherwise be reported.
    errno = 0;
    const int64_t got = Source(buffer.data(), want);
    if (got != want) {
      // A short read of a regular file means it shrank while being read.
      if (got >= 0 && errno == 0) errno = EIO;
      throw Exception(u"Copy Failed: " + LastErrorText());
    }
    // The cast cannot overflow, since want is at most kCopyBufferSize. A failed write is reported
    // as lack of memory.
    if (Target->Write(buffer.data(), static_cast<int32_t>(want)) != want) {
      errno = ENOMEM;
      throw Exception(u"Copy Failed: " + LastErrorText());
    }
    left -= want;
  }
  return Count;
}

std::unique_ptr<g32::TG32Stream> ReadShellItemToStream(const String& FileName) {
  std::unique_ptr<g32::TG32DynMemoryStream> memory;
  try {
    TFileHandle file(::open(platform::rtl::StringToUtf8(FileName).c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Fd() < 0) throw Exception(u"Bind Failed: " + LastErrorText());
    // The size taken here fixes how much is copied: bytes appended later are left out, and a file
    // that shrinks fails the copy. An empty file gives an empty stream, not null.
    struct stat info {};
    if (::fstat(file.Fd(), &info) != 0) throw Exception(u"Stat Failed: " + LastErrorText());
    // A folder or a device opens but has no content to copy.
    if (!S_ISREG(info.st_mode)) throw Exception(u"Stat Failed: " + SysErrorMessage(EISDIR));
    memory = std::make_unique<g32::TG32DynMemoryStream>();
    const int fd = file.Fd();
    CopyIStreamToStream(
        [fd](void* Buffer, int64_t Count) -> int64_t {
          int64_t done = 0;
          // A single read may deliver less than asked, which CopyIStreamToStream would take for a
          // failure. The loop therefore gathers bytes until Count or the end of the file, and
          // retries a read interrupted by a signal.
          while (done < Count) {
            const ssize_t n = ::read(fd, static_cast<uint8_t*>(Buffer) + done, static_cast<size_t>(Count - done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return -1;
            if (n == 0) break;
            done += n;
          }
          return done;
        },
        memory.get(), static_cast<int64_t>(info.st_size));
    // Writing left the position at the end; the decoder has to start at the first byte.
    memory->SetPosition(0);
    return memory;
  } catch (const Exception&) {
    return nullptr;
  }
}

bool OpenFileStream(TOpenFileStreamInfo& Info) {
  // Emptied first, so a cancelled dialog leaves no stream or path of an earlier choice behind.
  Info.Stream.reset();
  Info.FilePath.clear();
  return platform::sys::Win32MajorVersion >= 6 ? OpenShell(Info) : OpenClassic(Info);
}

TAddImageDlg::TAddImageDlg(TComponent* AOwner) : TForm(AOwner) {}

TAddImageDlg::~TAddImageDlg() = default;

bool TAddImageDlg::Execute() {
  TBusyCursor busy;
  // The previous picture is dropped before the dialog opens, so FPixmap is null after a cancel or
  // a failure.
  FPixmap.reset();
  return OpenFromFile();
}

bool TAddImageDlg::OpenFromFile() {
  TOpenFileStreamInfo info;
  if (!OpenFileStream(info)) return false;
  try {
    // Raised inside the try so that a file that could not be opened gets the same message as one
    // that could not be decoded.
    if (!info.Stream) throw g32::EGraphicError(u"Could not create file stream");
    // A large picture takes seconds: the window stays painted meanwhile and
    // what the user does then does not reach the dialog that comes next.
    FPixmap = platform::rtl::RunAsBlockedCall([&info] {
      std::unique_ptr<g32::TG32Pixmap> decoded;
      {
        // Moved into this inner block so the stream, which may hold the whole file in memory, is
        // freed before the second pixmap is allocated.
        std::unique_ptr<g32::TG32Stream> stream = std::move(info.Stream);
        decoded = g32::LoadPixmapFromStream(stream.get());
      }
      if (!IsOpaque(*decoded)) {
        // Two pixmaps of 4 bytes a pixel exist at once, hence the factor 8 below: 4000 by 3000
        // pixels need 96000000 bytes, told to the user as 92 MB.
        auto flat = std::make_unique<g32::TG32Pixmap>(decoded->Width(), decoded->Height());
        // Flattened beside the decoded pixels: both must fit.
        if (flat->Empty())
          throw g32::EPictureTooLarge(decoded->Width(), decoded->Height(),
                                      uint64_t(decoded->Width()) * uint64_t(decoded->Height()) * 8);
        // The white must be laid down before the blend, as it is what shows through transparent
        // pixels.
        flat->ClearARGB(0xFFFFFFFF);
        g32::G32AlphaBlt(flat->RC, 0, 0, 255, decoded->GetContentRect(), decoded->RC);
        decoded = std::move(flat);
      }
      return decoded;
    });
    // Remembered only after a successful read. For "/a.png" the slash is at 0, and the minimum
    // length of 1 keeps "/" instead of an empty folder.
    const size_t slash = info.FilePath.find_last_of(u'/');
    if (slash != String::npos) gLastPictureFolder = info.FilePath.substr(0, std::max<size_t>(slash, 1));
    return true;
  } catch (const g32::EGraphicError&) {
    ShowMessage(typs::TranslateKeyFmt(u"[add-img]Can not read graphic from file %s", {info.FilePath}));
    return false;
  } catch (const g32::EPictureTooLarge& e) {
    ShowMessage(PictureTooLargeText(info.FilePath, e));
    return false;
  }
}

String PictureTooLargeText(const String& FilePath, const g32::EPictureTooLarge& E) {
  // Rounds up to whole megabytes, so even one byte counts as 1 MB.
  const auto megabytes = [](uint64_t bytes) { return static_cast<int64_t>((bytes + (1u << 20) - 1) >> 20); };
  // Without a file (a picture being prepared) it is named by its size alone.
  String text =
      FilePath.empty()
          ? typs::TranslateKeyFmt(
                u"[add-img]The picture (%d \u00D7 %d pixels) is too large for the memory available: it needs about %d MB",
                {E.Width, E.Height, megabytes(E.Bytes)})
          : typs::TranslateKeyFmt(u"[add-img]The picture %s (%d \u00D7 %d pixels) is too large for the memory "
                                  u"available: it needs about %d MB",
                                  {FilePath, E.Width, E.Height, megabytes(E.Bytes)});
  // The limit the program runs under, when one is set for it.
  struct rlimit limit {};
  // If the limit cannot be read or is infinite, the sentence simply ends without this part.
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    text += typs::TranslateKeyFmt(u"[add-img], and the program may use at most %d MB in all",
                                  {megabytes(static_cast<uint64_t>(limit.rlim_cur))});
  return text + u".";
}

}  // namespace velmora
