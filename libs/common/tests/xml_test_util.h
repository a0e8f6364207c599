// Helpers of the XML tests: temporary files and tree comparison.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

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

// A readable outline of a subtree: kinds, names, attributes and contents,
// for comparing trees with one EXPECT_EQ.
inline std::string Dump(const common::TXmlNode* node) {
  using namespace common;
  using platform::rtl::StringToUtf8;
  if (auto t = dynamic_cast<const TXmlText*>(node)) return "T(" + StringToUtf8(t->GetText()) + ")";
  if (auto r = dynamic_cast<const TXmlRawText*>(node)) return "R(" + r->RawData + ")";
  if (auto c = dynamic_cast<const TXmlCData*>(node)) return "C(" + c->GetContent() + ")";
  if (auto m = dynamic_cast<const TXmlComment*>(node)) return "M(" + m->GetText() + ")";
  std::string out = "<" + StringToUtf8(node->GetName());
  for (int32_t i = 0; i < node->GetAttributeCount(); ++i) {
    const PXmlAttribute a = node->GetAttributeItem(i);
    out += " " + StringToUtf8(a->Name) + "=[" + StringToUtf8(a->Value) + "]";
  }
  out += ">";
  for (const TXmlNode* child : node->ChildNodes) out += Dump(child);
  return out + "</>";
}

}  // namespace xml_test
