#pragma once
// The demo database: the host product's seven tables filled with invented but
// realistic Hungarian data, for trying the program, for the tests of the
// export and for the benchmark. The same options and seed always give the same
// table contents (the header's last-update date is the day of writing).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ptg::demo {

// The current year of the program's clock (ptg::Clock: a day fixed by a
// test or by PTGSZLAH_TODAY, else the system's date).
int currentYear();

struct Options {
  // Live invoices of "mszkifej.dbf". A few deleted records come on top.
  int invoices = 400;
  // Live invoices of "mszkifej_valuta.dbf"; -1: a tenth of `invoices`, at least 20.
  int valutaInvoices = -1;
  // Customers of "Ugyfelek.DBF" (codes "00001" upwards; at most 99999).
  int customers = 60;
  // The invoices are spread over `years` years ending with `year`, one
  // continuous series: their codes (KOD) increase with the date.
  int year = currentYear();
  int years = 1;
  uint32_t seed = 1;
  // The demo of the export's warnings: besides the invented invoices, one
  // invoice (in June of `year`) for each warning that data can cause
  // (customer not found, customer incomplete, currency without a rate, amount
  // 0, an invoice number twice, a cancelled number in neither table), a tax
  // number with a wrong check digit, and blank first records of
  // "System_ptgszla.DBF" and "System_penzatv.DBF".
  bool warnings = false;
};

// The live invoices that "mszkifej_valuta.dbf" gets for these options.
int valutaCount(const Options& options);
// The deleted records written beside `live` invoices of one source table.
int deletedCount(int live);

// One table written: its file name and its records (deleted ones included).
struct WrittenTable {
  std::string file;
  int records = 0;
  int deleted = 0;
};

// Writes the seven tables into `folder` (created when missing), replacing
// tables of the same names (letter case ignored) that are there. Throws
// std::invalid_argument for options out of range, and the table layer's
// errors.
std::vector<WrittenTable> generate(const std::filesystem::path& folder, const Options& options);

// File names of the tables that generate() writes, the work table last.
const std::vector<std::string>& tableNames();

}  // namespace ptg::demo
