// ptgszlah-export: the export of the program's dialog, from the command line.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <set>
#include <string>

#include "data/clock.h"
#include "data/date.h"
#include "data/errors.h"
#include "data/interrupt.h"
#include "data/tables.h"
#include "data/text.h"
#include "export/export_inputs.h"
#include "export/nav_export.h"
#include "export/output.h"
#include "export/summary.h"

namespace {

const char* kUsage = R"(Usage: ptgszlah-export [options]

Writes the PTGSZLAH data supply (the XML file for the NAV form program) from
the invoicing product's tables, as the button "Adatfeladás elkészitése" of the
program's export dialog does, and prints the path of the file written.

Options (the dialog's labels in brackets):
  --db DIR          folder of the invoicing product's tables; without it the
                    database alias "szervizdb" is used (see README)
  --from yyyy.mm.dd first day of the period ["Kezdő dátum"];
                    default: 1 January of the current year
  --to yyyy.mm.dd   last day of the period ["Záró dátum"];
                    default: 31 December of the current year
  --month M         the month M (1 to 12) of the current year as the period
                    ["Hónapok"]; the file is then named ptgszlahYYYYMM.xml
                    unless --file is given
  --payment TEXT    narrowing to a payment method ["Szűkítés fizetési módra"]:
                    "Nem érdekes" (all invoices of the period, the default),
                    "Készpénz" (cash) or "Átutalás" (bank transfer)
  --folder TEXT     folder of the file ["Az elkészített export fájl tárolási
                    helye"]; default: nav_export in your home folder
  --file NAME       name of the file ["Az elkészített export fájl neve"];
                    default: ptgszlah.xml
  --mailing N       use the N-th record of System_ptgszla.DBF as the mailing
                    address and contact ["Adózó levelezési címe"]; default 1
  --place N         use the N-th record of System_penzatv.DBF as the
                    cash-receiving place ["Pénzátvételi hely neve és címe"];
                    default 1
  --summary FILE    also write the export's summary to FILE as JSON (UTF-8)
  --check           do the whole run and print the summary, but write no
                    document; the work table bizfej_work.DBF is refilled all
                    the same
  --strict          exit with status 4 when the summary has any warning (the
                    document is written all the same)
  --help            this text

Each option may be given once.

After the path of the file written (a line of its own) come a line with the
invoice rows, the pages and the period and a few more lines of the summary:
the invoices taken from each source table, the days with invoices, the
cancelling rows and the gross total, per month too. Warnings (a customer not
found, a currency without a rate, a tax number that is not valid, ...) go to
standard error, one line per kind with its count.

On an error the error's text goes to standard error; no incomplete file is
left behind and an earlier file of the same name stays as it was. Ctrl-C,
SIGTERM or SIGHUP stop the export the same way: the temporary file is removed
and the work table stays whole.

Exit status:
  0    the file was written (or, with --check, the run was done)
  1    an error (the message says what went wrong)
  2    a wrong option or argument
  4    --strict and the summary has a warning (the file is written)
  129  stopped by SIGHUP
  130  stopped by Ctrl-C (SIGINT)
  143  stopped by SIGTERM
)";

// The signals that stop an export cleanly: the handler only records the
// request, which the export honours between two invoices and between two
// blocks of the document.
void onStopSignal(int signal) { ptg::requestInterrupt(signal); }

// The mask is empty, so no other signals are blocked during the handler. SA_RESTART makes
// interrupted system calls resume rather than fail with EINTR, so the stop takes effect at the
// export's own checkpoints.
void installStopHandlers() {
  struct sigaction sa {};
  sa.sa_handler = onStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &sa, nullptr);
}

// The busy window's part: a progress line on standard error when it is a
// terminal, rewritten in place at most ten times a second: the records of a
// source table read, the invoice being copied, the rows of the document
// written. The first and the last state of each step are always shown.
class TerminalProgress : public ptg::CollectionObserver {
 public:
  // Fixed at construction: with standard error redirected to a file or pipe, every callback
  // returns at once and nothing is printed.
  TerminalProgress() : enabled_(isatty(STDERR_FILENO) != 0) {}
  // Passing true for the first and the last record bypasses the 100 ms throttle, so 0/N and N/N
  // always appear.
  void reading(std::string_view table, uint64_t recno, uint64_t total) override {
    if (!enabled_ || !due(recno == 0 || recno == total)) return;
    show("%.*s: %llu / %llu records read", static_cast<int>(table.size()), table.data(),
         static_cast<unsigned long long>(recno), static_cast<unsigned long long>(total));
  }
  void progress(std::string_view table, std::string_view kod) override {
    if (!enabled_) return;
    // Counted before the throttle, so the number shown is every invoice copied so far, not just
    // the ones displayed.
    ++count_;
    if (!due(false)) return;
    show("%.*s %.*s (%zu)", static_cast<int>(table.size()), table.data(), static_cast<int>(kod.size()),
         kod.data(), count_);
  }
  // Wipes the progress line so that the next output to standard error starts on a clean line.
  void hidden() override { clear(); }
  void writing(std::string_view document, uint64_t rows, uint64_t total) override {
    if (!enabled_ || !due(rows == 0 || rows == total)) return;
    show("%.*s: %llu / %llu rows written", static_cast<int>(document.size()), document.data(),
         static_cast<unsigned long long>(rows), static_cast<unsigned long long>(total));
  }
  void written() override { clear(); }

 private:
  // Forced updates also reset last_, so the next ordinary update waits a full 100 ms after them.
  bool due(bool always) {
    const auto now = std::chrono::steady_clock::now();
    if (!always && now - last_ < std::chrono::milliseconds(100)) return false;
    last_ = now;
    return true;
  }
  // The line anew, with blanks over what is left of a longer earlier one.
  template <typename... Args>
  void show(const char* format, Args... args) {
    char line[512];
    // snprintf returns the untruncated length. The min keeps len within the 511 characters
    // actually in the buffer, and a negative result (an encoding error) counts as 0.
    const int n = std::snprintf(line, sizeof line, format, args...);
    const int len = n < 0 ? 0 : std::min<int>(n, static_cast<int>(sizeof line) - 1);
    // The carriage return goes back to column 0, and the padding covers the rest of a longer
    // earlier line. For example, shown_ 30 and len 22 print 8 blanks after the new text.
    std::fprintf(stderr, "\r%s%*s", line, std::max(0, shown_ - len), "");
    std::fflush(stderr);
    shown_ = len;
  }
  void clear() {
    if (!enabled_ || shown_ == 0) return;
    // Overwrites the whole line with blanks, then returns the cursor to column 0 for the next
    // output.
    std::fprintf(stderr, "\r%*s\r", shown_, "");
    std::fflush(stderr);
    shown_ = 0;
  }

  bool enabled_;
  size_t count_ = 0;
  int shown_ = 0;  // characters of the line on the terminal
  std::chrono::steady_clock::time_point last_{};
};

// Exits with status 2 at once. It is only called while parsing, before the signal handlers and the
// try block.
[[noreturn]] void usageError(const std::string& what) {
  std::cerr << "ptgszlah-export: " << what << "\nTry 'ptgszlah-export --help'.\n";
  std::exit(2);
}

// strtol in base 10, then rejects an empty text, trailing characters, and values below 1 or above
// max. For --month, "13" and "3x" both fail.
int positive(const std::string& option, const std::string& value, int max) {
  char* end = nullptr;
  long v = std::strtol(value.c_str(), &end, 10);
  if (value.empty() || *end != '\0' || v < 1 || v > max)
    usageError(option + " takes a whole number from 1 to " + std::to_string(max) + ", not '" + value + "'");
  return static_cast<int>(v);
}

// The n-th live record of a settings table; an empty table gives an empty record.
ptg::FieldValues settingsRecord(const std::filesystem::path& db, std::string_view file, const char* component,
                                int n, const char* option) {
  // Each settings table is opened read-only and must have the listed address columns.
  ptg::DbfTable t;
  ptg::TableOptions o;
  o.component = component;
  o.readOnly = true;
  o.requiredColumns = {"TULAJDONOS", "IRSZAM", "VAROS", "R_CIMNEV", "R_JELLEG", "R_HAZSZAM",
                       "R_EPULET",   "R_LEPCSOHA", "R_SZINT", "R_AJTO"};
  t.open(ptg::findTableFile(db, file), o);
  // An empty table yields an empty record whatever n is, so --mailing 5 on an empty table is not
  // an error.
  if (t.eof()) return {};
  int i = 1;
  // Steps n - 1 times. With n = 3 and two records, the second next() reaches eof with i = 3, so
  // the message says "has only 2 records".
  for (; i < n && !t.eof(); ++i) t.next();
  if (t.eof())
    throw std::runtime_error(std::string(option) + " " + std::to_string(n) + ": " + std::string(file) +
                             " has only " + std::to_string(i - 1) + " records");
  return ptg::currentValues(t);
}

}  // namespace

int main(int argc, char** argv) {
  // The optionals tell "not given" from "given", so defaults and the --month conflict can be
  // decided after parsing.
  std::optional<std::string> db, from, to, payment, folder, file, summaryFile;
  std::optional<int> month;
  int mailing = 1, place = 1;
  bool checkOnly = false, strict = false;
  // Each option's name goes in when first seen; a second insert fails, which enforces "each option
  // may be given once".
  std::set<std::string> given;

  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Checks that a value follows before checking for a repeat, and consumes the next argument
    // whatever it looks like.
    auto value = [&](const char* name) -> std::string {
      if (i + 1 >= argc) usageError(std::string(name) + " needs a value");
      if (!given.insert(name).second) usageError(std::string(name) + " is given more than once");
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (a == "--db") {
      db = value("--db");
    } else if (a == "--from") {
      from = value("--from");
    } else if (a == "--to") {
      to = value("--to");
    } else if (a == "--month") {
      month = positive("--month", value("--month"), 12);
    } else if (a == "--payment") {
      payment = value("--payment");
    } else if (a == "--folder") {
      folder = value("--folder");
    } else if (a == "--file") {
      file = value("--file");
    } else if (a == "--mailing") {
      mailing = positive("--mailing", value("--mailing"), 1000000);
    } else if (a == "--place") {
      place = positive("--place", value("--place"), 1000000);
    } else if (a == "--summary") {
      summaryFile = value("--summary");
      // Only the summary file rejects an empty name here; the other texts are passed on as given.
      if (summaryFile->empty()) usageError("--summary needs a file name");
    } else if (a == "--check") {
      if (!given.insert(a).second) usageError("--check is given more than once");
      checkOnly = true;
    } else if (a == "--strict") {
      if (!given.insert(a).second) usageError("--strict is given more than once");
      strict = true;
    } else if (a.starts_with("-")) {
      usageError("unknown option '" + a + "'");
    } else {
      usageError("unexpected argument '" + a + "' (the command takes options only)");
    }
  }
  // Checked after the loop, so the order on the command line does not matter.
  if (month && (from || to)) usageError("--month cannot be combined with --from or --to");

  // Installed before any table is opened, so a stop request during reading or writing is always
  // recorded rather than killing the process.
  installStopHandlers();
  try {
    // The dialog's rules: the current year as the period, or a month of it
    // with the file named after its last day.
    const std::string year = std::to_string(ptg::Clock::currentYear());
    ptg::ExportInputs in;
    // The whole current year is the default period. A month narrows it, and explicit --from, --to,
    // --payment and --file are applied after that, overriding both.
    in.kezdoDatum = ptg::yearFirstDayText(year);
    in.zaroDatum = ptg::yearLastDayText(year);
    if (month) {
      in.kezdoDatum = ptg::monthFirstDayText(year, *month);
      in.zaroDatum = ptg::monthLastDayText(year, *month);
      // Named from the month's last day. For example, --month 3 passes the 31 March date text of
      // the current year.
      in.fajlNev = ptg::documentFileName(in.zaroDatum);
    }
    if (from) in.kezdoDatum = *from;
    if (to) in.zaroDatum = *to;
    if (payment) in.fizmod = *payment;
    if (file) in.fajlNev = *file;
    in.exportHelye = folder ? *folder : ptg::defaultExportFolder();

    // Without --db, the folder comes from the database alias.
    const std::filesystem::path dbFolder = db ? std::filesystem::path(*db) : ptg::resolveAlias();
    // With n = 1, settingsRecord can never reach its error, so the empty option text is never
    // shown.
    in.system = settingsRecord(dbFolder, ptg::tablefile::kSystem, "tsystem", 1, "");
    in.ptgszla = settingsRecord(dbFolder, ptg::tablefile::kSystemPtgszla, "Tsystem_ptgszla", mailing, "--mailing");
    in.penzatv = settingsRecord(dbFolder, ptg::tablefile::kSystemPenzatv, "Tsystem_penzatv", place, "--place");

    // Declared before the exporter, which holds a pointer to it, so it is destroyed only after the
    // exporter.
    TerminalProgress progress;
    ptg::NavPtgszlahExport exporter(dbFolder, &progress);
    if (checkOnly) {
      exporter.check(in);
      std::cout << "check only, no document written\n";
    } else {
      const auto written = exporter.Btn_datumClick(in);
      std::cout << written.string() << "\n";
    }
    // Flushing before the warnings go to standard error keeps the path and the summary ahead of
    // them on a shared terminal.
    std::cout.flush();
    const ptg::ExportSummary& summary = exporter.summary();
    std::cout << ptg::summaryText(summary);
    std::cout.flush();
    for (const ptg::SummaryWarning& w : summary.warnings) std::cerr << "ptgszlah-export: " << ptg::warningLine(w) << "\n";
    if (summaryFile) {
      // Written whole or not at all, as the document is.
      try {
        const std::string json = ptg::summaryJson(summary);
        ptg::OutputFile out;
        out.open(*summaryFile);
        out.write(json.data(), json.size());
        out.commit();
      } catch (const std::exception& e) {
        // Becomes status 1 even when the document itself was written; the message then names that
        // document.
        throw std::runtime_error("The summary file " + *summaryFile + " cannot be written (" + e.what() + ")" +
                                 (summary.written ? "; the document " + summary.document + " was written" : ""));
      }
    }
    // Warnings alone never change the status unless --strict was given.
    return strict && summary.hasWarnings() ? 4 : 0;
  } catch (const ptg::Interrupted& e) {
    std::cerr << "ptgszlah-export: " << ptg::withFullStop(e.what()) << "\n";
    // The signal number is added to 128, giving 130 for SIGINT (2), 143 for SIGTERM (15) and 129
    // for SIGHUP (1).
    return 128 + e.signal();
  } catch (const std::exception& e) {
    // Errors from tables, settings, dates and writing all end here with status 1.
    std::cerr << "ptgszlah-export: " << ptg::withFullStop(e.what()) << "\n";
    return 1;
  }
}
