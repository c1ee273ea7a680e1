// The table layer and the production index: after our refill of the work
// table and after our edits, appends and deletes on a settings table, readers
// we did not write (Perl's XBase::Index, Free Pascal's TDbf) walk every tag
// and find exactly the keys of the table's records in order. Tables whose
// index the layer cannot keep are read but never written; locks held by
// another process stop a write before it changes anything.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "child_process.h"
#include "data/cp852.h"
#include "data/dbf.h"
#include "data/errors.h"
#include "data/file_io.h"
#include "data/invoice_collection.h"
#include "data/mdx.h"
#include "data/mdx_peers.h"
#include "data/tables.h"
#include "test_support.h"

namespace ptg {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

uint32_t le16(const std::string& b, size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}
uint32_t le32(const std::string& b, size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void copyFixture(const TempDir& dir, const std::string& base, const std::string& as, bool withIndex = true) {
  fs::copy_file(test::fixture("mdx/" + base + ".dbf"), dir / (as + ".dbf"));
  if (withIndex) fs::copy_file(test::fixture("mdx/" + base + ".mdx"), dir / (as + ".mdx"));
}

TableOptions shared(const std::string& component = "Tsystem_penzatv") {
  TableOptions o;
  o.component = component;
  return o;
}
TableOptions exclusive() {
  TableOptions o;
  o.mode = OpenMode::Exclusive;
  o.component = "tbizfej";
  return o;
}

// Levels from the root to the left-most leaf.
int treeDepth(const fs::path& mdxFile, const mdx::Tag& tag) {
  const std::string b = readFile(mdxFile);
  int levels = 1;
  uint32_t page = tag.rootPage;
  for (;;) {
    const size_t at = static_cast<size_t>(page) * 512;
    const uint32_t n = le32(b, at);
    if (n >= static_cast<uint32_t>(tag.maxKeys) || le32(b, at + 8 + n * static_cast<size_t>(tag.entryLength)) == 0)
      return levels;
    page = le32(b, at + 8);
    ++levels;
  }
}

// Every tag of the table's index, by every reader at hand, against the
// table's own bytes: the keys of all its records (deleted ones included, as
// dBase keeps them) in the order of the code page 852 collation; XBase's
// cursor, which passes over deleted records, gives the live ones in that
// order. `column` is read through the cursor.
void expectEveryTagMatchesTheTable(const fs::path& dbf, const std::string& column) {
  SCOPED_TRACE(dbf.filename().string());
  const std::string bytes = readFile(dbf);
  ASSERT_EQ(bytes[28], 1) << "the header names no index";
  const size_t hdr = le16(bytes, 8), rec = le16(bytes, 10);
  const uint32_t count = le32(bytes, 4);
  ASSERT_EQ(bytes.size(), hdr + count * rec + 1);
  std::vector<FieldDef> fields;
  fs::path mdxFile;
  {
    DbfTable t;
    t.open(dbf, TableOptions{OpenMode::Shared, "", {}, true});
    fields = t.fields();
    mdxFile = t.indexFile();
    ASSERT_FALSE(mdxFile.empty());
  }
  const FieldDef& shown = *std::find_if(fields.begin(), fields.end(), [&](const FieldDef& f) { return f.name == column; });
  mdx::IndexFile f;
  f.open(mdxFile, false);
  ASSERT_FALSE(f.tags().empty());
  for (const auto& tag : f.tags()) {
    SCOPED_TRACE(tag.name);
    mdx::KeyList expected;
    std::string why;
    ASSERT_TRUE(test::keysOfRecords(bytes, fields, tag.expression, &expected, &why)) << why;

    const mdx::KeyList ours = f.keys(tag);
    EXPECT_EQ(ours.recnos, expected.recnos);
    EXPECT_EQ(ours.keys, expected.keys);

    if (test::havePerlXBase()) {
      const auto dump = test::indexDump(mdxFile, tag.name, expected.keyLength);
      ASSERT_EQ(dump.size(), expected.size());
      for (size_t i = 0; i < dump.size(); ++i) {
        EXPECT_EQ(dump[i].first, expected.key(i)) << i;
        EXPECT_EQ(dump[i].second, expected.recnos[i]) << i;
      }
      std::vector<std::string> live;
      for (size_t i = 0; i < expected.size(); ++i) {
        const char* r = bytes.data() + hdr + (expected.recnos[i] - 1) * rec;
        if (r[0] != '*') live.push_back(trimmed(std::string(r + shown.offset, static_cast<size_t>(shown.length))));
      }
      EXPECT_EQ(test::perlSelectWithIndex(dbf, mdxFile, tag.name, column), live);
    }
    if (!test::tdbfTool().empty()) {
      EXPECT_EQ(test::tdbfWalk(dbf, tag.name), expected.recnos);
    }
  }
}

// ------------------------------------------------------------ the refill

struct Invoice {
  std::string kod;
  int day;
  std::string avkod;
};

// The three tables the collection reads, in `dir`.
void writeSources(const fs::path& dir, const std::vector<Invoice>& invoices) {
  const std::vector<FieldDef> source = {
      {"KOD", 'C', 10, 0, 0},       {"AVKOD", 'C', 5, 0, 0},      {"DATUM", 'D', 8, 0, 0},
      {"DEVIZAKOD", 'C', 5, 0, 0},  {"ARFOLYAM", 'N', 12, 4, 0},  {"KOD_HOSSZU", 'C', 25, 0, 0},
      {"STORNO", 'C', 25, 0, 0},    {"AFA_ERTEK", 'N', 12, 2, 0}, {"SZAMLFT", 'N', 12, 2, 0},
      {"FIZMOD", 'C', 25, 0, 0}};
  for (const char* name : {"mszkifej.dbf", "mszkifej_valuta.dbf"}) {
    createTable(dir / name, source);
    DbfTable t;
    t.open(dir / name, exclusive());
    const bool valuta = std::string(name) == "mszkifej_valuta.dbf";
    for (size_t i = 0; i < invoices.size(); ++i) {
      if ((i % 5 == 4) != valuta) continue;
      const Invoice& v = invoices[i];
      t.append();
      t.setString("KOD", v.kod);
      t.setString("AVKOD", v.avkod);
      t.setDate("DATUM", Date::fromYmd(2016, 3, v.day));
      t.setString("KOD_HOSSZU", "SZ-" + v.kod);
      t.setNumber("SZAMLFT", Decimal::fromInt(1000 + static_cast<int64_t>(i)));
      t.setNumber("AFA_ERTEK", Decimal::fromInt(270));
      t.setString("FIZMOD", "Készpénz");
      if (valuta) {
        t.setString("DEVIZAKOD", "EUR");
        t.setNumber("ARFOLYAM", Decimal::fromInt(310));
      }
      t.post();
    }
  }
  createTable(dir / "Ugyfelek.DBF", {{"KOD", 'C', 5, 0, 0},
                                     {"NEV1", 'C', 80, 0, 0},
                                     {"IRSZAM", 'C', 4, 0, 0},
                                     {"VAROS", 'C', 20, 0, 0},
                                     {"CIM", 'C', 80, 0, 0}});
  DbfTable u;
  u.open(dir / "Ugyfelek.DBF", exclusive());
  u.append();
  u.setString("KOD", "C1");
  u.setString("NEV1", "Árvíztűrő Kft.");
  u.post();
}

// Codes with digits, capitals, small and accented letters, so that the
// collation and the byte order part ways; days out of order; some equal keys.
std::vector<Invoice> invoices(int n) {
  const char* suffix[] = {"", "a", "B", "á", "x-", "Ő", "b", ".1"};
  std::vector<Invoice> v;
  for (int i = 0; i < n; ++i)
    v.push_back({std::to_string(100 + (i * 37) % n / 2) + suffix[i % 8], 1 + (i * 11) % 28, i % 3 ? "C1" : "C9"});
  return v;
}

void refill(const fs::path& dir, const CollectionFilter& filter = {"2016.03.01", "2016.03.31", "Nem érdekes"}) {
  DbfTable ugyfelek;
  ugyfelek.open(dir / "Ugyfelek.DBF", TableOptions{OpenMode::Shared, "tugyfelek", {}, true});
  DbfTable work = openWorkTable(dir);
  InvoiceCollection collection(dir, ugyfelek, work, nullptr);
  collection.beolvasas(filter);
}

// A work table that never had an index gets one with the tag "datumkod", and
// every reader finds in it the records of the refill in key order; 150
// invoices make a tree of two levels. A narrower second refill leaves a
// smaller tree, just as right.
TEST(WorkTableIndex, TheRefillMakesTheIndexAndEveryReaderWalksIt) {
  TempDir dir;
  writeSources(dir.path(), invoices(150));
  refill(dir.path());
  const fs::path dbf = dir / "bizfej_work.DBF";
  ASSERT_TRUE(fs::exists(dir / "bizfej_work.MDX"));
  {
    DbfTable t;
    t.open(dbf, TableOptions{OpenMode::Shared, "", {}, true});
    const auto tag = t.findIndexTag("datumkod");
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->name, "DATUMKOD");
    EXPECT_EQ(tag->expression, "DATUMKOD");
    EXPECT_EQ(tag->keyLength, 25);
    EXPECT_TRUE(tag->maintained);
    EXPECT_EQ(t.liveCount(), 150u);
  }
  mdx::IndexFile f;
  f.open(dir / "bizfej_work.MDX", false);
  EXPECT_EQ(treeDepth(dir / "bizfej_work.MDX", f.tags()[0]), 2);
  expectEveryTagMatchesTheTable(dbf, "KOD");

  const auto before = fs::file_size(dir / "bizfej_work.MDX");
  refill(dir.path(), {"2016.03.10", "2016.03.12", "Nem érdekes"});
  EXPECT_LT(fs::file_size(dir / "bizfej_work.MDX"), before);
  expectEveryTagMatchesTheTable(dbf, "KOD");
}

// Thousands of records through the layer: a tree of three levels.
TEST(WorkTableIndex, ALargeRefillBuildsADeeperTreeThatEveryReaderWalks) {
  TempDir dir;
  DbfTable t = openWorkTable(dir.path());
  t.ensureIndexTag("datumkod", "DATUMKOD");
  t.empty();
  const auto inv = invoices(2500);
  for (const auto& v : inv) {
    t.append();
    t.setString("KOD", v.kod);
    t.setRaw(t.requireField("DATUMKOD"), Date::fromYmd(2016, 3, v.day).text() + cp852::fromUtf8(v.kod));
    t.post();
  }
  t.updateIndexes();
  mdx::IndexFile f;
  f.open(dir / "bizfej_work.MDX", false);
  EXPECT_EQ(treeDepth(dir / "bizfej_work.MDX", f.tags()[0]), 3);
  f.close();
  t.close();
  expectEveryTagMatchesTheTable(dir / "bizfej_work.DBF", "KOD");
}

// An older installation's work table: its index has a tag "kod" and no tag
// "datumkod". The refill adds the tag and keeps both.
TEST(WorkTableIndex, TheRefillAddsTheMissingTagAndKeepsTheOthers) {
  TempDir dir;
  writeSources(dir.path(), invoices(40));
  copyFixture(dir, "bizfej_work", "bizfej_work");
  {
    DbfTable t = openWorkTable(dir.path());
    const auto tags = t.indexTags();
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].name, "KOD");
    EXPECT_FALSE(t.findIndexTag("datumkod"));
    // A tag of the name asked for on another expression is not taken for it.
    try {
      t.ensureIndexTag("kod", "DATUMKOD");
      ADD_FAILURE() << "taken";
    } catch (const TableError& e) {
      EXPECT_NE(std::string(e.what()).find("is on KOD, not on DATUMKOD"), std::string::npos) << e.what();
    }
  }
  refill(dir.path());
  DbfTable t;
  t.open(dir / "bizfej_work.dbf", TableOptions{OpenMode::Shared, "", {}, true});
  const auto tags = t.indexTags();
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(tags[0].name, "KOD");
  EXPECT_EQ(tags[1].name, "DATUMKOD");
  t.close();
  expectEveryTagMatchesTheTable(dir / "bizfej_work.dbf", "KOD");
}

// The header names an index that is gone: nothing is written until the
// refill makes the index anew.
TEST(WorkTableIndex, AWorkTableWhoseIndexIsMissingIsNotWrittenUntilTheRefillMakesIt) {
  TempDir dir;
  writeSources(dir.path(), invoices(12));
  copyFixture(dir, "bizfej_work", "bizfej_work", false);
  const std::string before = readFile(dir / "bizfej_work.dbf");
  {
    DbfTable t = openWorkTable(dir.path());
    EXPECT_EQ(t.liveCount(), 1u);
    try {
      t.empty();
      ADD_FAILURE() << "emptied";
    } catch (const TableError& e) {
      EXPECT_NE(std::string(e.what()).find("bizfej_work.mdx"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos) << e.what();
    }
    EXPECT_THROW(t.append(), TableError);
  }
  EXPECT_EQ(readFile(dir / "bizfej_work.dbf"), before);
  refill(dir.path());
  expectEveryTagMatchesTheTable(dir / "bizfej_work.dbf", "KOD");
}

// A deleted record keeps its key, as dBase keeps it; the cursor of XBase
// passes over it.
TEST(WorkTableIndex, ADeletedRecordKeepsItsKey) {
  TempDir dir;
  {
    DbfTable t = openWorkTable(dir.path());
    t.ensureIndexTag("datumkod", "DATUMKOD");
    for (const char* k : {"2016.03.0130", "2016.03.0110", "2016.03.01a", "2016.03.0120"}) {
      t.append();
      t.setString("KOD", std::string(k).substr(10));
      t.setString("DATUMKOD", k);
      t.post();
    }
    t.moveTo(2);
    t.deleteRecord();
    // A key that moves: record 4 goes last.
    t.moveTo(4);
    t.edit();
    t.setString("DATUMKOD", "2016.03.02x");
    t.post();
  }
  const std::string b = readFile(dir / "bizfej_work.DBF");
  EXPECT_EQ(b[le16(b, 8) + le16(b, 10)], '*');
  mdx::IndexFile f;
  f.open(dir / "bizfej_work.MDX", false);
  EXPECT_EQ(f.keys(f.tags()[0]).recnos, (std::vector<uint32_t>{2, 1, 3, 4}));
  expectEveryTagMatchesTheTable(dir / "bizfej_work.DBF", "KOD");
}

// A tag whose key the layer cannot make (numbers, a descending order): the
// table reads, and every write is refused before anything changes.
TEST(WorkTableIndex, ATagTheLayerCannotKeepStopsEveryWriteBeforeAnythingChanges) {
  TempDir dir;
  copyFixture(dir, "tags", "tags");
  const std::string dbf = readFile(dir / "tags.dbf"), index = readFile(dir / "tags.mdx");
  for (const OpenMode mode : {OpenMode::Exclusive, OpenMode::Shared}) {
    SCOPED_TRACE(mode == OpenMode::Exclusive ? "exclusive" : "shared");
    DbfTable t;
    TableOptions o = exclusive();
    o.mode = mode;
    t.open(dir / "tags.dbf", o);
    EXPECT_EQ(t.getString("NEV"), "Árvíztűrő");  // reading works
    const auto tags = t.indexTags();
    ASSERT_EQ(tags.size(), 6u);
    for (const auto& tag : tags)
      EXPECT_EQ(tag.maintained, tag.name != "OSSZEG" && tag.name != "KODCSOKK") << tag.name;
    const std::vector<std::pair<const char*, std::function<void()>>> writes = {
        {"append", [&] { t.append(); }},
        {"edit", [&] { t.edit(); }},
        {"delete", [&] { t.deleteRecord(); }},
        {"empty", [&] { t.empty(); }},
        {"ensureIndexTag", [&] { t.ensureIndexTag("uj", "KOD"); }},
    };
    for (const auto& [name, write] : writes) {
      if (mode == OpenMode::Shared && std::string(name) != "append" && std::string(name) != "edit" &&
          std::string(name) != "delete")
        continue;
      SCOPED_TRACE(name);
      try {
        write();
        ADD_FAILURE() << "written";
      } catch (const TableError& e) {
        EXPECT_NE(std::string(e.what()).find("OSSZEG"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("tags.dbf"), std::string::npos) << e.what();
      }
    }
    t.close();
    EXPECT_EQ(readFile(dir / "tags.dbf"), dbf);
    EXPECT_EQ(readFile(dir / "tags.mdx"), index);
  }
}

// ------------------------------------------------------- settings tables

// An edit of a column in a key moves the key, an append inserts the keys, a
// delete leaves them. (TDbf's own appends into an index with an UPPER() tag
// are not trusted here: its UPPER() garbles keys now and then.)
TEST(SettingsIndex, EditAppendAndDeleteKeepEveryTag) {
  TempDir dir;
  copyFixture(dir, "settings", "System_penzatv");
  const fs::path dbf = dir / "System_penzatv.dbf";
  {
    DbfTable t;
    t.open(dbf, shared());
    const auto tags = t.indexTags();
    ASSERT_EQ(tags.size(), 3u);
    for (const auto& tag : tags) EXPECT_TRUE(tag.maintained) << tag.name;
    t.moveTo(3);
    t.edit();
    t.setString("VAROS", "Győr");
    t.post();
    t.append();
    t.setString("TULAJDONOS", "Abel Agnes");
    t.setString("IRSZAM", "1051");
    t.setString("VAROS", "Ács");
    t.post();
    t.moveTo(2);
    t.deleteRecord();
  }
  expectEveryTagMatchesTheTable(dbf, "TULAJDONOS");
  mdx::IndexFile f;
  f.open(dir / "System_penzatv.mdx", false);
  // Ács (record 7) before Budapest, Győr (record 3) between Érd and Pécs.
  EXPECT_EQ(f.keys(*f.findTag("VAROS")).recnos, (std::vector<uint32_t>{7, 1, 4, 6, 3, 5, 2}));
}

// A column in no tag: the index is not touched at all.
TEST(SettingsIndex, AnEditOutsideEveryKeyLeavesTheIndexAsItWas) {
  TempDir dir;
  copyFixture(dir, "settings", "System_penzatv");
  const std::string index = readFile(dir / "System_penzatv.mdx");
  DbfTable t;
  t.open(dir / "System_penzatv.dbf", shared());
  t.moveTo(5);
  t.edit();
  t.setString("TELEFON", "+36 1 234 5678");
  t.post();
  EXPECT_EQ(readFile(dir / "System_penzatv.mdx"), index);
  t.refresh();
  t.moveTo(5);
  EXPECT_EQ(t.getString("TELEFON"), "+36 1 234 5678");
}

// The header names an index that is not there: the table reads, every write
// is refused naming the index file, and nothing is made behind the user's back.
TEST(SettingsIndex, AMissingIndexLetsTheTableBeReadButNotWritten) {
  TempDir dir;
  copyFixture(dir, "settings", "System_penzatv", false);
  const fs::path dbf = dir / "System_penzatv.dbf";
  const std::string before = readFile(dbf);
  DbfTable t;
  t.open(dbf, shared());
  EXPECT_EQ(t.getString("TULAJDONOS"), "Kovacs Janos");
  EXPECT_EQ(t.liveCount(), 5u);
  EXPECT_EQ(t.indexFile(), dir / "System_penzatv.mdx");
  EXPECT_THROW(t.indexTags(), TableError);
  const std::vector<std::pair<const char*, std::function<void()>>> writes = {
      {"edit", [&] { t.edit(); }},
      {"append", [&] { t.append(); }},
      {"delete", [&] { t.deleteRecord(); }},
  };
  for (const auto& [name, write] : writes) {
    SCOPED_TRACE(name);
    try {
      write();
      ADD_FAILURE() << "written";
    } catch (const TableError& e) {
      const std::string m = e.what();
      EXPECT_EQ(m.rfind("Tsystem_penzatv: ", 0), 0u) << m;
      EXPECT_NE(m.find("System_penzatv.mdx"), std::string::npos) << m;
      EXPECT_NE(m.find("missing"), std::string::npos) << m;
    }
  }
  t.close();
  EXPECT_EQ(readFile(dbf), before);
  EXPECT_FALSE(fs::exists(dir / "System_penzatv.MDX"));
  EXPECT_FALSE(fs::exists(dir / "System_penzatv.mdx"));
}

// A damaged index: the table reads, the error names the file, writes refuse.
TEST(SettingsIndex, ADamagedIndexLetsTheTableBeReadButNotWritten) {
  TempDir dir;
  copyFixture(dir, "settings", "System_penzatv");
  std::string index = readFile(dir / "System_penzatv.mdx");
  index[22] = 7;  // block size
  writeFile(dir / "System_penzatv.mdx", index);
  DbfTable t;
  t.open(dir / "System_penzatv.dbf", shared());
  EXPECT_EQ(t.getString("VAROS"), "Budapest");
  try {
    t.edit();
    ADD_FAILURE() << "edited";
  } catch (const TableError& e) {
    EXPECT_NE(std::string(e.what()).find("System_penzatv.mdx is damaged"), std::string::npos) << e.what();
  }
  EXPECT_THROW(t.indexTags(), TableError);
}

// ---------------------------------------------------------- two processes

// Another process that takes a lock or opens a table (a child mode of this
// test program), says "held" (or "failed"), and keeps what it holds until
// the test closes its input.
class OtherProcess {
 public:
  OtherProcess(const std::string& mode, const std::vector<std::string>& args)
      : child_(test::Child::self(mode, args)) {
    held_ = child_.readLine() == "held";
  }
  bool held() const { return held_; }
  void release() { child_.wait(); }

 private:
  test::Child child_;
  bool held_ = false;
};

// Says whether `hold` worked, then waits until the parent lets it go.
int holdUntilReleased(const std::function<void()>& hold) {
  try {
    hold();
    std::fputs("held\n", stdout);
  } catch (...) {
    std::fputs("failed\n", stdout);
  }
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  return 0;
}

// The work table of the folder args[0], held with its index.
PTG_CHILD_MODE(hold_work_table) {
  static DbfTable t;  // lives until the child exits
  return holdUntilReleased([&] {
    t = openWorkTable(fileio::pathFromUtf8(args.at(0)));
    t.ensureIndexTag("datumkod", "DATUMKOD");
  });
}

// A byte-range lock as another dBase program takes it, on a descriptor of its
// own: file args[0], from args[1], length args[2] (0: to the end).
PTG_CHILD_MODE(lock_bytes) {
  return holdUntilReleased([&] {
    const int fd = fileio::openFile(fileio::pathFromUtf8(args.at(0)), O_RDWR);
    if (fd < 0 || fileio::lockRange(fd, std::stoll(args.at(1)), std::stoll(args.at(2)), true) != 0)
      throw std::runtime_error("lock");
  });
}

bool canLockWhole(const fs::path& file) {
  const int fd = fileio::openFile(file, O_RDWR);
  const bool ok = fd >= 0 && fileio::lockRange(fd, 0, 0, true) == 0;
  if (fd >= 0) fileio::releaseFile(fd);
  return ok;
}

// While one process holds the work table, a second opener is refused, and
// the index is held with it.
TEST(IndexLocks, ASecondOpenerOfTheWorkTableIsRefusedWhileTheFirstHoldsIt) {
  TempDir dir;
  copyFixture(dir, "bizfej_work", "bizfej_work");
  {
    OtherProcess holder("hold_work_table", {fileio::utf8(dir.path())});
    ASSERT_TRUE(holder.held());
    try {
      DbfTable second = openWorkTable(dir.path());
      ADD_FAILURE() << "opened twice";
    } catch (const TableError& e) {
      EXPECT_NE(std::string(e.what()).find("is in use by another program"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(canLockWhole(dir / "bizfej_work.mdx")) << "the index is not held with the table";
    holder.release();
  }
  EXPECT_TRUE(canLockWhole(dir / "bizfej_work.mdx"));
  DbfTable again = openWorkTable(dir.path());
  EXPECT_TRUE(again.findIndexTag("datumkod"));
}

// Another program holds the lock byte of record 3, or the whole index while
// it writes keys: our edit of that record is refused after a short wait and
// writes nothing, neither record nor index. Once the lock is gone it goes
// through.
TEST(IndexLocks, ASettingsEditNeverWritesOverALockAnotherProcessHolds) {
  TempDir dir;
  copyFixture(dir, "settings", "System_penzatv");
  const fs::path dbf = dir / "System_penzatv.dbf", index = dir / "System_penzatv.mdx";
  const std::string dbfBefore = readFile(dbf), indexBefore = readFile(index);
  struct Case {
    const char* name;
    std::vector<std::string> lock;
  };
  const Case cases[] = {
      {"record lock", {fileio::utf8(dbf), std::to_string(0xEFFFFFFEll - 3), "1"}},
      {"index lock", {fileio::utf8(index), "0", "0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DbfTable t;
    t.open(dbf, shared());
    t.moveTo(3);
    OtherProcess other("lock_bytes", c.lock);
    ASSERT_TRUE(other.held());
    t.edit();
    t.setString("VAROS", "Győr");
    try {
      t.post();
      ADD_FAILURE() << "written over the lock";
    } catch (const TableError& e) {
      EXPECT_NE(std::string(e.what()).find("is in use by another program"), std::string::npos) << e.what();
    }
    EXPECT_EQ(readFile(dbf), dbfBefore);
    EXPECT_EQ(readFile(index), indexBefore);
    other.release();
  }
  DbfTable t;
  t.open(dbf, shared());
  t.moveTo(3);
  t.edit();
  t.setString("VAROS", "Győr");
  t.post();
  t.close();
  expectEveryTagMatchesTheTable(dbf, "TULAJDONOS");
}

}  // namespace
}  // namespace ptg
