#pragma once
// One PTGSZLAH export: the work of the export dialog's button, as a core
// object that the dialog owns and that the command-line tool and the tests
// drive the same way. It owns the customer table and the work table (held
// exclusively from the first export until it is destroyed) and the export
// state; the settings records come in with each export's inputs.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "data/date.h"
#include "data/dbf.h"
#include "data/invoice_collection.h"
#include "data/tables.h"
#include "export/export_inputs.h"
#include "export/document.h"
#include "export/summary.h"

namespace ptg {

// What one export reads, taken once when it starts.
struct ExportInputs {
  std::string kezdoDatum = "";   // start date text (edk_datum)
  std::string zaroDatum = "";    // end date text (edv_datum)
  std::string fizmod = "Nem érdekes";
  std::string exportHelye;       // folder text (ed_export_helye)
  std::string fajlNev = kDefaultFileName;  // file-name text (Ed_xls_helye)
  FieldValues system;            // current record of tsystem
  FieldValues ptgszla;           // current record of Tsystem_ptgszla
  FieldValues penzatv;           // current record of Tsystem_penzatv
};

class SummaryRows;  // gathers the summary while a document is written
class Lapozas;      // the paging rule
class CustomerTexts;  // the customers' texts as the document writes them

inline constexpr const char* kCompletionMessage = "Az PTGSZAH export file elkészült.";

class NavPtgszlahExport {
 public:
  // Opens the customer table of `folder` (the dialog's creation handler).
  explicit NavPtgszlahExport(std::filesystem::path folder, CollectionObserver* observer = nullptr);
  ~NavPtgszlahExport();

  // The whole export run: checks the dates, creates the folder, refills the
  // work table, and writes the document to a temporary file that replaces
  // the target only when complete. Returns the path written. Throws
  // DateError, TableError, IoError or EncodingError; on an error nothing of
  // the document is left behind and an existing document stays as it was.
  std::filesystem::path Btn_datumClick(const ExportInputs& inputs);

  // The same run without the document: checks the dates, refills the work
  // table and gathers the summary, but makes no folder and writes no file
  // (summary().document is empty and written false). Throws as Btn_datumClick.
  const ExportSummary& check(const ExportInputs& inputs);

  // The clock that the summary asks for today (whether the period ends in
  // the future); the system clock unless set.
  void setToday(std::function<Date()> today);

  // The output path: the folder text and the file name, with a path
  // separator put between them when the folder text does not end with one.
  static std::filesystem::path outputPath(const std::string& folder, const std::string& fileName);

  // --- the steps, public for the tests
  // Sets the inputs that the steps read (done by Btn_datumClick). While an
  // export runs its inputs stay as they were when it started: this then
  // changes nothing.
  void setInputs(const ExportInputs& inputs);
  // True while Btn_datumClick runs (events handled during the refill may ask).
  bool running() const { return running_; }
  // Empties and refills the work table (opening it when needed).
  void beolvasas() { refill(true); }
  // Counts the pages of the work table into lapok_szama; leaves it on its first row.
  void szamoldmeg();
  // Everything after the refill: page count, cover, pages, closing lines.
  // Gathers the summary (all of it but the document's path) on the way.
  void writeDocument(ByteSink& sink);
  // Lines 1 to 45 to kimenet.
  void borito();
  // The 14 header fields of page lapszam, dated by the work table's current row.
  void lapfejeles();
  // The 7 fields of the work table's current row, row sorszam of page lapszam.
  void szamlasor();

  // The summary of the last export (or check): what the document holds and
  // the warnings. Filled while the work table is refilled and the document
  // written; valid after Btn_datumClick returns.
  const ExportSummary& summary() const { return summary_; }

  DbfTable& tbizfej() { return tbizfej_; }
  DbfTable& tugyfelek() { return tugyfelek_; }
  const std::filesystem::path& folder() const { return folder_; }

  // --- export state, overwritten by each run
  std::filesystem::path export_fajl;
  int32_t lapszam = 0;
  int32_t sorszam = 0;
  std::string utolso_datum;
  std::string lapok_szama;
  std::string tol_datum;
  std::string ig_datum;
  std::string adozo_nev;

 private:
  void openWork();
  void orderWork();
  // The refill; `syncWork`: the work table is synced before it returns,
  // else the caller syncs it (writeDocumentThenSync) before success.
  void refill(bool syncWork);
  // Writes the document, then syncs the refilled work table, whose last
  // blocks reached the disk meanwhile; the table is synced when the
  // document fails too.
  void writeDocumentThenSync(ByteSink& sink);
  std::filesystem::path run(const ExportInputs& inputs, bool write);
  std::filesystem::path folder_;
  CollectionObserver* observer_;
  DbfTable tugyfelek_;
  DbfTable tbizfej_;
  ExportInputs in_;
  DocumentWriter* kimenet = nullptr;  // set while a document is written
  bool running_ = false;
  uint64_t sorok_ = 0;  // rows of the work table, counted with the pages
  // The rows of the refill just done, by day: set by beolvasas(), used by
  // the export's run for its page count instead of reading the work table.
  std::map<int32_t, uint64_t> napiSorok_;
  bool napiSorokFrissek_ = false;
  // The page count from napiSorok_: the rows of each day, in date order,
  // through the paging rule, as szamoldmeg() would meet them.
  void lapokNaponkent();
  ExportSummary summary_;
  CollectionFindings findings_;  // of the last refill
  std::function<Date()> today_;
  SummaryRows* rows_ = nullptr;  // set while a document is written
  // The customers' texts of the document after the refill just done, made
  // while the work table's index is written; taken by the document.
  std::unique_ptr<CustomerTexts> ugyfelSzovegek_;
  // What the pages of one document look up once: column indexes, the
  // settings texts of the page headers and the customers already found.
  struct PageState;
  PageState* lapok_ = nullptr;  // set while a document is written
  // One invoice row of the document: what is read of it in date order (its
  // date and place on its page, its customer's texts, its amount).
  struct Sor;
  // The customer's texts of a row, by its stored AVKOD.
  void ugyfelOlvasasa(Sor& sor, std::string_view avkod);
  // Writes a row read (its page header first when it starts a page), the
  // stored bytes of its KOD_HOSSZU and STORNO in `kodRaw` and `stornoRaw`.
  void sorKiirasa(std::string_view kodRaw, std::string_view stornoRaw, const Sor& sor);
  void lapfejelesOf(Date datum, PageState& st);
  void szamlasorOf(std::string_view kodRaw, std::string_view stornoRaw, const Sor& sor, PageState& st);
  // The rows of the work table in date order: this thread reads the
  // records, a second one writes their rows. Returns the rows written.
  uint64_t sorokKetSzalon(Lapozas& lapozas, const std::string& dokumentum);
};

}  // namespace ptg
