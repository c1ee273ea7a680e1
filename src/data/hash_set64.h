#pragma once
// A set of 64-bit hashes stored flat with open addressing (eight bytes a
// slot, at most half of the slots used), and an append-only list of them in
// fixed-size blocks (eight bytes an entry, no copying as it grows). The
// export's summary keeps invoice numbers this way: millions of them cost a
// few megabytes instead of a string each.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace ptg {

// The hash of a short text (an invoice number's stored bytes): eight bytes
// at a time through a bijective 64-bit mix, the length first; cheap for the
// few dozen bytes of an invoice number.
inline uint64_t mix64(uint64_t k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdULL;
  k ^= k >> 33;
  k *= 0xc4ceb9fe1a85ec53ULL;
  k ^= k >> 33;
  return k;
}
inline uint64_t textHash(std::string_view bytes) {
  uint64_t h = mix64(0x9E3779B97F4A7C15ULL ^ bytes.size());
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, bytes.data() + i, 8);
    h = mix64(h ^ w) + 0x9E3779B97F4A7C15ULL;
  }
  if (i < bytes.size()) {
    uint64_t w = 0;
    std::memcpy(&w, bytes.data() + i, bytes.size() - i);
    h = mix64(h ^ w);
  }
  return h;
}

class HashSet64 {
 public:
  HashSet64() = default;
  // Room for n values without growing.
  void reserve(size_t n) {
    size_t want = 16;
    while (want < n * 2) want *= 2;
    if (want > slots_.size()) rehash(want);
  }
  // True when the value was not in the set yet.
  bool insert(uint64_t k) {
    if (k == 0) {
      if (hasZero_) return false;
      hasZero_ = true;
      return true;
    }
    if ((size_ + 1) * 2 > slots_.size()) rehash(slots_.empty() ? 16 : slots_.size() * 2);
    for (size_t i = slot(k);; i = (i + 1) & mask_) {
      if (slots_[i] == k) return false;
      if (slots_[i] == 0) {
        slots_[i] = k;
        ++size_;
        return true;
      }
    }
  }
  bool contains(uint64_t k) const {
    if (k == 0) return hasZero_;
    if (size_ == 0) return false;
    for (size_t i = slot(k);; i = (i + 1) & mask_) {
      if (slots_[i] == k) return true;
      if (slots_[i] == 0) return false;
    }
  }
  size_t size() const { return size_ + (hasZero_ ? 1 : 0); }
  bool empty() const { return size() == 0; }
  void clear() {
    std::vector<uint64_t>().swap(slots_);
    size_ = 0;
    mask_ = 0;
    hasZero_ = false;
  }
  // Calls f for every value.
  template <class F>
  void forEach(F f) const {
    if (hasZero_) f(uint64_t{0});
    for (uint64_t k : slots_)
      if (k != 0) f(k);
  }

 private:
  size_t slot(uint64_t k) const {
    const uint64_t m = k * 0x9E3779B97F4A7C15ULL;
    return static_cast<size_t>(m ^ (m >> 32)) & mask_;
  }
  void rehash(size_t n) {
    std::vector<uint64_t> old;
    old.swap(slots_);
    slots_.assign(n, 0);
    mask_ = n - 1;
    size_ = 0;
    for (uint64_t k : old)
      if (k != 0) insert(k);
  }
  std::vector<uint64_t> slots_;  // 0 marks a free slot; the value 0 is kept apart
  size_t size_ = 0;               // values in slots_
  size_t mask_ = 0;
  bool hasZero_ = false;
};

class HashList64 {
 public:
  void push(uint64_t h) {
    if (blocks_.empty() || used_ == kBlock) {
      blocks_.push_back(std::make_unique_for_overwrite<uint64_t[]>(kBlock));
      used_ = 0;
    }
    blocks_.back()[used_++] = h;
  }
  size_t size() const { return blocks_.empty() ? 0 : (blocks_.size() - 1) * kBlock + used_; }
  template <class F>
  void forEach(F f) const {
    for (size_t b = 0; b < blocks_.size(); ++b) {
      const size_t n = b + 1 == blocks_.size() ? used_ : kBlock;
      const uint64_t* p = blocks_[b].get();
      for (size_t i = 0; i < n; ++i) f(p[i]);
    }
  }
  void clear() {
    std::vector<std::unique_ptr<uint64_t[]>>().swap(blocks_);
    used_ = 0;
  }

  // The values that the list holds more than once. The values are first
  // parted by their top bits into parts of a few thousand, and each part is
  // searched with a set small enough for the processor's cache: a large set
  // would cost a cache miss for nearly every value.
  HashSet64 repeated() const {
    HashSet64 out;
    const size_t n = size();
    if (n < 2) return out;
    int bits = 0;
    while (bits < 24 && (n >> bits) > 4096) ++bits;
    auto part = [bits](uint64_t h) { return bits == 0 ? size_t{0} : static_cast<size_t>(h >> (64 - bits)); };
    std::vector<size_t> begin((size_t{1} << bits) + 1, 0);
    forEach([&](uint64_t h) { ++begin[part(h) + 1]; });
    for (size_t i = 1; i < begin.size(); ++i) begin[i] += begin[i - 1];
    std::vector<uint64_t> parted(n);
    std::vector<size_t> next(begin.begin(), begin.end() - 1);
    forEach([&](uint64_t h) { parted[next[part(h)]++] = h; });
    for (size_t p = 0; p + 1 < begin.size(); ++p) {
      HashSet64 seen;
      seen.reserve(begin[p + 1] - begin[p]);
      for (size_t i = begin[p]; i < begin[p + 1]; ++i)
        if (!seen.insert(parted[i])) out.insert(parted[i]);
    }
    return out;
  }

 private:
  static constexpr size_t kBlock = size_t{1} << 16;
  std::vector<std::unique_ptr<uint64_t[]>> blocks_;
  size_t used_ = 0;
};

}  // namespace ptg
