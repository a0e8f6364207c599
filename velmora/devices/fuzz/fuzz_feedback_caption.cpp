// A caption comes from a unit's inspection file and goes into the feedback
// file the unit reads next. Whatever it holds, the written feedback is XML
// 1.0 (no character it cannot carry) and reads back as the text written.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "libs/common/xml_child_values.h"
#include "libs/common/xml_dom.h"
#include "libs/common/xml_reader.h"
#include "libs/common/xml_writer.h"
#include "velmora/devices/import_manager.h"

using namespace platform::rtl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input's bytes as UTF-16 units: any sequence, lone surrogates too.
  String caption;
  for (size_t i = 0; i + 1 < size; i += 2) caption += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  const String written = velmora::FeedbackText(caption);
  for (char16_t c : written)
    if (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) std::abort();

  common::TXmlDocument doc(u"device");
  auto* insp = new common::TXmlNode(doc.GetRootNode(), u"inspection");
  common::AddChildText(insp, u"caption", written);
  static const std::string path = "/tmp/fuzz-feedback-caption-" + std::to_string(::getpid()) + ".xml";
  common::TXmlWriterV2 writer;
  writer.WriteToFile(&doc, Utf8ToString(path));
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  for (unsigned char b : bytes.str())
    if (b < 0x20 && b != 0x09 && b != 0x0A && b != 0x0D) std::abort();
  const auto back = common::TXmlReader::LoadXml(Utf8ToString(path));
  const common::TXmlNode* node = back->GetRootNode()->FindChildNode(u"inspection");
  if (node == nullptr || node->FindChildNode(u"caption") == nullptr) std::abort();
  if (node->FindChildNode(u"caption")->GetInnerText() != written) std::abort();
  return 0;
}
