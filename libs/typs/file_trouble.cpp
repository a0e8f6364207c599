#include "libs/typs/file_trouble.h"

#include <cstdio>
#include <mutex>

#include "libs/typs/eventlog.h"

namespace typs {

using platform::rtl::RawByteString;
using platform::rtl::StringToUtf8;

namespace {

std::mutex GNoticeLock;
std::function<void(const String&)> GNotice;

}  // namespace

void ReportFileTrouble(StringView Text) {
  WriteLogEntry(llWarn, u"GENERAL", Text, u"");
  std::function<void(const String&)> notice;
  {
    std::lock_guard<std::mutex> lock(GNoticeLock);
    notice = GNotice;
  }
  if (notice) {
    notice(String(Text));
    return;
  }
  // Nobody to show it (before the window, after it, a tool without one),
  // and the log may be the file in trouble: the terminal hears of it.
  const RawByteString text = StringToUtf8(Text) + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
}

void SetFileTroubleNotice(std::function<void(const String& Text)> Notice) {
  std::lock_guard<std::mutex> lock(GNoticeLock);
  GNotice = std::move(Notice);
}

}  // namespace typs
