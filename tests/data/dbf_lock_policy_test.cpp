// The table's lock waits come from its options: a table held by another
// opener, or a record locked by another program, is reported as in use after
// the attempts the options allow, so tests (and callers that must not wait)
// need not sleep.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "data/dbf.h"
#include "data/errors.h"
#include "data/file_handle.h"
#include "test_support.h"

namespace ptg {
namespace {

using test::TempDir;

constexpr file::LockRetry kOnce{1, std::chrono::milliseconds(0)};

void expectInUse(const std::function<void()>& action, const char* what) {
  try {
    action();
    ADD_FAILURE() << what << ": done although the table is held";
  } catch (const TableError& e) {
    EXPECT_NE(std::string(e.what()).find("is in use by another program"), std::string::npos) << e.what();
  }
}

TEST(DbfLockPolicy, AnOpenWaitsAsItsOptionsSay) {
  TempDir dir;
  const auto file = dir / "t.dbf";
  createTable(file, {fieldDef("KOD", 'C', 4)});
  TableOptions exclusive;
  exclusive.mode = OpenMode::Exclusive;
  DbfTable holder;
  holder.open(file, exclusive);
  for (OpenMode mode : {OpenMode::Shared, OpenMode::Exclusive}) {
    TableOptions o;
    o.mode = mode;
    o.openLockRetry = kOnce;
    DbfTable second;
    expectInUse([&] { second.open(file, o); }, mode == OpenMode::Shared ? "shared open" : "exclusive open");
    EXPECT_FALSE(second.isOpen());
  }
  holder.close();
  TableOptions o = exclusive;
  o.openLockRetry = kOnce;
  DbfTable again;
  EXPECT_NO_THROW(again.open(file, o));
}

TEST(DbfLockPolicy, AWriteOfASharedTableWaitsAsItsOptionsSay) {
  TempDir dir;
  const auto file = dir / "t.dbf";
  createTable(file, {fieldDef("KOD", 'C', 4)});
  {
    DbfTable t;
    t.open(file);
    t.append();
    t.setString("KOD", "A1");
    t.post();
  }
  // Another program holds the lock byte of record 1 (dBase's record lock) and
  // the header's append lock.
  int err = 0;
  file::Handle other = file::open(file, file::Access::ReadWrite, &err);
  ASSERT_TRUE(other.valid()) << err;
  const file::Offset headerLock = 0xEFFFFFFEll;
  ASSERT_EQ(file::lockRange(other.fd(), file::LockKind::Exclusive, headerLock - 1, 3, kOnce), 0);

  TableOptions o;
  o.writeLockRetry = kOnce;
  DbfTable t;
  t.open(file, o);
  const std::string before = test::readFile(file);
  t.edit();
  t.setString("KOD", "B2");
  expectInUse([&] { t.post(); }, "edit");
  t.cancel();
  t.append();
  t.setString("KOD", "C3");
  expectInUse([&] { t.post(); }, "append");
  t.cancel();
  EXPECT_EQ(test::readFile(file), before);

  file::unlockRange(other.fd(), headerLock - 1, 3);
  t.edit();
  t.setString("KOD", "B2");
  EXPECT_NO_THROW(t.post());
  t.refresh();
  t.first();
  EXPECT_EQ(t.getString("KOD"), "B2");
}

}  // namespace
}  // namespace ptg
