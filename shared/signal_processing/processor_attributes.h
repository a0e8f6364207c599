// The named numbers that a signal processor reports about its parameters,
// the probe and the setup, and their text form kept with a measurement
// ({"param-gain": 12.5, "probe-frequency": 1.5E7}).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/rtl_exception.h"
#include "platform/rtl/rtl_string.h"

namespace signal_processing {

using platform::rtl::RawByteString;

enum TProcessorAttributeType : uint8_t { spaParameter, spaProbe, spaSetup };

// A small map in insertion order, searched linearly with byte-exact keys.
template <typename K, typename V>
struct map_of {
  struct keyval_pair {
    K key;
    V val;
  };
  std::vector<keyval_pair> items;

  void clear() { items.clear(); }
  bool contains(const K& key) const { return find(key) != nullptr; }
  const V& at(const K& key) const {
    const V* v = find(key);
    VELMORA_ASSERT(v != nullptr, "missing key");
    return *v;
  }
  V at(const K& key, const V& def) const {
    const V* v = find(key);
    return v ? *v : def;
  }
  // Adds only when the key is absent.
  void insert(const K& key, const V& val) {
    if (!contains(key)) items.push_back({key, val});
  }
  void insert_or_assign(const K& key, const V& val) {
    for (keyval_pair& p : items) {
      if (p.key == key) {
        p.val = val;
        return;
      }
    }
    items.push_back({key, val});
  }
  size_t size() const { return items.size(); }

 private:
  const V* find(const K& key) const {
    for (const keyval_pair& p : items) {
      if (p.key == key) return &p.val;
    }
    return nullptr;
  }
};

// The prefix of a type's keys: "param-", "probe-" or "setup-".
const char* ProcessorAttributePrefix(TProcessorAttributeType type);

struct TProcessorAttributes {
  map_of<RawByteString, float> entries;  // UTF-8 keys

  void Add(TProcessorAttributeType type, const RawByteString& name, float value);
  void Clear() { entries.clear(); }
  void Clear(TProcessorAttributeType type);  // the entries of one type
  int32_t Count() const { return static_cast<int32_t>(entries.size()); }
  // False when absent, leaving `value` as it was; the integer form rounds.
  bool Read(TProcessorAttributeType type, const RawByteString& name, int32_t& value) const;
  bool Read(TProcessorAttributeType type, const RawByteString& name, float& value) const;
};

class TProcessorAttributeEncoder {
 public:
  // {"key": value, ...} with values in general format, 5 significant digits.
  static RawByteString Encode(const TProcessorAttributes& attributes);
  // Reads as many entries as are well-formed and stops silently at the
  // first deviation, keeping what it read.
  static TProcessorAttributes Decode(std::string_view text);
};

}  // namespace signal_processing
