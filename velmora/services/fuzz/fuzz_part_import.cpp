// Feeds arbitrary bytes to the reading stage of the part import, through a
// (memory) file as the import reads it: the parts, categories, locations,
// images with their hot spots and thumbnails, and routes. Bad input must end
// in an exception of our own classes, never in a crash.
#include <cstddef>
#include <cstdint>

#include "libs/common/xml_child_values.h"
#include "tools/fuzz/fuzz_memfile.h"
#include "velmora/services/dm_images.h"
#include "velmora/services/part_exchange_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmora;
  static TFuzzMemFile file;
  if (!file.Fill(data, size)) return 0;
  try {
    auto doc = LoadPartExchangeFile(platform::rtl::Utf8ToString(file.Path()));
    ReadExchangeParts(doc->GetRootNode());
    const TPartExchangeContents contents = ReadExchangeContents(doc->GetRootNode());
    for (const TExchangeImage& image : contents.Images) {
      try {
        DecodePackedThumbnail(platform::rtl::StringToUtf8(common::GetChildString(image.Node, u"thumbnail", u"")));
      } catch (const EZDecompressionError&) {
      }
      try {
        DecodeImageData(platform::rtl::StringToUtf8(common::GetChildString(image.Node, u"data", u"")),
                        common::GetChildInteger(image.Node, u"crc32", 0));
      } catch (const platform::rtl::Exception&) {
      }
    }
  } catch (const platform::rtl::Exception&) {
  }
  return 0;
}
