// The repair after a failed write: on small files written here, the count,
// the end-of-file marker and the tail put back, what the table is asked to
// do and in which order, a table open shared left alone; and on a table
// held exclusively whose writes fail in turn (file_io's fault seam), the
// table and its index read back by other readers as they were or as meant.

#include "data/dbf_repair.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "data/byte_order.h"
#include "data/dbf.h"
#include "data/errors.h"
#include "data/file_io.h"
#include "data/mdx.h"
#include "test_support.h"

namespace ptg {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

const unsigned char kOldDate[3] = {90, 1, 2};
const std::vector<FieldDef> kFields{fieldDef("KOD", 'C', 10), fieldDef("OSSZEG", 'N', 12, 2)};
constexpr uint32_t kHdrLen = 32 + 2 * 32 + 1;
constexpr uint32_t kRecLen = 23;

std::string record(int i) {
  std::string r = " K" + std::to_string(i);
  r.resize(11, ' ');
  std::string n = std::to_string(i) + ".00";
  return r + std::string(12 - n.size(), ' ') + n;
}

// A table of `records` records whose header counts `stated`; `tail` after them.
std::string table(uint32_t records, uint32_t stated, const std::string& tail) {
  std::string b = dbf::newTable(kFields, kOldDate, "t.dbf");
  b.resize(kHdrLen);
  for (uint32_t i = 1; i <= records; ++i) b += record(static_cast<int>(i));
  bytes::put32(b, dbf::kCountBytes, stated);
  return b + tail;
}

// The table's side, over a real file: its reads and writes, and a log of
// what the repair asks of it.
struct LoggedTable final : dbf::HeaderFile::Table, WriteRepair::Table {
  fs::path file;
  file::Handle fh;
  TableOptions opt;
  dbf::HeaderFile head{*this, fh, file};
  WriteRepair repair{*this, head, fh, opt};
  std::vector<std::string> log;
  uint32_t count = 0;
  bool failIndex = false;
  bool repairAgain = false;

  LoggedTable(fs::path f, OpenMode mode) : file(std::move(f)) {
    opt.mode = mode;
    int err = 0;
    fh = file::open(file, file::Access::ReadWrite, &err);
    if (!fh.valid()) throw TableError("cannot open " + file.string());
    head.read();
    count = head.header().count;
  }
  void readAt(void* buf, size_t n, file::Offset off) override {
    if (file::readAll(fh.fd(), buf, n, off) != 0) fail(Message::verbatim("short read"));
  }
  void writeAt(const void* buf, size_t n, file::Offset off) override {
    if (file::writeAll(fh.fd(), buf, n, off) != 0) fail(Message::verbatim("write failed"));
  }
  [[noreturn]] void fail(Message what) const override { throw TableError(what); }

  void dropUnwritten() override { log.push_back("drop"); }
  void setCount(uint32_t n) override {
    count = n;
    log.push_back("count " + std::to_string(n));
  }
  void forgetReads() override { log.push_back(std::string("forget") + (repair.running() ? " while running" : "")); }
  void rebuildIndex() override {
    log.push_back("index");
    if (repairAgain) repair.restoreAfterFailedWrite();
    if (failIndex) throw TableError("the index cannot be written");
  }
  void standOnFirst() override { log.push_back("first"); }
};

using Log = std::vector<std::string>;

TEST(WriteRepair, RecordsPastTheCountAreCutAndTheMarkerFollowsTheLastCountedOne) {
  TempDir dir;
  const fs::path file = dir / "t.dbf";
  // Appends failed after two more records and half a third were written;
  // the count on the disk was not.
  const std::string onDisk = table(4, 2, record(5).substr(0, 9));
  writeFile(file, onDisk);
  LoggedTable t(file, OpenMode::Exclusive);
  t.count = 5;  // as the table had it while appending
  t.repair.restoreAfterFailedWrite();
  EXPECT_EQ(readFile(file), table(2, 2, "\x1A")) << "the header untouched (its date too), the tail cut";
  EXPECT_EQ(t.count, 2u);
  EXPECT_EQ(t.log, (Log{"drop", "count 2", "forget while running", "index", "first"}));
  EXPECT_FALSE(t.repair.running());
  EXPECT_EQ(test::tableEndProblem(file, true), "");
}

TEST(WriteRepair, ACountPastTheRecordsIsCutToThemWithTodaysDate) {
  TempDir dir;
  const fs::path file = dir / "t.dbf";
  writeFile(file, table(3, 3, "\x1A"));
  LoggedTable t(file, OpenMode::Exclusive);
  // The file lost its last record and a half after the header was read.
  writeFile(file, table(3, 5, "").substr(0, kHdrLen + kRecLen + 11));
  t.repair.restoreAfterFailedWrite();
  std::string expected = table(1, 1, "\x1A");
  unsigned char today[3];
  dbf::todayBytes(today);
  std::memcpy(expected.data() + 1, today, 3);
  EXPECT_EQ(readFile(file), expected);
  EXPECT_EQ(t.head.bytes(), expected.substr(0, kHdrLen)) << "the header held says the same";
  EXPECT_EQ(t.log, (Log{"drop", "count 1", "forget while running", "index", "first"}));
}

TEST(WriteRepair, ATableOpenSharedIsLeftAlone) {
  TempDir dir;
  const fs::path file = dir / "t.dbf";
  const std::string onDisk = table(3, 2, "");
  writeFile(file, onDisk);
  LoggedTable t(file, OpenMode::Shared);
  t.repair.restoreAfterFailedWrite();
  EXPECT_EQ(readFile(file), onDisk);
  EXPECT_TRUE(t.log.empty());
}

TEST(WriteRepair, AFailureWhileRepairingIsNotRepairedAgainAndTheCursorStillMoves) {
  TempDir dir;
  const fs::path file = dir / "t.dbf";
  writeFile(file, table(3, 2, ""));
  LoggedTable t(file, OpenMode::Exclusive);
  t.failIndex = true;
  t.repairAgain = true;  // the index's failure asks for a repair again
  EXPECT_NO_THROW(t.repair.restoreAfterFailedWrite());
  EXPECT_EQ(t.log, (Log{"drop", "count 2", "forget while running", "index", "first"}));
  EXPECT_FALSE(t.repair.running());
  EXPECT_EQ(readFile(file), table(2, 2, "\x1A"));

  // The header cannot be read at all: nothing is forgotten and the cursor stays.
  t.log.clear();
  writeFile(file, "");
  EXPECT_NO_THROW(t.repair.restoreAfterFailedWrite());
  EXPECT_EQ(t.log, (Log{"drop"}));
  EXPECT_FALSE(t.repair.running());
}

TEST(WriteRepair, TheMarkerGoesFirstAndTheCutOnlyAfterIt) {
  TempDir dir;
  const fs::path file = dir / "t.dbf";
  writeFile(file, table(3, 3, "junk"));
  LoggedTable t(file, OpenMode::Exclusive);
  {
    // The marker's write fails: nothing is cut either.
    fileio::ScopedFault fault(fileio::FaultPlan{1, fileio::kWrite | fileio::kTruncate, ENOSPC});
    t.repair.cutTail(2);
    EXPECT_EQ(fileio::operations(), 1u);
  }
  EXPECT_EQ(readFile(file), table(3, 3, "junk"));
  {
    // The cut fails: the marker stands after the second record all the same.
    fileio::ScopedFault fault(fileio::FaultPlan{2, fileio::kWrite | fileio::kTruncate, ENOSPC});
    t.repair.cutTail(2);
  }
  std::string expected = table(3, 3, "junk");
  expected[kHdrLen + 2 * kRecLen] = '\x1A';
  EXPECT_EQ(readFile(file), expected);
  t.repair.cutTail(2);
  EXPECT_EQ(readFile(file), expected.substr(0, kHdrLen + 2 * kRecLen + 1));
}

// ------------------------------------------- a table held exclusively

TableOptions exclusive() {
  TableOptions o;
  o.mode = OpenMode::Exclusive;
  o.component = "tteszt";
  return o;
}

// The record numbers of the tag KOD in the order of its tree.
std::vector<uint32_t> tagOrder(const fs::path& mdxFile) {
  mdx::IndexFile f;
  f.open(mdxFile, false);
  const mdx::Tag* tag = f.findTag("KOD");
  if (!tag) {
    ADD_FAILURE() << "no tag KOD";
    return {};
  }
  return f.keys(*tag).recnos;
}

void appendRecords(DbfTable& t, int from, int to) {
  for (int i = from; i <= to; ++i) {
    t.append();
    t.setString("KOD", "K" + std::to_string(i));
    t.setNumber("OSSZEG", *Decimal::parse(std::to_string(i)));
    t.post();
  }
}

// Appends to a table held exclusively, and its index's rebuild, fail at
// each of their write operations in turn: afterwards the table holds the
// records its header counts (as before, or all of them), the marker right
// after them, and an index of exactly those records; and it can be written
// again.
TEST(WriteRepair, AFailedAppendOfATableHeldExclusivelyLeavesTableAndIndexAgreeing) {
  PTG_SKIP_ON_WINDOWS(test::kHeldExclusively);
  TempDir dir;
  const fs::path base = dir / "base.dbf";
  createTable(base, kFields);
  {
    DbfTable t;
    t.open(base, exclusive());
    t.ensureIndexTag("KOD", "KOD");
    appendRecords(t, 1, 3);
    t.close();
  }
  const fs::path file = dir / "t.dbf", mdxFile = dir / "t.mdx";
  const auto copyBase = [&] {
    fs::copy_file(base, file, fs::copy_options::overwrite_existing);
    fs::copy_file(dir / "base.mdx", mdxFile, fs::copy_options::overwrite_existing);
  };
  const auto write = [&](DbfTable& t) {
    appendRecords(t, 4, 6);
    t.updateIndexes();
  };
  copyBase();
  uint64_t n = 0;
  {
    DbfTable t;
    t.open(file, exclusive());
    fileio::ScopedFault counting(fileio::FaultPlan{});
    write(t);
    n = fileio::operations();
  }
  ASSERT_GE(n, 3u) << "records, marker and count at least";
  for (uint64_t k = 1; k <= n; ++k) {
    SCOPED_TRACE("operation " + std::to_string(k) + " of " + std::to_string(n));
    copyBase();
    DbfTable t;
    t.open(file, exclusive());
    std::string error;
    {
      fileio::ScopedFault fault(fileio::FaultPlan{k, fileio::kAllOps, ENOSPC});
      try {
        write(t);
      } catch (const TableError& e) {
        error = e.what();
      }
      ASSERT_TRUE(fileio::firstFailure());
    }
    EXPECT_TRUE(error.starts_with("tteszt: ")) << error;
    // Put back while the table is still held: its count, its tail, its index.
    const uint32_t count = test::headerCount(file);
    EXPECT_TRUE(count == 3 || count == 6) << count;
    EXPECT_EQ(test::tableEndProblem(file, true), "");
    std::vector<uint32_t> all(count);
    for (uint32_t r = 1; r <= count; ++r) all[r - 1] = r;
    EXPECT_EQ(tagOrder(mdxFile), all);
    EXPECT_EQ(t.recordCount(), count);
    EXPECT_EQ(t.recno(), 1u) << "the cursor on the first record";
    // And the table can be written again.
    EXPECT_NO_THROW({
      appendRecords(t, 7, 7);
      t.close();
    });
    all.push_back(count + 1);
    EXPECT_EQ(test::headerCount(file), count + 1);
    EXPECT_EQ(tagOrder(mdxFile), all);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace ptg
