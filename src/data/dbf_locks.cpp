/*
 * Opens a table's file, trying again while another program's share mode refuses the open, and
 * takes the lock an open keeps while the table stays open. WriteLock holds one write's exclusive
 * range, remembering descriptor and range so that release() unlocks exactly what take() locked.
 */
#include "data/dbf_locks.h"

#include <cerrno>
#include <thread>

#include "data/file_io.h"

namespace ptg::dbf {

file::Handle openTableFile(const std::filesystem::path& file, file::Access access, bool fallBackToRead,
                           const file::LockRetry& retry, int* err, bool* readOnly) {
  // A policy of zero or fewer attempts still opens once.
  const int attempts = retry.attempts < 1 ? 1 : retry.attempts;
  file::Handle fh;
  for (int i = 0; i < attempts; ++i) {
    if (i > 0 && retry.pause.count() > 0) std::this_thread::sleep_for(retry.pause);
    fh = file::open(file, access, err);
    if (!fh.valid() && fallBackToRead && (*err == EACCES || *err == EROFS)) {
      fh = file::open(file, file::Access::Read, err);
      if (fh.valid()) *readOnly = true;
    }
    // Another program has the file open in a way that this open may not share.
    if (fh.valid() || *err != EBUSY) break;
  }
  return fh;
}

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
  // A range held before is unlocked first; after a failed take the lock holds nothing.
  release();
  const int err = file::lockRange(fd, file::LockKind::Exclusive, start, length, retry);
  if (err != 0) return err;
  fd_ = fd;
  start_ = start;
  length_ = length;
  return 0;
}

void WriteLock::release() {
  // An fd_ of -1 marks nothing held, so a second release does nothing.
  if (fd_ < 0) return;
  file::unlockRange(fd_, start_, length_);
  fd_ = -1;
}

}  // namespace ptg::dbf
