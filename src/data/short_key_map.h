#pragma once
// A hash map for short text keys (at most 8 bytes, such as a customer code),
// stored flat with open addressing: one lookup per invoice row costs about
// one cache line instead of a chain of nodes.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace ptg {

template <class V>
class ShortKeyMap {
 public:
  static constexpr size_t kMaxKey = 8;

  // True when the key fits; longer keys must be kept elsewhere.
  static bool fits(std::string_view key) { return key.size() <= kMaxKey; }

  V* find(std::string_view key) {
    if (slots_.empty()) return nullptr;
    const uint64_t k = pack(key);
    for (size_t i = slot(k);; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (!s.used) return nullptr;
      if (s.key == k && s.len == key.size()) return &values_[s.index];
    }
  }

  // Inserts (key, value) when the key is new; returns the stored value.
  V& insert(std::string_view key, V value) {
    if (V* v = find(key)) return *v;
    if ((values_.size() + 1) * 2 > slots_.size()) grow();
    const uint64_t k = pack(key);
    size_t i = slot(k);
    while (slots_[i].used) i = (i + 1) & mask_;
    slots_[i] = Slot{k, static_cast<uint32_t>(values_.size()), static_cast<uint8_t>(key.size()), true};
    values_.push_back(std::move(value));
    return values_.back();
  }

  size_t size() const { return values_.size(); }

 private:
  struct Slot {
    uint64_t key = 0;
    uint32_t index = 0;
    uint8_t len = 0;
    bool used = false;
  };
  static uint64_t pack(std::string_view key) {
    uint64_t k = 0;
    std::memcpy(&k, key.data(), key.size());
    return k;
  }
  size_t slot(uint64_t k) const { return static_cast<size_t>((k * 0x9E3779B97F4A7C15ull) >> shift_) & mask_; }
  void grow() {
    const size_t cap = slots_.empty() ? 64 : slots_.size() * 2;
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(cap, Slot{});
    mask_ = cap - 1;
    shift_ = 64 - static_cast<unsigned>(__builtin_ctzll(cap));
    for (const Slot& s : old) {
      if (!s.used) continue;
      size_t i = slot(s.key);
      while (slots_[i].used) i = (i + 1) & mask_;
      slots_[i] = s;
    }
  }
  std::vector<Slot> slots_;
  std::vector<V> values_;
  size_t mask_ = 0;
  unsigned shift_ = 64;
};

}  // namespace ptg
