#include "data/field_codec.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "data/byte_order.h"
#include "data/cp852.h"

namespace ptg::field_codec {

namespace {

using u128 = unsigned __int128;

u128 magnitude(__int128 v) { return v < 0 ? -static_cast<u128>(v) : static_cast<u128>(v); }

// Writes the decimal digits of m to the end of buf; returns the first one.
char* writeDigits(u128 m, char* end) {
  char* p = end;
  while (m > UINT64_MAX) {
    *--p = static_cast<char>('0' + static_cast<int>(m % 10));
    m /= 10;
  }
  uint64_t v = static_cast<uint64_t>(m);
  do {
    *--p = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  } while (v != 0);
  return p;
}

// The digits of a value rounded to `decimals`, with at least one digit
// before its own decimals: the integer digits, then the value's decimals.
struct Digits {
  char buf[48];  // 39 digits of 128 bits, or 18 decimals and a leading zero
  const char* first = nullptr;
  size_t count = 0;
  size_t scale = 0;     // the value's own decimals (the last `scale` digits)
  bool negative = false;

  Digits(const Decimal& v, int decimals) {
    const Decimal r = v.rounded(decimals);
    char* end = buf + sizeof buf;
    char* p = writeDigits(magnitude(r.units()), end);
    scale = static_cast<size_t>(r.scale());
    while (static_cast<size_t>(end - p) < scale + 1) *--p = '0';
    first = p;
    count = static_cast<size_t>(end - p);
    negative = r.units() < 0;
  }
  size_t width(int decimals) const {
    return (negative ? 1 : 0) + (count - scale) + (decimals > 0 ? 1 + static_cast<size_t>(decimals) : 0);
  }
};

}  // namespace

size_t numberWidth(const Decimal& v, int decimals) { return Digits(v, decimals).width(decimals); }

bool putNumber(const FieldDef& f, const Decimal& v, char* out) {
  if (!isNumberColumn(f)) return false;
  const Digits d(v, f.decimals);
  const size_t length = static_cast<size_t>(f.length);
  const size_t width = d.width(f.decimals);
  if (width > length) return false;
  char* o = out;
  std::memset(o, ' ', length - width);
  o += length - width;
  if (d.negative) *o++ = '-';
  const size_t intLen = d.count - d.scale;
  std::memcpy(o, d.first, intLen);
  o += intLen;
  if (f.decimals > 0) {
    *o++ = '.';
    std::memcpy(o, d.first + intLen, d.scale);
    o += d.scale;
    std::memset(o, '0', static_cast<size_t>(f.decimals) - d.scale);
  }
  return true;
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

void putRaw(const FieldDef& f, std::string_view bytes, char* out) {
  const size_t length = static_cast<size_t>(f.length);
  const size_t n = std::min(bytes.size(), length);
  std::memcpy(out, bytes.data(), n);
  std::memset(out + n, ' ', length - n);
}

}  // namespace ptg::field_codec
