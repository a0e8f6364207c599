#include "libs/typs/file_trouble.h"

#include <mutex>

#include "libs/typs/eventlog.h"

namespace typs {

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
  if (notice) notice(String(Text));
}

void SetFileTroubleNotice(std::function<void(const String& Text)> Notice) {
  std::lock_guard<std::mutex> lock(GNoticeLock);
  GNotice = std::move(Notice);
}

}  // namespace typs
