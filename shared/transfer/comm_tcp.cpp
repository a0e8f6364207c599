/*
 * Wraps requests in the size header and reads the header of an answer while its bytes are still
 * coming in, telling a header that may yet complete from one that cannot.
 */
#include "shared/transfer/comm_tcp.h"

#include "libs/common/xml_writer.h"
#include "platform/rtl/rtl_exception.h"

namespace transfer {

std::string FrameTcpMessage(std::string_view APayload) {
  return "xml\r\nsize=" + std::to_string(APayload.size()) + "\r\n" + std::string(APayload);
}

std::string FrameTcpDocument(const common::TXmlDocument* ADocument) {
  VELMORA_ASSERT(ADocument != nullptr, "FrameTcpDocument: no document");
  common::TXmlWriter writer;
  return FrameTcpMessage(writer.WriteToString(ADocument));
}

TTcpHeader ParseTcpAnswerHeader(std::string_view AReceived, size_t& AHeaderLength, uint64_t& ASize) {
  static constexpr std::string_view prefix = "ok\r\nxml\r\nsize=";
  const size_t common = std::min(prefix.size(), AReceived.size());
  if (AReceived.substr(0, common) != prefix.substr(0, common)) return TTcpHeader::Invalid;
  if (AReceived.size() < prefix.size()) return TTcpHeader::Incomplete;
  uint64_t size = 0;
  size_t pos = prefix.size();
  const size_t digitsStart = pos;
  while (pos < AReceived.size() && AReceived[pos] >= '0' && AReceived[pos] <= '9') {
    size = size * 10 + static_cast<uint64_t>(AReceived[pos] - '0');
    // Checked at each digit, so size stays far from overflow however many digits follow.
    if (size > MaxTcpAnswerSize) return TTcpHeader::Invalid;
    ++pos;
  }
  // Digits that reach the end of the buffer may go on in the next bytes, so "size=12" is not yet
  // 12. Tested before the missing-digit check, so a bare "size=" waits too.
  if (pos == AReceived.size()) return TTcpHeader::Incomplete;
  if (pos == digitsStart) return TTcpHeader::Invalid;
  if (AReceived[pos] != '\r') return TTcpHeader::Invalid;
  if (pos + 1 == AReceived.size()) return TTcpHeader::Incomplete;
  if (AReceived[pos + 1] != '\n') return TTcpHeader::Invalid;
  AHeaderLength = pos + 2;
  ASize = size;
  return TTcpHeader::Complete;
}

}  // namespace transfer
