// The shared text rules: trimming and the full stop of error messages.

#include <gtest/gtest.h>

#include <string>

#include "data/byte_order.h"
#include "data/clock.h"
#include "data/customer_cache.h"
#include "data/errors.h"
#include "test_support.h"
#include "data/text.h"

namespace ptg {
namespace {

TEST(TextRules, TrimRemovesCodesUpTo32FromBothEnds) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"  Kovács Kft.  ", "Kovács Kft."},
      {std::string("\0\t\r\n x y \x1f\0", 12), "x y"},
      {"\x7f" "a\x7f", "\x7f" "a\x7f"},     // DEL is no blank
      {"\xa0" "a\xa0", "\xa0" "a\xa0"},     // nor is a code page 852 or UTF-8 byte
      {"a  b", "a  b"},                     // inside stays
  };
  for (const Case& c : cases) EXPECT_EQ(trim(c.in), c.out) << "\"" << c.in << "\"";
}

TEST(TextRules, TrimRightRemovesOnlyTrailingBlanksAndNuls) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", ""},
      {"AB12      ", "AB12"},
      {std::string("AB\0\0 \0", 6), "AB"},
      {"  AB", "  AB"},                     // leading blanks are part of the value
      {"AB\t", "AB\t"},                     // a tab is no padding
      {"A B ", "A B"},
  };
  for (const Case& c : cases) EXPECT_EQ(trimRight(c.in), c.out) << "\"" << c.in << "\"";
}

// Padding is dropped eight bytes at a time where it can be: every length up
// to three words, with the last kept byte at every place, and bytes that
// share bits with a blank (0x20) but are none ("0", "`", 0xA0, "!").
TEST(TextRules, TrimRightOfLongPaddingAgreesByteForByte) {
  const auto reference = [](std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
    return s;
  };
  for (size_t length = 0; length <= 24; ++length) {
    for (size_t kept = 0; kept <= length; ++kept) {
      for (char last : {'A', '0', '`', '!', '\xa0', '\t'}) {
        for (char pad : {' ', '\0'}) {
          std::string s(length, pad);
          for (size_t i = 0; i + 1 < kept; ++i) s[i] = 'x';
          if (kept > 0) s[kept - 1] = last;
          SCOPED_TRACE(testing::PrintToString(s));
          EXPECT_EQ(trimRight(s), reference(s));
          EXPECT_EQ(trimRight(s).size(), kept);
        }
      }
    }
  }
}

// A byte of 0x80 or above makes a text non-ASCII wherever it stands.
TEST(TextRules, IsAsciiLooksAtEveryByte) {
  for (size_t length = 0; length <= 20; ++length) {
    const std::string ascii(length, '\x7f');
    EXPECT_TRUE(bytes::isAscii(ascii)) << length;
    for (size_t at = 0; at < length; ++at) {
      std::string s = ascii;
      s[at] = '\x80';
      EXPECT_FALSE(bytes::isAscii(s)) << length << " " << at;
    }
  }
}

TEST(TextRules, AFullStopEndsEveryMessageThatLacksOne) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", ""},
      {"The table is in use", "The table is in use."},
      {"Done.", "Done."},
      {"'2016.14.01' is not a valid date", "'2016.14.01' is not a valid date."},
      {"Really!", "Really!"},          // '!' is below '.'
      {"(see above)", "(see above)"},  // so is ')'
      {"quoted '", "quoted '"},
      {"blank ", "blank "},
      {"at 2016", "at 2016."},         // digits are above '.'
      {"path /tmp/", "path /tmp/."},   // '/' too
      {"why?", "why?."},
      {"in use: ", "in use: "},
      {"Hibás adószám", "Hibás adószám."},
      {"karakter: „€”", "karakter: „€”."},  // any non-ASCII character
  };
  for (const Case& c : cases) EXPECT_EQ(withFullStop(c.in), c.out) << "\"" << c.in << "\"";
}

TEST(CustomerCodeCacheTest, EachCodeIsLookedUpOnceShortOrLong) {
  CustomerCodeCache<std::string> cache;
  int lookUps = 0;
  const auto lookUp = [&](std::string_view code) {
    ++lookUps;
    return "customer " + std::string(code);
  };
  // Codes of 0 to 8 bytes go to the flat map, longer ones elsewhere; codes
  // that share their first bytes stay apart.
  const std::string codes[] = {"", "A", "AB", "00001", "12345678", "123456789", "1234567890123", "A\xb5"};
  for (int round = 0; round < 3; ++round) {
    for (const std::string& c : codes) EXPECT_EQ(cache.get(c, lookUp), "customer " + c);
  }
  EXPECT_EQ(lookUps, static_cast<int>(std::size(codes)));
  EXPECT_EQ(cache.size(), std::size(codes));
  // Many codes: the flat map grows and keeps every value.
  for (int i = 0; i < 5000; ++i) cache.get(std::to_string(i * 7919), lookUp);
  for (int i = 0; i < 5000; ++i) EXPECT_EQ(cache.get(std::to_string(i * 7919), lookUp), "customer " + std::to_string(i * 7919));
  EXPECT_EQ(lookUps, static_cast<int>(std::size(codes)) + 5000);
}

class ClockTest : public ::testing::Test {
 protected:
  void TearDown() override {
    Clock::setToday(std::nullopt);
    unsetenv(Clock::kEnvironmentVariable);
  }
};

TEST_F(ClockTest, AFixedDayAndTheEnvironmentGoBeforeTheSystemsDate) {
  unsetenv(Clock::kEnvironmentVariable);
  // Unfixed: the system's date (read on both sides in case the day changes).
  for (int attempt = 0;; ++attempt) {
    const Date before = Date::today();
    const Date clock = Clock::today();
    if (Date::today() != before && attempt < 3) continue;
    EXPECT_EQ(clock, before);
    break;
  }
  setenv(Clock::kEnvironmentVariable, "2016.02.29", 1);
  EXPECT_EQ(Clock::today(), Date::fromYmd(2016, 2, 29));
  EXPECT_EQ(Clock::currentYear(), 2016);
  Clock::setToday(Date::fromYmd(2031, 12, 31));
  EXPECT_EQ(Clock::today(), Date::fromYmd(2031, 12, 31));
  EXPECT_EQ(Clock::currentYear(), 2031);
  Clock::setToday(std::nullopt);
  EXPECT_EQ(Clock::currentYear(), 2016);
  setenv(Clock::kEnvironmentVariable, "2016.02.30", 1);
  try {
    Clock::today();
    FAIL() << "a day that does not exist was taken";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "The environment variable PTGSZLAH_TODAY ('2016.02.30') names no day: give it as yyyy.mm.dd "
                 "or unset it");
  }
}

}  // namespace
}  // namespace ptg
