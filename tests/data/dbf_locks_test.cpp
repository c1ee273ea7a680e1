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

}  // namespace
}  // namespace ptg::dbf
