#pragma once
// Rebuilding the work table from the host product's two source invoice tables
// through the period and payment-method filter.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "data/date.h"
#include "data/dbf.h"

namespace ptg {

// What the busy window does during the collection. Every call is made on the
// collecting thread.
class CollectionObserver {
 public:
  virtual ~CollectionObserver() = default;
  // Before a source table is opened.
  virtual void shown() {}
  // For each source record, before it is appended to the work table.
  virtual void progress(std::string_view table, std::string_view kod) { (void)table; (void)kod; }
  // Lets pending events run (once per record).
  virtual void processEvents() {}
  // After the table's last record.
  virtual void hidden() {}
};

// The inputs of the record filter, read once when an export starts.
struct CollectionFilter {
  std::string kezdo;   // start date text (edk_datum), a valid date text
  std::string zaro;    // end date text (edv_datum), a valid date text
  std::string fizmod;  // payment-method text, chosen or typed
};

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
  void beolvasas(const CollectionFilter& filter);
  // Copies one source table's accepted invoices into the work table.
  void forras_atvetel(std::string_view fileName);
  // The record filter: accept is preset to true by the caller.
  void forrasfejFilterRecord(const DbfTable& table, bool& accept) const;

  // The record filter on plain values, for tests: D is the record's date
  // text, F its payment-method text.
  static bool accepts(const CollectionFilter& filter, std::string_view datumText,
                      std::string_view fizmodText);

 private:
  // How a source invoice table is opened.
  static TableOptions sourceOptions();

  std::filesystem::path folder_;
  DbfTable& tugyfelek_;
  DbfTable& tbizfej_;
  CollectionObserver* observer_;
  CollectionFilter filter_;
  DbfTable forrasfej_;
  // The customers already looked up, by code, for both source tables.
  struct CustomerCache;
  std::unique_ptr<CustomerCache> customers_;
};

}  // namespace ptg
