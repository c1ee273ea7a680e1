#pragma once
// The rules that fill the export's inputs, shared by the export dialog and
// the command-line export: the default period (the current year), the period
// of a chosen month, the document's name after a date, the default folder
// and file name.

#include <string>
#include <string_view>

namespace ptg {

// The document's name until a date or a month names it.
inline constexpr const char* kDefaultFileName = "ptgszlah.xml";

// The folder the document is written to unless another is given:
// "nav_export" in the user's home folder ($HOME; the current folder when
// HOME is not set), "c:\nav_export\" on Windows. It ends with a separator.
std::string defaultExportFolder();

// The first and last day of a year as date texts: "2016.01.01", "2016.12.31".
// `year` is the year's text (four digits), as the dialog holds it.
std::string yearFirstDayText(std::string_view year);
std::string yearLastDayText(std::string_view year);

// The two-digit month text: the first two characters of k's decimal text
// when k is 10 or more, else "0" and its first character (0 gives "00").
std::string twoDigitMonth(int k);

// The period that choosing month `month` (1 to 12) of `year` sets. The
// dialog also passes 0 (typed text, no month chosen) and 13 (the empty last
// entry) and gets what the original program gave: the first day text
// "yyyy.00.01" or "yyyy.13.01", and for the last day the day before the
// first of the next month (so 0 gives the last day of the year before) or,
// for 13, the DateError "'yyyy.14.01' is not a valid date".
std::string monthFirstDayText(std::string_view year, int month);
std::string monthLastDayText(std::string_view year, int month);

// The document's name after a date text: "ptgszlah", the year (characters 1
// to 4), the month and the separator after it (characters 6 to 8), "xml":
// "2016.03.31" gives "ptgszlah201603.xml". A shorter text gives what it has.
std::string documentFileName(std::string_view dateText);

}  // namespace ptg
