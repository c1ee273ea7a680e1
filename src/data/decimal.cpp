#include "data/decimal.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace ptg {

// Rules beyond the header:
// - A text that is only "." (with blanks around it) reads as a blank 0, the
//   way dBase readers that convert with atof() take it. A sign without any
//   digit ("-", "+.") is no number.
// - Only parse() and operator* can meet more than 18 decimals. They keep 18:
//   exactly when the further digits are zeros, else rounded half away from
//   zero.
// - Blanks are spaces and NULs; a tab is no blank.

namespace {

using u128 = unsigned __int128;

constexpr __int128 kMax = static_cast<__int128>(~static_cast<u128>(0) >> 1);

// 10^0 .. 10^38 (10^38 < 2^127 - 1 < 10^39).
constexpr int kMaxPow = 38;
constexpr auto kPow10 = [] {
  struct Table {
    u128 v[kMaxPow + 1];
  } t{};
  t.v[0] = 1;
  for (int i = 1; i <= kMaxPow; ++i) t.v[i] = t.v[i - 1] * 10;
  return t;
}();

constexpr u128 pow10u(int n) { return kPow10.v[n]; }
constexpr __int128 pow10(int n) { return static_cast<__int128>(kPow10.v[n]); }

[[noreturn]] void overflow() { throw std::overflow_error("decimal overflow"); }

// units * 10^n, false on overflow.
bool scaleUp(__int128 units, int n, __int128& out) {
  if (units == 0) {
    out = 0;
    return true;
  }
  if (n > kMaxPow) return false;
  return !__builtin_mul_overflow(units, pow10(n), &out);
}

// Magnitude of a value, exact also for the most negative one.
constexpr u128 magnitude(__int128 v) { return v < 0 ? -static_cast<u128>(v) : static_cast<u128>(v); }

// q = m / d rounded half away from zero (on magnitudes).
constexpr u128 divRoundHalfUp(u128 m, u128 d) {
  const u128 q = m / d;
  const u128 r = m % d;
  return (r >= d - r) ? q + 1 : q;
}

// 256-bit magnitude for the product of two 128-bit magnitudes.
struct U256 {
  uint64_t w[4] = {};  // little-endian words
};

U256 mul(u128 a, u128 b) {
  const uint64_t x[2] = {static_cast<uint64_t>(a), static_cast<uint64_t>(a >> 64)};
  const uint64_t y[2] = {static_cast<uint64_t>(b), static_cast<uint64_t>(b >> 64)};
  U256 r;
  for (int i = 0; i < 2; ++i) {
    u128 carry = 0;
    for (int j = 0; j < 2; ++j) {
      const u128 t = static_cast<u128>(x[i]) * y[j] + r.w[i + j] + carry;
      r.w[i + j] = static_cast<uint64_t>(t);
      carry = t >> 64;
    }
    r.w[i + 2] = static_cast<uint64_t>(carry);
  }
  return r;
}

// Divides in place by d (d < 2^64); returns the remainder.
uint64_t divSmall(U256& v, uint64_t d) {
  u128 rem = 0;
  for (int i = 3; i >= 0; --i) {
    const u128 cur = (rem << 64) | v.w[i];
    v.w[i] = static_cast<uint64_t>(cur / d);
    rem = cur % d;
  }
  return static_cast<uint64_t>(rem);
}

// Adds 1 to v.
void increment(U256& v) {
  for (uint64_t& word : v.w)
    if (++word != 0) break;
}

// Builds a signed value from a 256-bit magnitude; false when it does not fit.
bool toSigned(const U256& v, bool negative, __int128& out) {
  if (v.w[2] != 0 || v.w[3] != 0) return false;
  const u128 m = (static_cast<u128>(v.w[1]) << 64) | v.w[0];
  if (m > static_cast<u128>(kMax) + (negative ? 1 : 0)) return false;
  out = negative ? static_cast<__int128>(-m) : static_cast<__int128>(m);
  return true;
}

// Brings a 256-bit magnitude with `scale` (at most 2 * kMaxScale) decimals to
// at most kMaxScale decimals: exact when the dropped digits are zeros, else
// rounded half away from zero.
void reduceScale(U256& m, int& scale) {
  if (scale <= Decimal::kMaxScale) return;
  const uint64_t d = static_cast<uint64_t>(pow10u(scale - Decimal::kMaxScale));  // <= 10^18 < 2^64
  const uint64_t r = divSmall(m, d);
  if (r >= d - r) increment(m);
  scale = Decimal::kMaxScale;
}

inline bool isBlankChar(char c) { return c == ' ' || c == '\0'; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Writes the decimal digits of m to the end of buf; returns the first one.
char* writeDigits(u128 m, char* end) {
  char* p = end;
  // 128-bit division is slow: only the digits above 64 bits take it.
  while (m > UINT64_MAX) {
    *--p = static_cast<char>('0' + static_cast<int>(m % 10));
    m /= 10;
  }
  uint64_t v = static_cast<uint64_t>(m);
  // Two digits at a time.
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  while (v >= 100) {
    const size_t pair = static_cast<size_t>(v % 100) * 2;
    v /= 100;
    p -= 2;
    p[0] = kPairs[pair];
    p[1] = kPairs[pair + 1];
  }
  if (v >= 10) {
    const size_t pair = static_cast<size_t>(v) * 2;
    p -= 2;
    p[0] = kPairs[pair];
    p[1] = kPairs[pair + 1];
  } else {
    *--p = static_cast<char>('0' + static_cast<int>(v));
  }
  return p;
}

// The text of (negative ? -1 : 1) * m * 10^-scale with exactly `decimals`
// digits after the point (decimals >= scale), made in pieces: the digits
// of the magnitude, the zeros after them, and how they are laid out.
struct Formatted {
  char buf[48];
  const char* p;          // the digits, with enough leading zeros for "0.00x"
  size_t digits, intLen;  // all digits, and those before the point
  size_t pad;             // zeros the value lacks after its digits
  bool negative;
  int decimals;

  Formatted(u128 m, bool negative, int scale, int decimals) : negative(negative), decimals(decimals) {
    char* end = buf + sizeof buf;
    char* q = writeDigits(m, end);
    while (end - q < scale + 1) *--q = '0';
    p = q;
    digits = static_cast<size_t>(end - q);
    intLen = digits - static_cast<size_t>(scale);
    pad = static_cast<size_t>(decimals - scale);
  }
  size_t size() const { return (negative ? 1 : 0) + intLen + (decimals > 0 ? 1 + static_cast<size_t>(decimals) : 0); }
  // Writes size() bytes at o.
  void put(char* o) const {
    if (negative) *o++ = '-';
    std::memcpy(o, p, intLen);
    o += intLen;
    if (decimals > 0) {
      *o++ = '.';
      std::memcpy(o, p + intLen, digits - intLen);
      o += digits - intLen;
      std::memset(o, '0', pad);
    }
  }
};

std::string format(u128 m, bool negative, int scale, int decimals) {
  const Formatted f(m, negative, scale, decimals);
  std::string out(f.size(), '\0');
  f.put(out.data());
  return out;
}

}  // namespace

Decimal Decimal::fromUnits(__int128 units, int scale) {
  if (scale < 0 || scale > kMaxScale) throw std::out_of_range("decimal scale out of range");
  return Decimal(units, scale);
}

std::optional<Decimal> Decimal::parse(std::string_view text, bool* blank) {
  if (blank) *blank = false;
  size_t b = 0;
  size_t e = text.size();
  while (b < e && isBlankChar(text[b])) ++b;
  while (e > b && isBlankChar(text[e - 1])) --e;

  const auto blankZero = [&]() -> std::optional<Decimal> {
    if (blank) *blank = true;
    return Decimal();
  };
  if (b == e) return blankZero();
  if (e - b == 1 && text[b] == '.') return blankZero();

  // The form a number column mostly holds: a sign, at most 18 digits and a
  // point among them. It reads as the general way below reads it.
  {
    size_t i = b;
    const bool negative = text[i] == '-';
    if (negative || text[i] == '+') ++i;
    uint64_t v = 0;
    int digits = 0, fraction = -1;
    for (; i < e; ++i) {
      const char c = text[i];
      if (isDigit(c)) {
        v = v * 10 + static_cast<unsigned>(c - '0');
        ++digits;
        if (fraction >= 0) ++fraction;
      } else if (c == '.' && fraction < 0) {
        fraction = 0;
      } else {
        break;
      }
    }
    if (i == e && digits > 0 && digits <= 18) {
      const __int128 units = static_cast<__int128>(v);
      return Decimal(negative ? -units : units, fraction < 0 ? 0 : fraction);
    }
  }

  size_t i = b;
  bool negative = false;
  if (text[i] == '-' || text[i] == '+') {
    negative = text[i] == '-';
    ++i;
  }
  // Mantissa: integer digits, then an optional point and fraction digits.
  const size_t intStart = i;
  while (i < e && isDigit(text[i])) ++i;
  const size_t intEnd = i;
  size_t fracStart = i;
  size_t fracEnd = i;
  if (i < e && text[i] == '.') {
    fracStart = ++i;
    while (i < e && isDigit(text[i])) ++i;
    fracEnd = i;
  }
  if (intEnd == intStart && fracEnd == fracStart) return std::nullopt;

  long exponent = 0;
  if (i < e && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    bool expNegative = false;
    if (i < e && (text[i] == '-' || text[i] == '+')) {
      expNegative = text[i] == '-';
      ++i;
    }
    if (i == e || !isDigit(text[i])) return std::nullopt;
    while (i < e && isDigit(text[i])) {
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    if (expNegative) exponent = -exponent;
  }
  if (i != e) return std::nullopt;

  // The digits as one sequence d1..dn; the value is that integer * 10^-scale.
  const auto digitAt = [&](size_t k) {  // k-th digit of the sequence, 0-based
    const size_t intLen = intEnd - intStart;
    return k < intLen ? text[intStart + k] : text[fracStart + (k - intLen)];
  };
  size_t first = 0;
  size_t count = (intEnd - intStart) + (fracEnd - fracStart);
  while (first < count && digitAt(first) == '0') ++first;
  long scale = static_cast<long>(fracEnd - fracStart) - exponent;
  if (first == count) return Decimal(0, static_cast<int>(std::clamp(scale, 0L, long{kMaxScale})));

  // Digits that fall below 18 decimals are rounded away.
  bool roundUp = false;
  if (scale > kMaxScale) {
    const long drop = scale - kMaxScale;
    const long keep = static_cast<long>(count - first) - drop;
    if (keep < 0) {
      return Decimal(0, kMaxScale);
    }
    roundUp = digitAt(first + keep) >= '5';
    count = first + static_cast<size_t>(keep);
    scale = kMaxScale;
  }
  // Magnitude first, so that the most negative value reads too.
  const u128 limit = static_cast<u128>(kMax) + (negative ? 1 : 0);
  // Up to 19 digits fit 64 bits and need no overflow test.
  size_t k = first;
  uint64_t small = 0;
  for (; k < count && k - first < 19; ++k) small = small * 10 + static_cast<unsigned>(digitAt(k) - '0');
  u128 m = small;
  for (; k < count; ++k) {
    const unsigned digit = static_cast<unsigned>(digitAt(k) - '0');
    if (m > (limit - digit) / 10) return std::nullopt;
    m = m * 10 + digit;
  }
  if (roundUp) {
    if (m == limit) return std::nullopt;
    ++m;
  }
  __int128 units = negative ? static_cast<__int128>(-m) : static_cast<__int128>(m);
  if (scale < 0) {
    if (!scaleUp(units, static_cast<int>(std::min(-scale, 100L)), units)) return std::nullopt;
    scale = 0;
  }
  return Decimal(units, static_cast<int>(scale));
}

Decimal Decimal::operator+(const Decimal& o) const {
  const int s = std::max(scale_, o.scale_);
  __int128 a, b, r;
  if (!scaleUp(units_, s - scale_, a) || !scaleUp(o.units_, s - o.scale_, b) ||
      __builtin_add_overflow(a, b, &r))
    overflow();
  return Decimal(r, s);
}

Decimal Decimal::operator-(const Decimal& o) const {
  const int s = std::max(scale_, o.scale_);
  __int128 a, b, r;
  if (!scaleUp(units_, s - scale_, a) || !scaleUp(o.units_, s - o.scale_, b) ||
      __builtin_sub_overflow(a, b, &r))
    overflow();
  return Decimal(r, s);
}

Decimal Decimal::operator*(const Decimal& o) const {
  int s = scale_ + o.scale_;
  U256 m = mul(magnitude(units_), magnitude(o.units_));
  reduceScale(m, s);
  __int128 r;
  if (!toSigned(m, (units_ < 0) != (o.units_ < 0), r)) overflow();
  return Decimal(r, s);
}

Decimal Decimal::truncated() const { return Decimal(units_ / pow10(scale_), 0); }

Decimal Decimal::rounded(int decimals) const {
  if (decimals < 0) throw std::invalid_argument("negative number of decimals");
  if (decimals >= scale_) return *this;
  const u128 q = divRoundHalfUp(magnitude(units_), pow10u(scale_ - decimals));
  const __int128 v = static_cast<__int128>(q);
  return Decimal(units_ < 0 ? -v : v, decimals);
}

std::string Decimal::toString() const {
  u128 m = magnitude(units_);
  int s = scale_;
  while (s > 0 && m % 10 == 0) {
    m /= 10;
    --s;
  }
  return format(m, units_ < 0, s, s);
}

std::string Decimal::toFixed(int decimals) const {
  if (decimals < 0) throw std::invalid_argument("negative number of decimals");
  const Decimal v = rounded(decimals);
  return format(magnitude(v.units_), v.units_ < 0, v.scale_, decimals);
}

size_t Decimal::fixedWidth(int decimals) const {
  if (decimals < 0) throw std::invalid_argument("negative number of decimals");
  const Decimal v = rounded(decimals);
  return Formatted(magnitude(v.units_), v.units_ < 0, v.scale_, decimals).size();
}

bool Decimal::putFixed(int decimals, char* out, size_t width) const {
  if (decimals < 0) throw std::invalid_argument("negative number of decimals");
  const Decimal v = rounded(decimals);
  const Formatted f(magnitude(v.units_), v.units_ < 0, v.scale_, decimals);
  const size_t n = f.size();
  if (n > width) return false;
  std::memset(out, ' ', width - n);
  f.put(out + (width - n));
  return true;
}

bool operator==(const Decimal& a, const Decimal& b) { return (a <=> b) == 0; }

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
  if (a.scale_ == b.scale_) return a.units_ <=> b.units_;
  // Bring the one with fewer decimals up; if that overflows, its magnitude is
  // beyond anything the other can hold, and its sign decides.
  if (a.scale_ < b.scale_) {
    __int128 x;
    if (!scaleUp(a.units_, b.scale_ - a.scale_, x))
      return a.units_ < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    return x <=> b.units_;
  }
  __int128 y;
  if (!scaleUp(b.units_, a.scale_ - b.scale_, y))
    return b.units_ < 0 ? std::strong_ordering::greater : std::strong_ordering::less;
  return a.units_ <=> y;
}

}  // namespace ptg
