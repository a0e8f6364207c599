// Parameter blocks come from the units' ".rid" files.
#include <cstddef>
#include <cstdint>

#include "velmora/devices/param_block.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::rtl::TMemoryStream stream;
  stream.Data().assign(reinterpret_cast<const char*>(data), size);
  devices::TParamBlock block;
  try {
    block.LoadFromStream(stream);
  } catch (const platform::rtl::Exception&) {
    return 0;
  }
  // Each parameter is read as five types, whatever it was stored as. The values are dropped: an
  // exception here, outside the try, is what ends the run as a failure.
  for (const auto& f : block.Params) {
    block.ReadIntegerParam(f.Name, 0);
    block.ReadLongwordParam(f.Name, 0);
    block.ReadSingleParam(f.Name, 0);
    block.ReadStringParam(f.Name, u"");
    block.ReadGUIDParam(f.Name, platform::rtl::GUID_NULL);
  }
  // What loads saves and loads again to the same block.
  platform::rtl::TMemoryStream again;
  block.SaveToStream(again);
  again.SetPosition(0);
  devices::TParamBlock copy;
  // Also outside the try, so a saved block that does not load counts as a failure.
  copy.LoadFromStream(again);
  // Params are compared by count alone, Strings and GUIDs by value.
  if (copy.Params.size() != block.Params.size() || copy.Strings != block.Strings || copy.GUIDs != block.GUIDs)
    __builtin_trap();
  return 0;
}
