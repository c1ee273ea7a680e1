/*
 * Checks the day arithmetic and text forms of Date. Serials count days with 1899.12.30 as zero,
 * and each day must convert consistently among year-month-day, serial, the dotted text and the
 * eight-digit table text. Parsing must refuse anything that is not a calendar day with a DateError
 * that quotes the input. Cases sit in tables of expected values and are looped under SCOPED_TRACE,
 * so a failure names its input. Further tests walk every day from 1890 to 2110, match
 * DbfDateReader against parseDbfDate, and cover ordering, addDays and today().
 */
#include "data/date.h"
#include "data/file_io.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "data/errors.h"

namespace ptg {
namespace {

TEST(Date, SerialsOfKnownDays) {
  struct Case {
    int y, m, d;
    int32_t serial;
    const char* text;
  };
  // Each row is checked four ways: fromYmd gives the serial and text, the text parses back to the
  // same Date, and fromSerial gives back the year, month and day. The extremes 0001.01.01 and
  // 9999.12.31 bound the years accepted, and a day before the zero gets a negative serial.
  const Case cases[] = {
      // clang-format off
      {1899, 12, 30,      0, "1899.12.30"},
      {1899, 12, 31,      1, "1899.12.31"},
      {1900,  1,  1,      2, "1900.01.01"},
      {1900,  3,  1,     61, "1900.03.01"},   // 1900 has no 29 February
      {1970,  1,  1,  25569, "1970.01.01"},
      {2000,  2, 29,  36585, "2000.02.29"},
      {2016,  1,  1,  42370, "2016.01.01"},
      {2016,  3,  3,  42432, "2016.03.03"},
      {2016, 12, 31,  42735, "2016.12.31"},
      {1899, 12, 29,     -1, "1899.12.29"},
      {   1,  1,  1,-693593, "0001.01.01"},
      {9999, 12, 31,2958465, "9999.12.31"},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Date date = Date::fromYmd(c.y, c.m, c.d);
    EXPECT_EQ(date.serial(), c.serial);
    EXPECT_EQ(date.text(), c.text);
    EXPECT_EQ(parseDateText(c.text), date);
    // Zeroed before toYmd so that a call that writes nothing cannot pass by leftover values.
    int y = 0, m = 0, d = 0;
    Date::fromSerial(c.serial).toYmd(y, m, d);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(d, c.d);
  }
  // A default Date is serial zero, so its text is the zero day rather than an empty string.
  EXPECT_TRUE(Date().isZero());
  EXPECT_EQ(Date().text(), "1899.12.30");
  EXPECT_EQ(Date().dbfText(), "18991230");
}

// Every day of a wide range of years: serials are consecutive, and the text of
// each day reads back to the same day.
TEST(Date, SerialRoundTripsOverYears) {
  Date day = Date::fromYmd(1890, 1, 1);
  // Starts at the day before 1890.01.01, so the first iteration must satisfy the nextYear case.
  int previousY = 1889, previousM = 12, previousD = 31;
  while (day <= Date::fromYmd(2110, 12, 31)) {
    int y, m, d;
    day.toYmd(y, m, d);
    // The day after the previous one in the calendar.
    const bool nextDay = y == previousY && m == previousM && d == previousD + 1;
    const bool nextMonth = y == previousY && m == previousM + 1 && d == 1;
    // A new year is accepted only straight after 12.31, so a skipped or repeated day at any
    // boundary fails the assert.
    const bool nextYear = y == previousY + 1 && m == 1 && d == 1 && previousM == 12 && previousD == 31;
    ASSERT_TRUE(nextDay || nextMonth || nextYear) << day.text();
    ASSERT_EQ(Date::fromYmd(y, m, d), day);
    ASSERT_EQ(parseDateText(day.text()), day);
    ASSERT_EQ(parseDbfDate(day.dbfText()), day);
    previousY = y, previousM = m, previousD = d;
    day = day.addDays(1);
  }
  // Leap years from 1892 to 2108 number (2108 − 1892) / 4 + 1 = 55, and dropping 1900 and 2100
  // leaves 53.
  EXPECT_EQ(Date::fromYmd(2110, 12, 31).serial() - Date::fromYmd(1890, 1, 1).serial() + 1,
            221 * 365 + 53) << "days of 221 years, 1900 and 2100 not leap";
}

TEST(Date, DateTexts) {
  struct Case {
    const char* text;
    bool valid;
  };
  // Only the exact form YYYY.MM.DD is valid, with one trailing dot allowed, and the month length
  // must follow the leap rule in which 1900 and 2100 are not leap but 2000 is. Padding, other
  // separators, signs, short fields and year 0000 are refused.
  const Case cases[] = {
      // clang-format off
      {"2016.02.29",   true},
      {"2017.02.29",   false},
      {"1900.02.29",   false},
      {"2000.02.29",   true},
      {"2100.02.29",   false},
      {"2016.02.30",   false},
      {"2016.04.31",   false},
      {"2016.12.31",   true},
      {"2016.12.32",   false},
      {"2016.01.00",   false},
      {"2016.00.01",   false},
      {"2016.13.01",   false},
      {"2016.14.01",   false},
      {"0000.01.01",   false},
      {"0001.01.01",   true},
      {"9999.12.31",   true},
      {"2016.03.03.",  true},    // one further "." after the day
      {"2016.03.03..", false},
      {"2016.03.03 ",  false},
      {" 2016.03.03",  false},
      {"2016-03-03",   false},
      {"2016/03/03",   false},
      {"2016.3.3",     false},
      {"16.03.03",     false},
      {"2016.03.3",    false},
      {"2016.03.033",  false},
      {"20160303",     false},
      {"+016.03.03",   false},
      {"2016.-3.03",   false},
      {"",             false},
      {"2016.01.01.",  true},    // the current year + ".01.01."
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tryParseDateText(c.text).has_value(), c.valid);
    if (c.valid) {
      // The first ten characters are compared so that the allowed trailing dot is dropped in the
      // text read back.
      EXPECT_EQ(parseDateText(c.text).text(), std::string(c.text).substr(0, 10));
    } else {
      try {
        parseDateText(c.text);
        ADD_FAILURE() << "no DateError";
      } catch (const DateError& e) {
        // The message quotes the input as given, even when it is empty.
        EXPECT_EQ(std::string(e.what()), "'" + std::string(c.text) + "' is not a valid date");
      }
    }
  }
}

TEST(Date, FromYmdChecksTheDay) {
  struct Case {
    int y, m, d;
    const char* message;
  };
  // fromYmd refuses the same days that parsing refuses, and its message formats the year unpadded
  // past four digits, as in 10000.
  const Case cases[] = {
      // clang-format off
      {2016,  2, 30, "'2016.02.30' is not a valid date"},
      {2017,  2, 29, "'2017.02.29' is not a valid date"},
      {2016, 13,  1, "'2016.13.01' is not a valid date"},
      {2016,  0,  1, "'2016.00.01' is not a valid date"},
      {   0,  1,  1, "'0000.01.01' is not a valid date"},
      {10000, 1,  1, "'10000.01.01' is not a valid date"},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(Date::tryFromYmd(c.y, c.m, c.d), std::nullopt);
    try {
      Date::fromYmd(c.y, c.m, c.d);
      ADD_FAILURE() << "no DateError";
    } catch (const DateError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(Date, DbfDates) {
  struct Case {
    std::string raw;
    const char* text;  // nullptr: no date
    bool blank;
  };
  // Blanks, zeros, NUL bytes and an empty string are all read as the zero day and flagged blank;
  // any other content must be exactly eight digits forming a real day.
  const Case cases[] = {
      // clang-format off
      {"20160303",              "2016.03.03", false},
      {"19000101",              "1900.01.01", false},
      {"20160229",              "2016.02.29", false},
      {"        ",              "1899.12.30", true},
      {"00000000",              "1899.12.30", true},
      {std::string(8, '\0'),    "1899.12.30", true},
      {"",                      "1899.12.30", true},
      {"20170229",              nullptr,      false},
      {"20161301",              nullptr,      false},
      {"2016 303",              nullptr,      false},
      {"2016.3.3",              nullptr,      false},
      {"201603031",             nullptr,      false},
      {"2016030",               nullptr,      false},
      {"abcdefgh",              nullptr,      false},
      {"00000001",              nullptr,      false},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.raw));
    // Starts as the opposite of the expected flag, so the check proves that parseDbfDate writes
    // it.
    bool blank = !c.blank;
    const auto date = parseDbfDate(c.raw, &blank);
    EXPECT_EQ(blank, c.blank);
    if (c.text) {
      ASSERT_TRUE(date.has_value());
      EXPECT_EQ(date->text(), c.text);
      // A valid read is the zero day exactly when it was blank.
      EXPECT_EQ(date->isZero(), c.blank);
    } else {
      EXPECT_EQ(date, std::nullopt);
    }
  }
  EXPECT_EQ(Date::fromYmd(2016, 3, 3).dbfText(), "20160303");
  // The year is zero-padded to four digits, so the table text is always eight characters.
  EXPECT_EQ(Date::fromYmd(7, 1, 2).dbfText(), "00070102");
}

// A run of records mostly of one day: each answer is parseDbfDate's for the
// bytes given, whatever came before (a kept day is never answered for other
// bytes, and a text that is no date does not disturb it).
TEST(Date, TheDateReaderAnswersAsParseDbfDateDoes) {
  // Repeats and alternates the same bytes among invalid, blank and short texts, so any day the
  // reader keeps from an earlier record would show as a mismatch.
  const std::string sequence[] = {"20160305", "20160305", "20160306", "20160230", "20160306", "        ",
                                  "        ", "2016030",  "20160306", std::string("2016\0\0\0\0", 8), "00000000",
                                  "20160305", "2016030X", "20160305"};
  DbfDateReader reader;
  for (const std::string& raw : sequence) {
    SCOPED_TRACE(testing::PrintToString(raw));
    const std::optional<Date> want = parseDbfDate(raw);
    const std::optional<Date> got = reader.read(raw);
    ASSERT_EQ(got.has_value(), want.has_value());
    if (want) {
      // Serials are compared so that the check rests on the day itself.
      EXPECT_EQ(got->serial(), want->serial());
    }
  }
}

TEST(Date, OrderAndArithmetic) {
  EXPECT_LT(Date::fromYmd(2016, 2, 29), Date::fromYmd(2016, 3, 1));
  EXPECT_EQ(Date::fromYmd(2016, 2, 28).addDays(2), Date::fromYmd(2016, 3, 1));
  // In 2017, which is not a leap year, the day after 02.28 is 03.01.
  EXPECT_EQ(Date::fromYmd(2017, 2, 28).addDays(1), Date::fromYmd(2017, 3, 1));
  EXPECT_EQ(Date::fromYmd(2016, 1, 1).addDays(-1).text(), "2015.12.31");
}

TEST(Date, TodayIsTheLocalDate) {
  // Read the clock on both sides, so that a change of day in between is seen.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::time_t now = std::time(nullptr);
    const std::tm local = fileio::localTime(now);
    const Date today = Date::today();
    const std::time_t after = std::time(nullptr);
    const std::tm localAfter = fileio::localTime(after);
    // If the local day differed between the two clock readings, today() may have seen either day,
    // so the attempt is retried.
    if (local.tm_yday != localAfter.tm_yday) continue;
    int y, m, d;
    today.toYmd(y, m, d);
    // std::tm counts years from 1900 and months from zero.
    EXPECT_EQ(y, local.tm_year + 1900);
    EXPECT_EQ(m, local.tm_mon + 1);
    EXPECT_EQ(d, local.tm_mday);
    return;
  }
  // Reached only if all three attempts straddled a change of day.
  FAIL() << "the day changed three times";
}

}  // namespace
}  // namespace ptg
