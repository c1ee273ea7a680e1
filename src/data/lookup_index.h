#pragma once
// The lookup behind DbfTable::locate, for one column: the upper-cased keys
// of the live records without their trailing blanks, in ascending order
// (equal keys in record order), laid out one after the other in slots of
// the column's width, so that a search touches little memory; and the
// answers found by a prefix, kept because the matches of a short key can
// be many. Keys are code page 852 bytes, upper-cased as code page 852 has
// it; the table makes the lookup anew after any write.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/field_def.h"

namespace ptg {

class LookupIndex {
 public:
  // What a search for `text` (UTF-8) looks for: its code page 852 bytes,
  // upper-cased; nullopt when the code page lacks a character of it (no
  // stored text can begin with it).
  static std::optional<std::string> searchKey(std::string_view text);
  // The key of a column's stored bytes: blanks and NULs at the end dropped,
  // upper-cased.
  static std::string keyOf(std::string_view stored);

  // Not made yet, or made of no live record.
  bool empty() const { return count_ == 0; }
  // Made of records 1 to `count`: `record(r)` gives the stored bytes of
  // record r, its deletion flag first (valid until the next call); records
  // marked deleted are left out.
  void build(const FieldDef& column, uint32_t count, const std::function<const char*(uint32_t)>& record);

  // The record of a key equal to `key`, else the first in record order of
  // the keys that begin with it; 0 when none does.
  uint32_t find(const std::string& key);
  // The records whose key equals `key`, in record order, and those whose
  // key begins with it and is longer, in record order.
  void matches(std::string_view key, std::vector<uint32_t>& exact, std::vector<uint32_t>& partial) const;

 private:
  std::string_view key(size_t i) const { return std::string_view(keys_.data() + i * width_, lengths_[i]); }
  bool startsWith(size_t i, std::string_view k) const { return key(i).substr(0, k.size()) == k; }
  // The first key that is not less than k.
  size_t lowerBound(std::string_view k) const;

  size_t count_ = 0;
  size_t width_ = 0;
  std::string keys_;               // key i at i * width_, lengths_[i] bytes
  std::vector<uint32_t> lengths_;  // per key
  std::vector<uint32_t> recnos_;   // per key
  std::unordered_map<std::string, uint32_t> answers_;
};

}  // namespace ptg
