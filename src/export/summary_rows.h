#pragma once
// Gathers the export's summary while the document is written: the figures of
// the pages and rows as they go by, then the warnings from the inputs, the
// collection's findings and the rows.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "data/date.h"
#include "data/decimal.h"
#include "data/hash_set64.h"
#include "data/invoice_collection.h"
#include "export/nav_export.h"
#include "export/summary.h"

namespace ptg {

class SummaryRows {
 public:
  // Starts `summary` anew with the period and payment method of `inputs`.
  SummaryRows(ExportSummary& summary, const ExportInputs& inputs, const CollectionFindings& findings, Date today);

  // A page header written.
  void page() { ++s_.pages; }
  // The rows from here on are of this date (the first row, and every change of date).
  void day(Date d);
  // One invoice row: its number as stored (code page 852), whether it is a
  // cancelling row ("MN") and its STORNO as stored, its number as written
  // (UTF-8) and the amount written (whole forints).
  void row(std::string_view kodStored, bool cancelling, std::string_view stornoStored, std::string_view kodWritten,
           const Decimal& amount);
  // The totals and the warnings, in their fixed order. Throws
  // std::overflow_error when the gross total does not fit 64 bits.
  void finish();

 private:
  void example(FoundInvoices& f, std::string_view kod);
  ExportSummary& s_;
  const ExportInputs& in_;
  const CollectionFindings& findings_;
  Date today_;
  std::string dayText_;
  __int128* monthSum_ = nullptr;
  std::map<std::string, __int128> months_;
  __int128 total_ = 0;
  HashSet64 repeatedSeen_;  // the numbers of more than one row, once met
  FoundInvoices zero_, duplicate_, cancelledMissing_;
};

}  // namespace ptg
