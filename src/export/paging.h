#pragma once
// How the document's invoice rows fall into pages: a page holds the rows of
// one date, at most kSorokLaponkent of them. The page count of the cover and
// the pages themselves are made by the same rule.

#include <cstdint>

#include "data/date.h"

namespace ptg {

class Lapozas {
 public:
  static constexpr int32_t kSorokLaponkent = 30;

  // Whether a row starts a page, and why.
  enum class Lap {
    Folytatodik,  // the row goes on the page of the row before
    Elso,         // the first row: the first page
    UjNap,        // a date other than the row before
    Betelt,       // the same date, but the page holds kSorokLaponkent rows
  };

  // The next row in date order, of date d.
  Lap sor(Date d) {
    Lap lap = Lap::Folytatodik;
    if (!volt_) {
      lap = Lap::Elso;
      volt_ = true;
      utolso_ = d;
      sorok_ = 0;
    } else if (d != utolso_) {
      lap = Lap::UjNap;
      utolso_ = d;
      sorok_ = 0;
    } else if (sorok_ >= kSorokLaponkent) {
      lap = Lap::Betelt;
      sorok_ = 0;
    }
    ++sorok_;
    return lap;
  }

  // The last row's number on its page, 1 to kSorokLaponkent (0 before the first row).
  int32_t sorszam() const { return sorok_; }
  // The last row's date (day zero before the first row).
  Date utolso() const { return utolso_; }

 private:
  bool volt_ = false;
  Date utolso_;
  int32_t sorok_ = 0;
};

}  // namespace ptg
