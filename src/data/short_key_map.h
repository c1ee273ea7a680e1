#pragma once
// A hash map for short text keys (at most 8 bytes, such as a customer code),
// stored flat with open addressing and each value in its slot: one lookup
// per invoice row costs about one cache line instead of a chain of nodes.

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
      Slot& s = slots_[i];
      if (!s.used) return nullptr;
      if (s.key == k && s.len == key.size()) return &s.value;
    }
  }

  // Asks the processor to fetch the slot where `key` would be found, ahead
  // of its look-up.
  void prefetch(std::string_view key) const {
    if (!slots_.empty() && fits(key)) __builtin_prefetch(&slots_[slot(pack(key))]);
  }

  // Inserts (key, value) when the key is new; returns the stored value,
  // which stays where it is until the next insert.
  V& insert(std::string_view key, V value) {
    if (V* v = find(key)) return *v;
    if ((size_ + 1) * 2 > slots_.size()) grow();
    const uint64_t k = pack(key);
    size_t i = slot(k);
    while (slots_[i].used) i = (i + 1) & mask_;
    Slot& s = slots_[i];
    s.key = k;
    s.len = static_cast<uint8_t>(key.size());
    s.used = true;
    s.value = std::move(value);
    ++size_;
    return s.value;
  }

  size_t size() const { return size_; }

 private:
  // The value is kept in its slot: a look-up reads one place.
  struct Slot {
    uint64_t key = 0;
    uint8_t len = 0;
    bool used = false;
    V value{};
  };

  static uint64_t pack(std::string_view key) {
    uint64_t k = 0;
    if (!key.empty()) std::memcpy(&k, key.data(), key.size());
    return k;
  }
  size_t slot(uint64_t k) const { return static_cast<size_t>((k * 0x9E3779B97F4A7C15ull) >> shift_) & mask_; }

  void grow() {
    const size_t cap = slots_.empty() ? 64 : slots_.size() * 2;
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.resize(cap);
    mask_ = cap - 1;
    shift_ = 64 - static_cast<unsigned>(__builtin_ctzll(cap));
    for (Slot& s : old) {
      if (!s.used) continue;
      size_t i = slot(s.key);
      while (slots_[i].used) i = (i + 1) & mask_;
      slots_[i] = std::move(s);
    }
  }

  std::vector<Slot> slots_;
  size_t size_ = 0;
  size_t mask_ = 0;
  unsigned shift_ = 64;
};

}  // namespace ptg
