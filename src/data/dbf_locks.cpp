#include "data/dbf_locks.h"

#include "data/file_io.h"

namespace ptg::dbf {

int lockForOpen(int fd, OpenLock kind, const file::LockRetry& retry) {
  switch (kind) {
    case OpenLock::Whole:
      return file::lockRange(fd, file::LockKind::Exclusive, kTableLockStart, kTableLockLength, retry);
    case OpenLock::Presence:
      return fileio::openNeedsPresenceLock() ? file::lockRange(fd, file::LockKind::Shared, kOpenLockByte, 1, retry) : 0;
    case OpenLock::None:
      break;
  }
  return 0;
}

int WriteLock::take(int fd, file::Offset start, file::Offset length, const file::LockRetry& retry) {
  release();
  const int err = file::lockRange(fd, file::LockKind::Exclusive, start, length, retry);
  if (err != 0) return err;
  fd_ = fd;
  start_ = start;
  length_ = length;
  return 0;
}

void WriteLock::release() {
  if (fd_ < 0) return;
  file::unlockRange(fd_, start_, length_);
  fd_ = -1;
}

}  // namespace ptg::dbf
