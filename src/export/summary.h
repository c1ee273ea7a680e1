#pragma once
// The export's summary: what the document holds and what in the data may make
// the tax authority's form program complain or the taxpayer's figures wrong.
// It is gathered while the work table is refilled and the document is
// written, never by a second pass over the tables. The dialog shows it after
// the completion message; the command-line export prints it and writes it as
// JSON with --summary.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ptg {

// One invoice that a warning names.
struct SummaryExample {
  std::string szamla;  // the invoice number as written (KOD_HOSSZU), UTF-8
  std::string datum;   // its date text, yyyy.mm.dd
};

// Stable codes of the warnings, as the JSON and the command line write them.
namespace warning {
inline constexpr std::string_view kNoInvoices = "no-invoices";
inline constexpr std::string_view kPeriodReversed = "period-reversed";
inline constexpr std::string_view kPeriodInFuture = "period-in-future";
inline constexpr std::string_view kPaymentUnknown = "payment-unknown";
inline constexpr std::string_view kCustomerNotFound = "customer-not-found";
inline constexpr std::string_view kCustomerIncomplete = "customer-incomplete";
inline constexpr std::string_view kCurrencyWithoutRate = "currency-without-rate";
inline constexpr std::string_view kZeroAmount = "zero-amount";
inline constexpr std::string_view kDuplicateInvoiceNumber = "duplicate-invoice-number";
inline constexpr std::string_view kCancelledInvoiceNotFound = "cancelled-invoice-not-found";
inline constexpr std::string_view kTaxNumberInvalid = "tax-number-invalid";
inline constexpr std::string_view kPlaceMissing = "place-missing";
inline constexpr std::string_view kMailingMissing = "mailing-missing";
}  // namespace warning

struct SummaryWarning {
  std::string code;                       // one of warning::k...
  uint64_t count = 0;                     // how many invoices (or 1 for a warning of the whole export)
  std::vector<SummaryExample> examples;   // at most ten, in the order met
};

struct ExportSummary {
  std::string document;        // path of the document written (empty when none was written)
  bool written = false;        // false for a check run (--check) or before the run ended
  std::string from;            // period start, yyyy.mm.dd
  std::string to;              // period end, yyyy.mm.dd
  std::string payment;         // the payment-method text as chosen or typed
  bool paymentNarrowed = false;  // the text matched a choice that narrows ("Készpénz", "Átutalás")
  // Invoices taken from each source table, by file name ("mszkifej.dbf",
  // "mszkifej_valuta.dbf"), in the order read.
  std::vector<std::pair<std::string, uint64_t>> invoices;
  uint64_t rows = 0;           // invoice rows of the document
  uint64_t pages = 0;          // invoice pages of the document
  uint64_t days = 0;           // distinct invoice dates
  int64_t grossTotal = 0;      // sum of the rows' amounts (field G), whole forints, as written
  std::map<std::string, int64_t> grossByMonth;  // "yyyy.mm" -> sum of that month's rows
  uint64_t cancelling = 0;     // rows of kind "MN"
  std::vector<SummaryWarning> warnings;  // in a fixed order, only those with a count

  bool hasWarnings() const { return !warnings.empty(); }
  const SummaryWarning* find(std::string_view code) const {
    for (const SummaryWarning& w : warnings)
      if (w.code == code) return &w;
    return nullptr;
  }
};

// True when the text (blanks around it aside) is a Hungarian tax number:
// eight digits, a VAT code digit from 1 to 5 and a county code of 02 to 20,
// 22 to 44 or 51, either as "12345676-2-08" or as eleven digits; the eighth
// digit is the check digit (weights 9, 7, 3, 1, 9, 7, 3 over the first seven,
// the check digit makes the weighted sum a multiple of 10).
bool validTaxNumber(std::string_view adoszam);

// What a warning means, in a short English sentence (the command line's text).
std::string_view warningDescription(std::string_view code);

// The summary as JSON (UTF-8), with the keys document, from, to, payment,
// payment_narrowed, invoices, rows, pages, days, gross_total,
// gross_by_month, cancelling and warnings (each with code, count and
// examples of {"invoice", "date"}).
std::string summaryJson(const ExportSummary& summary);

// The summary in a few English lines for the command line, each ending in a
// newline: rows, pages and period first; the warnings are not among them.
std::string summaryText(const ExportSummary& summary);

// One warning on one line (no newline): code, count, meaning, first example.
std::string warningLine(const SummaryWarning& warning);

}  // namespace ptg
