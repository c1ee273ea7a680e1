#pragma once
// Dates as day numbers on the scale whose day zero is 30 December 1899: a
// blank date column, and a date edit whose text names no valid day, read as
// day zero. Dates are written as the ten-character date text yyyy.mm.dd.

#include <compare>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace ptg {

class Date {
 public:
  constexpr Date() = default;  // day zero, 1899.12.30
  static constexpr Date fromSerial(int32_t days) { return Date(days); }
  // Throws DateError when the day does not exist (the text given is y.m.d).
  static Date fromYmd(int year, int month, int day);
  static std::optional<Date> tryFromYmd(int year, int month, int day);
  // Today, from the system clock in local time.
  static Date today();

  int32_t serial() const { return days_; }
  bool isZero() const { return days_ == 0; }
  void toYmd(int& year, int& month, int& day) const;

  Date addDays(int32_t n) const { return Date(days_ + n); }

  // "2016.03.03". Years are written with at least four digits.
  std::string text() const;
  // "20160303", the dBase D column form.
  std::string dbfText() const;

  friend constexpr bool operator==(Date, Date) = default;
  friend constexpr auto operator<=>(Date, Date) = default;

 private:
  constexpr explicit Date(int32_t days) : days_(days) {}
  int32_t days_ = 0;
};

// Reads a date text: four-digit year, ".", two-digit month, ".", two-digit
// day, optionally one further "." after the day, nothing else. Throws
// DateError ("'%s' is not a valid date") for any other text or a day that
// does not exist.
Date parseDateText(std::string_view text);
std::optional<Date> tryParseDateText(std::string_view text);

// Reads a dBase D column (8 bytes YYYYMMDD). Blanks, all zeros or NULs give
// day zero with blank set; nullopt for any other text that is no date.
std::optional<Date> parseDbfDate(std::string_view raw, bool* blank = nullptr);

// parseDbfDate for records read one after the other that mostly share their
// date (the invoices of one day): the date read last is kept with its bytes.
class DbfDateReader {
 public:
  std::optional<Date> read(std::string_view raw) {
    if (has_ && raw.size() == sizeof last_ && std::memcmp(raw.data(), last_, sizeof last_) == 0) return date_;
    const std::optional<Date> d = parseDbfDate(raw);
    has_ = d.has_value() && raw.size() == sizeof last_;
    if (has_) {
      std::memcpy(last_, raw.data(), sizeof last_);
      date_ = *d;
    }
    return d;
  }

 private:
  char last_[8] = {};
  bool has_ = false;
  Date date_;
};

}  // namespace ptg
