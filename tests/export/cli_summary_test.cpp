// The command-line export's summary: the lines after the path, the warnings
// on standard error, --summary (read back with Python's json and checked
// against the document with Python's XML parser), --check and --strict.

#ifndef _WIN32
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "data/date.h"
#include "data/dbf.h"
#include "data/decimal.h"
#include "data/tables.h"
#include "export/export_fixtures.h"
#include "test_support.h"

namespace ptg {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::shellQuote;
using Result = test::ShellResult;


// Returns the exit status with standard output and standard error kept apart, as the tests read
// `status`, `out` and `err` separately.
Result runExport(const std::string& args) { return test::runWithShell(PTGSZLAH_EXPORT_TOOL, args); }

// `std::getline` drops each newline. A trailing newline therefore adds no empty last line, and
// empty text gives an empty vector.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The demo of the warnings, written once per test program.
const fs::path& warningsDemo() {
  // A function-local static: the demo database is written on the first call only, and its folder
  // lives until the program ends. Every test that calls this shares one database, so none may
  // change it.
  static const std::unique_ptr<TempDir> dir = [] {
    auto d = std::make_unique<TempDir>();
    std::string out;
    const int status = test::run(shellQuote(PTGSZLAH_DEMODB_TOOL) + " --out " + shellQuote((d->path() / "db").string()) +
                                     " --warnings --year 2016 --invoices 2000 --valuta 300 2>&1",
                                 &out);
    // `ADD_FAILURE` is used because `ASSERT_*` cannot stand in a lambda that returns a value. On
    // failure the path is still returned, and the exports run on it then fail.
    if (status != 0) ADD_FAILURE() << "the demo database could not be written: " << out;
    return d;
  }();
  // Static as well, so the returned reference stays valid after the call.
  static const fs::path db = dir->path() / "db";
  return db;
}

// Starts with a blank so it can be appended straight after a quoted path.
const std::string kYear2016 = " --from 2016.01.01 --to 2016.12.31";

// A small database that gives no warning in March 2016.
void writeCleanDatabase(const fs::path& db) {
  fs::create_directories(db);
  // Makes one settings table with every column of `settingsColumns()` as 50 characters of text. It
  // then appends a single row that sets only the given columns.
  auto settings = [&](std::string_view name, std::initializer_list<std::pair<const char*, const char*>> values) {
    std::vector<FieldDef> layout;
    for (const std::string& c : settingsColumns()) layout.push_back({c, 'C', 50, 0, 0});
    createTable(db / std::string(name), layout);
    DbfTable t;
    t.open(db / std::string(name));
    t.append();
    for (const auto& [column, value] : values) t.setString(column, value);
    t.post();
    t.close();
  };
  settings(tablefile::kSystem, {{"TULAJDONOS", "Kovács & Társa Kft."}, {"ADOSZAM", "12345676-2-08"}});
  settings(tablefile::kSystemPtgszla, {{"IRSZAM", "1117"}, {"VAROS", "Budapest"}});
  settings(tablefile::kSystemPenzatv, {{"TULAJDONOS", "Főpénztár"}, {"VAROS", "Győr"}});
  // The only customer. Every invoice below points to it through AVKOD "00001", so no customer
  // warning arises.
  test::writeCustomerTable(db, {{"00001", "Szűcs Ödönné", "1117", "Budapest", "Fehérvári út 50."}});
  // Each source table gets three invoices, M1..M3 or V1..V3, dated the 1st to 3rd of March 2016.
  // Their SZAMLFT is 1000·i and AFA_ERTEK is 270·i. Over both tables that is 2 × (6000 + 1620) =
  // 15240, the gross total the clean test expects.
  for (std::string_view name : {tablefile::kMszkifej, tablefile::kMszkifejValuta}) {
    createTable(db / std::string(name), test::sourceLayout());
    DbfTable t;
    t.open(db / std::string(name));
    for (int i = 1; i <= 3; ++i) {
      t.append();
      const std::string kod = std::string(name == tablefile::kMszkifej ? "M" : "V") + std::to_string(i);
      t.setString("KOD", kod);
      t.setString("AVKOD", "00001");
      t.setDate("DATUM", Date::fromYmd(2016, 3, i));
      t.setString("KOD_HOSSZU", "SZ-" + kod);
      t.setNumber("SZAMLFT", Decimal::fromInt(1000 * i));
      t.setNumber("AFA_ERTEK", Decimal::fromInt(270 * i));
      t.setString("FIZMOD", "Készpénz");
      t.post();
    }
    t.close();
  }
}

// Runs a Python script (text) with the arguments; returns its output.
std::string python(const TempDir& dir, const std::string& script, const std::string& args, int* status) {
  // Overwrites script.py on each call. Standard error is merged into the returned text, so a
  // failing script's traceback shows in the assertion message.
  test::writeFile(dir / "script.py", script);
  std::string out;
  *status = test::run(test::systemPython() + " " + shellQuote((dir / "script.py").string()) + " " + args + " 2>&1", &out);
  return out;
}

TEST(CliSummary, summary_follows_the_path_and_agrees_with_the_document) {
  TempDir dir;
  const fs::path json = dir / "summary.json";
  const Result r = runExport("--db " + shellQuote(warningsDemo().string()) + kYear2016 + " --folder " +
                             shellQuote((dir / "out").string()) + " --summary " + shellQuote(json.string()));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const auto out = linesOf(r.out);
  // The path, the row line and the three lines matched below must all be there before any index is
  // read.
  ASSERT_GE(out.size(), 6u) << r.out;
  const fs::path document = dir / "out" / "ptgszlah.xml";
  EXPECT_EQ(out[0], document.string()) << "the path stays a line of its own";
  ASSERT_TRUE(fs::exists(document));

  // The summary's figures against the document: Python's json and XML parser.
  std::string check;
  // The fixture script gets the document and the JSON and must exit 0, so the summary's figures
  // have to match the written XML.
  ASSERT_EQ(test::run(test::systemPython() + " " + shellQuote(test::fixture("summary_of_document.py").string()) + " " +
                          shellQuote(document.string()) + " " + shellQuote(json.string()) + " 2>&1",
                      &check),
            0)
      << check;

  // The human lines and the warning lines say what the JSON says.
  int status = 0;
  // Rebuilds from the JSON the lines the exporter should print, in this order: the row line, the
  // invoice sources, days and cancelling rows, the gross total, one line per warning, and last the
  // document path.
  const std::string fromJson = python(dir, R"(
import json, sys
s = json.load(open(sys.argv[1], encoding='utf-8'))
print('%d invoice rows on %d pages, period %s to %s' % (s['rows'], s['pages'], s['from'], s['to']))
print('invoices taken: ' + ', '.join('%d from %s' % (n, f) for f, n in s['invoices'].items()))
print('days with invoices: %d, cancelling rows (MN): %d' % (s['days'], s['cancelling']))
print('gross total: %d HUF' % s['gross_total'])
for w in s['warnings']:
    print('warning %s (%d)' % (w['code'], w['count']))
print(s['document'])
)",
                                      shellQuote(json.string()), &status);
  ASSERT_EQ(status, 0) << fromJson;
  const auto expected = linesOf(fromJson);
  EXPECT_EQ(out[1], expected[0]);
  // Surrounding each line with newlines makes it match a whole line without fixing where it stands
  // in the output.
  EXPECT_NE(r.out.find("\n" + expected[1] + "\n"), std::string::npos) << r.out << expected[1];
  EXPECT_NE(r.out.find("\n" + expected[2] + "\n"), std::string::npos) << r.out << expected[2];
  EXPECT_NE(r.out.find("\n" + expected[3] + "\n"), std::string::npos) << r.out << expected[3];
  // At least one month line, indented by two blanks, must be present for June 2016.
  EXPECT_NE(r.out.find("\n  2016.06 "), std::string::npos) << "the months: " << r.out;
  EXPECT_EQ(expected.back(), document.string());

  std::vector<std::string> warnings;
  for (const std::string& line : linesOf(r.err)) {
    ASSERT_TRUE(line.starts_with("ptgszlah-export: warning ")) << line;
    // Keeps the text from "warning " through the ")" of "): ". For example, "ptgszlah-export:
    // warning zero-amount (3): ..." gives "warning zero-amount (3)", the form the Python script
    // prints.
    warnings.push_back(line.substr(line.find("warning "), line.find("): ") + 1 - line.find("warning ")));
  }
  // The JSON warning lines lie between the four leading lines and the trailing path. The warnings
  // on standard error must match them in number and in order.
  const std::vector<std::string> want(expected.begin() + 4, expected.end() - 1);
  EXPECT_EQ(warnings, want) << r.err;
  // The demo database must keep producing each of these nine codes at least once.
  for (const char* code : {"customer-not-found", "customer-incomplete", "currency-without-rate", "zero-amount",
                           "duplicate-invoice-number", "cancelled-invoice-not-found", "tax-number-invalid",
                           "place-missing", "mailing-missing"})
    EXPECT_NE(r.err.find(std::string("warning ") + code + " ("), std::string::npos) << code << "\n" << r.err;
  EXPECT_NE(r.out.find(std::to_string(want.size()) + " warnings"), std::string::npos) << r.out;
}

// Even with `--strict`, the document is written and its path is still the first line; only the
// exit status changes.
TEST(CliSummary, strict_makes_a_warning_exit_status_4_after_the_document) {
  TempDir dir;
  const Result r = runExport("--db " + shellQuote(warningsDemo().string()) + kYear2016 + " --strict --folder " +
                             shellQuote((dir / "out").string()));
  EXPECT_EQ(r.status, 4) << r.out << r.err;
  EXPECT_TRUE(fs::exists(dir / "out" / "ptgszlah.xml")) << "the document is written all the same";
  EXPECT_EQ(linesOf(r.out).at(0), (dir / "out" / "ptgszlah.xml").string());
}

TEST(CliSummary, clean_database_has_no_warning_and_strict_exits_0) {
  TempDir dir;
  writeCleanDatabase(dir / "db");
  const fs::path json = dir / "s.json";
  const Result r = runExport("--db " + shellQuote((dir / "db").string()) + " --from 2016.03.01 --to 2016.03.31" +
                             " --strict --folder " + shellQuote((dir / "out").string()) + " --summary " + shellQuote(json.string()));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  const auto out = linesOf(r.out);
  ASSERT_GE(out.size(), 3u);
  // Six invoices in March, three from each source table.
  EXPECT_EQ(out[1], "6 invoice rows on 3 pages, period 2016.03.01 to 2016.03.31");
  EXPECT_EQ(out.back(), "no warnings");
  int status = 0;
  const std::string py = python(dir, "import json,sys\ns=json.load(open(sys.argv[1]))\nprint(s['warnings'], "
                                     "s['invoices'], s['gross_total'], s['payment'], s['payment_narrowed'])\n",
                                shellQuote(json.string()), &status);
  EXPECT_EQ(status, 0) << py;
  // The `invoices` counts are keyed by table file name. The payment is reported without narrowing,
  // as every invoice pays in cash.
  EXPECT_EQ(py, "[] {'mszkifej.dbf': 3, 'mszkifej_valuta.dbf': 3} 15240 Nem érdekes False\n");
}

// The period ends on 2 March, so only M1, M2, V1 and V2 are taken.
TEST(CliSummary, check_writes_no_document_but_refills_the_work_table) {
  TempDir dir;
  writeCleanDatabase(dir / "db");
  const fs::path json = dir / "s.json";
  const Result r = runExport("--db " + shellQuote((dir / "db").string()) + " --from 2016.03.01 --to 2016.03.02 --check" +
                             " --folder " + shellQuote((dir / "out").string()) + " --summary " + shellQuote(json.string()));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(fs::exists(dir / "out")) << "no folder made, no document written";
  const auto out = linesOf(r.out);
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(out[0], "check only, no document written");
  EXPECT_EQ(out[1], "4 invoice rows on 2 pages, period 2016.03.01 to 2016.03.02");
  int status = 0;
  const std::string py = python(dir, "import json,sys\ns=json.load(open(sys.argv[1]))\nprint(repr(s['document']), s['rows'])\n",
                                shellQuote(json.string()), &status);
  EXPECT_EQ(status, 0) << py;
  // With `--check`, the document entry is the empty string while `rows` still counts the four
  // invoices.
  EXPECT_EQ(py, "'' 4\n");
  // The work table holds the four invoices, as python3-dbfread reads it.
  std::string dump;
  // The work table is located on disk and read by an independent DBF reader rather than by this
  // program's own code.
  ASSERT_EQ(test::dbfreadDump(findTableFile(dir / "db", tablefile::kBizfejWork), &dump), 0) << dump;
  // The dump's first line must begin "4 0".
  EXPECT_TRUE(dump.starts_with("4 0\n")) << dump;
}

// Combines both options: the warnings still lead to status 4, yet no output folder is made.
TEST(CliSummary, check_and_strict_with_warnings_exit_4_without_a_document) {
  TempDir dir;
  const Result r = runExport("--db " + shellQuote(warningsDemo().string()) + kYear2016 + " --check --strict --folder " +
                             shellQuote((dir / "out").string()));
  EXPECT_EQ(r.status, 4) << r.out << r.err;
  EXPECT_FALSE(fs::exists(dir / "out"));
  // The demo database holds exactly one invalid tax number.
  EXPECT_NE(r.err.find("warning tax-number-invalid (1)"), std::string::npos) << r.err;
}

// The summary's folder does not exist. The error must name the summary file and also report that
// the document was already written, since the document comes before the summary.
TEST(CliSummary, summary_file_that_cannot_be_written_is_an_error_that_names_it) {
  TempDir dir;
  writeCleanDatabase(dir / "db");
  const fs::path json = dir / "no such folder" / "s.json";
  const Result r = runExport("--db " + shellQuote((dir / "db").string()) + " --from 2016.03.01 --to 2016.03.31 --folder " +
                             shellQuote((dir / "out").string()) + " --summary " + shellQuote(json.string()));
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find(json.string()), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("the document " + (dir / "out" / "ptgszlah.xml").string() + " was written"), std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(json));
}

TEST(CliSummary, options_and_exit_statuses_in_the_help) {
  const Result help = runExport("--help");
  EXPECT_EQ(help.status, 0);
  for (const char* text : {"--summary FILE", "--check", "--strict", "refilled all", "status 4", "Exit status"})
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  const Result noValue = runExport("--summary");
  // `--summary` without its FILE is a usage error, with its own status 2.
  EXPECT_EQ(noValue.status, 2) << noValue.err;
}

}  // namespace
}  // namespace ptg

#else  // _WIN32

#include <gtest/gtest.h>

// Keeps a visible, skipped test on Windows builds instead of an empty test program.
TEST(CliSummary, SkippedOnWindows) {
  GTEST_SKIP() << "these tests run the command line through a shell and check its files with Linux programs (xmllint, Python), which a Windows test cannot run; the Windows command line is tested from Linux through Wine by tests/windows/windows_cli_test.py";
}

#endif  // _WIN32
