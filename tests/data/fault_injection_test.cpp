// The write side under failure. First the seam that every write of the core
// goes through; then a settings table (shared, with a production index of
// three tags) whose edit, append and delete fail at each of their write
// operations in turn, with each error in turn. After every failure the error
// names the component and the file, python3-dbfread reads the table as it
// was or as intended, the header counts exactly the records that the
// end-of-file marker ends, every tag holds exactly the table's keys, and the
// table can be written again.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "data/dbf.h"
#include "data/errors.h"
#include "data/file_io.h"
#include "data/mdx.h"
#include "data/mdx_peers.h"
#include "test_support.h"

namespace ptg {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// ------------------------------------------------------------------ the seam

TEST(FileIoSeam, CountsTheWriteSideAndFailsTheChosenOperationWithoutDoingIt) {
  TempDir dir;
  const fs::path a = dir / "a.dat", b = dir / "b.dat";
  test::writeFile(a, "abcdef");

  fileio::arm(fileio::FaultPlan{});  // counting only
  const int ro = fileio::openFile(a.c_str(), O_RDONLY | O_CLOEXEC);  // reading: not counted
  ASSERT_GE(ro, 0);
  fileio::releaseFile(ro);
  int fd = fileio::openFile(a.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fileio::writeAt(fd, "X", 1, 0), 1);
  EXPECT_EQ(fileio::truncateFile(fd, 4), 0);
  EXPECT_EQ(fileio::syncFile(fd), 0);
  EXPECT_EQ(fileio::closeFile(fd), 0);
  EXPECT_EQ(fileio::renameFile(a.c_str(), b.c_str()), 0);
  EXPECT_EQ(fileio::operations(), 6u);
  EXPECT_FALSE(fileio::firstFailure());
  EXPECT_EQ(test::readFile(b), "Xbcd");

  // The second write fails, once, and writes nothing; operations of other
  // kinds are not counted.
  fileio::arm(fileio::FaultPlan{2, fileio::kWrite, ENOSPC});
  fd = fileio::openFile(b.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fileio::writeAt(fd, "1", 1, 0), 1);
  errno = 0;
  EXPECT_EQ(fileio::writeAt(fd, "2", 1, 1), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(fileio::writeAt(fd, "3", 1, 2), 1);
  EXPECT_EQ(fileio::closeFile(fd), 0);
  EXPECT_EQ(test::readFile(b), "1b3d");
  EXPECT_EQ(fileio::operations(), 3u);
  EXPECT_EQ(fileio::failures(), 1u);
  const auto f = fileio::firstFailure();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->number, 2u);
  EXPECT_EQ(f->op, fileio::kWrite);
  EXPECT_EQ(f->error, ENOSPC);
  EXPECT_EQ(fs::path(f->path), fs::canonical(b));

  // A disk that stays full: every counted operation from the second on.
  fileio::arm(fileio::FaultPlan{2, fileio::kWrite | fileio::kTruncate, ENOSPC, true});
  fd = fileio::openFile(b.c_str(), O_RDWR | O_CLOEXEC);
  EXPECT_EQ(fileio::writeAt(fd, "4", 1, 0), 1);
  EXPECT_EQ(fileio::writeAt(fd, "5", 1, 1), -1);
  EXPECT_EQ(fileio::truncateFile(fd, 1), -1);
  EXPECT_EQ(fileio::writeAt(fd, "6", 1, 2), -1);
  // A failing close still releases the descriptor.
  fileio::arm(fileio::FaultPlan{1, fileio::kClose, EIO});
  EXPECT_EQ(fileio::closeFile(fd), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(fileio::releaseFile(fd), -1) << "the descriptor was released";
  EXPECT_EQ(test::readFile(b), "4b3d");

  // A failing rename names its target and renames nothing.
  fileio::arm(fileio::FaultPlan{1, fileio::kRename, EACCES});
  EXPECT_EQ(fileio::renameFile(b.c_str(), a.c_str()), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_TRUE(fs::exists(b));
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(fileio::firstFailure()->path, a.string());

  // Unarmed, nothing is counted and nothing fails.
  fileio::disarm();
  EXPECT_EQ(fileio::renameFile(b.c_str(), a.c_str()), 0);
  EXPECT_EQ(fileio::operations(), 1u);
}

// The background writers write on threads of their own: every operation of
// every thread is counted once, and exactly one of them fails.
TEST(FileIoSeam, OperationsOfSeveralThreadsAreCountedOnce) {
  TempDir dir;
  const int fd = fileio::openFile((dir / "t.dat").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  std::atomic<int> failed{0}, wrongErrno{0};
  {
    fileio::ScopedFault fault(fileio::FaultPlan{2500, fileio::kWrite, EIO});
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < 1000; ++i)
          if (fileio::writeAt(fd, "x", 1, t * 1000 + i) < 0) {
            ++failed;
            if (errno != EIO) ++wrongErrno;
          }
      });
    for (auto& th : threads) th.join();
    EXPECT_EQ(fileio::operations(), 4000u);
    EXPECT_EQ(fileio::failures(), 1u);
  }
  EXPECT_EQ(failed.load(), 1);
  EXPECT_EQ(wrongErrno.load(), 0);
  fileio::releaseFile(fd);
}

// ------------------------------------------------------- the settings table

const char* const kComponent = "Tsystem_penzatv";

TableOptions sharedTable() {
  TableOptions o;
  o.component = kComponent;
  return o;
}

void copySettings(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder);
  fs::copy_file(test::fixture("mdx/settings.dbf"), folder / "System_penzatv.dbf");
  fs::copy_file(test::fixture("mdx/settings.mdx"), folder / "System_penzatv.mdx");
}

std::string dbfread(const fs::path& dbf) {
  std::string out;
  EXPECT_EQ(test::dbfreadDump(dbf, &out), 0) << out;
  return out;
}

// Every tag of the index holds the keys of all the table's records (deleted
// ones included) in the order of the code page 852 collation.
void expectIndexMatchesTable(const fs::path& dbf, const fs::path& mdxFile) {
  std::vector<FieldDef> fields;
  {
    DbfTable t;
    ASSERT_NO_THROW(t.open(dbf, TableOptions{OpenMode::Shared, "", {}, true}));
    fields = t.fields();
  }
  const std::string bytes = test::readFile(dbf);
  mdx::IndexFile f;
  ASSERT_NO_THROW(f.open(mdxFile, false));
  ASSERT_EQ(f.tags().size(), 3u);
  for (const auto& tag : f.tags()) {
    SCOPED_TRACE(tag.name);
    mdx::KeyList expected;
    std::string why;
    ASSERT_TRUE(test::keysOfRecords(bytes, fields, tag.expression, &expected, &why)) << why;
    mdx::KeyList ours;
    ASSERT_NO_THROW(ours = f.keys(tag));
    EXPECT_EQ(ours.recnos, expected.recnos);
    EXPECT_EQ(ours.keys, expected.keys);
  }
}

struct SettingsWrite {
  const char* name;
  std::function<void(DbfTable&)> run;
};

const SettingsWrite kWrites[] = {
    // Columns in two tags and one in none, far apart in the record.
    {"edit",
     [](DbfTable& t) {
       t.moveTo(3);
       t.edit();
       t.setString("TULAJDONOS", "Zala Zoltán");
       t.setString("VAROS", "Győr");
       t.setString("TELEFON", "+36 1 234 5678");
       t.post();
     }},
    {"append",
     [](DbfTable& t) {
       t.append();
       t.setString("TULAJDONOS", "Abel Agnes");
       t.setString("IRSZAM", "1051");
       t.setString("VAROS", "Ács");
       t.post();
     }},
    {"delete",
     [](DbfTable& t) {
       t.moveTo(2);
       t.deleteRecord();
     }},
};

const int kErrnos[] = {ENOSPC, EACCES, EIO};

TEST(SettingsWriteFaults, EveryWriteOperationFailingInTurnLeavesTheTableAsItWasOrAsIntended) {
  PTG_SKIP_ON_WINDOWS(test::kNoLinuxPeers);
  TempDir dir;
  const fs::path before = dir / "before", intended = dir / "intended", run = dir / "run";
  copySettings(before);
  const std::string asItWas = dbfread(before / "System_penzatv.dbf");

  for (const SettingsWrite& w : kWrites) {
    SCOPED_TRACE(w.name);
    // The write without a fault, its operations counted.
    copySettings(intended);
    uint64_t n = 0;
    {
      fileio::ScopedFault counting(fileio::FaultPlan{});
      DbfTable t;
      t.open(intended / "System_penzatv.dbf", sharedTable());
      w.run(t);
      t.close();
      n = fileio::operations();
    }
    const std::string asIntended = dbfread(intended / "System_penzatv.dbf");
    ASSERT_NE(asIntended, asItWas);
    ASSERT_GT(n, 4u);

    for (uint64_t k = 1; k <= n; ++k) {
      const int err = kErrnos[k % std::size(kErrnos)];
      copySettings(run);
      const fs::path dbf = run / "System_penzatv.dbf", mdxFile = run / "System_penzatv.mdx";
      std::string error;
      std::optional<fileio::Failure> failure;
      {
        fileio::ScopedFault fault(fileio::FaultPlan{k, fileio::kAllOps, err});
        try {
          DbfTable t;
          t.open(dbf, sharedTable());
          w.run(t);
          t.close();
        } catch (const TableError& e) {
          error = e.what();
        }
        failure = fileio::firstFailure();
      }
      ASSERT_TRUE(failure);
      SCOPED_TRACE("operation " + std::to_string(k) + " of " + std::to_string(n) + ": " +
                   fileio::opName(failure->op) + " of " + failure->path + " failing with " + std::strerror(err));
      // The error is reported, naming the component and the file.
      EXPECT_TRUE(error.starts_with(std::string(kComponent) + ": ")) << "reported: '" << error << "'";
      EXPECT_NE(error.find(fs::path(failure->path).filename().string()), std::string::npos) << error;

      // Another program reads the table as it was or as intended, its
      // header whole; every tag agrees with the table.
      EXPECT_EQ(test::tableEndProblem(dbf, true), "");
      const std::string now = dbfread(dbf);
      EXPECT_TRUE(now == asItWas || now == asIntended) << now;
      expectIndexMatchesTable(dbf, mdxFile);

      // And the table can be written again.
      EXPECT_NO_THROW({
        DbfTable t;
        t.open(dbf, sharedTable());
        t.moveTo(1);
        t.edit();
        t.setString("VAROS", "Érd");
        t.post();
        t.close();
      });
      expectIndexMatchesTable(dbf, mdxFile);
      if (HasFatalFailure()) return;
    }
  }
}

// ------------------------------------------------------------ a new table

// Creating a table (the work table, the first time) fails, or the process is
// killed, at each of its operations in turn: afterwards the table is either
// not there or whole, never an empty or half-written file that no later run
// could open; and creating or opening it then works.
const std::vector<FieldDef>& createdLayout() {
  static const std::vector<FieldDef> layout = {{"KOD", 'C', 10, 0, 0}, {"OSSZEG", 'N', 12, 2, 0}, {"DATUM", 'D', 8, 0, 0}};
  return layout;
}

// Creates the table args[0], killed at operation args[1].
PTG_CHILD_MODE(create_table_killed) {
  fileio::arm(fileio::FaultPlan{std::stoull(args.at(1)), fileio::kAllOps, EIO, false, true});
  try {
    createTable(fileio::pathFromUtf8(args.at(0)), createdLayout());
  } catch (...) {
  }
  return 0;
}

TEST(CreateTableFaults, AFailureOrAKillAtEveryStepLeavesNoTableOrAWholeOne) {
  PTG_SKIP_ON_WINDOWS(test::kNoLinuxPeers);
  const std::vector<FieldDef>& layout = createdLayout();
  TempDir dir;
  uint64_t steps = 0;
  {
    fileio::ScopedFault count(fileio::FaultPlan{});
    createTable(dir / "count.dbf", layout);
    steps = fileio::operations();
  }
  ASSERT_GE(steps, 4u);  // make the temporary file, write, close, link (and remove the temporary name)
  const auto expectNoneOrWhole = [&](const fs::path& dbf) {
    std::error_code ec;
    if (fs::exists(dbf, ec)) {
      EXPECT_EQ(test::tableEndProblem(dbf, true), "");
      std::string out;
      EXPECT_EQ(test::dbfreadDump(dbf, &out), 0) << out;
      DbfTable t;
      EXPECT_NO_THROW(t.open(dbf, TableOptions{OpenMode::Exclusive, "", {"KOD", "OSSZEG"}, false}));
    } else {
      EXPECT_NO_THROW(createTable(dbf, layout));
      EXPECT_EQ(test::tableEndProblem(dbf, true), "");
    }
  };
  for (uint64_t k = 1; k <= steps; ++k) {
    SCOPED_TRACE("operation " + std::to_string(k) + " of " + std::to_string(steps));
    // Failing: an error that names the table, and no table or a whole one.
    const fs::path failed = dir / ("failed" + std::to_string(k) + ".dbf");
    {
      fileio::ScopedFault fault(fileio::FaultPlan{k, fileio::kAllOps, ENOSPC});
      try {
        createTable(failed, layout);
      } catch (const TableError& e) {
        EXPECT_NE(std::string(e.what()).find(failed.filename().string()), std::string::npos) << e.what();
      }
    }
    expectNoneOrWhole(failed);

    // Killed: the same.
    const fs::path killed = dir / ("killed" + std::to_string(k) + ".dbf");
    test::Child child = test::Child::self("create_table_killed", {fileio::utf8(killed), std::to_string(k)});
    ASSERT_TRUE(child.started());
    const test::ExitStatus status = child.wait();
    EXPECT_TRUE(status.killed) << status.code;
    expectNoneOrWhole(killed);
    if (HasFatalFailure()) return;
  }
  // A table of that name already there is never replaced.
  test::writeFile(dir / "there.dbf", "not a table");
  EXPECT_THROW(createTable(dir / "there.dbf", layout), TableError);
  EXPECT_EQ(test::readFile(dir / "there.dbf"), "not a table");
}

}  // namespace
}  // namespace ptg
