// Server answers are outside data: every reading the services do of a
// response, the names of records it teaches and the words of an error
// answer must end in a value or in an exception of our own.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "libs/common/xml_reader.h"
#include "velmora/services/web_service.h"
#include "velmora/services/web_service_changes.h"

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
  // An error answer said in words, and the record names an answer teaches.
  const platform::rtl::String body = response->GetText();
  ServerAnswerMessage(u"", 503, u"HTTP/1.1 503 Service Unavailable", body);
  ServerAnswerMessage(u"deleting weld 1", 500, u"", body);
  NotFoundMessage(u"part 1", 404, u"HTTP/1.1 404 Not Found", body);
  // Whether an accepted answer can be read, whatever it claims to be; the
  // body's first line doubles as a content type.
  {
    std::unique_ptr<common::TXmlDocument> parsed;
    try {
      parsed = common::TXmlReader::LoadXmlFromBuffer(body);
    } catch (const Exception&) {
    }
    const platform::rtl::String firstLine = body.substr(0, std::min<size_t>(body.find(u'\n'), 200));
    for (const platform::rtl::String& type : {platform::rtl::String(), platform::rtl::String(u"text/html"),
                                              platform::rtl::String(u"text/xml; charset=utf-8"), firstLine})
      UnreadableAnswerMessage(u"", u"", UnreadableAnswer(body, type, parsed.get()));
    DescribeRead(firstLine);
  }
  try {
    TRecordNames names;
    names.Learn(response->GetXmlDoc()->GetRootNode());
    auto request = std::make_shared<TWSRequest>();
    request->AddValue(u"part_id", 1);
    request->AddNode(u"Weld");
    request->AddValue(u"id", 1);
    DescribeChange(httpPOST, u"/welds/delete", request.get(), &names);
    DescribeChange(httpDelete, u"/images/1", nullptr, &names);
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
