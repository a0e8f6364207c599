// Users files come from memory sticks. Reading one never crashes and
// raises nothing but conversion errors of single values; what is read
// writes and reads back to the same users.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "shared/transfer/user_serializer.h"

using namespace transfer;
using namespace platform::rtl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const String text = Utf8ToString(std::string_view(reinterpret_cast<const char*>(data), size));
  TBaseUserList users;
  try {
    users = TUserSerializer::Deserialize(text);
  } catch (const EConvertError&) {
    return 0;
  }
  std::vector<TBaseUser*> list;
  for (const auto& u : users) list.push_back(u.get());
  const uint32_t hash = TUserSerializer::HashUserList(std::span<TBaseUser* const>(list));
  const String written = TUserSerializer::Serialize(list, TGUID{});
  TGUID id;
  uint32_t readHash = 0;
  if (!TUserSerializer::IsValid(written, id, readHash) || readHash != hash) std::abort();
  if (TUserSerializer::Deserialize(written).size() != users.size()) std::abort();
  return 0;
}
