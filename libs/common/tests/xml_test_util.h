// Helpers of the XML tests: temporary files and tree comparison (the
// outline of a tree comes from xml_dump_util.h).
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "libs/common/tests/xml_dump_util.h"
#include "libs/common/xml_dom.h"
#include "platform/rtl/rtl_string.h"

namespace xml_test {

using platform::rtl::String;

// A fresh folder for this test program's files, removed when the program
// ends.
inline std::filesystem::path TempDir() {
  struct Folder {
    std::filesystem::path Path;
    Folder() : Path(std::filesystem::temp_directory_path() / ("velmora-xml-test-" + std::to_string(::getpid()))) {
      std::filesystem::create_directories(Path);
    }
    ~Folder() {
      std::error_code ec;
      std::filesystem::remove_all(Path, ec);
    }
  };
  static const Folder folder;
  return folder.Path;
}

inline String TempFile(const std::string& name, const std::string& bytes) {
  const auto path = TempDir() / name;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  return platform::rtl::Utf8ToString(path.string());
}

inline std::string ReadFile(const String& name) {
  std::ifstream in(platform::rtl::StringToUtf8(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace xml_test
