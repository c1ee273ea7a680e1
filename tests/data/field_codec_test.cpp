// The stored bytes of a column's value, into a buffer with bytes around the
// column that must stay as they are: numbers right-aligned with the
// column's decimals (against Decimal's own text, over a table of edge cases
// and many random values), refusals that write nothing, dates, texts in
// code page 852 cut and padded.

#include "data/field_codec.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/cp852.h"
#include "data/errors.h"

namespace ptg {
namespace {

// Parses the case's text, throwing std::invalid_argument with that text when Decimal::parse yields
// nothing, so a mistyped case fails loudly instead of dereferencing an empty optional.
Decimal dec(const char* text) {
  auto v = Decimal::parse(text);
  if (!v) throw std::invalid_argument(text);
  return *v;
}

// The column's bytes as written, with guards either side; "<refused>" when
// the write answered false, the guards and the column checked untouched.
template <typename Write>
std::string written(const FieldDef& f, Write write) {
  std::string buf = "[" + std::string(static_cast<size_t>(f.length), '?') + "]";
  const bool ok = write(buf.data() + 1);
  // Both guards are checked whether or not the write succeeded, so a write that runs one byte past
  // either end of the column is caught.
  EXPECT_EQ(buf.front(), '[');
  EXPECT_EQ(buf.back(), ']');
  const std::string column = buf.substr(1, static_cast<size_t>(f.length));
  // A refusal must leave every '?' in place. A writer that fills the column and then answers false
  // fails here.
  if (!ok) {
    EXPECT_EQ(column, std::string(static_cast<size_t>(f.length), '?')) << "a refused write wrote something";
    return "<refused>";
  }
  return column;
}

// Every number case goes through written, so each one also checks the guards and the untouched
// column on refusal.
std::string number(const FieldDef& f, const Decimal& v) {
  return written(f, [&](char* p) { return field_codec::putNumber(f, v, p); });
}

// stored holds either the exact column bytes expected or "<refused>".
struct NumberCase {
  const char* value;
  int length, decimals;
  const char* stored;
};

TEST(FieldCodec, NumbersAreRightAlignedWithTheColumnsDecimals) {
  const std::vector<NumberCase> cases = {
      {"1234.5", 12, 2, "     1234.50"},
      {"-7.5", 8, 2, "   -7.50"},
      {"0", 5, 0, "    0"},
      {"0", 6, 2, "  0.00"},
      {"0.004", 6, 2, "  0.00"},
      {"-0.004", 6, 2, "  0.00"},        // rounds to zero: no sign
      {"-0.005", 6, 2, " -0.01"},        // half away from zero
      {"2.345", 6, 2, "  2.35"},
      {"-2.345", 6, 2, " -2.35"},
      {"1269.99", 6, 0, "  1270"},
      {"0.000001", 10, 8, "0.00000100"},
      {"12345", 5, 0, "12345"},          // exactly the width
      {"123456", 5, 0, "<refused>"},     // one too wide
      {"-1234", 4, 0, "<refused>"},      // the sign counts
      {"99.995", 5, 2, "<refused>"},     // "100.00" after rounding
      {"99.994", 5, 2, "99.99"},
      {"1", 3, 2, "<refused>"},          // "1.00"
      {"170141183460469231731687303715884105727", 39, 0, "170141183460469231731687303715884105727"},
      {"-170141183460469231731687303715884105728", 40, 0, "-170141183460469231731687303715884105728"},
      {"0.123456789012345678", 20, 18, "0.123456789012345678"},
  };
  // Each case is run against an 'N' and an 'F' column of the same width and decimals. For example,
  // "2.345" at N(6,2) rounds to "2.35", which is padded on the left with two spaces.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " N(" + std::to_string(c.length) + "," + std::to_string(c.decimals) + ")");
    const FieldDef f = fieldDef("OSSZEG", 'N', c.length, c.decimals);
    EXPECT_EQ(number(f, dec(c.value)), c.stored);
    const FieldDef g = fieldDef("OSSZEG", 'F', c.length, c.decimals);
    EXPECT_EQ(number(g, dec(c.value)), c.stored) << "F columns alike";
  }
  // "1." followed by 22 digits is 24 characters, exactly the column's width, so the value is
  // stored rather than refused.
  EXPECT_EQ(number(fieldDef("X", 'N', 24, 22), dec("1.5")), "1.5000000000000000000000") << "more decimals than 18";
}

TEST(FieldCodec, NumbersAreWrittenAsDecimalsOwnTextForAnyValue) {
  // A fixed seed makes a failing value come back on every run.
  std::mt19937_64 rng(20261212);
  for (int i = 0; i < 20000; ++i) {
    const int scale = static_cast<int>(rng() % 7);
    // The shift by a random 0 to 63 bits spreads the magnitudes over every bit length, down to 0
    // and 1, and a random sign is then applied.
    const int64_t units = static_cast<int64_t>(rng() >> (rng() % 64)) * ((rng() & 1) ? -1 : 1);
    const Decimal v = Decimal::fromUnits(units, scale);
    const int decimals = static_cast<int>(rng() % 5);
    // The value keeps its own scale of 0 to 6 while the column has 0 to 4 decimals, so most values
    // must be rounded. Widths run from 1 to 24.
    const int length = 1 + static_cast<int>(rng() % 24);
    const FieldDef f = fieldDef("N", 'N', length, decimals);
    // Decimal's own toFixed text is the reference. numberWidth must equal its length, and the
    // stored bytes must be that text padded on the left, as "-7.50" becomes "   -7.50" in a width
    // of 8, or a refusal when the text is longer than the width.
    const std::string text = v.toFixed(decimals);
    ASSERT_EQ(field_codec::numberWidth(v, decimals), text.size()) << v.toString();
    const std::string expected = text.size() > static_cast<size_t>(length)
                                     ? "<refused>"
                                     : std::string(static_cast<size_t>(length) - text.size(), ' ') + text;
    ASSERT_EQ(number(f, v), expected) << v.toString() << " N(" << length << "," << decimals << ")";
  }
}

TEST(FieldCodec, ANumberIntoAColumnOfAnotherKindIsRefused) {
  // Each of these four kinds refuses a number and leaves the column as it was.
  for (const char type : {'C', 'D', 'L', 'M'}) {
    SCOPED_TRACE(std::string(1, type));
    EXPECT_EQ(number(fieldDef("X", type, 8), dec("1")), "<refused>");
  }
  EXPECT_THROW(field_codec::numberWidth(dec("1"), -1), std::invalid_argument) << "as Decimal::toFixed";
}

std::string date(const FieldDef& f, Date d) {
  return written(f, [&](char* p) { return field_codec::putDate(f, d, p); });
}

TEST(FieldCodec, DatesAreEightDigitsAndDayZeroIsBlank) {
  const FieldDef f = fieldDef("DATUM", 'D', 8);
  EXPECT_EQ(date(f, Date::fromYmd(2026, 3, 5)), "20260305");
  EXPECT_EQ(date(f, Date::fromYmd(1899, 12, 31)), "18991231");
  EXPECT_EQ(date(f, Date::fromYmd(9999, 12, 31)), "99991231");
  EXPECT_EQ(date(f, Date::fromYmd(10, 1, 2)), "00100102");
  EXPECT_EQ(date(f, Date::fromYmd(1, 1, 1).addDays(-1)), "00001231") << "year 0";
  // A default Date is the blank date and is stored as eight spaces.
  EXPECT_EQ(date(f, Date()), "        ");
  // One day past the year 9999, or far enough before year 1, dbfText has nine characters. putDate
  // refuses such a date; it does not cut it.
  for (const Date d : {Date::fromYmd(9999, 12, 31).addDays(1), Date::fromYmd(1, 1, 1).addDays(-367)}) {
    EXPECT_EQ(d.dbfText().size(), 8u + 1) << "the text the table refuses";
    EXPECT_EQ(date(f, d), "<refused>");
  }
  // Only a 'D' column of width 8 takes a date: a 'C' column and a 'D' column of width 10 are both
  // refused.
  EXPECT_EQ(date(fieldDef("DATUM", 'C', 8), Date::fromYmd(2026, 3, 5)), "<refused>");
  EXPECT_EQ(date(fieldDef("DATUM", 'D', 10), Date::fromYmd(2026, 3, 5)), "<refused>");
}

TEST(FieldCodec, TextsAreCodePage852CutOrPaddedToTheWidth) {
  std::string buffer;
  const std::string_view ascii = "Kovacs";
  // For ASCII the returned view points into the caller's own text, so that text must outlive the
  // view.
  const std::string_view same = field_codec::storedText(ascii, buffer);
  EXPECT_EQ(same.data(), ascii.data()) << "an ASCII text is its own bytes";
  EXPECT_TRUE(buffer.empty());
  // In UTF-8 'ő' takes more than one byte. After conversion it takes one, so "Győr" is stored in 4
  // bytes.
  EXPECT_EQ(field_codec::storedText("Győr", buffer), cp852::fromUtf8("Győr"));
  EXPECT_EQ(field_codec::storedText("Győr", buffer).size(), 4u);
  // Characters that code page 852 cannot hold throw EncodingError rather than being replaced.
  EXPECT_THROW(field_codec::storedText("日本", buffer), EncodingError);

  const FieldDef f = fieldDef("NEV", 'C', 6);
  // putRaw has no refusal, so this writer always answers true. Only the guards and the column
  // bytes are checked.
  const auto raw = [&](std::string_view bytes) {
    return written(f, [&](char* p) {
      field_codec::putRaw(f, bytes, p);
      return true;
    });
  };
  EXPECT_EQ(raw("ab"), "ab    ");
  EXPECT_EQ(raw("abcdef"), "abcdef");
  EXPECT_EQ(raw("abcdefgh"), "abcdef");
  EXPECT_EQ(raw(""), "      ");
  EXPECT_EQ(raw(cp852::fromUtf8("Árvíztűrő")), cp852::fromUtf8("Árvízt")) << "cut in characters: one byte each";
}

}  // namespace
}  // namespace ptg
