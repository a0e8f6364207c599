// Zips arrive on memory sticks from the units: reading their directory and
// unpacking them must fail cleanly, never write outside the target folder,
// and agree on the files an archive holds.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/rtl/rtl_zip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  // This process's folder, removed again at exit.
  static const struct TRoot {
    fs::path Path = fs::temp_directory_path() / ("fuzz-zip-" + std::to_string(::getpid()));
    TRoot() {
      fs::remove_all(Path);
      fs::create_directories(Path / "a" / "b");
    }
    ~TRoot() {
      std::error_code ec;
      fs::remove_all(Path, ec);
    }
  } folder;
  const fs::path& root = folder.Path;
  const fs::path zip = root / "in.zip";
  std::ofstream(zip, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  // What the directory says an archive makes is what unpacking it makes.
  platform::rtl::TZipContents contents;
  bool told = false;
  try {
    contents = platform::rtl::ZipContents(platform::rtl::Utf8ToString(zip.string()));
    told = true;
  } catch (const platform::rtl::EZipError&) {
  }
  try {
    const auto written = platform::rtl::ExtractZip(platform::rtl::Utf8ToString(zip.string()),
                                                   platform::rtl::Utf8ToString((root / "a" / "b").string()));
    if (told && written.size() != contents.Files) __builtin_trap();
  } catch (const platform::rtl::EZipError&) {
  }
  // Nothing may appear beside the target folder.
  for (const auto& entry : fs::directory_iterator(root))
    if (entry.path() != zip && entry.path() != root / "a") __builtin_trap();
  for (const auto& entry : fs::directory_iterator(root / "a"))
    if (entry.path() != root / "a" / "b") __builtin_trap();
  if (!fs::is_empty(root / "a" / "b")) {
    fs::remove_all(root / "a" / "b");
    fs::create_directories(root / "a" / "b");
  }
  return 0;
}
