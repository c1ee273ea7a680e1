#pragma once
// Exact decimal numbers for money and rates. A value is units * 10^-scale with
// a 128-bit unit count; nothing passes through binary floating point.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ptg {

class Decimal {
 public:
  static constexpr int kMaxScale = 18;

  constexpr Decimal() = default;
  static Decimal fromInt(int64_t v) { return Decimal(v, 0); }
  // units * 10^-scale; scale 0..kMaxScale.
  static Decimal fromUnits(__int128 units, int scale);

  // Parses the text of a dBase number column or a plain decimal text:
  // optional blanks, optional sign, digits with an optional "." and
  // fraction, optional exponent ("1.E+3"), optional blanks. NUL bytes count as
  // blanks. Blank text gives 0 with blank set. Returns nullopt for any other
  // text, dBase's overflow filler (a column of "*", written for a value too
  // wide for it) included: its value is lost, so it is no number.
  static std::optional<Decimal> parse(std::string_view text, bool* blank = nullptr);

  __int128 units() const { return units_; }
  int scale() const { return scale_; }
  bool isZero() const { return units_ == 0; }
  bool isNegative() const { return units_ < 0; }

  // Exact arithmetic; throws std::overflow_error when the result does not fit.
  Decimal operator+(const Decimal& o) const;
  Decimal operator-(const Decimal& o) const;
  Decimal operator*(const Decimal& o) const;

  // Drops the fraction (toward zero): 1269.99 -> 1269, -10.5 -> -10.
  Decimal truncated() const;
  // Rounds to the given number of decimals, half away from zero.
  Decimal rounded(int decimals) const;

  // Shortest exact text: "1270", "-10.5", "0.001" (no exponent, no trailing zeros).
  std::string toString() const;
  // Text with exactly `decimals` digits after the point (rounding half away
  // from zero when the value has more); no point when decimals is 0.
  std::string toFixed(int decimals) const;
  // toFixed(decimals) right-aligned in `width` bytes at out, blanks before
  // it, as a dBase number column holds it; false, with nothing written, when
  // the text is wider.
  bool putFixed(int decimals, char* out, size_t width) const;
  // The length of toFixed(decimals).
  size_t fixedWidth(int decimals) const;

  // Compares values, whatever their scales: 1.50 == 1.5.
  friend bool operator==(const Decimal& a, const Decimal& b);
  friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b);

 private:
  constexpr Decimal(__int128 units, int scale) : units_(units), scale_(scale) {}
  __int128 units_ = 0;
  int scale_ = 0;
};

}  // namespace ptg
