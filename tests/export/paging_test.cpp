// The paging rule: a page holds the rows of one date, at most 30 of them.

#include "export/paging.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ptg {
namespace {

// The rows' dates as day numbers; the answer as one letter a row:
// F first page, D new date, P page full, . same page; then the row numbers.
std::string breaks(const std::vector<int>& days, std::vector<int32_t>* numbers = nullptr) {
  Lapozas lapozas;
  std::string out;
  for (int day : days) {
    switch (lapozas.sor(Date::fromSerial(day))) {
      case Lapozas::Lap::Elso: out += 'F'; break;
      case Lapozas::Lap::UjNap: out += 'D'; break;
      case Lapozas::Lap::Betelt: out += 'P'; break;
      case Lapozas::Lap::Folytatodik: out += '.'; break;
    }
    if (numbers) numbers->push_back(lapozas.sorszam());
  }
  return out;
}

TEST(Paging, ANewDateOrAFullPageStartsAPage) {
  EXPECT_EQ(breaks({}), "");
  EXPECT_EQ(breaks({5}), "F");
  EXPECT_EQ(breaks({5, 5, 6, 6, 9}), "F.D.D");
  // Day zero (a blank date) is a date like any other.
  EXPECT_EQ(breaks({0, 0, 1}), "F.D");

  // 30 rows fill a page; the 31st of the same date starts the next one, and
  // a new date resets the count.
  std::vector<int> days(61, 7);
  std::vector<int32_t> numbers;
  EXPECT_EQ(breaks(days, &numbers), "F" + std::string(29, '.') + "P" + std::string(29, '.') + "P");
  EXPECT_EQ(numbers[0], 1);
  EXPECT_EQ(numbers[29], 30);
  EXPECT_EQ(numbers[30], 1);
  EXPECT_EQ(numbers[60], 1);
  days.assign(30, 7);
  days.push_back(8);
  EXPECT_EQ(breaks(days), "F" + std::string(29, '.') + "D");
}

}  // namespace
}  // namespace ptg
