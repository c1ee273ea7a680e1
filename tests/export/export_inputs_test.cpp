// The rules that fill the export's inputs, as the dialog and the command
// line both take them.

#include "export/export_inputs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "data/errors.h"

namespace ptg {
namespace {

TEST(ExportInputsRules, TheYearsFirstAndLastDay) {
  EXPECT_EQ(yearFirstDayText("2016"), "2016.01.01");
  EXPECT_EQ(yearLastDayText("2016"), "2016.12.31");
  EXPECT_EQ(yearFirstDayText("1999"), "1999.01.01");
}

TEST(ExportInputsRules, TwoDigitMonth) {
  const std::pair<int, const char*> cases[] = {{0, "00"}, {1, "01"}, {9, "09"}, {10, "10"},
                                               {12, "12"}, {13, "13"}, {14, "14"}, {123, "12"}};
  for (const auto& [k, text] : cases) EXPECT_EQ(twoDigitMonth(k), text) << k;
}

TEST(ExportInputsRules, TheMonthsPeriodAndItsFileName) {
  struct Case {
    const char* year;
    int month;
    const char* first;
    const char* last;  // nullptr: the last day names no day
    const char* file;  // after the last day
  };
  const Case cases[] = {
      // clang-format off
      {"2016",  1, "2016.01.01", "2016.01.31", "ptgszlah201601.xml"},
      {"2016",  2, "2016.02.01", "2016.02.29", "ptgszlah201602.xml"},   // leap year
      {"2017",  2, "2017.02.01", "2017.02.28", "ptgszlah201702.xml"},
      {"2000",  2, "2000.02.01", "2000.02.29", "ptgszlah200002.xml"},
      {"2100",  2, "2100.02.01", "2100.02.28", "ptgszlah210002.xml"},
      {"2016",  4, "2016.04.01", "2016.04.30", "ptgszlah201604.xml"},
      {"2016",  9, "2016.09.01", "2016.09.30", "ptgszlah201609.xml"},
      {"2016", 11, "2016.11.01", "2016.11.30", "ptgszlah201611.xml"},
      {"2016", 12, "2016.12.01", "2016.12.31", "ptgszlah201612.xml"},
      // No month chosen (typed text): the dialog's "month 0".
      {"2016",  0, "2016.00.01", "2015.12.31", "ptgszlah201512.xml"},
      // The empty last entry: its end names no day.
      {"2016", 13, "2016.13.01", nullptr,      nullptr},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.year) + " month " + std::to_string(c.month));
    EXPECT_EQ(monthFirstDayText(c.year, c.month), c.first);
    if (!c.last) {
      try {
        monthLastDayText(c.year, c.month);
        ADD_FAILURE() << "no error";
      } catch (const DateError& e) {
        EXPECT_STREQ(e.what(), "'2016.14.01' is not a valid date");
      }
      continue;
    }
    EXPECT_EQ(monthLastDayText(c.year, c.month), c.last);
    EXPECT_EQ(documentFileName(c.last), c.file);
  }
}

TEST(ExportInputsRules, TheFileNameTakesTheYearAndMonthCharacters) {
  // Whatever the text holds at those places: the dialog names the file after
  // the text of a date edit.
  EXPECT_EQ(documentFileName("2016.03.03"), "ptgszlah201603.xml");
  EXPECT_EQ(documentFileName("2016.03.03."), "ptgszlah201603.xml");
  EXPECT_EQ(documentFileName("2016-03-03"), "ptgszlah201603-xml");
  EXPECT_EQ(documentFileName("    .  .  "), "ptgszlah      .xml");
  EXPECT_EQ(documentFileName("2016.0"), "ptgszlah20160xml");
  EXPECT_EQ(documentFileName("20"), "ptgszlah20xml");
  EXPECT_EQ(documentFileName(""), "ptgszlahxml");
  EXPECT_STREQ(kDefaultFileName, "ptgszlah.xml");
}

TEST(ExportInputsRules, TheDefaultFolderIsNavExportInTheHomeFolder) {
  const char* saved = std::getenv("HOME");
  const std::optional<std::string> home = saved ? std::optional<std::string>(saved) : std::nullopt;
  setenv("HOME", "/home/könyvelő", 1);
  EXPECT_EQ(defaultExportFolder(), "/home/könyvelő/nav_export/");
  setenv("HOME", "", 1);
  EXPECT_EQ(defaultExportFolder(), "./nav_export/");
  unsetenv("HOME");
  EXPECT_EQ(defaultExportFolder(), "./nav_export/");
  if (home) setenv("HOME", home->c_str(), 1);
}

}  // namespace
}  // namespace ptg
