/*
 * Checks Decimal, a number held as 128-bit signed units and a scale of 0 to 18 decimals, against
 * the texts a dBase number column holds and the arithmetic done on them. parse turns column text
 * into a value, reports blank columns through its flag and returns no value for text it refuses.
 * toString, toFixed and putFixed turn values back into text. Sums, differences and products are
 * checked to stay exact, to round past 18 decimals half away from zero and to throw
 * std::overflow_error when the units leave 128 bits, and comparison is checked across scales.
 */
#include "data/decimal.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>

namespace ptg {

// Readable values in failure messages (internal to this file).
static void PrintTo(const Decimal& d, std::ostream* os) { *os << d.toString() << " (scale " << d.scale() << ")"; }

namespace {

// Throws when a test value fails to parse, so a mistyped case fails loudly instead of
// dereferencing an empty optional.
Decimal D(const char* text) {
  auto v = Decimal::parse(text);
  if (!v) throw std::invalid_argument(std::string("test value does not parse: ") + text);
  return *v;
}

// Shifting the all-ones unsigned 128-bit value right by one gives 2^127 - 1, the greatest
// __int128; the least is one below its negation.
constexpr __int128 kMaxUnits = static_cast<__int128>(~static_cast<unsigned __int128>(0) >> 1);
constexpr __int128 kMinUnits = -kMaxUnits - 1;

// The scale is the count of decimals written, kept with trailing zeros ("0.000" has scale 3)
// though toString drops them; an exponent moves the point, so "2.5E-2" is 25 units at scale 3, and
// past 18 decimals the value rounds, "0.1234567890123456785" going up to 0.123456789012345679.
TEST(Decimal, ParseDbaseNumberTexts) {
  struct Case {
    std::string text;
    const char* value;  // toString() of the result
    int scale;
  };
  const Case cases[] = {
      // clang-format off
      {"     1234.56",            "1234.56",   2},
      {"       -7.50",            "-7.5",      2},
      {"1234.56",                 "1234.56",   2},
      {".5",                      "0.5",       1},
      {"-.5",                     "-0.5",      1},
      {"5.",                      "5",         0},
      {"+12",                     "12",        0},
      {"007",                     "7",         0},
      {"-0",                      "0",         0},
      {"0.000",                   "0",         3},
      {"  42  ",                  "42",        0},
      {std::string("\0\0 42\0", 6), "42",      0},
      {"1.E+3",                   "1000",      0},
      {"1.5E+3",                  "1500",      0},
      {"1.5e3",                   "1500",      0},
      {"  2.5E-2",                "0.025",     3},
      {"-1.25E+1",                "-12.5",     1},
      {"12E0",                    "12",        0},
      {"1.000000000000000000",    "1",         18},
      {"0.000000000000000001",    "0.000000000000000001", 18},
      {"12345678901234567890.123456", "12345678901234567890.123456", 6},
      {"99999999999999999999999999999999999999", "99999999999999999999999999999999999999", 0},
      // more than 18 decimals: trailing zeros go, the rest rounds half away from zero
      {"1.2300000000000000000000",  "1.23",                    18},
      {"0.1234567890123456785",     "0.123456789012345679",    18},
      {"-0.1234567890123456785",    "-0.123456789012345679",   18},
      {"0.1234567890123456784999",  "0.123456789012345678",    18},
      {"0.0000000000000000004",     "0",                       18},
      {"1E-30",                     "0",                       18},
      {"-170141183460469231731.6873037158841057275", "-170141183460469231731.687303715884105728", 18},  // the least value
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    // Starts true so the test shows parse clears the flag for a written number.
    bool blank = true;
    const auto v = Decimal::parse(c.text, &blank);
    ASSERT_TRUE(v.has_value());
    EXPECT_FALSE(blank);
    EXPECT_EQ(v->toString(), c.value);
    EXPECT_EQ(v->scale(), c.scale);
  }
}

// Blank and NUL-filled columns hold no value; they read as 0.
TEST(Decimal, ParseBlankTexts) {
  // A lone point, with or without blanks around it, holds no digits and counts as blank like an
  // empty or NUL-filled column.
  const std::string cases[] = {"", "          ", std::string(10, '\0'), ".", "   .   "};
  for (const std::string& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c));
    // Starts false so the test shows parse sets the flag.
    bool blank = false;
    const auto v = Decimal::parse(c, &blank);
    ASSERT_TRUE(v.has_value());
    EXPECT_TRUE(blank);
    EXPECT_TRUE(v->isZero());
  }
  bool blank = true;
  EXPECT_TRUE(Decimal::parse("0", &blank));
  EXPECT_FALSE(blank) << "a written zero is a value";
}

// Texts with a misplaced sign, point, exponent or blank, a tab, a NUL among the digits, or a value
// past 128 bits give no value; the last case is the least value's text without its minus sign,
// which rounds to 2^127 units at 18 decimals, one past the greatest.
TEST(Decimal, ParseRejectsOtherTexts) {
  const std::string cases[] = {
      "-", "+", "-.", "+.", "..", "1.2.3", "1 234", "1,5", "12a", "a12", "- 5", "--5", "5-",
      "1E", "1E+", "E5", ".E5", "1.5E+3.0", "**12", "12**", "1*", "0x10", "\t3.25", std::string("1\0002", 3),
      "inf", "nan",
      "*", "**********", "  ****  ",  // dBase's overflow filler: the value is lost, it is no 0
      "999999999999999999999999999999999999999999",  // beyond 128 bits
      "1E+40",
      "170141183460469231731.6873037158841057275",  // rounds up past the greatest value
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c));
    // Starts true so a refused text shows it also clears the flag rather than reading as blank.
    bool blank = true;
    EXPECT_EQ(Decimal::parse(c, &blank), std::nullopt);
    EXPECT_FALSE(blank);
  }
}

// A plain number column's text (sign, at most 18 digits, a point) reads the
// same as by the general reading, which an exponent of zero takes it through:
// same units, same scale.
TEST(Decimal, PlainTextsReadAsTheGeneralReadingReadsThem) {
  const std::string cases[] = {
      "0", "-0", "+0", "0.", ".0", "-.0", "00000", "-0.000000", "7", "-7", "+7.", "1234.56", "   -1234.56",
      "000123.4500", "999999999999999999", "-999999999999999999", "99999999999999999.9", ".999999999999999999",
      "0.000000000000000001", "-0.000000000000000001",
      // 19 digits and more: beyond the plain reading, and still read exactly
      "9999999999999999999", "1000000000000000000", "-9223372036854775808", "18446744073709551616",
      "0.0000000000000000001", "12345678901234567890.12",
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(c);
    const auto plain = Decimal::parse(c);
    // Appending "E0" leaves the value unchanged but sends the text through the exponent reading,
    // so both readings are compared on the same text.
    const auto general = Decimal::parse(c + "E0");
    ASSERT_TRUE(plain.has_value());
    ASSERT_TRUE(general.has_value());
    EXPECT_EQ(plain->units(), general->units());
    EXPECT_EQ(plain->scale(), general->scale());
  }
}

TEST(Decimal, SumsAreExact) {
  // 1000.3 + 269.7 is 1270.0 exactly, so truncation keeps 1270.
  const Decimal sum = D("1000.3") + D("269.7");
  EXPECT_EQ(sum, Decimal::fromInt(1270));
  EXPECT_EQ(sum.truncated(), Decimal::fromInt(1270)) << "no 1269.9999...";
  EXPECT_EQ(sum.truncated().toString(), "1270");

  // A default Decimal is zero, as CompareAcrossScales also checks, so ten additions of 0.1 start
  // from 0 and reach exactly 1.
  Decimal tenth_sum;
  for (int k = 0; k < 10; ++k) tenth_sum = tenth_sum + D("0.1");
  EXPECT_EQ(tenth_sum, Decimal::fromInt(1));

  struct Case {
    const char *a, *b, *sum, *difference;
  };
  const Case cases[] = {
      // clang-format off
      {"1.5",     "2.25",   "3.75",    "-0.75"},
      {"-7.50",   "7.5",    "0",       "-15"},
      {"0.001",   "1000",   "1000.001","-999.999"},
      {"-3",      "-4.2",   "-7.2",    "1.2"},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " , " + c.b);
    EXPECT_EQ((D(c.a) + D(c.b)).toString(), c.sum);
    EXPECT_EQ((D(c.a) - D(c.b)).toString(), c.difference);
  }
}

// A product's scale is the sum of both scales up to 18; 12.34 * 0.01 keeps scale 4, while two
// 18-decimal factors give 36 decimals that come down to 18, so 0.000000000000000001 * 0.5, a 5 at
// the 19th decimal, rounds up to 0.000000000000000001, and the same times 0.4 rounds to 0.
TEST(Decimal, Products) {
  struct Case {
    const char *a, *b, *product;
    int scale;
  };
  const Case cases[] = {
      // clang-format off
      {"100",     "310.5",   "31050",   1},
      {"27",      "310.5",   "8383.5",  1},
      {"-27",     "310.5",   "-8383.5", 1},
      {"-0.5",    "-0.5",    "0.25",    2},
      {"0",       "-310.5",  "0",       1},
      {"12.34",   "0.01",    "0.1234",  4},
      // 18 + 18 decimals: exact when the extra digits are zeros, else rounded half away from zero
      {"1.000000000000000000",  "2.000000000000000000",  "2",                      18},
      {"0.000000000000000001",  "0.5",                   "0.000000000000000001",   18},
      {"-0.000000000000000001", "0.5",                   "-0.000000000000000001",  18},
      {"0.000000000000000001",  "0.4",                   "0",                      18},
      {"0.333333333333333333",  "3",                     "0.999999999999999999",   18},
      // the full product needs more than 128 bits before the scale comes down
      {"123456789012345678.123456789012345678", "1000.000000000000000001", "123456789012345678123.580245801358023678", 18},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " * " + c.b);
    const Decimal p = D(c.a) * D(c.b);
    EXPECT_EQ(p.toString(), c.product);
    EXPECT_EQ(p.scale(), c.scale);
    EXPECT_EQ((D(c.b) * D(c.a)).toString(), c.product) << "commutes";
  }
  // 27 * 310.5 is 8383.5, which truncation cuts toward zero to 8383.
  EXPECT_EQ((D("27") * D("310.5")).truncated(), Decimal::fromInt(8383));
}

TEST(Decimal, OverflowThrows) {
  const Decimal max = Decimal::fromUnits(kMaxUnits, 0);
  const Decimal min = Decimal::fromUnits(kMinUnits, 0);
  EXPECT_THROW(max + Decimal::fromInt(1), std::overflow_error);
  EXPECT_THROW(min - Decimal::fromInt(1), std::overflow_error);
  EXPECT_THROW(max * Decimal::fromInt(2), std::overflow_error);
  // The least units have no positive counterpart, so negating them overflows, while negating one
  // more than the least gives the greatest.
  EXPECT_THROW(min * Decimal::fromInt(-1), std::overflow_error);
  // Aligning the scales overflows although both values are small in digits.
  EXPECT_THROW(Decimal::fromUnits(kMaxUnits / 10, 0) + D("0.01"), std::overflow_error);
  const Decimal big = D("100000000000000000000");  // 10^20
  // 10^20 squared is 10^40, past the greatest units of about 1.7 * 10^38, while 10^20 * 10^18 is
  // 10^38 and still fits.
  EXPECT_THROW(big * big, std::overflow_error);
  EXPECT_THROW(big * D("-100000000000000000000"), std::overflow_error);

  // What still fits does not throw.
  EXPECT_EQ(max - Decimal::fromInt(1) + Decimal::fromInt(1), max);
  EXPECT_EQ(Decimal::fromUnits(kMinUnits + 1, 0) * Decimal::fromInt(-1), max);
  EXPECT_EQ((min * Decimal::fromInt(1)).units(), kMinUnits);
  EXPECT_EQ((big * D("1000000000000000000")).toString(), "100000000000000000000000000000000000000");
}

// truncated cuts toward zero to scale 0; rounded rounds half away from zero, so -10.5 becomes -11
// and -2.345 becomes -2.35, and a value with fewer decimals than asked keeps them.
TEST(Decimal, TruncatedAndRounded) {
  struct Case {
    const char* value;
    const char* truncated;
    int decimals;
    const char* rounded;
  };
  const Case cases[] = {
      // clang-format off
      {"1234.99",  "1234",  0, "1235"},
      {"1269.99",  "1269",  1, "1270"},
      {"-10.5",    "-10",   0, "-11"},
      {"10.5",     "10",    0, "11"},
      {"10.49",    "10",    0, "10"},
      {"2.345",    "2",     2, "2.35"},
      {"-2.345",   "-2",    2, "-2.35"},
      {"2.3449",   "2",     2, "2.34"},
      {"-0.004",   "0",     2, "0"},
      {"0.005",    "0",     2, "0.01"},
      {"7.5",      "7",     3, "7.5"},       // fewer decimals than asked: unchanged
      {"0.999999999999999999", "0", 17, "1"},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(D(c.value).truncated().toString(), c.truncated);
    // Truncation gives scale 0 in every case here, even for -0.004, which becomes 0.
    EXPECT_EQ(D(c.value).truncated().scale(), 0);
    EXPECT_EQ(D(c.value).rounded(c.decimals).toString(), c.rounded);
  }
  EXPECT_EQ(D("2.345").rounded(2).scale(), 2);
}

// toString drops trailing zeros and the point when nothing follows it, so 12700 units at scale 1
// read as "1270"; that text parses back to an equal value though at scale 0.
TEST(Decimal, ToStringIsShortestExact) {
  struct Case {
    __int128 units;
    int scale;
    const char* text;
  };
  const Case cases[] = {
      // clang-format off
      {1270,     0,  "1270"},
      {12700,    1,  "1270"},
      {-105,     1,  "-10.5"},
      {1,        3,  "0.001"},
      {-1,       18, "-0.000000000000000001"},
      {0,        5,  "0"},
      {100,      2,  "1"},
      {-1000,    0,  "-1000"},
      {kMaxUnits, 0, "170141183460469231731687303715884105727"},
      {kMinUnits, 0, "-170141183460469231731687303715884105728"},
      {kMinUnits, 18, "-170141183460469231731.687303715884105728"},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Decimal::fromUnits(c.units, c.scale).toString(), c.text);
    // Equality compares values, not scales: D("1270") has scale 0 while 12700 units have scale 1,
    // and they are equal.
    EXPECT_EQ(D(c.text), Decimal::fromUnits(c.units, c.scale)) << "reads back";
  }
}

// N(20,6) and other column widths: the text that a number column holds.
TEST(Decimal, ToFixed) {
  // toFixed writes exactly the decimals asked, padding with zeros or rounding half away from zero;
  // a result that rounds to zero loses its minus sign, so -0.0000004 at 6 decimals is "0.000000".
  struct Case {
    const char* value;
    int decimals;
    const char* text;
  };
  const Case cases[] = {
      // clang-format off
      {"1234.56",        6, "1234.560000"},
      {"-7.5",           6, "-7.500000"},
      {"0",              6, "0.000000"},
      {"0.0000005",      6, "0.000001"},
      {"-0.0000005",     6, "-0.000001"},
      {"-0.0000004",     6, "0.000000"},      // no "-0"
      {"1234567890123.123456", 6, "1234567890123.123456"},
      {"310.5",          2, "310.50"},
      {"-7.50",          2, "-7.50"},
      {"2.345",          2, "2.35"},
      {"-2.345",         2, "-2.35"},
      {"1234.56",        0, "1235"},
      {"-0.5",           0, "-1"},
      {"0.49",           0, "0"},
      {"8383.5",         0, "8384"},
      {"0.001",          3, "0.001"},
      {"5",              20, "5.00000000000000000000"},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " / " + std::to_string(c.decimals));
    EXPECT_EQ(D(c.value).toFixed(c.decimals), c.text);
  }
}

// A number column's bytes: the text of toFixed right-aligned after blanks;
// a text wider than the column is refused and writes nothing.
TEST(Decimal, PutFixedFillsANumberColumn) {
  struct Case {
    const char* value;
    int decimals;
    size_t width;
    const char* bytes;  // nullptr: refused
  };
  const Case cases[] = {
      // clang-format off
      {"1234.56",  2, 10, "   1234.56"},
      {"-7.5",     6, 20, "           -7.500000"},
      {"2.345",    2,  4, "2.35"},
      {"-2.345",   2,  4, nullptr},
      {"0",        0,  1, "0"},
      {"-0.0000004", 6, 8, "0.000000"},
      {"123",      0,  2, nullptr},
      {"5",       20, 22, "5.00000000000000000000"},
      {"5",       20, 21, nullptr},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " / " + std::to_string(c.decimals) + " in " + std::to_string(c.width));
    // The column starts full of '#' so a refused write can be seen to leave every byte as it was.
    std::string column(c.width, '#');
    // "-2.345" at 2 decimals is "-2.35", five bytes, which do not fit in 4; "5" at 20 decimals
    // needs 22 bytes, so a width of 21 is refused.
    const bool put = D(c.value).putFixed(c.decimals, column.data(), c.width);
    if (c.bytes) {
      EXPECT_TRUE(put);
      EXPECT_EQ(column, c.bytes);
      // The text of toFixed sits flush against the column's right end, with blanks only before it.
      EXPECT_EQ(std::string_view(column).substr(c.width - D(c.value).toFixed(c.decimals).size()),
                D(c.value).toFixed(c.decimals));
    } else {
      EXPECT_FALSE(put);
      EXPECT_EQ(column, std::string(c.width, '#'));
    }
  }
}

// Scales are aligned before comparing, so 1.50 equals 1.5 and 1.4999 is less than 1.5.
TEST(Decimal, CompareAcrossScales) {
  EXPECT_EQ(D("1.50"), D("1.5"));
  EXPECT_EQ(D("1270.000"), Decimal::fromInt(1270));
  EXPECT_EQ(D("0.00"), Decimal());
  EXPECT_NE(D("1.51"), D("1.5"));
  EXPECT_LT(D("1.4999"), D("1.5"));
  EXPECT_GT(D("-1.4999"), D("-1.5"));
  EXPECT_LT(D("-0.000000000000000001"), Decimal());
  EXPECT_EQ(D("2") <=> D("2.000000000000000000"), std::strong_ordering::equal);
  // Scaling one side up to the other's decimals leaves 128 bits: the sign decides.
  const Decimal huge = Decimal::fromUnits(kMaxUnits, 0);
  const Decimal tiny = D("0.000000000000000001");
  EXPECT_GT(huge, tiny);
  EXPECT_LT(tiny, huge);
  EXPECT_LT(Decimal::fromUnits(kMinUnits, 0), tiny);
  EXPECT_GT(tiny, Decimal::fromUnits(kMinUnits, 0));
  // The least units at scale 0 are about -1.7 * 10^38, far below the same units at scale 18, about
  // -1.7 * 10^20.
  EXPECT_LT(Decimal::fromUnits(kMinUnits, 0), Decimal::fromUnits(kMinUnits, 18));
}

// fromUnits takes scales 0 through 18 only and throws std::out_of_range for any other.
TEST(Decimal, FromUnitsChecksTheScale) {
  EXPECT_THROW(Decimal::fromUnits(1, -1), std::out_of_range);
  EXPECT_THROW(Decimal::fromUnits(1, 19), std::out_of_range);
  EXPECT_EQ(Decimal::fromUnits(5, 18).scale(), 18);
}

}  // namespace
}  // namespace ptg
