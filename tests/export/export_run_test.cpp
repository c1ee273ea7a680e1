// The export run: from the button press to the document on disk, with the
// output location, the failures that leave nothing behind and the inputs
// that one export reads once.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/date.h"
#include "data/dbf.h"
#include "data/decimal.h"
#include "data/errors.h"
#include "data/file_io.h"
#include "data/interrupt.h"
#include "data/invoice_collection.h"
#include "data/tables.h"
#include "demodb.h"
#include "export/nav_export.h"
#include "export/output.h"
#include "export/export_fixtures.h"
#include "test_support.h"
#include "work_table_checks.h"

namespace ptg {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// ---------------------------------------------------------------- fixtures

using test::record;
using test::sourceLayout;

// One source invoice; amounts in hundredths, the rate in ten-thousandths.
struct Invoice {
  std::string kod;
  int day = 1;  // of March 2016
  std::string fizmod = "Készpénz";
  std::string avkod = "00001";
  std::string deviza;
  int64_t rate = -1;  // -1: blank
  int64_t szamlft = 100000;
  int64_t afa = 27000;
  std::string kodHosszu;
  std::string storno;
  bool deleted = false;
};

std::string twoDigits(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

void writeSource(const fs::path& file, const std::vector<Invoice>& invoices) {
  createTable(file, sourceLayout());
  DbfTable t;
  t.open(file, TableOptions{OpenMode::Exclusive, {}, {}, false});
  const int kod = t.requireField("KOD"), avkod = t.requireField("AVKOD"), datum = t.requireField("DATUM"),
            deviza = t.requireField("DEVIZAKOD"), arfolyam = t.requireField("ARFOLYAM"),
            hosszu = t.requireField("KOD_HOSSZU"), storno = t.requireField("STORNO"),
            afa = t.requireField("AFA_ERTEK"), szamlft = t.requireField("SZAMLFT"), fizmod = t.requireField("FIZMOD");
  for (const Invoice& inv : invoices) {
    t.append();
    t.setString(kod, inv.kod);
    t.setString(avkod, inv.avkod);
    t.setDate(datum, Date::fromYmd(2016, 3, inv.day));
    t.setString(deviza, inv.deviza);
    if (inv.rate >= 0) t.setNumber(arfolyam, Decimal::fromUnits(inv.rate, 4));
    t.setString(hosszu, inv.kodHosszu.empty() ? "SZ-" + inv.kod : inv.kodHosszu);
    t.setString(storno, inv.storno);
    t.setNumber(afa, Decimal::fromUnits(inv.afa, 2));
    t.setNumber(szamlft, Decimal::fromUnits(inv.szamlft, 2));
    t.setString(fizmod, inv.fizmod);
    t.post();
  }
  for (size_t i = 0; i < invoices.size(); ++i) {
    if (!invoices[i].deleted) continue;
    t.moveTo(static_cast<uint32_t>(i + 1));
    t.deleteRecord();
  }
  t.close();
}

void writeCustomers(const fs::path& folder, int count) {
  std::vector<test::CustomerRow> rows;
  for (int i = 1; i <= count; ++i) {
    char kod[16];
    std::snprintf(kod, sizeof kod, "%05d", i);
    rows.push_back({kod, std::string("Ügyfél & Társa ") + kod, "9021", "Győr", "Fő utca " + std::to_string(i) + "."});
  }
  test::writeCustomerTable(folder, rows);
}

ExportInputs marchInputs(const fs::path& folder) {
  ExportInputs in;
  in.kezdoDatum = "2016.03.01";
  in.zaroDatum = "2016.03.31";
  in.fizmod = "Nem érdekes";
  in.exportHelye = folder.string();
  in.fajlNev = "ptgszlah.xml";
  in.system = record({{"TULAJDONOS", "Kovács & Társa Kft."},
                      {"ADOSZAM", "12345678-2-08"},
                      {"IRSZAM", "9021"},
                      {"VAROS", "Győr"}});
  in.ptgszla = record({{"IRSZAM", "1117"}, {"VAROS", "Budapest"}, {"UGYINTEZO", "Szőke Éva"}});
  in.penzatv = record({{"TULAJDONOS", "Főpénztár"}, {"IRSZAM", "9024"}, {"VAROS", "Győr"}});
  return in;
}

// A small database: March 2016 invoices of both payment methods in both
// source tables, one date with more than 30 of them, some outside March.
void writeSmallDatabase(const fs::path& db) {
  fs::create_directories(db);
  writeCustomers(db, 5);
  std::vector<Invoice> main, valuta;
  for (int i = 0; i < 70; ++i) {
    Invoice inv;
    inv.kod = "M" + std::to_string(1000 + i);
    inv.day = i < 35 ? 10 : 1 + i % 31;
    inv.fizmod = i % 3 == 0 ? "Átutalás" : "Készpénz";
    inv.avkod = "0000" + std::to_string(1 + i % 5);
    inv.szamlft = 10000 + 137 * i;
    inv.afa = inv.szamlft * 27 / 100;
    main.push_back(inv);
  }
  for (int i = 0; i < 12; ++i) {
    Invoice inv;
    inv.kod = "V" + std::to_string(100 + i);
    inv.day = 5 + i;
    inv.fizmod = i % 2 ? "Átutalás" : "Készpénz";
    inv.deviza = "EUR";
    inv.rate = 3105000;
    inv.szamlft = 1000 + i;
    inv.afa = 270;
    valuta.push_back(inv);
  }
  writeSource(db / "mszkifej.dbf", main);
  writeSource(db / "mszkifej_valuta.dbf", valuta);
}

struct Field {
  std::string id;
  std::string value;
  bool operator==(const Field&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Field& f) { return os << f.id << "=" << f.value; }

// The form fields of a document, in order.
std::vector<Field> fieldsOf(const std::string& doc) {
  std::vector<Field> fields;
  const std::string open = "<mezo eazon=\"";
  size_t pos = 0;
  while ((pos = doc.find(open, pos)) != std::string::npos) {
    const size_t idEnd = doc.find("\">", pos);
    const size_t end = doc.find("</mezo>\r\n", idEnd);
    fields.push_back({doc.substr(pos + open.size(), idEnd - pos - open.size()),
                      doc.substr(idEnd + 2, end - idEnd - 2)});
    pos = end;
  }
  return fields;
}

std::vector<Field> fieldsEndingWith(const std::vector<Field>& fields, const std::string& code) {
  std::vector<Field> out;
  for (const Field& f : fields)
    if (f.id.ends_with(code)) out.push_back(f);
  return out;
}

std::string valueOf(const std::vector<Field>& fields, const std::string& id) {
  for (const Field& f : fields)
    if (f.id == id) return f.value;
  ADD_FAILURE() << "no field " << id;
  return {};
}

bool wholeNumber(const std::string& s) {
  const size_t start = s.starts_with('-') ? 1 : 0;
  if (start == s.size()) return false;
  if (s == "-0") return false;
  if (s.size() - start > 1 && s[start] == '0') return false;
  return s.find_first_not_of("0123456789", start) == std::string::npos;
}

// Every file below a folder with its contents ("/" after a folder's name).
std::map<std::string, std::string> snapshot(const fs::path& root, const fs::path& skip = {}) {
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& p = it->path();
    if (!skip.empty() && p == skip) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string rel = fs::relative(p, root).generic_string();
    if (it->is_directory())
      files[rel + "/"] = "";
    else if (!it->is_regular_file())
      files[rel] = "(not a regular file)";  // a FIFO is not read
    else
      files[rel] = test::readFile(p);
  }
  return files;
}

void expectXmllintAccepts(const fs::path& file) {
#ifdef _WIN32
  // xmllint is a Linux peer (kNoLinuxPeers): the Windows build's documents
  // are compared byte for byte with the Linux build's, which xmllint reads.
  (void)file;
  return;
#endif
  std::string out;
  EXPECT_EQ(test::run("xmllint --noout '" + file.string() + "' 2>&1", &out), 0) << out;
}

class ExportRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeSmallDatabase(db);
    fs::create_directories(out);
  }

  // One export by a new export object (a new dialog); returns the document.
  std::string exportOnce(const ExportInputs& in) {
    NavPtgszlahExport exp(db);
    return test::readFile(exp.Btn_datumClick(in));
  }

  TempDir dir;
  const fs::path db = dir / "db";
  const fs::path out = dir / "out";
};

// ---------------------------------------------------------------- dates checked first

TEST_F(ExportRunTest, invalid_date_ends_the_export_before_anything_is_written) {
  NavPtgszlahExport exp(db);
  const ExportInputs good = marchInputs(out);
  const fs::path target = exp.Btn_datumClick(good);
  const auto before = snapshot(dir.path(), db);
  const uint32_t collected = exp.tbizfej().liveCount();
  ASSERT_GT(collected, 0u);

  struct Case {
    const char* kezdo;
    const char* zaro;
    const char* message;
  };
  const Case cases[] = {
      {"2016.02.30", "2016.03.31", "'2016.02.30' is not a valid date"},
      {"2016.03.01", "2016.13.01", "'2016.13.01' is not a valid date"},
      {"abc", "2016.03.31", "'abc' is not a valid date"},
      {"2016.03.01", "2016.3.31", "'2016.3.31' is not a valid date"},
      {"", "2016.03.31", "'' is not a valid date"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kezdo) + " .. " + c.zaro);
    for (const fs::path& folder : {out, dir / "uj"}) {
      ExportInputs in = good;
      in.kezdoDatum = c.kezdo;
      in.zaroDatum = c.zaro;
      in.exportHelye = folder.string();
      try {
        exp.Btn_datumClick(in);
        ADD_FAILURE() << "the export ran";
      } catch (const DateError& e) {
        EXPECT_STREQ(e.what(), c.message);
      }
      EXPECT_EQ(snapshot(dir.path(), db), before) << "a file or folder changed";
      EXPECT_EQ(exp.tbizfej().liveCount(), collected) << "the work table was touched";
    }
  }
  // The export object is still usable and writes the same document again.
  const std::string first = before.at("out/ptgszlah.xml");
  EXPECT_TRUE(test::readFile(exp.Btn_datumClick(good)) == first);
  EXPECT_EQ(target, out / "ptgszlah.xml");
}

// ---------------------------------------------------------------- output location

TEST(export_output_path, separator_between_folder_and_file_name) {
  // "|" stands for the separator the export puts in: "/", "\\" on Windows.
  // clang-format off
  struct Case { const char* folder; const char* file; const char* path; };
  const Case cases[] = {
      {"/tmp/nav_export",   "ptgszlah.xml",       "/tmp/nav_export|ptgszlah.xml"},
      {"/tmp/nav_export/",  "ptgszlah.xml",       "/tmp/nav_export/ptgszlah.xml"},
      {"nav_export",        "ptgszlah201602.xml", "nav_export|ptgszlah201602.xml"},
      {"/",                 "ptgszlah.xml",       "/ptgszlah.xml"},
      {"/tmp/a b/",         "x y.xml",            "/tmp/a b/x y.xml"},
      {"/tmp/ékezet",       "fájl.xml",           "/tmp/ékezet|fájl.xml"},
      {"c:\\nav_export\\", "ptgszlah.xml",      "c:\\nav_export\\ptgszlah.xml"},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::string expected = c.path;
    std::replace(expected.begin(), expected.end(), '|', fileio::folderSeparator());
#ifndef _WIN32
    // On POSIX "\\" is an ordinary character: a separator follows it.
    if (std::string_view(c.folder).ends_with('\\')) expected = std::string(c.folder) + "/" + c.file;
#endif
    EXPECT_EQ(fileio::utf8(NavPtgszlahExport::outputPath(c.folder, c.file)), expected) << c.folder << " + " << c.file;
  }
}

TEST_F(ExportRunTest, file_lands_in_the_folder_named_and_its_last_level_is_made) {
  struct Case {
    std::string folder;
    fs::path expected;
  };
  const Case cases[] = {
      {out.string(), out / "ptgszlah.xml"},               // no separator at the end
      {out.string() + "/", out / "ptgszlah.xml"},         // with one
      {(dir / "uj").string(), dir / "uj" / "ptgszlah.xml"},  // last level created
      {(dir / "uj2").string() + "/", dir / "uj2" / "ptgszlah.xml"},
  };
  NavPtgszlahExport exp(db);
  std::optional<std::string> first;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    ExportInputs in = marchInputs(out);
    in.exportHelye = c.folder;
    const fs::path written = exp.Btn_datumClick(in);
    EXPECT_EQ(written, c.expected);
    EXPECT_EQ(exp.export_fajl, c.expected);
    ASSERT_TRUE(fs::is_regular_file(c.expected));
    const std::string doc = test::readFile(c.expected);
    if (!first) first = doc;
    EXPECT_TRUE(doc == *first);
  }
  // Nothing beside the folders: no "outptgszlah.xml", no temporary file.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"db", "out", "uj", "uj2"}));
  for (const char* sub : {"out", "uj", "uj2"}) {
    names.clear();
    for (const auto& e : fs::directory_iterator(dir / sub)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"ptgszlah.xml"}) << sub;
  }
}

// ---------------------------------------------------------------- failures leave nothing behind

TEST_F(ExportRunTest, failed_export_leaves_the_old_document_and_no_temporary_file) {
  const std::string old = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<elozo/>\r\n";
  struct Case {
    const char* name;
    std::function<ExportInputs()> setUp;
    std::function<void(const std::exception&)> check;
  };
  // The I/O table's text first, then the path and what is wrong with it.
  auto ioError = [](int code, const char* text, std::function<std::string()> path, std::string says) {
    return [code, text, path, says](const std::exception& e) {
      const auto* io = dynamic_cast<const IoError*>(&e);
      ASSERT_NE(io, nullptr) << e.what();
      EXPECT_EQ(io->code(), code);
      const std::string what = io->what();
      EXPECT_TRUE(what.starts_with(std::string(text) + ". ")) << what;
      EXPECT_NE(what.find(path()), std::string::npos) << what;
      EXPECT_NE(what.find(says), std::string::npos) << what;
    };
  };
  const Case cases[] = {
      {"missing parent folder",
       [&] {
         ExportInputs in = marchInputs(out);
         in.exportHelye = (dir / "nincs" / "mappa").string();
         return in;
       },
       ioError(3, "Invalid filename", [&] { return (dir / "nincs" / "mappa").string(); },
               "cannot be made (only its last level is made, and its parent folder does not exist): No such file")},
      {"folder text names a file",
       [&] {
         test::writeFile(dir / "fajl", "nem mappa");
         ExportInputs in = marchInputs(out);
         in.exportHelye = (dir / "fajl").string();
         return in;
       },
       ioError(3, "Invalid filename", [&] { return (dir / "fajl").string(); }, "is not a folder")},
      {"target name is a folder",
       [&] {
         fs::create_directory(out / "ptgszlah.xml");
         test::writeFile(out / "ptgszlah.xml" / "benne.txt", "marad");
         return marchInputs(out);
       },
       ioError(5, "File access denied", [&] { return (out / "ptgszlah.xml").string(); }, "is a folder")},
      {"source table missing after the file was opened",
       [&] {
         test::writeFile(out / "ptgszlah.xml", old);
         fs::remove(db / "mszkifej_valuta.dbf");
         return marchInputs(out);
       },
       [](const std::exception& e) {
         ASSERT_NE(dynamic_cast<const TableError*>(&e), nullptr) << e.what();
         EXPECT_NE(std::string(e.what()).find("mszkifej_valuta.dbf"), std::string::npos) << e.what();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(dir.path(), ec);
    fs::create_directories(out);
    writeSmallDatabase(db);
    const ExportInputs in = c.setUp();
    const auto before = snapshot(dir.path(), db);
    {
      NavPtgszlahExport exp(db);
      try {
        exp.Btn_datumClick(in);
        ADD_FAILURE() << "the export succeeded";
      } catch (const std::exception& e) {
        c.check(e);
      }
    }
    EXPECT_EQ(snapshot(dir.path(), db), before);
  }
}

TEST_F(ExportRunTest, folder_without_write_permission_is_access_denied) {
#ifdef _WIN32
  GTEST_SKIP() << "a folder's read-only attribute does not stop writes into it on Windows";
#else
  if (::geteuid() == 0)
#endif
    GTEST_SKIP() << "running as root, which may write into any folder; the case 'target name is a folder' "
                    "of failed_export_leaves_the_old_document_and_no_temporary_file checks the refusal";
  const fs::path ro = dir / "ro";
  fs::create_directory(ro);
  test::writeFile(ro / "ptgszlah.xml", "old\r\n");
  fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec);
  NavPtgszlahExport exp(db);
  ExportInputs in = marchInputs(ro);
  try {
    exp.Btn_datumClick(in);
    ADD_FAILURE() << "wrote into a folder without write permission";
  } catch (const IoError& e) {
    EXPECT_EQ(e.code(), 5);
    EXPECT_TRUE(std::string(e.what()).starts_with("File access denied. ")) << e.what();
    EXPECT_NE(std::string(e.what()).find(ro.string()), std::string::npos) << e.what();
  }
  fs::permissions(ro, fs::perms::owner_all);
  EXPECT_EQ(test::readFile(ro / "ptgszlah.xml"), "old\r\n");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(ro)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"ptgszlah.xml"});
}

// Counts the invoices that the refill takes over; at invoice `interruptAt`
// (when set) it asks for an interrupt, as the signal handler of the
// command line does.
struct CountingObserver : CollectionObserver {
  int progressed = 0;
  int interruptAt = 0;
  void progress(std::string_view, std::string_view) override {
    if (++progressed == interruptAt) requestInterrupt(SIGINT);
  }
};

// What can be known about the target is checked before the work table is
// emptied: a bad target costs no refill and leaves the work table and the
// folder as they were.
TEST_F(ExportRunTest, bad_target_is_refused_before_the_work_table_is_touched) {
#ifdef _WIN32
  GTEST_SKIP() << "the bad targets are POSIX special files (a FIFO, a symbolic link, a mode without write)";
#else
  CountingObserver seen;
  NavPtgszlahExport exp(db, &seen);
  ASSERT_NO_THROW(exp.Btn_datumClick(marchInputs(out)));
  ASSERT_GT(seen.progressed, 0);
  const std::string workTable = test::readFile(findTableFile(db, tablefile::kBizfejWork));
  const std::string workIndex = test::readFile(db / "bizfej_work.MDX");

  fs::create_directory(out / "mappa.xml");
  ASSERT_EQ(::mkfifo((out / "fifo.xml").c_str(), 0644), 0);
  test::writeFile(out / "csakolvashato.xml", "old");
  ::chmod((out / "csakolvashato.xml").c_str(), 0444);
  fs::create_symlink(out / "ptgszlah.xml", out / "link.xml");
  struct Case {
    std::string folder, file;
    int code;
  };
  const Case cases[] = {
      {out.string(), "mappa.xml", 5},        {out.string(), "", 3},
      {out.string(), ".", 3},                {out.string(), "fifo.xml", 5},
      {out.string(), "csakolvashato.xml", 5}, {out.string(), "link.xml", 5},
      {(dir / "nincs" / "mappa").string(), "ptgszlah.xml", 3},
  };
  const auto before = snapshot(dir.path(), db);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder + " + '" + c.file + "'");
    ExportInputs in = marchInputs(out);
    in.exportHelye = c.folder;
    in.fajlNev = c.file;
    seen.progressed = 0;
    try {
      exp.Btn_datumClick(in);
      ADD_FAILURE() << "the export ran";
    } catch (const IoError& e) {
      EXPECT_EQ(e.code(), c.code) << e.what();
    }
    EXPECT_EQ(seen.progressed, 0) << "the work table was refilled before the target was refused";
    EXPECT_EQ(snapshot(dir.path(), db), before);
    EXPECT_TRUE(test::readFile(findTableFile(db, tablefile::kBizfejWork)) == workTable) << "the work table changed";
    EXPECT_TRUE(test::readFile(db / "bizfej_work.MDX") == workIndex) << "the work table's index changed";
  }
#endif
}

// An interrupt during the refill ends the export with Interrupted: no
// temporary document, the old one as it was, the work table whole; the
// next export is right.
TEST_F(ExportRunTest, interrupt_during_the_refill_leaves_nothing_behind) {
  PTG_SKIP_ON_WINDOWS(test::kHeldExclusively);
  const std::string reference = exportOnce(marchInputs(out));
  const std::string old = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<elozo/>\r\n";
  test::writeFile(out / "ptgszlah.xml", old);
  for (const int at : {1, 40, 75}) {
    SCOPED_TRACE("interrupt at invoice " + std::to_string(at));
    CountingObserver seen;
    seen.interruptAt = at;
    NavPtgszlahExport exp(db, &seen);
    try {
      exp.Btn_datumClick(marchInputs(out));
      ADD_FAILURE() << "the export was not interrupted";
    } catch (const Interrupted& e) {
      EXPECT_EQ(e.signal(), SIGINT);
    }
    clearInterrupt();
    EXPECT_EQ(seen.progressed, at) << "the refill went on after the interrupt";
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"ptgszlah.xml"});
    EXPECT_EQ(test::readFile(out / "ptgszlah.xml"), old);
    test::expectWorkTableWhole(db);
    // The same export object goes on.
    EXPECT_TRUE(test::readFile(exp.Btn_datumClick(marchInputs(out))) == reference);
    test::writeFile(out / "ptgszlah.xml", old);
  }
}

// ---------------------------------------------------------------- repeatability

TEST_F(ExportRunTest, same_inputs_give_byte_identical_documents) {
  const ExportInputs march = marchInputs(out);
  ExportInputs other = march;
  other.kezdoDatum = "2016.03.10";
  other.zaroDatum = "2016.03.10";
  other.fizmod = "Átutalás";
  other.penzatv.set("TULAJDONOS", "Másik pénztár");

  std::string first, again, fresh;
  {
    NavPtgszlahExport exp(db);
    first = test::readFile(exp.Btn_datumClick(march));
    const std::string between = test::readFile(exp.Btn_datumClick(other));
    EXPECT_NE(between, first);
    again = test::readFile(exp.Btn_datumClick(march));
  }
  fresh = exportOnce(march);
  EXPECT_TRUE(again == first) << "a second run of the same export object differs";
  EXPECT_TRUE(fresh == first) << "a new export object writes another document";
  expectXmllintAccepts(out / "ptgszlah.xml");
  // 70 + 12 invoices, of which 35 on 2016.03.10 (two pages for that date).
  const std::vector<Field> fields = fieldsOf(first);
  EXPECT_EQ(fieldsEndingWith(fields, "AA").size(), 82u);
  EXPECT_EQ(valueOf(fields, "0A0001D005A"), std::to_string(fieldsEndingWith(fields, "B001A").size()));
}

// The run counts the pages from the days of the invoices it has just stored;
// the document is the one that reading the work table again gives. Days of
// 29, 30, 31, 60 and 61 rows, in both source tables, out of date order.
TEST_F(ExportRunTest, the_page_count_of_the_run_is_that_of_the_work_table) {
  std::vector<Invoice> main, valuta;
  const int perDay[] = {29, 30, 31, 60, 61, 1};
  int n = 0;
  for (int d = 0; d < 6; ++d)
    for (int i = 0; i < perDay[d]; ++i) {
      Invoice inv;
      inv.kod = "K" + std::to_string(10000 + n);
      inv.day = 28 - 5 * d;  // later codes, earlier days
      (n % 4 == 1 ? valuta : main).push_back(inv);
      ++n;
    }
  fs::remove(db / "mszkifej.dbf");
  fs::remove(db / "mszkifej_valuta.dbf");
  writeSource(db / "mszkifej.dbf", main);
  writeSource(db / "mszkifej_valuta.dbf", valuta);
  NavPtgszlahExport exp(db);
  const std::string run = test::readFile(exp.Btn_datumClick(marchInputs(out)));
  const std::vector<Field> fields = fieldsOf(run);
  EXPECT_EQ(fieldsEndingWith(fields, "AA").size(), static_cast<size_t>(n));
  // 1 + 1 + 2 + 2 + 3 + 1 pages (30 rows a page, a new page for each day).
  EXPECT_EQ(valueOf(fields, "0A0001D005A"), "10");
  EXPECT_EQ(fieldsEndingWith(fields, "B001A").size(), 10u);
  // The same work table read for its pages.
  StringSink again;
  exp.writeDocument(again);
  EXPECT_TRUE(again.text == run);
  EXPECT_EQ(exp.lapok_szama, "10");
  EXPECT_EQ(exp.utolso_datum, "2016.03.28");
}

// A year of thousands of invoices (many batches of rows, pages and days;
// customers found, missing and incomplete; cancelling rows; currencies).
fs::path writeYearDatabase(const fs::path& folder) {
  demo::Options o;
  o.invoices = 6000;
  o.customers = 400;
  o.year = 2016;
  o.warnings = true;
  demo::generate(folder, o);
  return folder;
}

// Right after its refill the work table's rows are read on one thread and
// written on another; the document and the summary are those that reading
// the work table again, a row at a time, gives.
TEST_F(ExportRunTest, rows_written_right_after_the_refill_are_those_read_again) {
  const fs::path year = writeYearDatabase(dir / "year");
  NavPtgszlahExport exp(year);
  const std::string run = test::readFile(exp.Btn_datumClick(test::yearInputs(year, out)));
  const ExportSummary ofRun = exp.summary();
  ASSERT_GT(ofRun.rows, 4000u);
  ASSERT_GT(ofRun.cancelling, 0u);
  ASSERT_TRUE(ofRun.find(warning::kCustomerNotFound));
  ASSERT_TRUE(ofRun.find(warning::kCustomerIncomplete));
  StringSink again;
  exp.writeDocument(again);
  EXPECT_TRUE(again.text == run) << "the document differs from the work table read again";
  ExportSummary ofReading = exp.summary();
  ofReading.document = ofRun.document;
  ofReading.written = ofRun.written;
  EXPECT_EQ(summaryJson(ofReading), summaryJson(ofRun));
  EXPECT_EQ(exp.lapok_szama, std::to_string(ofRun.pages));
}

// The rows' columns are found by name wherever the work table holds them:
// a work table of another layout (the columns in another order, some wider,
// others between them) gives the document and the summary of the usual one,
// and the document is that of its records read again a row at a time.
TEST_F(ExportRunTest, rows_of_a_work_table_of_another_layout_are_those_of_the_usual_one) {
  const fs::path usual = writeYearDatabase(dir / "usual");
  NavPtgszlahExport exp(usual);
  const std::string reference = test::readFile(exp.Btn_datumClick(test::yearInputs(usual, out)));
  const ExportSummary ofUsual = exp.summary();
  ASSERT_GT(ofUsual.cancelling, 0u);

  const fs::path other = writeYearDatabase(dir / "other");
  std::vector<FieldDef> layout = workTableLayout();
  std::reverse(layout.begin(), layout.end());
  for (FieldDef& f : layout) {
    if (f.name == "AVKOD") f.length = 9;
    if (f.name == "KOD_HOSSZU") f.length = 31;
    if (f.name == "STORNO") f.length = 40;
  }
  layout.insert(layout.begin() + 3, FieldDef{"MEGJEGYZ", 'C', 17, 0, 0});
  layout.insert(layout.end() - 2, FieldDef{"TOLTELEK", 'C', 3, 0, 0});
  // The work table that the database came with gives way to one of the other layout.
  const fs::path work = findTableFile(other, tablefile::kBizfejWork);
  fs::remove(work);
  fs::remove(other / "bizfej_work.MDX");
  createTable(work, layout);
  const fs::path otherOut = dir / "other-out";
  fs::create_directory(otherOut);
  {
    NavPtgszlahExport exp2(other);
    const std::string run = test::readFile(exp2.Btn_datumClick(test::yearInputs(other, otherOut)));
    EXPECT_TRUE(run == reference) << "the layout of the work table changed the document";
    ExportSummary ofOther = exp2.summary();
    ofOther.document = ofUsual.document;
    EXPECT_EQ(summaryJson(ofOther), summaryJson(ofUsual));
    StringSink again;
    exp2.writeDocument(again);
    EXPECT_TRUE(again.text == run) << "the document differs from the work table read again";
  }
  // The export kept the work table's layout.
  DbfTable t;
  TableOptions o;
  o.readOnly = true;
  t.open(work, o);
  EXPECT_EQ(t.fields()[static_cast<size_t>(t.requireField("KOD_HOSSZU"))].length, 31);
  EXPECT_LT(t.requireField("STORNO"), t.requireField("AVKOD"));
  EXPECT_GT(t.recordCount(), 4000u);
}

// An interrupt while the rows are written ends the export with Interrupted:
// no temporary document, the old one as it was, the work table whole; the
// next export is right.
TEST_F(ExportRunTest, interrupt_while_the_rows_are_written_leaves_nothing_behind) {
  PTG_SKIP_ON_WINDOWS(test::kHeldExclusively);
  struct InterruptingObserver : CollectionObserver {
    uint64_t at = 0;
    uint64_t last = 0;
    void writing(std::string_view, uint64_t rows, uint64_t) override {
      last = rows;
      if (rows == at && !asked) {
        asked = true;
        requestInterrupt(SIGINT);
      }
    }
    bool asked = false;
  };
  const fs::path year = writeYearDatabase(dir / "year");
  const std::string reference = test::readFile(NavPtgszlahExport(year).Btn_datumClick(test::yearInputs(year, out)));
  const std::string old = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<elozo/>\r\n";
  for (const uint64_t at : {uint64_t{256}, uint64_t{2048}}) {
    SCOPED_TRACE("interrupt at row " + std::to_string(at));
    test::writeFile(out / "ptgszlah.xml", old);
    InterruptingObserver seen;
    seen.at = at;
    NavPtgszlahExport exp(year, &seen);
    try {
      exp.Btn_datumClick(test::yearInputs(year, out));
      ADD_FAILURE() << "the export was not interrupted";
    } catch (const Interrupted& e) {
      EXPECT_EQ(e.signal(), SIGINT);
    }
    clearInterrupt();
    EXPECT_GE(seen.last, at);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"ptgszlah.xml"});
    EXPECT_EQ(test::readFile(out / "ptgszlah.xml"), old);
    test::expectWorkTableWhole(year);
    // The same export object goes on.
    EXPECT_TRUE(test::readFile(exp.Btn_datumClick(test::yearInputs(year, out))) == reference);
  }
}

// ---------------------------------------------------------------- progress while the document is written

// The observer hears of the document's rows before the first, every few
// hundred rows (events run then) and after the last, and that the document
// is done; all of it after the work table's refill.
TEST_F(ExportRunTest, observer_hears_how_many_rows_are_written) {
  class WritingObserver : public CollectionObserver {
   public:
    void hidden() override { events.push_back("hidden"); }
    void processEvents() override {
      if (!events.empty() && events.back().starts_with("writing")) events.push_back("events");
    }
    void writing(std::string_view document, uint64_t rows, uint64_t total) override {
      events.push_back("writing " + std::string(document) + " " + std::to_string(rows) + "/" + std::to_string(total));
    }
    void written() override { events.push_back("written"); }
    std::vector<std::string> events;
  };
  std::vector<Invoice> many;
  for (int i = 0; i < 600; ++i) {
    Invoice inv;
    inv.kod = "N" + std::to_string(10000 + i);
    inv.day = 1 + i % 28;
    many.push_back(inv);
  }
  fs::remove(db / "mszkifej.dbf");
  writeSource(db / "mszkifej.dbf", many);

  WritingObserver observer;
  NavPtgszlahExport exp(db, &observer);
  ExportInputs in = marchInputs(out);
  in.fajlNev = "sok.xml";
  const fs::path written = exp.Btn_datumClick(in);
  const std::vector<std::string> expected = {
      "hidden", "hidden",  // the two source tables
      "writing sok.xml 0/612",
      "writing sok.xml 256/612", "events",
      "writing sok.xml 512/612", "events",
      "writing sok.xml 612/612",
      "written",
  };
  EXPECT_EQ(observer.events, expected);
  EXPECT_EQ(fieldsEndingWith(fieldsOf(test::readFile(written)), "AA").size(), 612u);
}

// ---------------------------------------------------------------- inputs read once

// Does something on the first request to let pending events run, as the
// user may while the work table is refilled.
class ActingObserver : public CollectionObserver {
 public:
  void processEvents() override {
    if (++calls == 1 && action) action();
  }
  std::function<void()> action;
  int calls = 0;
};

// Inputs that differ from marchInputs in everything an export reads.
ExportInputs otherInputs(const fs::path& folder) {
  ExportInputs in = marchInputs(folder);
  in.kezdoDatum = "2016.03.05";
  in.zaroDatum = "2016.03.06";
  in.fizmod = "Átutalás";
  in.fajlNev = "masik.xml";
  in.system.set("TULAJDONOS", "Más Adózó Bt.");
  in.system.set("ADOSZAM", "87654321-1-11");
  in.ptgszla.set("UGYINTEZO", "Más Ügyintéző");
  in.penzatv.set("TULAJDONOS", "Más pénztár");
  return in;
}

TEST_F(ExportRunTest, changes_to_the_inputs_during_the_refill_apply_to_the_next_export) {
  const std::string reference = exportOnce(marchInputs(out));
  const std::string referenceOther = exportOnce(otherInputs(out));
  ASSERT_NE(reference, referenceOther);
  fs::remove(out / "masik.xml");

  ActingObserver observer;
  NavPtgszlahExport exp(db, &observer);
  ExportInputs in = marchInputs(out);
  // The very object the export was given is changed while it runs.
  observer.action = [&] { in = otherInputs(dir / "mashova"); };
  const fs::path written = exp.Btn_datumClick(in);
  ASSERT_EQ(observer.calls, 82) << "one request per collected invoice";
  EXPECT_EQ(written, out / "ptgszlah.xml");
  EXPECT_TRUE(test::readFile(written) == reference) << "the document mixes two exports' inputs";
  EXPECT_FALSE(fs::exists(dir / "mashova"));
  EXPECT_EQ(exp.tol_datum, "2016.03.01");
  EXPECT_EQ(exp.ig_datum, "2016.03.31");

  // The changed inputs are the next export's.
  EXPECT_TRUE(test::readFile(exp.Btn_datumClick(in)) == referenceOther);
}

TEST_F(ExportRunTest, set_inputs_during_the_refill_does_not_change_the_document) {
  const std::string reference = exportOnce(marchInputs(out));
  ActingObserver observer;
  NavPtgszlahExport exp(db, &observer);
  observer.action = [&] { exp.setInputs(otherInputs(out)); };
  const fs::path written = exp.Btn_datumClick(marchInputs(out));
  EXPECT_EQ(written, out / "ptgszlah.xml");
  const std::string doc = test::readFile(written);
  EXPECT_TRUE(doc == reference) << "the document mixes two exports' inputs";
  const std::vector<Field> fields = fieldsOf(doc);
  EXPECT_EQ(valueOf(fields, "0A0001D001A"), "20160301");
  EXPECT_EQ(valueOf(fields, "0A0001C004A"), "Kovács &amp; Társa Kft.");
  EXPECT_EQ(valueOf(fields, "0B0001B005A"), "Főpénztár");
}

TEST_F(ExportRunTest, second_export_started_during_the_refill_does_not_run) {
  const std::string reference = exportOnce(marchInputs(out));
  ActingObserver observer;
  NavPtgszlahExport exp(db, &observer);
  std::string inner = "not called";
  observer.action = [&] {
    try {
      exp.Btn_datumClick(otherInputs(out));
      inner = "returned";
    } catch (const std::exception& e) {
      inner = std::string("threw: ") + e.what();
    }
  };
  const fs::path written = exp.Btn_datumClick(marchInputs(out));
  SCOPED_TRACE("the second export " + inner);
  EXPECT_NE(inner, "not called");
  EXPECT_TRUE(test::readFile(written) == reference) << "the first export's document was changed";
  EXPECT_FALSE(fs::exists(out / "masik.xml")) << "a second export ran on the same tables";
}

// ---------------------------------------------------------------- no invoice

TEST_F(ExportRunTest, no_invoice_in_the_period_gives_cover_and_closing_lines) {
  ExportInputs in = marchInputs(out);
  in.kezdoDatum = "2015.01.01";
  in.zaroDatum = "2015.01.31";
  NavPtgszlahExport exp(db);
  const fs::path written = exp.Btn_datumClick(in);
  EXPECT_EQ(exp.tbizfej().liveCount(), 0u);
  const std::string doc = test::readFile(written);
  const std::vector<Field> fields = fieldsOf(doc);
  ASSERT_EQ(fields.size(), 29u) << "cover fields only";
  EXPECT_EQ(fields.back(), (Field{"0A0001D005A", "0"}));
  EXPECT_EQ(doc.find("0B0001"), std::string::npos) << "a page header was written";
  EXPECT_EQ(doc.find("18991230"), std::string::npos);
  EXPECT_TRUE(doc.ends_with("<mezo eazon=\"0A0001D005A\">0</mezo>\r\n"
                            "</mezok>\r\n"
                            "</nyomtatvany>\r\n"
                            "</nyomtatvanyok>\r\n"));
  expectXmllintAccepts(written);
}

// ---------------------------------------------------------------- a large export

// A deterministic pseudo-random sequence (64-bit linear congruential).
class Sequence {
 public:
  explicit Sequence(uint64_t seed) : s_(seed) {}
  uint32_t next() {
    s_ = s_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(s_ >> 33);
  }

 private:
  uint64_t s_;
};

// What the document must hold for one invoice, worked out here from the
// source values: its date text, its code, AA and GA.
struct ExpectedRow {
  std::string datumText;
  std::string kod;
  std::string aa;
  int64_t ga;
};

int64_t expectedAmount(const Invoice& inv) {
  // Hundredths times ten-thousandths: millionths, exact.
  if (inv.rate > 0 && inv.rate != 10000) return (inv.szamlft * inv.rate + inv.afa * inv.rate) / 1000000;
  return (inv.szamlft + inv.afa) / 100;  // integer division drops the fraction toward zero
}

TEST(export_run_large, document_matches_an_independent_computation) {
  TempDir dir;
  const fs::path db = dir / "db";
  fs::create_directories(db);
  writeCustomers(db, 40);
  Sequence seq(20160301);
  const char* const payments[] = {"Készpénz", "Átutalás", "Kártya"};
  std::vector<Invoice> main, valuta;
  for (int i = 0; i < 2000; ++i) {
    Invoice inv;
    const uint32_t r = seq.next();
    inv.kod = "H" + std::to_string(100000 + (static_cast<int64_t>(i) * 7919) % 900000);  // not in date order
    inv.day = r % 10 < 4 ? 5 : 1 + static_cast<int>(seq.next() % 21);  // 2016.03.01 .. 2016.03.21
    inv.fizmod = payments[seq.next() % 3];
    inv.avkod = twoDigits(1 + static_cast<int>(seq.next() % 45)).insert(0, "000");  // a few unknown
    inv.rate = seq.next() % 2 ? 10000 : -1;
    inv.szamlft = static_cast<int64_t>(seq.next() % 5000000) - 100000;
    inv.afa = inv.szamlft * 27 / 100 + static_cast<int64_t>(seq.next() % 3) - 1;
    if (inv.szamlft < 0) inv.storno = "SZ-" + std::to_string(i);
    inv.deleted = i % 97 == 13;
    main.push_back(inv);
  }
  const char* const currencies[] = {"EUR", "USD", "", ""};
  const int64_t rates[] = {3105000, 2851234, 0, -1};
  for (int i = 0; i < 200; ++i) {
    Invoice inv;
    const int c = static_cast<int>(seq.next() % 4);
    if (i % 40 == 0) {
      // The code and date of an invoice of the main table.
      inv.kod = main[static_cast<size_t>(i * 7 + 1)].kod;
      inv.day = main[static_cast<size_t>(i * 7 + 1)].day;
    } else {
      inv.kod = "V" + std::to_string(5000 - i);
      inv.day = 1 + static_cast<int>(seq.next() % 21);
    }
    inv.fizmod = payments[seq.next() % 3];
    inv.deviza = currencies[c];
    inv.rate = rates[c];
    inv.szamlft = static_cast<int64_t>(seq.next() % 1000000) - 20000;
    inv.afa = inv.szamlft / 4;
    inv.kodHosszu = "SZV-" + inv.kod;
    inv.deleted = i % 50 == 7;
    valuta.push_back(inv);
  }
  writeSource(db / "mszkifej.dbf", main);
  writeSource(db / "mszkifej_valuta.dbf", valuta);

  struct Run {
    const char* fizmod;
    std::function<bool(const Invoice&)> takes;
  };
  const Run runs[] = {
      {"Nem érdekes", [](const Invoice&) { return true; }},
      {"Készpénz", [](const Invoice& inv) { return inv.fizmod.starts_with("K"); }},
  };
  NavPtgszlahExport exp(db);
  for (const Run& run : runs) {
    SCOPED_TRACE(run.fizmod);
    // Period 2016.03.02 .. 2016.03.20: days 1 and 21 fall outside.
    auto collected = [&](const std::vector<Invoice>& table) {
      std::vector<const Invoice*> rows;
      for (const Invoice& inv : table)
        if (!inv.deleted && inv.day >= 2 && inv.day <= 20 && run.takes(inv)) rows.push_back(&inv);
      std::stable_sort(rows.begin(), rows.end(), [](const Invoice* a, const Invoice* b) { return a->kod < b->kod; });
      return rows;
    };
    std::vector<const Invoice*> work = collected(main);
    for (const Invoice* inv : collected(valuta)) work.push_back(inv);
    std::vector<ExpectedRow> rows;
    for (const Invoice* inv : work)
      rows.push_back({"2016.03." + twoDigits(inv->day), inv->kod,
                      inv->kodHosszu.empty() ? "SZ-" + inv->kod : inv->kodHosszu, expectedAmount(*inv)});
    // Read by date text and code; equal keys in the order stored.
    std::stable_sort(rows.begin(), rows.end(), [](const ExpectedRow& a, const ExpectedRow& b) {
      return a.datumText + a.kod < b.datumText + b.kod;
    });

    // The pages: a new one at every new date and after 30 rows.
    std::vector<Field> wantAA, wantGA, wantB001A;
    int page = 0, row = 0;
    std::string lastDate;
    for (const ExpectedRow& r : rows) {
      if (page == 0 || r.datumText != lastDate || row == 30) {
        ++page;
        row = 0;
        lastDate = r.datumText;
        char id[24];
        std::snprintf(id, sizeof id, "0B%04dB001A", page);
        wantB001A.push_back({id, "201603" + r.datumText.substr(8, 2)});
      }
      ++row;
      char id[24];
      std::snprintf(id, sizeof id, "0B%04dC%04d", page, row);
      wantAA.push_back({std::string(id) + "AA", r.aa});
      wantGA.push_back({std::string(id) + "GA", std::to_string(r.ga)});
    }
    ASSERT_GT(page, 40) << "the fixture should fill many pages";

    ExportInputs in = marchInputs(dir / "out");
    in.kezdoDatum = "2016.03.02";
    in.zaroDatum = "2016.03.20";
    in.fizmod = run.fizmod;
    const fs::path written = exp.Btn_datumClick(in);
    const std::string doc = test::readFile(written);
    expectXmllintAccepts(written);

    const std::vector<Field> fields = fieldsOf(doc);
    const std::vector<Field> aa = fieldsEndingWith(fields, "AA");
    const std::vector<Field> ga = fieldsEndingWith(fields, "GA");
    const std::vector<Field> b001a = fieldsEndingWith(fields, "B001A");
    ASSERT_EQ(aa.size(), wantAA.size());
    for (size_t i = 0; i < aa.size(); ++i) {
      ASSERT_EQ(aa[i], wantAA[i]) << "row " << i;
      ASSERT_EQ(ga[i], wantGA[i]) << "row " << i;
    }
    EXPECT_EQ(b001a, wantB001A);
    EXPECT_EQ(valueOf(fields, "0A0001D005A"), std::to_string(b001a.size()));
    for (const Field& f : ga) EXPECT_TRUE(wholeNumber(f.value)) << f;
  }
}

}  // namespace
}  // namespace ptg
