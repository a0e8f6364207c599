// Revision documents come from the data server and become the legacy
// package: the rows with Jet's checks, the Access file built from them, and
// the side files (images, users, reasons). No document may crash the builder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "libs/common/xml_reader.h"
#include "platform/ado/ado_jet_file.h"
#include "velmora/devices/v3_revision_creater.h"

namespace {

// This process's build folder, removed at exit.
const platform::rtl::String& BuildFolder() {
  static const struct TFolder {
    std::filesystem::path Path =
        std::filesystem::temp_directory_path() / ("fuzz-v3-revision-" + std::to_string(::getpid()));
    platform::rtl::String Name = platform::rtl::Utf8ToString(Path.string());
    TFolder() { std::filesystem::create_directories(Path / "images"); }
    ~TFolder() {
      std::error_code ec;
      std::filesystem::remove_all(Path, ec);
    }
  } folder;
  return folder.Name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const auto doc = common::TXmlReader::LoadXmlFromBuffer(platform::rtl::Utf8ToString(text));
    if (!doc || !doc->GetRootNode()) return 0;
    const common::TXmlNode* root = doc->GetRootNode();
    velmora::TV3Database db;
    velmora::CreateV3Schema(db, platform::rtl::GUID_NULL);
    velmora::WriteV3Tables(root, db);
    platform::ado::BuildJetFile(db.Database(), 45000.0);
    velmora::WriteV3Images(velmora::CollectV3Parts(root), BuildFolder() + u"/images");
    velmora::WriteV3UserFiles(root, BuildFolder());
    velmora::WriteV3Reasons(root, BuildFolder());
  } catch (const platform::rtl::Exception&) {
  }
  return 0;
}
