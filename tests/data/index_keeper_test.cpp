// The production-index keeper over a table held in memory: the index it
// makes, the keys it gathers or writes at once, the writes it refuses, and
// what it does when a write of the index fails. The index files are read
// back with the index layer's own reader.

#include "data/index_keeper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/errors.h"
#include "data/file_io.h"
#include "test_support.h"

namespace ptg {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A table of two character columns: KOD (5 bytes) and NEV (10 bytes).
struct MemoryTable final : IndexKeeper::Table {
  // The fifth value of each FieldDef matches where record() places the column: KOD at byte 1 and
  // NEV at byte 6. Byte 0 stays a space.
  std::vector<FieldDef> fields{{"KOD", 'C', 5, 0, 1}, {"NEV", 'C', 10, 0, 6}};
  // The element at index i is record number i + 1, the number scanRecords passes.
  std::vector<std::string> records;
  // Byte 28 is the one markIndexed sets. The tests also set it by hand to make open see a table
  // that names an index.
  std::string header = std::string(32, '\0');
  // scans counts full passes over the records. The tests use it to prove that keys were read once,
  // or never.
  int scans = 0;
  int restores = 0;

  // record("B") gives a space, "B", four spaces and ten spaces: 16 bytes.
  static std::string record(const std::string& kod, const std::string& nev = "") {
    std::string r(16, ' ');
    r.replace(1, kod.size(), kod);
    r.replace(6, nev.size(), nev);
    return r;
  }
  void add(const std::string& kod) { records.push_back(record(kod)); }

  void scanRecords(const std::function<void(const char*, uint32_t)>& visit) override {
    ++scans;
    for (size_t i = 0; i < records.size(); ++i) visit(records[i].data(), static_cast<uint32_t>(i + 1));
  }
  void restoreAfterFailedWrite() noexcept override { ++restores; }
  bool restoring() const override { return false; }
  void markIndexed() override { header[28] = 0x01; }
  // Throwing makes the keeper's busy path surface as a TableError that the tests can catch.
  [[noreturn]] void failBusy() const override { throw TableError("busy"); }
};

// Every error raised by the keeper is expected to begin with this component name followed by ": ".
TableOptions options(OpenMode mode) {
  TableOptions o;
  o.mode = mode;
  o.component = "tteszt";
  return o;
}

// The record numbers of the tag's entries in the order of its tree.
std::vector<uint32_t> entries(const fs::path& file, const std::string& tag = "KOD") {
  // The second argument is false here and at every call that only reads an index back.
  mdx::IndexFile f;
  f.open(file, false);
  const mdx::Tag* t = f.findTag(tag);
  // A missing tag records a failure and yields an empty list, so the caller's comparison fails as
  // well.
  if (!t) {
    ADD_FAILURE() << "no tag " << tag;
    return {};
  }
  return f.keys(*t).recnos;
}

TEST(IndexKeeper, AMissingIndexLetsTheTableBeReadButRefusesEveryWrite) {
  TempDir dir;
  MemoryTable t;
  const fs::path file = dir / "w.dbf";
  const TableOptions o = options(OpenMode::Shared);
  IndexKeeper k(t, file, o, t.fields);
  // The header names an index, but no w.mdx exists in the folder, so the keeper is flagged yet not
  // active.
  t.header[28] = 0x01;
  k.open(t.header);
  EXPECT_TRUE(k.flagged());
  EXPECT_FALSE(k.active());
  EXPECT_EQ(k.file(), dir / "w.mdx") << "named after the table, the extension in its letter case";
  try {
    k.checkWritable();
    ADD_FAILURE() << "a write was allowed without the index";
  } catch (const TableError& e) {
    const std::string what = e.what();
    EXPECT_EQ(what.rfind("tteszt: The table " + file.string() + " names the index file", 0), 0u) << what;
    EXPECT_NE(what.find("which is missing: the table can be read but not changed."), std::string::npos) << what;
  }
  // Asking for the tags fails the same way as a write does.
  EXPECT_THROW((void)k.tags(), TableError);

  // A header that names no index: nothing to keep, nothing refused.
  IndexKeeper none(t, file, o, t.fields);
  none.open(std::string(32, '\0'));
  EXPECT_FALSE(none.flagged());
  EXPECT_NO_THROW(none.checkWritable());
  EXPECT_TRUE(none.tags().empty());
}

TEST(IndexKeeper, AnExclusiveTableGetsItsTagFromItsRecordsAndGathersItsWrites) {
  TempDir dir;
  MemoryTable t;
  for (const char* kod : {"B", "A", "C"}) t.add(kod);
  const fs::path file = dir / "w.dbf";
  const TableOptions o = options(OpenMode::Exclusive);
  IndexKeeper k(t, file, o, t.fields);
  k.open(t.header);
  ASSERT_FALSE(k.flagged());

  // Lower-case name and expression are given, yet the tag is reported as "KOD". With records B, A
  // and C, the key order A, B, C gives record numbers 2, 1, 3.
  k.ensureTag("kod", "KOD", 0x22);
  EXPECT_EQ(t.header[28], 0x01) << "the header names the new index";
  ASSERT_TRUE(k.active());
  const fs::path index = dir / "w.mdx";
  EXPECT_EQ(k.file(), index);
  const auto tags = k.tags();
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(tags[0].name, "KOD");
  EXPECT_EQ(tags[0].keyLength, 5);
  EXPECT_TRUE(tags[0].maintained);
  EXPECT_EQ(entries(index), (std::vector<uint32_t>{2, 1, 3}));

  const int scans = t.scans;
  // The same tag in the other letter case is found, so names and expressions are matched without
  // regard to case and nothing is scanned.
  k.ensureTag("KOD", "kod", 0x22);
  EXPECT_EQ(t.scans, scans) << "a tag that is there is left alone";
  try {
    k.ensureTag("KOD", "NEV", 0x22);
    ADD_FAILURE() << "a tag on another expression was taken";
  } catch (const TableError& e) {
    EXPECT_NE(std::string(e.what()).find("is on KOD, not on NEV."), std::string::npos) << e.what();
  }

  // Appends and edits are gathered; the tree is written when it is rebuilt.
  t.add("AA");
  // Record 4 is gathered but not written: the tree still has 3 entries until rebuild. Afterwards
  // the order is A(2), AA(4), B(1), C(3).
  k.appended(t.records.back().data(), 4);
  EXPECT_EQ(entries(index).size(), 3u);
  k.rebuild();
  EXPECT_EQ(entries(index), (std::vector<uint32_t>{2, 4, 1, 3}));
  const std::string before = t.records[3];
  t.records[3] = MemoryTable::record("D");
  // Record 4 becomes "D", so it sorts last. The following edit changes only NEV, which is in no
  // tag, and leaves the order as it is.
  k.edited(before.data(), t.records[3].data(), 4);
  const std::string nevOnly = MemoryTable::record("D", "Kovács");
  k.edited(t.records[3].data(), nevOnly.data(), 4);
  k.rebuild();
  EXPECT_EQ(entries(index), (std::vector<uint32_t>{2, 1, 3, 4}));
  EXPECT_EQ(t.scans, scans) << "the keys were read from the records once";

  // emptied writes a tree with no entries.
  k.emptied();
  EXPECT_TRUE(entries(index).empty());
  fs::path closed;
  EXPECT_EQ(k.close(&closed), 0);
  EXPECT_EQ(closed, index);
  EXPECT_FALSE(k.flagged());
}

TEST(IndexKeeper, ASharedTableWritesEachChangeAtOnceUnderTheIndexLock) {
  TempDir dir;
  MemoryTable t;
  const fs::path file = dir / "s.DBF";
  // The index exists on disk before open, in upper-case letters, so open finds it and the keeper
  // is active.
  mdx::IndexFile::create(dir / "s.MDX", "s", "KOD", "KOD", 5, 0x22, false);
  t.header[28] = 0x01;
  const TableOptions o = options(OpenMode::Shared);
  IndexKeeper k(t, file, o, t.fields);
  k.open(t.header);
  ASSERT_TRUE(k.active());
  {
    // Each change is made under the lock and read back once the lock has gone. Writing "0" in
    // record 1 sorts it ahead of "A", giving 1, 2.
    IndexKeeper::Lock lock(k);
    t.add("B");
    k.appended(t.records.back().data(), 1);
  }
  EXPECT_EQ(entries(dir / "s.MDX"), (std::vector<uint32_t>{1}));
  {
    IndexKeeper::Lock lock(k);
    t.add("A");
    k.appended(t.records.back().data(), 2);
  }
  EXPECT_EQ(entries(dir / "s.MDX"), (std::vector<uint32_t>{2, 1}));
  {
    IndexKeeper::Lock lock(k);
    const std::string before = t.records[0];
    t.records[0] = MemoryTable::record("0");
    k.edited(before.data(), t.records[0].data(), 1);
  }
  EXPECT_EQ(entries(dir / "s.MDX"), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(t.scans, 0) << "a shared table's keys come from its index, never from its records";
}

TEST(IndexKeeper, AFailedWriteOfTheIndexIsPutRightAndNamesTheIndex) {
  struct Case {
    const char* name;
    OpenMode mode;
    int restores;  // the table put back together
  };
  const Case cases[] = {{"exclusive", OpenMode::Exclusive, 1}, {"shared", OpenMode::Shared, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    MemoryTable t;
    t.add("B");
    const fs::path index = dir / "w.MDX";
    mdx::IndexFile::create(index, "w", "KOD", "KOD", 5, 0x22, false);
    t.header[28] = 0x01;
    const TableOptions o = options(c.mode);
    const fs::path table = dir / "w.DBF";
    IndexKeeper k(t, table, o, t.fields);
    k.open(t.header);
    ASSERT_TRUE(k.active());
    // The exclusive keeper gathers changes in memory, so its keys are loaded first. The failing
    // write is then the rebuild; for the shared keeper it is the append.
    if (c.mode == OpenMode::Exclusive) k.loadKeys();
    t.add("A");
    try {
      // The first write of the index fails, once.
      fileio::ScopedFault fault({1, fileio::kWrite, EIO, false, false});
      k.appended(t.records.back().data(), 2);
      k.rebuild();
      ADD_FAILURE() << "the failed write was not reported";
    } catch (const TableError& e) {
      EXPECT_NE(std::string(e.what()).find("tteszt: Cannot write the index file " + index.string()), std::string::npos)
          << e.what();
    }
    // Only the exclusive case asks the table to put itself back together.
    EXPECT_EQ(t.restores, c.restores);
    if (c.mode == OpenMode::Shared) {
      // Written once more as intended: the index holds the new record.
      EXPECT_EQ(entries(index), (std::vector<uint32_t>{2}));
    }
  }
}

}  // namespace
}  // namespace ptg
