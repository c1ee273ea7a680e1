#pragma once
// The order in which the database engine's Hungarian code page 852 language
// driver (language driver ID 0x22) sorts the keys of character index tags.
// Every byte has a weight of its own, and keys compare byte by byte by
// weight: digits first, then the upper-case letters, each accented letter
// after its base letter (A Ä Ą Â Ă Á B ...), then the lower-case letters in
// the same way, then the punctuation marks, the control bytes and the graphic
// characters. Only NUL weighs less than the blank, so a key that is the
// beginning of another, padded with blanks, sorts first.
//
// The weights were derived by experiment (tools/collation/derive_hu852.pas)
// from the order in which Free Pascal's dBase unit walks such indexes.

#include <array>
#include <cstdint>
#include <string_view>

namespace ptg::collation {

extern const std::array<uint8_t, 256> kHu852Weights;

// Negative when a sorts before b, 0 when they are the same bytes, positive
// otherwise; a text that is the beginning of the other sorts first.
inline int compareHu852(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const int wa = kHu852Weights[static_cast<unsigned char>(a[i])];
    const int wb = kHu852Weights[static_cast<unsigned char>(b[i])];
    if (wa != wb) return wa - wb;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

}  // namespace ptg::collation
