// The table's byte-range locks: where they lie (where dBase and the Borland
// engine put them), what an open holds against another open, and a write's
// lock released when it goes. Two descriptors of one file stand for two
// programs: their locks meet as other processes' do.

#include "data/dbf_locks.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include "data/file_io.h"
#include "test_support.h"

namespace ptg::dbf {
namespace {

using test::TempDir;
using test::writeFile;

const file::LockRetry kOnce{1, std::chrono::milliseconds(0)};

struct TwoOpeners {
  TempDir dir;
  file::Handle a, b;
  TwoOpeners() {
    writeFile(dir / "t.dbf", std::string(64, ' '));
    a = file::Handle(fileio::openFile(dir / "t.dbf", O_RDWR));
    b = file::Handle(fileio::openFile(dir / "t.dbf", O_RDWR));
  }
  // Whether b can take [start, start+length) for writing now.
  bool bCanLock(file::Offset start, file::Offset length) {
    WriteLock l;
    return l.take(b.fd(), start, length, kOnce) == 0;
  }
};

TEST(DbfLocks, TheOffsetsOfDbaseAndTheBorlandEngine) {
  EXPECT_EQ(kHeaderLockByte, 4026531838);
  EXPECT_EQ(recordLockByte(1), 4026531837);
  EXPECT_EQ(recordLockByte(1000000000), kTableLockStart);
  EXPECT_EQ(kTableLockStart + kTableLockLength, kHeaderLockByte + 2) << "the whole range ends after the append byte";
  EXPECT_EQ(kOpenLockByte, kTableLockStart);
}

TEST(DbfLocks, AWriteLockKeepsOthersOutUntilItGoes) {
  TwoOpeners t;
  ASSERT_TRUE(t.a.valid() && t.b.valid());
  {
    WriteLock l;
    ASSERT_EQ(l.take(t.a.fd(), recordLockByte(3), 1, kOnce), 0);
    EXPECT_TRUE(l.held());
    EXPECT_FALSE(t.bCanLock(recordLockByte(3), 1));
    EXPECT_TRUE(t.bCanLock(recordLockByte(4), 1)) << "another record's byte is free";
    WriteLock other;
    EXPECT_EQ(other.take(t.b.fd(), recordLockByte(3), 1, {3, std::chrono::milliseconds(0)}), EAGAIN);
    EXPECT_FALSE(other.held());
  }
  EXPECT_TRUE(t.bCanLock(recordLockByte(3), 1)) << "released when the lock went";
}

TEST(DbfLocks, AnExclusiveOpenAndASharedOneExcludeEachOther) {
  {
    TwoOpeners t;
    ASSERT_EQ(lockForOpen(t.a.fd(), OpenLock::Whole, kOnce), 0);
    EXPECT_EQ(lockForOpen(t.b.fd(), OpenLock::Whole, kOnce), EAGAIN);
    if (fileio::openNeedsPresenceLock()) {
      EXPECT_EQ(lockForOpen(t.b.fd(), OpenLock::Presence, kOnce), EAGAIN);
    }
    EXPECT_FALSE(t.bCanLock(kHeaderLockByte, kHeaderAndAppendBytes));
  }
  if (fileio::openNeedsPresenceLock()) {
    TwoOpeners t;
    ASSERT_EQ(lockForOpen(t.a.fd(), OpenLock::Presence, kOnce), 0);
    EXPECT_EQ(lockForOpen(t.b.fd(), OpenLock::Presence, kOnce), 0) << "two shared opens";
    EXPECT_TRUE(t.bCanLock(kHeaderLockByte, kHeaderAndAppendBytes)) << "a shared open blocks no write";
    EXPECT_TRUE(t.bCanLock(recordLockByte(1), 1));
    TwoOpeners u;
    ASSERT_EQ(lockForOpen(u.a.fd(), OpenLock::Presence, kOnce), 0);
    EXPECT_EQ(lockForOpen(u.b.fd(), OpenLock::Whole, kOnce), EAGAIN);
  }
  TwoOpeners t;
  ASSERT_EQ(lockForOpen(t.a.fd(), OpenLock::None, kOnce), 0);
  EXPECT_EQ(lockForOpen(t.b.fd(), OpenLock::Whole, kOnce), 0) << "an open for reading holds nothing";
}

// The open's retry, driven by file_io's fault seam (which counts and fails
// the opens for writing): another program's open that may not be shared
// (EBUSY) is waited out as the policy says, any other error is not; a
// read-write open that is denied falls back to reading when allowed.
TEST(DbfLocks, AnOpenIsTriedAgainOnlyWhileTheFileIsBusy) {
  TempDir dir;
  const auto path = dir / "t.dbf";
  writeFile(path, std::string(64, ' '));
  const file::LockRetry three{3, std::chrono::milliseconds(0)};
  struct Case {
    const char* name;
    fileio::FaultPlan plan;
    bool fallBack;
    bool opened, readOnly;
    int err;
    uint64_t opens;  // opens for writing made
  };
  const Case cases[] = {
      {"busy once", {1, fileio::kOpen, EBUSY}, true, true, false, 0, 2},
      {"busy throughout", {1, fileio::kOpen, EBUSY, true}, true, false, false, EBUSY, 3},
      {"denied, reading allowed", {1, fileio::kOpen, EACCES}, true, true, true, 0, 1},
      {"read-only file system, reading allowed", {1, fileio::kOpen, EROFS}, true, true, true, 0, 1},
      {"denied, no fall-back", {1, fileio::kOpen, EACCES}, false, false, false, EACCES, 1},
      {"another error", {1, fileio::kOpen, EIO, true}, true, false, false, EIO, 1},
      {"nothing wrong", {0, fileio::kOpen, EIO}, true, true, false, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int err = 0;
    bool readOnly = false;
    file::Handle fh;
    uint64_t opens = 0;
    {
      fileio::ScopedFault fault(c.plan);
      fh = openTableFile(path, file::Access::ReadWrite, c.fallBack, three, &err, &readOnly);
      opens = fileio::operations();
    }
    EXPECT_EQ(fh.valid(), c.opened);
    EXPECT_EQ(readOnly, c.readOnly);
    if (!c.opened) {
      EXPECT_EQ(err, c.err);
    }
    EXPECT_EQ(opens, c.opens);
    if (fh.valid()) {
      // A handle opened for reading cannot write.
      const char x = 'x';
      EXPECT_EQ(file::writeAll(fh.fd(), &x, 1, 0) != 0, c.readOnly);
    }
  }
  // At least one attempt, whatever the policy says.
  int err = 0;
  bool readOnly = false;
  fileio::ScopedFault fault(fileio::FaultPlan{0, fileio::kOpen, EIO});
  EXPECT_TRUE(openTableFile(path, file::Access::ReadWrite, false, {0, std::chrono::milliseconds(0)}, &err, &readOnly).valid());
  EXPECT_EQ(fileio::operations(), 1u);
}

}  // namespace
}  // namespace ptg::dbf
