#pragma once
// The calendar day the program takes as today, and so the current year that
// the export's defaults and the demo database start from. The dialog, the
// command-line export and the demo generator all ask this clock.

#include <optional>

#include "data/date.h"

namespace ptg {

class Clock {
 public:
  // The day fixed by setToday; else the day named by the environment
  // variable PTGSZLAH_TODAY (yyyy.mm.dd), so that another process (the
  // command-line export, the demo generator) can be run on a fixed day;
  // else the system's date in local time. Throws std::runtime_error when
  // PTGSZLAH_TODAY is set but names no day.
  static Date today();
  // The year of today().
  static int currentYear();
  // Fixes today for this process; nullopt lets the clock run again.
  static void setToday(std::optional<Date> day);

  static constexpr const char* kEnvironmentVariable = "PTGSZLAH_TODAY";
};

}  // namespace ptg
