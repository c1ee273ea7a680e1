// The file part of the table layer: whole reads and writes that return the
// error, the owning descriptor, and range locks under the caller's retry
// policy (a lock held elsewhere is reported without waiting when the policy
// says so).

#include "data/file_handle.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "data/file_io.h"
#include "test_support.h"

namespace ptg::file {
namespace {

using test::TempDir;

TEST(FileHandle, ReadsAndWritesWholeRanges) {
  TempDir dir;
  test::writeFile(dir / "f", std::string(100, 'a'));
  int err = 0;
  Handle h = open(dir / "f", Access::ReadWrite, &err);
  ASSERT_TRUE(h.valid()) << err;
  EXPECT_EQ(writeAll(h.fd(), "0123456789", 10, 95), 0);  // beyond the end: the file grows
  char buf[10];
  EXPECT_EQ(readAll(h.fd(), buf, 10, 95), 0);
  EXPECT_EQ(std::string(buf, 10), "0123456789");
  // A range past the end of the file is reported as such, not as an error number.
  EXPECT_EQ(readAll(h.fd(), buf, 10, 100), kEndOfFile);
  EXPECT_EQ(readAll(h.fd(), buf, 0, 1000), 0);
  Info info;
  EXPECT_EQ(file::info(h.fd(), &info), 0);
  EXPECT_EQ(info.size, 105u);
  EXPECT_FALSE(info.directory);
  EXPECT_EQ(h.close(true), 0);
  EXPECT_FALSE(h.valid());
  EXPECT_EQ(test::readFile(dir / "f"), std::string(95, 'a') + "0123456789");

  Handle missing = open(dir / "none", Access::Read, &err);
  EXPECT_FALSE(missing.valid());
  EXPECT_EQ(err, ENOENT);
  Handle folder = open(dir.path(), Access::Read, &err);
  ASSERT_TRUE(folder.valid());
  EXPECT_EQ(file::info(folder.fd(), &info), 0);
  EXPECT_TRUE(info.directory);
}

TEST(FileHandle, AFailedWriteReturnsItsError) {
  TempDir dir;
  test::writeFile(dir / "f", "");
  int err = 0;
  Handle h = open(dir / "f", Access::ReadWrite, &err);
  ASSERT_TRUE(h.valid());
  {
    fileio::ScopedFault fault({.failAt = 1, .kinds = fileio::kWrite, .error = ENOSPC});
    EXPECT_EQ(writeAll(h.fd(), "abc", 3, 0), ENOSPC);
    EXPECT_EQ(writeAll(h.fd(), "abc", 3, 0), 0);  // once only
  }
  {
    fileio::ScopedFault fault({.failAt = 1, .kinds = fileio::kWrite, .error = EIO});
    EXPECT_EQ(writeAll(h.fd(), "de", 2), EIO);
  }
  // A close after writing is one of the counted operations; a close of a
  // file only read is not.
  {
    fileio::ScopedFault count({.failAt = 0});
    Handle r = open(dir / "f", Access::Read, &err);
    ASSERT_TRUE(r.valid());
    EXPECT_EQ(r.close(false), 0);
    EXPECT_EQ(fileio::operations(), 0u);
    EXPECT_EQ(h.close(true), 0);
    EXPECT_EQ(fileio::operations(), 1u);
  }
  EXPECT_EQ(test::readFile(dir / "f"), "abc");
}

TEST(FileHandle, TheHandleClosesItsDescriptor) {
  TempDir dir;
  test::writeFile(dir / "f", "x");
  int err = 0;
  int fd = -1;
  {
    Handle h = open(dir / "f", Access::Read, &err);
    fd = h.fd();
    Handle moved = std::move(h);
    EXPECT_FALSE(h.valid());
    EXPECT_EQ(moved.fd(), fd);
    fileio::FileInfo info;
    EXPECT_EQ(fileio::fileInfo(fd, info), 0);
  }
  fileio::FileInfo info;
  EXPECT_EQ(fileio::fileInfo(fd, info), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST(FileHandle, LocksFollowTheRetryPolicy) {
  TempDir dir;
  test::writeFile(dir / "f", "x");
  int err = 0;
  Handle a = open(dir / "f", Access::ReadWrite, &err);
  Handle b = open(dir / "f", Access::ReadWrite, &err);
  ASSERT_TRUE(a.valid() && b.valid());
  const LockRetry once{1, std::chrono::milliseconds(0)};
  const LockRetry thrice{3, std::chrono::milliseconds(0)};
  // Far beyond the data, as dBase's lock bytes are: 64-bit offsets.
  const Offset at = 0xEFFFFFFEll;
  ASSERT_EQ(lockRange(a.fd(), LockKind::Exclusive, at, 1, once), 0);
  EXPECT_EQ(lockRange(b.fd(), LockKind::Exclusive, at, 1, thrice), EAGAIN);
  EXPECT_EQ(lockRange(b.fd(), LockKind::Shared, at, 1, once), EAGAIN);
  EXPECT_EQ(lockRange(b.fd(), LockKind::Exclusive, at + 1, 1, once), 0);  // the next byte is free
  unlockRange(a.fd(), at, 1);
  EXPECT_EQ(lockRange(b.fd(), LockKind::Exclusive, at, 1, once), 0);
  // Each lock is released as it was taken (Windows unlocks nothing else).
  unlockRange(b.fd(), at, 1);
  unlockRange(b.fd(), at + 1, 1);
  // Shared locks go together, and keep an exclusive one out.
  EXPECT_EQ(lockRange(a.fd(), LockKind::Shared, at, 1, once), 0);
  EXPECT_EQ(lockRange(b.fd(), LockKind::Shared, at, 1, once), 0);
  EXPECT_EQ(lockRange(b.fd(), LockKind::Exclusive, 0, 0, once), EAGAIN);
  // A lock on a descriptor that is no file is an error, not "busy".
  EXPECT_EQ(lockRange(-1, LockKind::Exclusive, 0, 1, thrice), EBADF);
}

}  // namespace
}  // namespace ptg::file
