// Whole exports with one write of the core failing: every write operation in
// turn for a small database, a sample of them for a larger one, and a disk
// that stays full. Each time the error names what failed, no temporary file
// is left, an existing document stays byte for byte, the work table reads as
// a dBase table (in python3-dbfread too) whose index holds exactly its
// records, and the next export gives the document a fault-free export gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "data/errors.h"
#include "data/file_io.h"
#include "data/tables.h"
#include "demodb.h"
#include "export/export_fixtures.h"
#include "export/nav_export.h"
#include "export/output.h"
#include "test_support.h"
#include "work_table_checks.h"

namespace ptg {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

using test::kOldDocument;

// The document I/O table's text for each error the disk can give.
struct ErrnoText {
  int error;
  const char* text;
};
const ErrnoText kErrors[] = {
    {ENOSPC, "I/O error 112"},  // a full disk is reported with its system number, not as "Disk full"
    {EACCES, "File access denied"},
    {EIO, "I/O error 29"},
};

std::vector<std::string> filesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A database written once, and the document a fault-free export makes of it.
struct Database {
  fs::path folder;
  std::string reference;
};

Database makeDatabase(const TempDir& dir, const std::string& name, demo::Options options, bool exportedOnce) {
  Database d;
  d.folder = dir / name;
  options.year = 2016;
  demo::generate(d.folder, options);
  const fs::path out = dir / (name + "-reference");
  fs::create_directories(out);
  NavPtgszlahExport exp(d.folder);
  d.reference = test::readFile(exp.Btn_datumClick(test::yearInputs(d.folder, out)));
  // A database whose work table was never filled has no index yet: the
  // export that fails is then the first one, which makes it.
  if (!exportedOnce) demo::generate(d.folder, options);
  return d;
}

// A fresh copy of the database in scratch/db and an output folder
// scratch/out holding an earlier document.
struct Copy {
  fs::path db, out;
};

Copy freshCopy(const Database& d, const fs::path& scratch) {
  std::error_code ec;
  fs::remove_all(scratch, ec);
  const Copy c{scratch / "db", scratch / "out"};
  fs::create_directories(c.out);
  fs::copy(d.folder, c.db, fs::copy_options::recursive);
  test::writeFile(c.out / "ptgszlah.xml", kOldDocument);
  return c;
}

// Write operations of one export of the database, as counted by the seam.
uint64_t countOperations(const Database& d, const fs::path& scratch, unsigned kinds = fileio::kAllOps) {
  const Copy c = freshCopy(d, scratch);
  NavPtgszlahExport exp(c.db);
  const ExportInputs in = test::yearInputs(c.db, c.out);
  fileio::ScopedFault counting(fileio::FaultPlan{0, kinds});
  exp.Btn_datumClick(in);
  return fileio::operations();
}

// One export of a fresh copy of the database with the fault armed, then the
// checks, then the next export by the same dialog without the fault. A
// failure is reported, except a failed open that is tried again and succeeds.
void exportWithFault(const Database& d, const fs::path& scratch, const fileio::FaultPlan& plan) {
  const auto [db, out] = freshCopy(d, scratch);
  const ExportInputs in = test::yearInputs(db, out);

  NavPtgszlahExport exp(db);
  std::string error;
  bool io = false, table = false, succeeded = false;
  std::optional<fileio::Failure> failure;
  {
    fileio::ScopedFault fault(plan);
    try {
      exp.Btn_datumClick(in);
      succeeded = true;
    } catch (const IoError& e) {
      io = true;
      error = e.what();
    } catch (const TableError& e) {
      table = true;
      error = e.what();
    } catch (const std::exception& e) {
      error = e.what();
    }
    failure = fileio::firstFailure();
  }
  ASSERT_TRUE(failure) << "the export did not reach operation " << plan.failAt;
  SCOPED_TRACE("operation " + std::to_string(failure->number) + " (" + fileio::opName(failure->op) + " of " +
               failure->path + ", " + std::strerror(failure->error) + ")");

  const std::string file = fs::path(failure->path).filename().string();
  if (succeeded) {
    // Only the work table's index, which could not be opened when the table
    // was, is opened again by the refill; then the export is whole.
    EXPECT_EQ(failure->op, fileio::kOpen);
    EXPECT_EQ(file, "bizfej_work.MDX");
    EXPECT_TRUE(test::readFile(out / "ptgszlah.xml") == d.reference) << "a wrong document";
    test::expectWorkTableWhole(db);
    return;
  }
  if (file.find("bizfej_work") != std::string::npos) {
    // The work table or its index: the table layer's message, naming the
    // component and the file.
    EXPECT_TRUE(table) << "reported as: '" << error << "'";
    EXPECT_TRUE(error.starts_with("tbizfej: ")) << error;
    EXPECT_NE(error.find(file), std::string::npos) << error;
    if (failure->op != fileio::kOpen) {
      EXPECT_NE(error.find(std::strerror(failure->error)), std::string::npos) << error;
    }
  } else {
    // The document: the text of the document I/O table first, then the path
    // and the operating system's reason.
    EXPECT_TRUE(io) << "reported as: '" << error << "'";
    const auto* want = std::find_if(std::begin(kErrors), std::end(kErrors),
                                    [&](const ErrnoText& t) { return t.error == failure->error; });
    ASSERT_NE(want, std::end(kErrors));
    EXPECT_TRUE(error.starts_with(std::string(want->text) + ". ")) << error;
    EXPECT_NE(error.find(out.string()), std::string::npos) << error;
    EXPECT_NE(error.find(std::strerror(failure->error)), std::string::npos) << error;
    if (failure->op == fileio::kSync && fs::path(failure->path) == out) {
      // The folder's sync after the rename: the new document has its name,
      // and the error says that it was written.
      EXPECT_NE(error.find("was written"), std::string::npos) << error;
      EXPECT_EQ(filesIn(out), std::vector<std::string>{"ptgszlah.xml"});
      EXPECT_TRUE(test::readFile(out / "ptgszlah.xml") == d.reference) << "not the new document";
      test::expectWorkTableWhole(db);
      return;
    }
  }

  // Nothing of the document is left behind; the old one is as it was.
  EXPECT_EQ(filesIn(out), std::vector<std::string>{"ptgszlah.xml"});
  EXPECT_TRUE(test::readFile(out / "ptgszlah.xml") == kOldDocument) << "the old document changed";
  test::expectWorkTableWhole(db);

  // The user presses the button again.
  std::string again;
  ASSERT_NO_THROW(again = test::readFile(exp.Btn_datumClick(in)));
  EXPECT_TRUE(again == d.reference) << "the next export differs from a fault-free one";
  EXPECT_EQ(filesIn(out), std::vector<std::string>{"ptgszlah.xml"});
  test::expectWorkTableWhole(db);
}

// Every write operation of an export of a small database fails in turn, with
// each error in turn: for the first export ever (which makes the work
// table's index) and for a later one.
TEST(ExportFaults, EveryWriteOfASmallExportFailingInTurn) {
  PTG_SKIP_ON_WINDOWS(test::kHeldExclusively);
  TempDir dir;
  demo::Options small;
  small.invoices = 90;
  small.customers = 12;
  for (const bool exportedOnce : {false, true}) {
    SCOPED_TRACE(exportedOnce ? "a later export" : "the first export");
    const Database d = makeDatabase(dir, exportedOnce ? "later" : "first", small, exportedOnce);
    const uint64_t n = countOperations(d, dir / "count");
    ASSERT_GT(n, 15u);
    for (uint64_t k = 1; k <= n; ++k) {
      const ErrnoText& e = kErrors[k % std::size(kErrors)];
      exportWithFault(d, dir / "run", fileio::FaultPlan{k, fileio::kAllOps, e.error});
      if (HasFatalFailure()) return;
    }
  }
}

// Before the export reports success, the work table (records and count)
// and its index are on the disk, then the document, then the folder that
// holds the document's new name: four syncs in that order. Each failing in
// turn is reported (the file it was for is named) and the next export is
// right.
TEST(ExportFaults, TheWorkTableAndTheDocumentAreSyncedBeforeSuccess) {
  PTG_SKIP_ON_WINDOWS(test::kHeldExclusively);
  TempDir dir;
  demo::Options small;
  small.invoices = 90;
  small.customers = 12;
  const Database d = makeDatabase(dir, "synced", small, true);
  ASSERT_EQ(countOperations(d, dir / "count", fileio::kSync), 4u);
  const char* const syncedFile[] = {"bizfej_work.DBF", "bizfej_work.MDX", ".ptgszlah.xml.tmp", "out"};
  for (uint64_t k = 1; k <= 4; ++k) {
    SCOPED_TRACE("sync " + std::to_string(k) + " fails");
    fileio::FaultPlan plan{k, fileio::kSync, EIO};
    {
      const Copy c = freshCopy(d, dir / "probe");
      NavPtgszlahExport exp(c.db);
      fileio::ScopedFault fault(plan);
      EXPECT_ANY_THROW(exp.Btn_datumClick(test::yearInputs(c.db, c.out)));
      const auto failure = fileio::firstFailure();
      ASSERT_TRUE(failure);
      EXPECT_TRUE(fs::path(failure->path).filename().string().starts_with(syncedFile[k - 1])) << failure->path;
    }
    exportWithFault(d, dir / "run", plan);
    if (HasFatalFailure()) return;
  }
}

// The refilled work table is synced after the document is written (its last
// blocks reach the disk meanwhile), and also when the document fails: a
// document stopped part-way leaves the work table and its index on the
// disk, and the earlier document in place.
TEST(ExportFaults, AFailedDocumentLeavesTheWorkTableSynced) {
  TempDir dir;
  demo::Options small;
  small.invoices = 900;
  small.customers = 12;
  const Database d = makeDatabase(dir, "stopped", small, true);
  class StopsTheDocument : public CollectionObserver {
   public:
    void writing(std::string_view, uint64_t rows, uint64_t) override {
      if (rows > 0) throw std::runtime_error("the document was stopped");
    }
  };
  const Copy c = freshCopy(d, dir / "run");
  StopsTheDocument stop;
  NavPtgszlahExport exp(c.db, &stop);
  {
    fileio::ScopedFault counting(fileio::FaultPlan{0, fileio::kSync});
    try {
      exp.Btn_datumClick(test::yearInputs(c.db, c.out));
      ADD_FAILURE() << "the document was not stopped";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "the document was stopped");
    }
    EXPECT_EQ(fileio::operations(), 2u) << "the work table and its index, not the document";
  }
  EXPECT_EQ(test::readFile(c.out / "ptgszlah.xml"), kOldDocument);
  EXPECT_EQ(filesIn(c.out), (std::vector<std::string>{"ptgszlah.xml"}));
}

// A database large enough for several blocks of appends, a deep index and a
// document written in several blocks.
demo::Options largerDatabase() {
  demo::Options larger;
  larger.invoices = 12000;
  larger.customers = 300;
  return larger;
}

// A sample of the write operations of the larger export, each kind of
// operation among them.
TEST(ExportFaults, ASampleOfTheWritesOfALargerExport) {
  PTG_SKIP_ON_WINDOWS(test::kHeldExclusively);
  TempDir dir;
  const Database d = makeDatabase(dir, "larger", largerDatabase(), true);
  ASSERT_GT(d.reference.size(), size_t{3} << 20) << "the document should need several writes";
  std::vector<fileio::FaultPlan> plans;
  const uint64_t n = countOperations(d, dir / "count");
  std::mt19937 rng(20160301);
  for (int i = 0; i < 12; ++i) plans.push_back({1 + rng() % n, fileio::kAllOps, kErrors[i % 3].error});
  // The first and the last of every kind of operation.
  for (unsigned kind : {fileio::kOpen, fileio::kWrite, fileio::kTruncate, fileio::kSync, fileio::kClose, fileio::kRename}) {
    const uint64_t m = countOperations(d, dir / "count", kind);
    ASSERT_GT(m, 0u) << fileio::opName(static_cast<fileio::Op>(kind));
    plans.push_back({1, kind, ENOSPC});
    plans.push_back({m, kind, EIO});
  }
  for (const auto& plan : plans) {
    exportWithFault(d, dir / "run", plan);
    if (HasFatalFailure()) return;
  }
}

// The disk fills up and stays full: every write from some point on fails,
// in the refill and in the document. The export ends with the error, leaves
// no temporary file and the old document; once there is room again, the
// next export is right.
TEST(ExportFaults, ADiskThatStaysFull) {
  PTG_SKIP_ON_WINDOWS(test::kHeldExclusively);
  TempDir dir;
  const Database d = makeDatabase(dir, "full", largerDatabase(), true);
  const uint64_t writes = countOperations(d, dir / "count", fileio::kWrite);
  for (const uint64_t from : {uint64_t{1}, writes / 3, writes - 1, writes}) {
    SCOPED_TRACE("full from write " + std::to_string(from) + " of " + std::to_string(writes));
    const auto [db, out] = freshCopy(d, dir / "run");
    const ExportInputs in = test::yearInputs(db, out);
    NavPtgszlahExport exp(db);
    std::string error;
    {
      fileio::ScopedFault full(fileio::FaultPlan{from, fileio::kWrite, ENOSPC, true});
      try {
        exp.Btn_datumClick(in);
        ADD_FAILURE() << "the export succeeded on a full disk";
      } catch (const std::exception& e) {
        error = e.what();
      }
      ASSERT_TRUE(fileio::firstFailure());
    }
    EXPECT_TRUE(error.starts_with("I/O error 112. The disk is full. ") ||
                (error.starts_with("tbizfej: ") && error.find(std::strerror(ENOSPC)) != std::string::npos))
        << error;
    EXPECT_EQ(filesIn(out), std::vector<std::string>{"ptgszlah.xml"});
    EXPECT_TRUE(test::readFile(out / "ptgszlah.xml") == kOldDocument) << "the old document changed";
    // The table still reads by its count (what was written past it stays
    // until there is room to cut it).
    const fs::path dbf = findTableFile(db, tablefile::kBizfejWork);
    EXPECT_EQ(test::tableEndProblem(dbf, false), "");
#ifndef _WIN32  // python3-dbfread is a Linux peer (kNoLinuxPeers)
    std::string dump;
    ASSERT_EQ(test::dbfreadDump(dbf, &dump), 0) << dump.substr(0, 2000);
#endif

    ASSERT_NO_THROW(EXPECT_TRUE(test::readFile(exp.Btn_datumClick(in)) == d.reference));
    test::expectWorkTableWhole(db);
  }
}

}  // namespace
}  // namespace ptg
