// Exports of a demo database whose tables were damaged by cutting or editing
// a copy: a table that is shorter than its header counts (cut short, or a
// record length that does not fit the file), a number column holding
// dBase's "*" filler, an amount that the work table cannot hold. Each ends
// in an error that names the table and says what is wrong; no document is
// written, an earlier one stays as it was, the exit status of the command
// line is 1 and the work table is as it was (a damaged table found when it
// is opened) or at least whole (a value found while copying).

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/dbf.h"
#include "data/errors.h"
#include "data/tables.h"
#include "demodb.h"
#include "export/export_fixtures.h"
#include "export/nav_export.h"
#include "child_process.h"
#include "data/file_io.h"
#include "test_support.h"
#include "work_table_checks.h"

namespace ptg {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

uint32_t le32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
  return v;
}
uint16_t le16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

// A table's header numbers, read from its bytes.
struct Header {
  uint32_t count = 0;
  size_t hdrLen = 0, recLen = 0;
};
Header headerOf(const std::string& bytes) { return {le32(bytes, 4), le16(bytes, 8), le16(bytes, 10)}; }

// The demo database of 2016, exported once (so that the work table holds
// the invoices of a run and has its index), shared by the tests.
const fs::path& demoDb() {
  static const std::unique_ptr<TempDir> dir = [] {
    auto d = std::make_unique<TempDir>();
    demo::Options o;
    o.invoices = 120;
    o.customers = 15;
    o.year = 2016;
    demo::generate(d->path() / "db", o);
    fs::create_directories(d->path() / "out");
    NavPtgszlahExport exp(d->path() / "db");
    exp.Btn_datumClick(test::yearInputs(d->path() / "db", d->path() / "out"));
    return d;
  }();
  static const fs::path db = dir->path() / "db";
  return db;
}
const fs::path& referenceDocument() {
  static const fs::path doc = demoDb().parent_path() / "out" / "ptgszlah.xml";
  return doc;
}

// A fresh copy of the demo database and an output folder holding an earlier document.
struct Copy {
  fs::path db, out;
};
Copy freshCopy(const TempDir& dir, const std::string& name) {
  const Copy c{dir / (name + "-db"), dir / (name + "-out")};
  fs::copy(demoDb(), c.db, fs::copy_options::recursive);
  fs::create_directories(c.out);
  test::writeFile(c.out / "ptgszlah.xml", test::kOldDocument);
  return c;
}

struct Result {
  int status = -1;
  std::string out, err;
};
// The command-line export of the whole of 2016.
Result runExport(const Copy& c) {
  Result r;
  const test::ExitStatus status =
      test::runProgram(PTGSZLAH_EXPORT_TOOL,
                       {"--db", fileio::utf8(c.db), "--folder", fileio::utf8(c.out), "--from", "2016.01.01", "--to", "2016.12.31"},
                       &r.out, &r.err);
  r.status = status.exited ? status.code : -1;
#ifdef _WIN32
  // A Windows console program ends its lines with "\r\n".
  for (std::string* text : {&r.out, &r.err})
    for (size_t at; (at = text->find("\r\n")) != std::string::npos;) text->erase(at, 1);
#endif
  return r;
}

// Where a column of a live record of a table stands in its file.
struct Spot {
  uint32_t recno = 0;
  std::string kod;
  size_t offset = 0;
  size_t length = 0;
};
Spot spotOf(const fs::path& table, const char* column, int nthLive) {
  DbfTable t;
  TableOptions o;
  o.readOnly = true;
  t.open(table, o);
  for (int i = 1; i < nthLive; ++i) t.next();
  EXPECT_FALSE(t.eof());
  const FieldDef& f = t.fields()[static_cast<size_t>(t.requireField(column))];
  const Header h = headerOf(test::readFile(table));
  return {t.recno(), t.getString("KOD"), h.hdrLen + (t.recno() - 1) * h.recLen + static_cast<size_t>(f.offset),
          static_cast<size_t>(f.length)};
}
// Writes `text` right-aligned into the column at `s` (code page 852 bytes as given).
void overwrite(const fs::path& table, const Spot& s, const std::string& text) {
  ASSERT_LE(text.size(), s.length);
  std::string bytes = test::readFile(table);
  bytes.replace(s.offset, s.length, std::string(s.length - text.size(), ' ') + text);
  test::writeFile(table, bytes);
}

std::string workTableBytes(const fs::path& db) {
  return test::readFile(findTableFile(db, tablefile::kBizfejWork)) +
         test::readFile(findTableFile(db, "bizfej_work.MDX"));
}

// ------------------------------------------------------------ cut tables

struct Damage {
  const char* name;
  const char* table;      // file of the demo database
  const char* component;  // the table's name in the message
  std::function<std::string(const std::string&)> damage;
};

std::string cutTo(const std::string& b, size_t size) { return b.substr(0, size); }
std::string withRecordLength(std::string b, uint16_t length) {
  b[10] = static_cast<char>(length & 0xFF);
  b[11] = static_cast<char>(length >> 8);
  return b;
}

const std::vector<Damage>& damages() {
  static const std::vector<Damage> d = {
      {"invoices cut to half their size", "mszkifej.dbf", "forrasfej",
       [](const std::string& b) { return cutTo(b, b.size() / 2); }},
      {"invoices cut inside their last record", "mszkifej.dbf", "forrasfej",
       [](const std::string& b) { return cutTo(b, b.size() - 1 - 7); }},
      {"invoices with a record length of 60000", "mszkifej.dbf", "forrasfej",
       [](const std::string& b) { return withRecordLength(b, 60000); }},
      {"currency invoices cut to half their size", "mszkifej_valuta.dbf", "forrasfej",
       [](const std::string& b) { return cutTo(b, b.size() / 2); }},
      {"customers cut to half their size", "Ugyfelek.DBF", "tugyfelek",
       [](const std::string& b) { return cutTo(b, b.size() / 2); }},
      {"taxpayer cut inside its first record", "System.DBF", "tsystem",
       [](const std::string& b) { return cutTo(b, headerOf(b).hdrLen + 100); }},
      {"mailing addresses cut inside the last record", "System_ptgszla.DBF", "Tsystem_ptgszla",
       [](const std::string& b) { return cutTo(b, b.size() - 20); }},
      {"cash-receiving places cut after their first record", "System_penzatv.DBF", "Tsystem_penzatv",
       [](const std::string& b) { return cutTo(b, headerOf(b).hdrLen + headerOf(b).recLen); }},
  };
  return d;
}

// The message's account of the damage, from the damaged file's own numbers.
std::string expectedAccount(const fs::path& file, const std::string& bytes) {
  const Header h = headerOf(bytes);
  return "The table " + file.string() + " is damaged: its header counts " + std::to_string(h.count) +
         " records of " + std::to_string(h.recLen) + " bytes";
}
std::string expectedRoom(const std::string& bytes) {
  const Header h = headerOf(bytes);
  const size_t room = bytes.size() > h.hdrLen ? (bytes.size() - h.hdrLen) / h.recLen : 0;
  return "but the file has room for " + std::to_string(room) +
         ". Repair the table in the invoicing program or restore it from a backup copy, then try again.";
}

TEST(DamagedTables, ATableShorterThanItsHeaderCountsEndsTheExportAndChangesNothing) {
  const TempDir dir;
  const std::string reference = test::readFile(referenceDocument());
  int n = 0;
  for (const Damage& d : damages()) {
    SCOPED_TRACE(d.name);
    const Copy c = freshCopy(dir, "cut" + std::to_string(++n));
    const fs::path file = findTableFile(c.db, d.table);
    const std::string damaged = d.damage(test::readFile(file));
    test::writeFile(file, damaged);
    const std::string workBefore = workTableBytes(c.db);

    const Result r = runExport(c);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with(std::string("ptgszlah-export: ") + d.component + ": " +
                                  expectedAccount(file, damaged)))
        << r.err;
    EXPECT_TRUE(r.err.ends_with(", " + expectedRoom(damaged) + "\n")) << r.err;

    // Nothing written: the earlier document and the work table are as they were.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(c.out)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"ptgszlah.xml"});
    EXPECT_TRUE(test::readFile(c.out / "ptgszlah.xml") == test::kOldDocument) << "the old document changed";
    EXPECT_TRUE(workTableBytes(c.db) == workBefore) << "the work table changed";
    test::expectWorkTableWhole(c.db);
    EXPECT_TRUE(test::readFile(file) == damaged) << "the damaged table was changed";
  }
  // The record length's message also says what the columns take.
  {
    const Copy c = freshCopy(dir, "reclen");
    const fs::path file = findTableFile(c.db, "mszkifej.dbf");
    const std::string bytes = test::readFile(file);
    const std::string damaged = withRecordLength(bytes, 60000);
    test::writeFile(file, damaged);
    const Result r = runExport(c);
    EXPECT_NE(r.err.find("records of 60000 bytes (its columns take " + std::to_string(headerOf(bytes).recLen) +
                         "), " + expectedRoom(damaged)),
              std::string::npos)
        << r.err;
  }
}

// dBase programs leave a table without its end-of-file marker, or with bytes
// after it: that is no damage, and the document is the same.
TEST(DamagedTables, AMissingEndMarkerOrBytesAfterTheRecordsAreNoDamage) {
  const TempDir dir;
  const std::string reference = test::readFile(referenceDocument());
  struct Case {
    const char* name;
    std::function<std::string(const std::string&)> change;
  };
  const Case cases[] = {
      {"no end-of-file marker", [](const std::string& b) { return b.substr(0, b.size() - 1); }},
      {"bytes after the marker", [](const std::string& b) { return b + std::string(300, 'x'); }},
      {"half a record after the records",
       [](const std::string& b) { return b.substr(0, b.size() - 1) + std::string(headerOf(b).recLen / 2, ' '); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    for (const char* table : {"mszkifej.dbf", "Ugyfelek.DBF", "System.DBF"}) {
      SCOPED_TRACE(std::string(c.name) + " in " + table);
      const Copy copy = freshCopy(dir, "ok" + std::to_string(++n));
      const fs::path file = findTableFile(copy.db, table);
      test::writeFile(file, c.change(test::readFile(file)));
      const Result r = runExport(copy);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(test::readFile(copy.out / "ptgszlah.xml") == reference) << "the document differs";
    }
  }
}

// ------------------------------------------------------------ unreadable values

// A source invoice's amount holding dBase's "*" filler: the error names the
// source table, the record, the column and the invoice's code. It is found
// while copying, so the work table holds the invoices stored before it,
// whole: its header, records, end-of-file marker and index agree, and
// python3-dbfread reads it. The export object (the dialog) still holds it
// then; after the invoice is mended, the next export is the reference.
TEST(DamagedTables, TheOverflowFillerInAnAmountEndsTheExportNamingTheInvoice) {
  PTG_SKIP_ON_WINDOWS(test::kHeldExclusively);
  const TempDir dir;
  const Copy c = freshCopy(dir, "filler");
  const fs::path file = findTableFile(c.db, "mszkifej.dbf");
  const std::string good = test::readFile(file);
  const Spot s = spotOf(file, "SZAMLFT", 20);
  overwrite(file, s, std::string(s.length, '*'));

  NavPtgszlahExport exp(c.db);
  const ExportInputs in = test::yearInputs(c.db, c.out);
  try {
    exp.Btn_datumClick(in);
    ADD_FAILURE() << "the export read the filler as a number";
  } catch (const TableError& e) {
    const std::string what = e.what();
    EXPECT_TRUE(what.starts_with("forrasfej: The table " + file.string() + " holds '" + std::string(s.length, '*') +
                                 "' in column SZAMLFT of record " + std::to_string(s.recno) + ": "))
        << what;
    EXPECT_NE(what.find("too wide"), std::string::npos) << what;
    EXPECT_NE(what.find("KOD is '" + s.kod + "'"), std::string::npos) << what;
  }
  EXPECT_TRUE(test::readFile(c.out / "ptgszlah.xml") == test::kOldDocument) << "the old document changed";
  test::expectWorkTableWhole(c.db);
  EXPECT_GT(test::headerCount(findTableFile(c.db, tablefile::kBizfejWork)), 0u)
      << "the invoices stored before the error stay";

  test::writeFile(file, good);
  EXPECT_TRUE(test::readFile(exp.Btn_datumClick(in)) == test::readFile(referenceDocument()));
  test::expectWorkTableWhole(c.db);
}

// The same through the command line, and a product too wide for the work
// table's column: the error names the work table and also the source table
// and the invoice's code. Bytes quoted from a table are UTF-8.
TEST(DamagedTables, UnreadableValuesEndTheCommandLineExportWithStatus1) {
  const TempDir dir;
  struct Case {
    const char* name;
    const char* table;
    std::vector<std::pair<const char*, std::string>> columns;  // written into the 5th live record
    std::vector<std::string> says;  // parts of the message; "@" stands for the table's path, "#" for the KOD
  };
  const Case cases[] = {
      {"the filler in an amount", "mszkifej.dbf", {{"AFA_ERTEK", std::string(15, '*')}},
       {"forrasfej: The table @ holds '***************' in column AFA_ERTEK of record ", "too wide",
        "The invoice's KOD is '#'."}},
      {"an amount times its rate too wide for the work table",
       "mszkifej_valuta.dbf",
       {{"SZAMLFT", "999999999999.99"}, {"ARFOLYAM", "999.9999"}},
       {"tbizfej: The value 999999899999990.000001 does not fit the column SZAMLFT (N(20,6)) of ",
        "bizfej_work.DBF", "comes from the invoice with KOD '#' (record ", ") of @: correct that invoice"}},
      {"a rate with a letter of code page 852", "mszkifej_valuta.dbf", {{"ARFOLYAM", "1.5\x82\x8B"}},
       {"forrasfej: The table @ holds the number '1.5éő' in column ARFOLYAM of record ", "The invoice's KOD is '#'."}},
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Copy c = freshCopy(dir, "value" + std::to_string(++n));
    const fs::path file = findTableFile(c.db, k.table);
    Spot s;
    for (const auto& [column, text] : k.columns) {
      s = spotOf(file, column, 5);
      overwrite(file, s, text);
    }
    const Result r = runExport(c);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("ptgszlah-export: ")) << r.err;
    for (std::string part : k.says) {
      if (const size_t at = part.find('@'); at != std::string::npos) part.replace(at, 1, file.string());
      if (const size_t at = part.find('#'); at != std::string::npos) part.replace(at, 1, s.kod);
      EXPECT_NE(r.err.find(part), std::string::npos) << part << "\nin: " << r.err;
    }
    EXPECT_EQ(r.err.find('\x82'), std::string::npos) << "a raw code page 852 byte in the message";
    EXPECT_TRUE(test::readFile(c.out / "ptgszlah.xml") == test::kOldDocument) << "the old document changed";
    test::expectWorkTableWhole(c.db);
  }
}

}  // namespace
}  // namespace ptg
