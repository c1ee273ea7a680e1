#pragma once
// The byte-range locks of a dBase table, at the offsets that dBase and the
// Borland engine use, far beyond any real data, so that they never block
// plain reads and writes: the lock an open holds while the table is open,
// and the locks a write of a shared table holds for its moment. How long a
// lock that another holder keeps is waited for is the caller's retry policy,
// and so is how long an open waits while another program has the file open
// in a way that the open may not share.

#include <cstdint>
#include <filesystem>

#include "data/file_handle.h"

namespace ptg::dbf {

// An append locks the header byte and the append byte after it (0xEFFFFFFF)
// together; an edit or a deletion locks its record's byte, below the header's.
inline constexpr file::Offset kHeaderLockByte = 0xEFFFFFFEll;
inline constexpr file::Offset kHeaderAndAppendBytes = 2;
inline constexpr file::Offset kTableLockStart = 0xEFFFFFFEll - 1000000000ll;
inline constexpr file::Offset kTableLockLength = 1000000002ll;
inline file::Offset recordLockByte(uint32_t recno) { return kHeaderLockByte - static_cast<file::Offset>(recno); }
// While a table is open shared we hold a read lock on the lowest byte of the
// whole-table range (the lock byte of record 1,000,000,000, which no table
// reaches): record and header locks of other openers never meet it, but an
// exclusive open, which locks the whole range for writing, is refused while
// anyone has the table open, and a shared open is refused while somebody
// holds it exclusively.
inline constexpr file::Offset kOpenLockByte = kTableLockStart;

// Opens the table's file for `access`, tried again as `retry` says while
// another program has it open in a way that this open may not share
// (EBUSY: Windows' share modes). `fallBackToRead`: a read-write open that
// is denied (EACCES, EROFS) opens the file for reading instead, and sets
// *readOnly. An invalid handle and *err when the open fails.
file::Handle openTableFile(const std::filesystem::path& file, file::Access access, bool fallBackToRead,
                           const file::LockRetry& retry, int* err, bool* readOnly);

// What an open holds while the table is open.
enum class OpenLock {
  None,      // a table held exclusively but opened for reading only
  Whole,     // held exclusively: the whole range, for writing
  Presence,  // open shared: a read lock on kOpenLockByte (none on Windows,
             // where the share modes of the opens do that)
};
// Takes the open's lock: 0, EAGAIN when another holder kept it through every
// attempt, or the errno of a failure.
int lockForOpen(int fd, OpenLock kind, const file::LockRetry& retry);

// A lock held for the moment of one write, released when it goes.
class WriteLock {
 public:
  WriteLock() = default;
  ~WriteLock() { release(); }
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;

  // Takes [start, start+length) for writing: 0 when held, EAGAIN when
  // another holder kept it through every attempt, or the errno of a failure.
  int take(int fd, file::Offset start, file::Offset length, const file::LockRetry& retry);
  bool held() const { return fd_ >= 0; }
  void release();

 private:
  int fd_ = -1;
  file::Offset start_ = 0;
  file::Offset length_ = 0;
};

}  // namespace ptg::dbf
