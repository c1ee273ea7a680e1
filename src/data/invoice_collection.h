#pragma once
// Rebuilding the work table from the host product's two source invoice tables
// through the period and payment-method filter.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "data/date.h"
#include "data/dbf.h"
#include "data/hash_set64.h"

namespace ptg {

// What the busy window (or the command line's progress line) does during an
// export: the collection of the invoices and the writing of the document.
// Every call is made on the exporting thread.
class CollectionObserver {
 public:
  virtual ~CollectionObserver() = default;
  // Before a source table is opened.
  virtual void shown() {}
  // The record filter reads a whole source table before any of its records
  // is copied: the number of the record reached and the table's record count
  // (deleted records included), when the table has been opened (recno 0),
  // every kReadingStep live records (followed by processEvents()), and when
  // the filter has read the table (recno == total).
  virtual void reading(std::string_view table, uint64_t recno, uint64_t total) {
    (void)table; (void)recno; (void)total;
  }
  // For each accepted source record, before it is appended to the work table.
  virtual void progress(std::string_view table, std::string_view kod) { (void)table; (void)kod; }
  // Lets pending events run: once per accepted record, after each reading()
  // and after each writing() that comes every kWritingStep rows.
  virtual void processEvents() {}
  // After the table's last record.
  virtual void hidden() {}
  // The document's invoice rows: before the first (rows 0), every
  // kWritingStep rows, and after the last (rows == total). `document` is the
  // name of the file being written.
  virtual void writing(std::string_view document, uint64_t rows, uint64_t total) {
    (void)document; (void)rows; (void)total;
  }
  // After the document's last line.
  virtual void written() {}

  static constexpr uint32_t kReadingStep = 4096;
  static constexpr uint32_t kWritingStep = 256;
};

// The inputs of the record filter, read once when an export starts.
struct CollectionFilter {
  std::string kezdo;   // start date text (edk_datum), a valid date text
  std::string zaro;    // end date text (edv_datum), a valid date text
  std::string fizmod;  // payment-method text, chosen or typed
};

// Which of the payment-method rules a payment-method text chooses: "Nem..."
// takes every invoice of the period, a text beginning with "K" the cash
// invoices, one whose characters 2 to 4 are "tut" the transfers (tested in
// this order, a later rule overriding an earlier one); a text that none of
// them fits narrows nothing either.
enum class PaymentChoice { None, All, Cash, Transfer };
PaymentChoice paymentChoice(std::string_view fizmod);

// One invoice that a finding names.
struct FoundInvoice {
  std::string szamla;  // its number (KOD_HOSSZU), UTF-8
  std::string datum;   // its date text
};

// The invoices of one kind of finding: how many, and the first few met.
struct FoundInvoices {
  static constexpr size_t kMaxExamples = 10;
  uint64_t count = 0;
  std::vector<FoundInvoice> examples;
};

// What the collection notices while it copies the invoices, for the export's
// summary; gathered on the way, at a small fixed cost per record.
struct CollectionFindings {
  // Invoices taken from each source table, by file name, in the order read.
  std::vector<std::pair<std::string, uint64_t>> taken;
  FoundInvoices customerNotFound;     // the customer code finds no customer
  FoundInvoices customerIncomplete;   // the customer's name, postal code or settlement is empty
  FoundInvoices currencyWithoutRate;  // a foreign currency with a rate of 0 or blank: not converted
  // The invoice numbers (as invoiceNumberHash) that more than one collected
  // invoice has.
  HashSet64 repeatedNumbers;
  // The invoice numbers (as invoiceNumberHash) that collected cancelling
  // invoices name in STORNO but that no live record of either source table
  // has as its KOD_HOSSZU, whatever its date or payment method.
  HashSet64 missingCancelled;
};

// The hash under which an invoice number (the stored bytes of KOD_HOSSZU or
// STORNO) is compared; trailing blanks and NULs do not count.
uint64_t invoiceNumberHash(std::string_view stored);

struct RecordFilterInputs;

class InvoiceCollection {
 public:
  // The tables live elsewhere (the export object owns them); `folder` holds
  // the source tables.
  InvoiceCollection(std::filesystem::path folder, DbfTable& tugyfelek, DbfTable& tbizfej,
                    CollectionObserver* observer);
  ~InvoiceCollection();

  // Empties the work table and copies into it the accepted invoices of
  // "mszkifej.dbf" and then of "mszkifej_valuta.dbf". The source tables are
  // opened (and so checked) before the work table is emptied; an error while
  // copying leaves the work table whole, with the invoices stored so far.
  // `order`: a column of the work table that the emptied table is put in
  // order of before the copy, so that the records join that order as they
  // are stored and nobody reads them back to sort them (empty: the table's
  // order stays as it was).
  void beolvasas(const CollectionFilter& filter, std::string_view order = {});
  // Called once the invoices of both tables are stored, before the work
  // table's index is written, with the customer codes looked up (their
  // stored bytes, in the order first met). The customer table is not used
  // by the collection after that.
  void setCopied(std::function<void(const std::vector<std::string>& customerCodes)> copied) {
    copied_ = std::move(copied);
  }
  // The caller syncs the work table (DbfTable::syncToDisk) before it reports
  // success, so that the table's last blocks reach the disk while the caller
  // works on; otherwise beolvasas syncs it before it returns.
  void leaveSyncToCaller() { syncHere_ = false; }
  // Copies one source table's accepted invoices into the work table.
  void forras_atvetel(std::string_view fileName);
  // The record filter that the source tables are read through: accept is
  // preset to true by the caller. The period goes by the stored date (its
  // eight digits compared as text when they can name a day, else its day
  // number), the payment method by the stored bytes of FIZMOD; its inputs
  // are those given to beolvasas. On the source table being read it also
  // tells the observer how far the reading has come and notes the invoice
  // number (KOD_HOSSZU) of every live record it meets.
  void forrasfejFilterRecord(const DbfTable& table, bool& accept);

  // What the last beolvasas noticed (complete once both tables are read).
  const CollectionFindings& findings() const { return findings_; }
  CollectionFindings takeFindings() { return std::move(findings_); }
  // The invoices that the last beolvasas stored, counted by their date
  // (day number), so that the pages of the document can be counted without
  // reading the work table.
  const std::map<int32_t, uint64_t>& rowsByDay() const { return rowsByDay_; }

  // The record filter's answer for a record that holds these values, for
  // tests: the record's date text and its payment-method text (UTF-8).
  // Throws DateError when a date text names no day.
  static bool accepts(const CollectionFilter& filter, std::string_view datumText,
                      std::string_view fizmodText);

 private:
  // How a source invoice table is opened.
  static TableOptions sourceOptions();
  // Waits until the work table has been emptied; throws the emptying's error.
  void waitForEmptyWork();

  std::filesystem::path folder_;
  DbfTable& tugyfelek_;
  DbfTable& tbizfej_;
  CollectionObserver* observer_;
  // Live records the filter may still read before it tells the observer.
  uint32_t readingLeft_ = 0;
  std::string readingTable_;
  CollectionFilter filter_;
  // filter_ in the form the record filter compares, and its columns of forrasfej_.
  std::unique_ptr<RecordFilterInputs> filterInputs_;
  DbfTable forrasfej_;
  CollectionFindings findings_;
  // The numbers of every live record of both source tables, and the numbers
  // that the collected cancelling invoices name: compared when both tables
  // have been read.
  HashList64 allNumbers_;
  HashSet64 cancelledNumbers_;
  HashList64 collectedNumbers_;  // of the invoices collected
  std::map<int32_t, uint64_t> rowsByDay_;
  std::function<void(const std::vector<std::string>&)> copied_;
  bool syncHere_ = true;
  std::vector<std::string> customerCodes_;  // looked up, in the order first met
  // Empties the work table while the first source table is read.
  std::thread emptying_;
  // Learns the customers meanwhile.
  std::thread learning_;
  std::exception_ptr emptyingFailed_;
  // The customers already looked up, by code, for both source tables of a refill.
  struct Customers;
  std::unique_ptr<Customers> customers_;
};

}  // namespace ptg
