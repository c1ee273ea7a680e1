#pragma once
// Small rules on texts that several parts of the program share: trimming,
// and the full stop that ends every error message shown to the user.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace ptg {

// Removes every character with a code of 32 or below (blanks, control
// characters) from both ends.
constexpr std::string_view trim(std::string_view s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

// A column's stored bytes without the blanks and NULs that pad them.
constexpr std::string_view trimRight(std::string_view s) {
  if (!std::is_constant_evaluated()) {
    // Eight bytes at a time while each of them is a blank or a NUL (a byte
    // with no bit outside 0x20).
    while (s.size() >= 8) {
      uint64_t w;
      std::memcpy(&w, s.data() + s.size() - 8, 8);
      if ((w & ~uint64_t{0x2020202020202020}) != 0) break;
      s.remove_suffix(8);
    }
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

// An error message as it is shown: a full stop is added when the text ends
// with a character above "." (a letter, a digit, "/", ":", "?", any
// non-ASCII character), not when it is empty or ends with "." or a
// character below it ("!", ")", a quote, a blank).
inline std::string withFullStop(std::string message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
  return message;
}

}  // namespace ptg
