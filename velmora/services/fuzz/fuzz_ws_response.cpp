// Server answers are outside data: every reading the services do of a
// response must end in a value or in an exception of our own.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "velmora/services/web_service.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmora;
  using platform::rtl::Exception;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto response = std::make_shared<TWSResponse>(platform::rtl::Utf8ToString(bytes), nullptr);
  try {
    response->ReadValue(u"User/id", -1);
    response->ReadValue(u"nounce", u"");
    response->ReadValue(u"version", u"");
    TWSInstance::GetErrorText(response);
  } catch (const Exception&) {
  }
  try {
    response->ReadValue(u"uid", platform::rtl::TGUID{});
  } catch (const Exception&) {
  }
  try {
    response->ReadValue(u"User/deleted", false);
  } catch (const Exception&) {
  }
  try {
    for (const common::TXmlNode* node : response->GetXmlDoc()->GetRootNode()->GetChildNodesByName(u"User")) {
      try {
        TWSInstance::ReadUserNode(node);
      } catch (const Exception&) {
      }
    }
  } catch (const Exception&) {
  }
  return 0;
}
