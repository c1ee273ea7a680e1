#pragma once
// The write side of the core's file access, in one place: every call that
// creates, writes, cuts, closes (after writing), renames or removes a file of
// the table layer, the index layer and the document goes through here. The
// calls behave as the system calls of the same names (-1 and errno on
// failure, EINTR passed on).
//
// Tests arm a fault: the N-th operation (counted from the arming, optionally
// only operations of chosen kinds) fails with a chosen errno instead of being
// done, once or from then on (a disk that stays full). Counting alone tells a
// test how many operations a run does; a crash at the N-th operation can
// stand in for a kill at that moment. Unarmed, a call costs one relaxed
// atomic load on top of the system call. Safe to call from any thread (the
// background writers write on threads of their own).

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>

namespace ptg::fileio {

// Kinds of operation, as bits for FaultPlan::kinds.
enum Op : unsigned {
  kOpen = 1u << 0,      // open for writing, create, mkstemp, mkdir, and setting a new file's mode
  kWrite = 1u << 1,     // write, pwrite
  kTruncate = 1u << 2,  // ftruncate
  kSync = 1u << 3,      // fsync, fdatasync
  kClose = 1u << 4,     // close of a file that was opened for writing
  kRename = 1u << 5,
  kUnlink = 1u << 6,
  kAllOps = (1u << 7) - 1,
};

const char* opName(Op op);

// --- the calls
// Counts as kOpen only when `flags` ask for writing or creating; a read-only
// open passes straight through.
int openFile(const char* path, int flags, mode_t mode = 0);
int makeTemp(char* pathTemplate);  // mkstemp; the file is created with O_CLOEXEC
int changeMode(int fd, mode_t mode);  // fchmod, counted as kOpen
ssize_t writeSome(int fd, const void* buf, size_t n);
ssize_t writeAt(int fd, const void* buf, size_t n, off_t offset);
int truncateFile(int fd, off_t length);
int syncFile(int fd);
// Opens the folder, fsyncs it (so that the names created or renamed in it
// are on the disk) and closes it; counted as kSync.
int syncFolder(const char* path);
int makeFolder(const char* path, mode_t mode);  // mkdir, counted as kOpen
int closeFile(int fd);  // the descriptor is released even when this fails
int renameFile(const char* from, const char* to);
int linkFile(const char* from, const char* to);  // link(), counted as kRename
int unlinkFile(const char* path);

// --- for tests
struct FaultPlan {
  uint64_t failAt = 0;          // 1-based number of the failing operation; 0 fails none (counting only)
  unsigned kinds = kAllOps;     // which operations are counted (and may fail)
  int error = EIO;              // errno of the failure
  bool persistent = false;      // every counted operation from failAt on fails too
  // The process is killed (SIGKILL) at operation failAt, before it is done:
  // a crash or a power cut at that moment, for tests that run in a child.
  bool crash = false;
};

struct Failure {
  uint64_t number = 0;  // as counted
  Op op = kWrite;
  int error = 0;
  std::string path;  // the file it was meant for ("" when unknown)
};

void arm(const FaultPlan& plan);  // starts counting from 0
void disarm();
// Operations counted since arm() (the failed ones included).
uint64_t operations();
// The first failure injected since arm(), if any.
std::optional<Failure> firstFailure();
// How many failures were injected since arm().
uint64_t failures();

// Arms for the life of the object.
class ScopedFault {
 public:
  explicit ScopedFault(const FaultPlan& plan) { arm(plan); }
  ~ScopedFault() { disarm(); }
  ScopedFault(const ScopedFault&) = delete;
  ScopedFault& operator=(const ScopedFault&) = delete;
};

}  // namespace ptg::fileio
