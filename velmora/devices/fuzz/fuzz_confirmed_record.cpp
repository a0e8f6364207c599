// The records of confirmed inspections are text files that anything on the
// machine may have written. Reading one never crashes, raises nothing but
// the file errors, and holds no more lines than the bytes it may read can
// carry (a line of ours has at least a key, a space and a uid in braces).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/rtl/rtl_exception.h"
#include "velmora/devices/import_manager_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/velmora-fuzz-record-" + std::to_string(::getpid()) + ".txt";
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                 static_cast<std::streamsize>(size));
  try {
    const velmora::TConfirmedArchives record(platform::rtl::Utf8ToString(path));
    if (record.LineCount() > velmora::MaxRecordBytes / 40) std::abort();
  } catch (const platform::rtl::Exception&) {
  }
  ::unlink(path.c_str());
  return 0;
}
