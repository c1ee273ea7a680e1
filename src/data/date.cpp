/*
 * Converts between day numbers counted from 1899.12.30 and calendar dates by shifting to civil-day
 * arithmetic counted from 1970.01.01, and reads and writes the dotted and compact eight-digit date
 * texts. Each year, month and day passes valid() before it becomes a Date. Text output takes a
 * fixed-width path for years 0..9999 and falls back to ymdText otherwise.
 */
#include "data/date.h"

#include <ctime>

#include "data/errors.h"
#include "data/file_io.h"

namespace ptg {

namespace {

// Day numbers count from 1899.12.30; the civil-date arithmetic below counts
// from 1970.01.01, which is day 25569.
constexpr int32_t kUnixEpochSerial = 25569;

constexpr bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

constexpr int daysInMonth(int y, int m) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

constexpr bool valid(int y, int m, int d) {
  return y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= daysInMonth(y, m);
}

// Days since 1970.01.01 of a proleptic Gregorian date (H. Hinnant's algorithm:
// years begin on 1 March so that the leap day falls last).
constexpr int32_t daysFromCivil(int y, int m, int d) {
  // Moves January and February to the end of the previous year, so the leap day ends the year:
  // 2016.02.29 gives doy (153*11+2)/5 + 28 = 365.
  y -= m <= 2 ? 1 : 0;
  // Floors toward negative infinity, so a year before 0 still gets yoe in [0, 399] within its
  // 400-year cycle.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;                                 // [0, 399]
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;  // [0, 365]
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;         // [0, 146096]
  return era * 146097 + doe - 719468;
}

constexpr void civilFromDays(int32_t z, int& y, int& m, int& d) {
  // Counts from 0000.03.01, undoing the -719468 of daysFromCivil.
  z += 719468;
  const int era = (z >= 0 ? z : z - 146096) / 146097;
  const int doe = z - era * 146097;                                    // [0, 146096]
  const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);             // [0, 365]
  const int mp = (5 * doy + 2) / 153;                                  // [0, 11]
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

// These pin the offset: day zero is 25569 days before 1970.01.01, and 2016.01.01 is day 42370.
static_assert(daysFromCivil(1899, 12, 30) == -kUnixEpochSerial);
static_assert(daysFromCivil(2016, 1, 1) + kUnixEpochSerial == 42370);

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Writes n (>= 0) as exactly `width` digits at p.
inline void putDigits(char* p, int n, int width) {
  for (int k = width - 1; k >= 0; --k) {
    p[k] = static_cast<char>('0' + n % 10);
    n /= 10;
  }
}

// Appends n with at least `width` digits, and its sign when negative.
void appendNumber(std::string& out, int n, int width) {
  if (n < 0) out += '-';
  // Negating in unsigned arithmetic keeps the most negative int from overflowing.
  unsigned v = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  // Zeros pad only short numbers: 7 at width 2 gives "07", while 12345 at width 4 stays "12345".
  for (int k = count; k < width; ++k) out += '0';
  while (count > 0) out += digits[--count];
}

// The date text of any y, m, d, also of one that names no day: "2016.13.01".
// sep == 0 gives the compact form "20161301".
std::string ymdText(int y, int m, int d, char sep) {
  std::string out;
  appendNumber(out, y, 4);
  if (sep) out += sep;
  appendNumber(out, m, 2);
  if (sep) out += sep;
  appendNumber(out, d, 2);
  return out;
}

// Value of the `n` digits at p, or -1 if one is not a digit.
inline int number(const char* p, int n) {
  int v = 0;
  for (int k = 0; k < n; ++k) {
    if (!isDigit(p[k])) return -1;
    v = v * 10 + (p[k] - '0');
  }
  return v;
}

}  // namespace

Date Date::fromYmd(int year, int month, int day) {
  if (auto date = tryFromYmd(year, month, day)) return *date;
  throw DateError(ymdText(year, month, day, '.'));
}

std::optional<Date> Date::tryFromYmd(int year, int month, int day) {
  if (!valid(year, month, day)) return std::nullopt;
  return Date(daysFromCivil(year, month, day) + kUnixEpochSerial);
}

Date Date::today() {
  const std::time_t now = std::time(nullptr);
  const std::tm local = fileio::localTime(now);
  // tm_year counts from 1900 and tm_mon from 0.
  return fromYmd(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

void Date::toYmd(int& year, int& month, int& day) const {
  civilFromDays(days_ - kUnixEpochSerial, year, month, day);
}

std::string Date::text() const {
  int y, m, d;
  toYmd(y, m, d);
  // A year outside 0..9999 can come from fromSerial or addDays; ymdText then writes the extra
  // digits or the minus sign.
  if (y >= 0 && y <= 9999) {  // the usual case, without any detour
    std::string out(10, '.');
    putDigits(out.data(), y, 4);
    putDigits(out.data() + 5, m, 2);
    putDigits(out.data() + 8, d, 2);
    return out;
  }
  return ymdText(y, m, d, '.');
}

std::string Date::dbfText() const {
  int y, m, d;
  toYmd(y, m, d);
  if (y >= 0 && y <= 9999) {
    std::string out(8, '0');
    putDigits(out.data(), y, 4);
    putDigits(out.data() + 4, m, 2);
    putDigits(out.data() + 6, d, 2);
    return out;
  }
  return ymdText(y, m, d, 0);
}

std::optional<Date> tryParseDateText(std::string_view text) {
  // The length is checked first, so the reads of p[4] through p[9] stay inside the text;
  // "2016.03.03." passes.
  if (text.size() != 10 && !(text.size() == 11 && text[10] == '.')) return std::nullopt;
  const char* p = text.data();
  if (p[4] != '.' || p[7] != '.') return std::nullopt;
  const int y = number(p, 4);
  const int m = number(p + 5, 2);
  const int d = number(p + 8, 2);
  // number() gives -1 for a non-digit, so "2016.0a.03" fails here, while "2016.02.30" has all
  // digits and fails in tryFromYmd.
  if (y < 0 || m < 0 || d < 0) return std::nullopt;
  return Date::tryFromYmd(y, m, d);
}

Date parseDateText(std::string_view text) {
  if (auto date = tryParseDateText(text)) return *date;
  throw DateError(std::string(text));
}

std::optional<Date> parseDbfDate(std::string_view raw, bool* blank) {
  if (blank) *blank = false;
  bool empty = true;
  for (char c : raw) {
    // The scan covers the whole field whatever its size, so an empty field also counts as blank
    // and gives day zero.
    if (c != ' ' && c != '0' && c != '\0') {
      empty = false;
      break;
    }
  }
  if (empty) {
    if (blank) *blank = true;
    return Date();
  }
  // The size is checked only after the blank test, so a field of another length that is not blank
  // gives nullopt.
  if (raw.size() != 8) return std::nullopt;
  const int y = number(raw.data(), 4);
  const int m = number(raw.data() + 4, 2);
  const int d = number(raw.data() + 6, 2);
  if (y < 0 || m < 0 || d < 0) return std::nullopt;
  return Date::tryFromYmd(y, m, d);
}

}  // namespace ptg
