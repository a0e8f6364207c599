// The framing of the network units' TCP exchange, all ASCII with CR LF:
// a request is "xml", "size=N", then N bytes of payload; an answer is "ok",
// "xml", "size=N", then the payload, where N = 0 means "the rest of what
// was received".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "libs/common/xml_dom.h"

namespace transfer {

std::string FrameTcpMessage(std::string_view APayload);
std::string FrameTcpDocument(const common::TXmlDocument* ADocument);

// The largest answer payload a unit may announce: a get-alive answer is a
// few hundred bytes, and a bigger number must not make us allocate it.
constexpr uint64_t MaxTcpAnswerSize = 1 << 20;

enum class TTcpHeader { Incomplete, Invalid, Complete };
// Reads the answer header at the start of `AReceived`. Complete: `AHeaderLength`
// bytes of header and the announced `ASize`. Invalid: not an answer, or a
// size above MaxTcpAnswerSize.
TTcpHeader ParseTcpAnswerHeader(std::string_view AReceived, size_t& AHeaderLength, uint64_t& ASize);

}  // namespace transfer
