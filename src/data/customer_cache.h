#pragma once
// The customers already looked up during one export, by the stored bytes of
// their code: each code is looked up in the customer table once, whatever
// the export keeps of the customer (V). Codes of up to eight bytes (nearly
// all of them) are kept in a flat hash map, longer ones in a map of their own.

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "data/short_key_map.h"

namespace ptg {

template <class V>
class CustomerCodeCache {
 public:
  // The value kept for `code`; the first time the code comes, `lookUp(code)`
  // gives it. The reference holds until the next call.
  template <class LookUp>
  const V& get(std::string_view code, LookUp&& lookUp) {
    const bool isShort = ShortKeyMap<V>::fits(code);
    if (isShort) {
      if (const V* v = shortCodes_.find(code)) return *v;
    } else if (auto it = longCodes_.find(std::string(code)); it != longCodes_.end()) {
      return it->second;
    }
    V v = lookUp(code);
    if (isShort) return shortCodes_.insert(code, std::move(v));
    return longCodes_.emplace(std::string(code), std::move(v)).first->second;
  }

  // Starts fetching what get(code) will read (the customers are many, and
  // met in no order: a look-up begins with a cache miss).
  void prefetch(std::string_view code) const { shortCodes_.prefetch(code); }

  size_t size() const { return shortCodes_.size() + longCodes_.size(); }

 private:
  ShortKeyMap<V> shortCodes_;
  std::unordered_map<std::string, V> longCodes_;
};

}  // namespace ptg
