// An export killed with SIGKILL while it refills a large work table (110,000
// invoices), at random moments and at chosen write operations, among them
// the writes of the index's rebuild. Afterwards the work table opens,
// python3-dbfread reads it and agrees with its header, the target holds the
// old document or the whole new one, and the next export is right.
//
// The rounds are random; the seed is printed, and PTGSZLAH_CRASH_SEED=<n>
// repeats a run.

#ifndef _WIN32
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "data/dbf.h"
#include "data/file_io.h"
#include "data/tables.h"
#include "demodb.h"
#include "export/export_fixtures.h"
#include "export/nav_export.h"
#include "test_support.h"
#include "work_table_checks.h"

namespace ptg {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

using test::kOldDocument;

struct Child {
  pid_t pid = -1;
  int status = 0;
};

// Starts the export in a child process; with `crashAt`, the child is killed
// at that write operation of the given kinds.
Child startExport(const fs::path& db, const ExportInputs& in, uint64_t crashAt, unsigned kinds) {
  Child c;
  c.pid = ::fork();
  if (c.pid == 0) {
    if (crashAt) fileio::arm(fileio::FaultPlan{crashAt, kinds, EIO, false, true});
    try {
      NavPtgszlahExport exp(db);
      exp.Btn_datumClick(in);
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(0);
  }
  return c;
}

TEST(ExportCrash, AKilledRefillLeavesATableThatReadsAndTheNextExportIsRight) {
  uint32_t seed = std::random_device{}();
  if (const char* s = std::getenv("PTGSZLAH_CRASH_SEED")) seed = static_cast<uint32_t>(std::strtoul(s, nullptr, 10));
  std::printf("crash rounds seeded with %u (PTGSZLAH_CRASH_SEED=%u repeats them)\n", seed, seed);
  RecordProperty("seed", std::to_string(seed));
  std::mt19937 rng(seed);

  TempDir dir;
  const fs::path db = dir / "db", out = dir / "out";
  demo::Options options;
  options.invoices = 100000;
  options.valutaInvoices = 10000;
  options.customers = 2000;
  options.year = 2016;
  demo::generate(db, options);
  fs::create_directories(out);
  const ExportInputs in = test::yearInputs(db, out);
  const fs::path dbf = findTableFile(db, tablefile::kBizfejWork);

  // The reference document, how long an export takes, how many writes it
  // does, and how many of them the refill does (the last of which build the
  // index's trees).
  std::string reference;
  uint64_t exportWrites = 0, refillWrites = 0;
  std::chrono::microseconds took{};
  {
    NavPtgszlahExport exp(db);
    const auto start = std::chrono::steady_clock::now();
    {
      fileio::ScopedFault counting(fileio::FaultPlan{0, fileio::kWrite});
      reference = test::readFile(exp.Btn_datumClick(in));
      exportWrites = fileio::operations();
    }
    took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    fileio::ScopedFault counting(fileio::FaultPlan{0, fileio::kWrite});
    exp.setInputs(in);
    exp.beolvasas();
    refillWrites = fileio::operations();
  }
  ASSERT_GT(test::headerCount(dbf), 100000u);
  ASSERT_GT(refillWrites, 10u);
  ASSERT_GT(exportWrites, refillWrites);

  enum class Kill { AtRandomMoment, AtRandomWrite, InIndexRebuild };
  const Kill rounds[] = {Kill::AtRandomMoment, Kill::InIndexRebuild, Kill::AtRandomWrite, Kill::AtRandomMoment,
                         Kill::InIndexRebuild, Kill::AtRandomWrite, Kill::AtRandomMoment};
  int killed = 0;
  for (size_t r = 0; r < std::size(rounds); ++r) {
    test::writeFile(out / "ptgszlah.xml", kOldDocument);
    uint64_t crashAt = 0;
    std::string what;
    if (rounds[r] == Kill::AtRandomWrite) {
      crashAt = 1 + rng() % exportWrites;
      what = "killed at write " + std::to_string(crashAt) + " of " + std::to_string(exportWrites);
    } else if (rounds[r] == Kill::InIndexRebuild) {
      crashAt = refillWrites - rng() % 4;  // the trees' last blocks, the tag header, the file header
      what = "killed at write " + std::to_string(crashAt) + ", in the index's rebuild";
    }
    Child c = startExport(db, in, crashAt, fileio::kWrite);
    ASSERT_GT(c.pid, 0);
    if (rounds[r] == Kill::AtRandomMoment) {
      const auto after = std::chrono::microseconds(rng() % (took.count() + 1));
      what = "killed after " + std::to_string(after.count()) + " µs";
      std::this_thread::sleep_for(after);
      ::kill(c.pid, SIGKILL);
    }
    ASSERT_EQ(::waitpid(c.pid, &c.status, 0), c.pid);
    SCOPED_TRACE("round " + std::to_string(r + 1) + ": " + what);
    const bool wasKilled = WIFSIGNALED(c.status) && WTERMSIG(c.status) == SIGKILL;
    std::printf("round %zu: %s: %s\n", r + 1, what.c_str(), wasKilled ? "killed" : "finished first");
    EXPECT_TRUE(wasKilled || (WIFEXITED(c.status) && WEXITSTATUS(c.status) == 0)) << "status " << c.status;
    killed += wasKilled;

    // The table reads by its count; dbfread reads at least as much, and
    // exactly as much unless the kill fell between the writing of a block
    // of records and of the count, when complete records stand after the
    // counted ones.
    EXPECT_EQ(test::tableEndProblem(dbf, false), "");
    std::string out1;
    const long seen = test::dbfreadRecordCount(dbf, &out1);
    ASSERT_GE(seen, 0) << out1;
    const uint32_t counted = test::headerCount(dbf);
    EXPECT_GE(static_cast<uint64_t>(seen), counted);
    const std::string bytes = test::readFile(dbf);
    const size_t hdr = static_cast<unsigned char>(bytes[8]) | static_cast<size_t>(static_cast<unsigned char>(bytes[9])) << 8;
    const size_t rec = static_cast<unsigned char>(bytes[10]) | static_cast<size_t>(static_cast<unsigned char>(bytes[11])) << 8;
    const size_t end = hdr + static_cast<size_t>(counted) * rec;
    if (end < bytes.size() && bytes[end] == '\x1A') {
      EXPECT_EQ(static_cast<uint64_t>(seen), counted);
    }
    {
      DbfTable t;
      ASSERT_NO_THROW(t.open(dbf, TableOptions{OpenMode::Shared, "tbizfej", workColumns(), true}));
      EXPECT_NO_THROW(t.liveCount());
    }
    // The target: the old document or the whole new one.
    const std::string target = test::readFile(out / "ptgszlah.xml");
    EXPECT_TRUE(target == kOldDocument || target == reference) << "a torn document of " << target.size() << " bytes";

    // The next export is right, and leaves the table and its index whole.
    {
      NavPtgszlahExport exp(db);
      std::string again;
      ASSERT_NO_THROW(again = test::readFile(exp.Btn_datumClick(in)));
      EXPECT_TRUE(again == reference) << "the export after the kill differs from the reference";
    }
    test::expectWorkTableWhole(db);
    // Temporary files of killed exports stay behind (nothing can remove
    // them at the moment of a kill); they never take the target's name.
    for (const auto& e : fs::directory_iterator(out)) {
      const std::string name = e.path().filename().string();
      if (name != "ptgszlah.xml") {
        EXPECT_TRUE(name.starts_with(".ptgszlah.xml.tmp")) << name;
        fs::remove(e.path());
      }
    }
  }
  EXPECT_GT(killed, 0) << "no round was killed";
}

}  // namespace
}  // namespace ptg

#else  // _WIN32

#include <gtest/gtest.h>

TEST(ExportCrash, SkippedOnWindows) {
  GTEST_SKIP() << "the killed exports are checked with python3-dbfread, a Linux peer that a Windows test cannot run (under Wine its exit status is lost)";
}

#endif  // _WIN32
