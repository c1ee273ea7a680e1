#pragma once
// The table and index layers' access to their files: an owning descriptor,
// reads and writes of whole ranges that return the error instead of
// throwing, the size of a file, and byte-range locks taken under a retry
// policy that the caller gives (the table's options), so that a test of a
// lock held elsewhere need not wait. Every write goes through file_io, where
// tests can make it fail. With file_io this is the one home of the core's
// operating-system calls: paths are std::filesystem::path, offsets 64-bit.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace ptg::file {

using Offset = int64_t;
static_assert(sizeof(Offset) == 8, "the core needs 64-bit file offsets (with MinGW off_t has 32 bits)");

// An open file; closed when the handle goes.
class Handle {
 public:
  Handle() = default;
  explicit Handle(int fd) : fd_(fd) {}
  ~Handle() { close(false); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Handle& operator=(Handle&& o) noexcept;

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Closes the file; returns 0 or the errno of a failing close. `written`:
  // the file was open for writing, so the close is one of file_io's counted
  // operations (a close that fails after writing may have lost bytes).
  int close(bool written);

 private:
  int fd_ = -1;
};

// Exclusive: read and write, and shared with nobody where the system can
// say so (Windows: share mode 0, as the host product's engine opens a table
// exclusively; an open that may not share says EBUSY). POSIX has no such
// open: there the whole-table lock does it.
enum class Access { Read, ReadWrite, Exclusive };
// Opens an existing file; an invalid handle and *err set when that fails.
Handle open(const std::filesystem::path& file, Access access, int* err);

// Returned by readAll when the file ends before the range does.
inline constexpr int kEndOfFile = -1;
// Reads n bytes at `offset`; 0, kEndOfFile, or the errno of a failing read.
int readAll(int fd, void* buf, size_t n, Offset offset);
// Writes n bytes at `offset`; 0 or the errno of the failure (a write that
// writes nothing counts as EIO).
int writeAll(int fd, const void* buf, size_t n, Offset offset);
// Writes n bytes at the file's position; as writeAll.
int writeAll(int fd, const void* buf, size_t n);

struct Info {
  uint64_t size = 0;
  bool directory = false;
};
// 0 or the errno of a failing fstat.
int info(int fd, Info* out);

// How often a lock that another holder keeps is tried, and how long apart.
struct LockRetry {
  int attempts = 5;
  std::chrono::milliseconds pause{40};
};
enum class LockKind { Shared, Exclusive };
// Takes the lock on [start, start+length) (length 0: to the end of any
// file), an open file description's lock that other descriptors of this
// process meet too. Returns 0 when taken, EAGAIN when another holder kept it
// through every attempt, or the errno of a failure.
int lockRange(int fd, LockKind kind, Offset start, Offset length, const LockRetry& retry);
void unlockRange(int fd, Offset start, Offset length);

}  // namespace ptg::file
