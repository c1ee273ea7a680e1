/*
 * Formats numbers and dates in place into the bytes of dBase record columns. Text moves between
 * UTF-8 and code page 852 only when it holds a non-ASCII byte, so ASCII text comes back as a view
 * with no conversion.
 */
#include "data/field_codec.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "data/byte_order.h"
#include "data/cp852.h"
#include "data/text.h"

namespace ptg::field_codec {

size_t numberWidth(const Decimal& v, int decimals) { return v.fixedWidth(decimals); }

bool putNumber(const FieldDef& f, const Decimal& v, char* out) {
  return isNumberColumn(f) && v.putFixed(f.decimals, out, static_cast<size_t>(f.length));
}

bool putDate(const FieldDef& f, Date d, char* out) {
  if (!isDateColumn(f)) return false;
  if (d.isZero()) {
    std::memset(out, ' ', 8);
    return true;
  }
  int y, m, day;
  d.toYmd(y, m, day);
  if (y < 0 || y > 9999) return false;
  // Writes the n low digits of v from the right, zero-filled: month 3 with n 2 gives "03", year
  // 987 with n 4 gives "0987".
  const auto put = [](char* p, int v, int n) {
    for (int i = n - 1; i >= 0; --i, v /= 10) p[i] = static_cast<char>('0' + v % 10);
  };
  put(out, y, 4);
  put(out + 4, m, 2);
  put(out + 6, day, 2);
  return true;
}

std::string_view storedText(std::string_view utf8, std::string& buffer) {
  if (bytes::isAscii(utf8)) return utf8;
  buffer = cp852::fromUtf8(utf8);
  return buffer;
}

std::string_view readText(char type, std::string_view stored, std::string& buffer) {
  const std::string_view v = trimRight(stored);
  // Other column types come back trimmed, with their stored bytes unconverted.
  if (type != 'C' && type != 'N' && type != 'F' && type != 'D' && type != 'L') return v;
  if (bytes::isAscii(v)) return v;
  buffer = cp852::toUtf8(v);
  return buffer;
}

}  // namespace ptg::field_codec
