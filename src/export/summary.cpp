// The export's summary: gathering it while the document is written, the tax
// number check, and the summary as JSON and as lines for the command line.

#include "export/summary.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>

#include "data/errors.h"
#include "data/text.h"
#include "export/summary_rows.h"

namespace ptg {

namespace {

// A string is blank when every byte is at or below 32, that is spaces and control characters. An
// empty string is blank. Because of the unsigned cast, bytes above 127 count as not blank.
bool blank(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) > 32) return false;
  return true;
}

// Every column that the document writes from the record is blank (or the
// table has no record at all).
bool recordEmpty(const FieldValues& v, std::initializer_list<std::string_view> columns) {
  for (std::string_view c : columns)
    if (!blank(v.get(c))) return false;
  return true;
}

// Adds a warning only when at least one invoice was counted. The count is the full count, while
// the examples are the list capped by example().
void addWarning(ExportSummary& s, std::string_view code, const FoundInvoices& f) {
  if (f.count == 0) return;
  SummaryWarning w;
  w.code = std::string(code);
  w.count = f.count;
  for (const FoundInvoice& e : f.examples) w.examples.push_back({e.szamla, e.datum});
  s.warnings.push_back(std::move(w));
}

// A warning about the whole export: count 1 and no examples.
void addWarning(ExportSummary& s, std::string_view code, bool holds) {
  if (!holds) return;
  SummaryWarning w;
  w.code = std::string(code);
  w.count = 1;
  s.warnings.push_back(std::move(w));
}

// A date that parses is rewritten through Date::text. Text that does not parse stays as typed, so
// the summary still shows what the user entered.
std::string dateTextOr(const std::string& text) {
  const auto d = tryParseDateText(text);
  return d ? d->text() : text;
}

}  // namespace

// ---------------------------------------------------------------- gathering

SummaryRows::SummaryRows(ExportSummary& summary, const ExportInputs& inputs, const CollectionFindings& findings,
                         Date today)
    : s_(summary), in_(inputs), findings_(findings), today_(today) {
  // Clears the caller's summary so that no figures from an earlier run carry over.
  s_ = ExportSummary{};
  s_.from = dateTextOr(in_.kezdoDatum);
  s_.to = dateTextOr(in_.zaroDatum);
  s_.payment = in_.fizmod;
  const PaymentChoice choice = paymentChoice(in_.fizmod);
  // Only the Cash and Transfer choices count as narrowing; every other choice leaves
  // paymentNarrowed false.
  s_.paymentNarrowed = choice == PaymentChoice::Cash || choice == PaymentChoice::Transfer;
  // The per-table counts are copied in the order the findings hold them.
  for (const auto& [file, count] : findings_.taken) s_.invoices.emplace_back(file, count);
}

// Counts one day per call, so the caller must call this once for each change of date and not once
// per row. The first seven characters of a "yyyy.mm.dd" text give the month key "yyyy.mm". A
// pointer to that month's sum is kept, and std::map keeps it valid while later months are
// inserted.
void SummaryRows::day(Date d) {
  ++s_.days;
  dayText_ = d.text();
  monthSum_ = &months_[dayText_.substr(0, 7)];
}

// Every hit is counted, but only the first kMaxExamples are kept as examples, each with the
// current day's text.
void SummaryRows::example(FoundInvoices& f, std::string_view kod) {
  ++f.count;
  if (f.examples.size() < FoundInvoices::kMaxExamples) f.examples.push_back({std::string(kod), dayText_});
}

void SummaryRows::row(std::string_view kodStored, bool cancelling, std::string_view stornoStored,
                      std::string_view kodWritten, const Decimal& amount) {
  ++s_.rows;
  // The amount written is whole: its units at scale 0.
  const __int128 forints = amount.scale() == 0 ? amount.units() : amount.truncated().units();
  // Sums are kept in __int128 so that they cannot overflow while rows accumulate; the range is
  // checked once, in finish().
  total_ += forints;
  // Covers a row that arrives before any day() call.
  if (!monthSum_) monthSum_ = &months_[dayText_.substr(0, 7)];
  *monthSum_ += forints;
  if (forints == 0) example(zero_, kodWritten);

  // A number that the collection met more than once: its first row is no duplicate.
  if (!findings_.repeatedNumbers.empty()) {
    // The hash is computed only when the collection reported repeated numbers. The first row of
    // such a number enters repeatedSeen_ and is not counted; each later row with that number is.
    const uint64_t h = invoiceNumberHash(kodStored);
    if (findings_.repeatedNumbers.contains(h) && !repeatedSeen_.insert(h)) example(duplicate_, kodWritten);
  }

  // The cancelled invoice is looked up by the hash of its STORNO as stored.
  if (cancelling) {
    ++s_.cancelling;
    if (findings_.missingCancelled.contains(invoiceNumberHash(stornoStored))) example(cancelledMissing_, kodWritten);
  }
}

void SummaryRows::finish() {
  // Converts the total and each month's sum to int64_t, and throws when any of them falls outside
  // that range.
  auto whole = [](__int128 v) {
    if (v > INT64_MAX || v < INT64_MIN)
      throw OverflowError(Message(MsgId::GrossTotalTooLarge, {}));
    return static_cast<int64_t>(v);
  };
  s_.grossTotal = whole(total_);
  for (const auto& [month, sum] : months_) s_.grossByMonth[month] = whole(sum);

  // When a date text does not parse, the reversed-period and future-period checks are skipped.
  const auto from = tryParseDateText(in_.kezdoDatum);
  const auto to = tryParseDateText(in_.zaroDatum);
  namespace w = warning;
  // The order of these calls is the order in which the warnings appear in the JSON and in the
  // text.
  addWarning(s_, w::kNoInvoices, s_.rows == 0);
  addWarning(s_, w::kPeriodReversed, from && to && *from > *to);
  addWarning(s_, w::kPeriodInFuture, to && *to > today_);
  addWarning(s_, w::kPaymentUnknown, paymentChoice(in_.fizmod) == PaymentChoice::None);
  addWarning(s_, w::kCustomerNotFound, findings_.customerNotFound);
  addWarning(s_, w::kCustomerIncomplete, findings_.customerIncomplete);
  addWarning(s_, w::kCurrencyWithoutRate, findings_.currencyWithoutRate);
  addWarning(s_, w::kZeroAmount, zero_);
  addWarning(s_, w::kDuplicateInvoiceNumber, duplicate_);
  addWarning(s_, w::kCancelledInvoiceNotFound, cancelledMissing_);
  addWarning(s_, w::kTaxNumberInvalid, !validTaxNumber(in_.system.get("ADOSZAM")));
  // Raised when every listed column of the chosen place is blank.
  addWarning(s_, w::kPlaceMissing,
             recordEmpty(in_.penzatv, {"TULAJDONOS", "IRSZAM", "VAROS", "R_CIMNEV", "R_JELLEG", "R_HAZSZAM",
                                       "R_EPULET", "R_LEPCSOHA", "R_SZINT", "R_AJTO"}));
  addWarning(s_, w::kMailingMissing,
             recordEmpty(in_.ptgszla, {"IRSZAM", "VAROS", "R_CIMNEV", "R_JELLEG", "R_HAZSZAM", "R_EPULET",
                                       "R_LEPCSOHA", "R_SZINT", "R_AJTO", "UGYINTEZO", "TELEFON"}));
}

// ---------------------------------------------------------------- tax number

bool validTaxNumber(std::string_view s) {
  // Blanks around the number are trimmed first. The 13-character form needs hyphens at positions 8
  // and 10 and is rebuilt into eleven digits, so "12345676-2-08" becomes "12345676208".
  s = trim(s);
  std::string digits;
  if (s.size() == 13) {
    if (s[8] != '-' || s[10] != '-') return false;
    digits.append(s.substr(0, 8)).append(s.substr(9, 1)).append(s.substr(11, 2));
  } else if (s.size() == 11) {
    digits.assign(s);
  } else {
    return false;
  }
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  auto digit = [&](size_t i) { return digits[i] - '0'; };
  static constexpr std::array<int, 7> kWeights{9, 7, 3, 1, 9, 7, 3};
  int sum = 0;
  // Worked example for "12345676208": 9·1+7·2+3·3+1·4+9·5+7·6+3·7 = 144, and the check digit 6
  // brings it to 150, a multiple of 10. The VAT digit 2 and county 08 then pass.
  for (size_t i = 0; i < kWeights.size(); ++i) sum += kWeights[i] * digit(i);
  if ((sum + digit(7)) % 10 != 0) return false;
  const int vat = digit(8);
  if (vat < 1 || vat > 5) return false;
  const int county = digit(9) * 10 + digit(10);
  return (county >= 2 && county <= 20) || (county >= 22 && county <= 44) || county == 51;
}

// ---------------------------------------------------------------- texts

std::string_view warningDescription(std::string_view code) {
  namespace w = warning;
  if (code == w::kNoInvoices) return "the period holds no invoice: the document lists none";
  if (code == w::kPeriodReversed) return "the start date is after the end date";
  if (code == w::kPeriodInFuture) return "the period ends after today";
  if (code == w::kPaymentUnknown)
    return "the payment-method text matches none of the choices (\"Nem érdekes\", \"Készpénz\", \"Átutalás\"): "
           "the invoices were not narrowed by payment method";
  if (code == w::kCustomerNotFound) return "the invoice's customer code finds no customer: its row has no name or address";
  if (code == w::kCustomerIncomplete) return "the invoice's customer has an empty name, postal code or settlement";
  if (code == w::kCurrencyWithoutRate)
    return "a foreign-currency invoice with a rate of 0 or blank: its amount was taken unconverted as forints";
  if (code == w::kZeroAmount) return "the row's amount is 0";
  if (code == w::kDuplicateInvoiceNumber) return "an earlier row of the document has the same invoice number";
  if (code == w::kCancelledInvoiceNotFound)
    return "the cancelling invoice's cancelled invoice number is in neither source table";
  if (code == w::kTaxNumberInvalid) return "the taxpayer's tax number (ADOSZAM of System.DBF) is not a valid tax number";
  if (code == w::kPlaceMissing) return "the chosen cash-receiving place (System_penzatv.DBF) is empty";
  if (code == w::kMailingMissing) return "the chosen mailing address and contact (System_ptgszla.DBF) is empty";
  // An unknown code gets an empty description.
  return "";
}

namespace {

// A JSON string: quotes, backslashes and control characters escaped, a byte
// that is no part of a well-formed UTF-8 character written as U+FFFD.
void jsonString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    // The length of a well-formed sequence starting here, or 0.
    size_t n = 0;
    auto cont = [&](size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
    const unsigned char c1 = i + 1 < s.size() ? static_cast<unsigned char>(s[i + 1]) : 0;
    // Lead bytes C0 and C1 are excluded because they could only start overlong forms. For
    // three-byte sequences, E0 needs a second byte of A0 or more (not overlong) and ED a second
    // byte below A0 (no surrogates). For four-byte sequences, F0 needs a second byte of 90 or more
    // and F4 one below 90, which keeps code points at or below U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF && cont(1)) {
      n = 2;
    } else if (c >= 0xE0 && c <= 0xEF && cont(1) && cont(2)) {
      const bool overlong = c == 0xE0 && c1 < 0xA0;
      const bool surrogate = c == 0xED && c1 >= 0xA0;
      if (!overlong && !surrogate) n = 3;
    } else if (c >= 0xF0 && c <= 0xF4 && cont(1) && cont(2) && cont(3)) {
      const bool overlong = c == 0xF0 && c1 < 0x90;
      const bool tooLarge = c == 0xF4 && c1 >= 0x90;
      if (!overlong && !tooLarge) n = 4;
    }
    if (n == 0) {
      out += "\\ufffd";
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  out += '"';
}

}  // namespace

// The JSON is built by hand with every key passed through jsonString. Each scalar line ends in a
// comma because "warnings" is always the last key.
std::string summaryJson(const ExportSummary& s) {
  std::string o = "{\n";
  auto key = [&](std::string_view k) {
    o += "  ";
    jsonString(o, k);
    o += ": ";
  };
  auto text = [&](std::string_view k, std::string_view v) {
    key(k);
    jsonString(o, v);
    o += ",\n";
  };
  // A generic lambda, so to_string takes both the unsigned counts and the signed sums.
  auto number = [&](std::string_view k, auto v) {
    key(k);
    o += std::to_string(v);
    o += ",\n";
  };
  text("document", s.document);
  text("from", s.from);
  text("to", s.to);
  text("payment", s.payment);
  key("payment_narrowed");
  o += s.paymentNarrowed ? "true,\n" : "false,\n";
  key("invoices");
  o += "{";
  for (size_t i = 0; i < s.invoices.size(); ++i) {
    o += i ? ", " : "";
    jsonString(o, s.invoices[i].first);
    o += ": " + std::to_string(s.invoices[i].second);
  }
  o += "},\n";
  number("rows", s.rows);
  number("pages", s.pages);
  number("days", s.days);
  number("gross_total", s.grossTotal);
  key("gross_by_month");
  o += "{";
  bool first = true;
  // grossByMonth is a std::map, so the "yyyy.mm" keys come out in chronological order.
  for (const auto& [month, sum] : s.grossByMonth) {
    o += first ? "" : ", ";
    first = false;
    jsonString(o, month);
    o += ": " + std::to_string(sum);
  }
  o += "},\n";
  number("cancelling", s.cancelling);
  key("warnings");
  o += "[";
  for (size_t i = 0; i < s.warnings.size(); ++i) {
    const SummaryWarning& w = s.warnings[i];
    // Each warning goes on its own line, indented four spaces; with no warnings the array is
    // written as "[]".
    o += i ? ",\n    {" : "\n    {";
    jsonString(o, "code");
    o += ": ";
    jsonString(o, w.code);
    o += ", ";
    jsonString(o, "count");
    o += ": " + std::to_string(w.count) + ", ";
    jsonString(o, "examples");
    o += ": [";
    for (size_t j = 0; j < w.examples.size(); ++j) {
      o += j ? ", {" : "{";
      jsonString(o, "invoice");
      o += ": ";
      jsonString(o, w.examples[j].szamla);
      o += ", ";
      jsonString(o, "date");
      o += ": ";
      jsonString(o, w.examples[j].datum);
      o += "}";
    }
    o += "]}";
  }
  o += s.warnings.empty() ? "]\n" : "\n  ]\n";
  o += "}\n";
  return o;
}

std::string summaryText(const ExportSummary& s) {
  std::string t;
  // Singular or plural follows the count, so 1 row reads "1 invoice row on" and 2 read "2 invoice
  // rows on".
  t += std::to_string(s.rows) + (s.rows == 1 ? " invoice row on " : " invoice rows on ") + std::to_string(s.pages) +
       (s.pages == 1 ? " page" : " pages") + ", period " + s.from + " to " + s.to + "\n";
  t += "payment method \"" + s.payment + "\": " +
       (s.paymentNarrowed ? "narrowed to its invoices" : "not narrowed") + "\n";
  t += "invoices taken:";
  for (size_t i = 0; i < s.invoices.size(); ++i)
    t += (i ? ", " : " ") + std::to_string(s.invoices[i].second) + " from " + s.invoices[i].first;
  if (s.invoices.empty()) t += " none";
  t += "\n";
  t += "days with invoices: " + std::to_string(s.days) + ", cancelling rows (MN): " + std::to_string(s.cancelling) +
       "\n";
  t += "gross total: " + std::to_string(s.grossTotal) + " HUF\n";
  // The month breakdown appears only when more than one month has sums. The width is the longest
  // sum's digit count, so the sums line up on the right: with 1500 and 250000 the width is 6 and
  // 1500 gets two leading spaces.
  if (s.grossByMonth.size() > 1) {
    size_t width = 0;
    for (const auto& [month, sum] : s.grossByMonth) width = std::max(width, std::to_string(sum).size());
    for (const auto& [month, sum] : s.grossByMonth) {
      const std::string v = std::to_string(sum);
      t += "  " + month + "  " + std::string(width - v.size(), ' ') + v + " HUF\n";
    }
  }
  // Only the number of warnings is given here; each warning's own line comes from warningLine.
  if (s.warnings.empty())
    t += "no warnings\n";
  else
    t += std::to_string(s.warnings.size()) + (s.warnings.size() == 1 ? " warning" : " warnings") +
         " (on standard error)\n";
  return t;
}

std::string warningLine(const SummaryWarning& w) {
  std::string line = "warning " + w.code + " (" + std::to_string(w.count) + "): ";
  line += warningDescription(w.code);
  // Only the first example is named, as the invoice number and its yyyy.mm.dd date.
  if (!w.examples.empty()) line += "; first: " + w.examples.front().szamla + " of " + w.examples.front().datum;
  return line;
}

}  // namespace ptg
