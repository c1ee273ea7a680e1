/*
 * Writes a whole number in decimal, padded with leading zeros to a width; vezeto_nullak returns it
 * as a new string.
 */
#include "export/alap.h"

#include <charconv>

namespace ptg {

void appendLeadingZeros(std::string& s, int32_t n, int32_t width) {
  char digits[16];  // an int32_t has at most 11 characters
  const size_t length = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, n).ptr - digits);
  // For n = 42 and width 5, three zeros are added: "00042"; a width at or below the length adds
  // none.
  if (width > 0 && length < static_cast<size_t>(width)) s.append(static_cast<size_t>(width) - length, '0');
  s.append(digits, length);
}

std::string vezeto_nullak(int32_t n, int32_t width) {
  std::string text;
  appendLeadingZeros(text, n, width);
  return text;
}

}  // namespace ptg
