#include "export/export_inputs.h"

#include <cstdlib>

#include "data/date.h"

namespace ptg {

namespace {

// Characters from `pos` on, at most `n` of them; none past the end.
std::string_view piece(std::string_view s, size_t pos, size_t n) {
  return pos >= s.size() ? std::string_view() : s.substr(pos, n);
}

}  // namespace

std::string defaultExportFolder() {
#ifdef _WIN32
  return "c:\\nav_export\\";
#else
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/nav_export/";
#endif
}

std::string yearFirstDayText(std::string_view year) { return std::string(year) + ".01.01"; }

std::string yearLastDayText(std::string_view year) { return std::string(year) + ".12.31"; }

std::string twoDigitMonth(int k) {
  const std::string s = std::to_string(k);
  return k >= 10 ? s.substr(0, 2) : "0" + s.substr(0, 1);
}

std::string monthFirstDayText(std::string_view year, int month) {
  return std::string(year) + "." + twoDigitMonth(month) + ".01";
}

std::string monthLastDayText(std::string_view year, int month) {
  if (month == 12) return std::string(year) + ".12.31";
  // The first day of the next month, less one day.
  return parseDateText(monthFirstDayText(year, month + 1)).addDays(-1).text();
}

std::string documentFileName(std::string_view dateText) {
  std::string name = "ptgszlah";
  name += piece(dateText, 0, 4);
  name += piece(dateText, 5, 3);
  name += "xml";
  return name;
}

}  // namespace ptg
