/*
 * Turns a column's stored values into a sorted table of upper-cased, right-trimmed keys with their
 * record numbers, searched by binary search. build must run after each change: it refills the
 * table and clears the cache of prefix answers that find keeps.
 */
#include "data/lookup_index.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "data/byte_order.h"
#include "data/cp852.h"
#include "data/text.h"

namespace ptg {

namespace {

// Maps byte by byte, so the result keeps the input's length.
std::string upperCp852(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(cp852::upper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::optional<std::string> LookupIndex::searchKey(std::string_view text) {
  if (bytes::isAscii(text)) return upperCp852(text);
  if (cp852::representable(text)) return upperCp852(cp852::fromUtf8(text));
  return std::nullopt;
}

std::string LookupIndex::keyOf(std::string_view stored) { return upperCp852(trimRight(stored)); }

void LookupIndex::build(const FieldDef& f, uint32_t count, const std::function<const char*(uint32_t)>& record) {
  std::vector<std::pair<std::string, uint32_t>> entries;
  for (uint32_t r = 1; r <= count; ++r) {
    const char* rec = record(r);
    // A leading '*' is the deletion flag; such records get no entry.
    if (rec[0] == '*') continue;
    entries.emplace_back(keyOf(std::string_view(rec + f.offset, static_cast<size_t>(f.length))), r);
  }
  // Pairs sort by key, then record number, so equal keys lie in record order.
  std::sort(entries.begin(), entries.end());
  count_ = entries.size();
  width_ = static_cast<size_t>(f.length);
  keys_.assign(count_ * width_, '\0');
  lengths_.resize(count_);
  recnos_.resize(count_);
  for (size_t i = 0; i < count_; ++i) {
    const std::string& k = entries[i].first;
    // An empty key copies nothing: its slot stays NUL and its length is 0.
    if (!k.empty()) std::memcpy(keys_.data() + i * width_, k.data(), k.size());
    lengths_[i] = static_cast<uint32_t>(k.size());
    recnos_[i] = entries[i].second;
  }
  answers_.clear();
}

size_t LookupIndex::lowerBound(std::string_view k) const {
  size_t lo = 0, n = count_;
  while (n > 0) {
    const size_t half = n / 2;
    // Example: keys A, B, B, C and k = B: lo ends at 1, the first B.
    if (key(lo + half) < k) {
      lo += half + 1;
      n -= half + 1;
    } else {
      n = half;
    }
  }
  return lo;
}

uint32_t LookupIndex::find(const std::string& k) {
  // An exact match wins; entries of equal keys are in record order.
  const size_t lo = lowerBound(k);
  if (lo < count_ && key(lo) == k) return recnos_[lo];
  // Reached only without an exact match, so the cache holds prefix answers, including 0 for none.
  if (auto it = answers_.find(k); it != answers_.end()) return it->second;
  uint32_t found = 0;
  // The prefix run is in key order, so the lowest record number must be searched for.
  for (size_t i = lo; i < count_ && startsWith(i, k); ++i)
    if (found == 0 || recnos_[i] < found) found = recnos_[i];
  answers_.emplace(k, found);
  return found;
}

void LookupIndex::matches(std::string_view k, std::vector<uint32_t>& exact, std::vector<uint32_t>& partial) const {
  for (size_t i = lowerBound(k); i < count_ && startsWith(i, k); ++i)
    (key(i) == k ? exact : partial).push_back(recnos_[i]);
  std::sort(partial.begin(), partial.end());
}

}  // namespace ptg
