// What a network unit answers is outside data. The header is read without
// trusting its size (an oversized "size=" is refused before anything is
// allocated), and the payload either fills an active entry or none; one
// beyond the units' cap fills none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shared/transfer/comm_tcp.h"
#include "velmora/devices/comm_async.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view received(reinterpret_cast<const char*>(data), size);
  size_t header = 0;
  uint64_t announced = 0;
  if (transfer::ParseTcpAnswerHeader(received, header, announced) != transfer::TTcpHeader::Complete) return 0;
  if (announced > transfer::MaxTcpAnswerSize || header > size) std::abort();
  const std::string_view payload = received.substr(header, announced ? announced : std::string_view::npos);
  velmora::TUnitEntry entry;
  if (velmora::ReadGetAliveAnswer(payload, entry) != entry.Active) std::abort();
  // More than a unit sends is never taken, however well formed.
  if (entry.Active && payload.size() > velmora::MaxUnitAnswerSize) std::abort();
  return 0;
}
