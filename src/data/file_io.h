#pragma once
// The core's file access, in one place: every operating-system call of the
// table layer, the index layer and the document goes through here (opening,
// reading, writing, cutting, locking, closing, renaming and removing files,
// making folders, the local time). The calls behave as the POSIX calls of
// the same names (-1 and errno on failure, EINTR passed on) on Linux and on
// Windows alike: a descriptor is a small number, offsets are 64-bit, paths
// are std::filesystem::path. On Windows (file_io_win.cpp) a descriptor names
// a handle of CreateFileW (binary, positional reads and writes), byte-range
// locks are LockFileEx/UnlockFileEx, and the errors of GetLastError() are
// given as the errno values that mean the same (ERROR_PATH_NOT_FOUND as
// ENOENT, ERROR_ACCESS_DENIED as EACCES, ERROR_DISK_FULL as ENOSPC, a lock
// or sharing violation as EAGAIN / EBUSY), so that the I/O error numbers the
// user sees (3, 5, 112) are Windows' own on both systems.
//
// The write side is counted for the tests:
//
// Tests arm a fault: the N-th operation (counted from the arming, optionally
// only operations of chosen kinds) fails with a chosen errno instead of being
// done, once or from then on (a disk that stays full). Counting alone tells a
// test how many operations a run does; a crash at the N-th operation can
// stand in for a kill at that moment. Unarmed, a call costs one relaxed
// atomic load on top of the system call. Safe to call from any thread (the
// background writers write on threads of their own).

#include <fcntl.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Windows has no inheritable descriptors to close on exec.
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif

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

// File offsets and lengths: 64 bits on every system (with MinGW `off_t` is
// 32 bits, and the lock offsets of dBase lie beyond 2^31).
using Offset = std::int64_t;
static_assert(sizeof(Offset) == 8, "file offsets are 64-bit");

// Flags of openFile beyond the O_* ones: nobody else may open the file while
// we hold it open (Windows: share mode 0, as the host product's engine opens
// a table exclusively; POSIX has no such open, the whole-table lock does it).
inline constexpr int kShareNone = 0x40000000;

// --- the calls
// Counts as kOpen only when `flags` ask for writing or creating; a read-only
// open passes straight through.
int openFile(const std::filesystem::path& path, int flags, unsigned mode = 0);
// mkstemp: the last six characters of the file name, "XXXXXX", are replaced
// by the name of a new file that did not exist, created and opened for
// reading and writing (private to the user).
int makeTemp(std::filesystem::path& pathTemplate);
// The mode a new document gets: the mode of the file it replaces, or that of
// an ordinary new file (0666 without the process's umask). 0 on Windows,
// where changeMode does nothing.
unsigned newFileMode(const std::filesystem::path& replacing);
int changeMode(int fd, unsigned mode);  // fchmod, counted as kOpen
ssize_t writeSome(int fd, const void* buf, size_t n);
ssize_t writeAt(int fd, const void* buf, size_t n, Offset offset);
int truncateFile(int fd, Offset length);
int syncFile(int fd);  // fsync; FlushFileBuffers on Windows
// Makes the names created or renamed in the folder durable (opens the folder,
// fsyncs it and closes it); counted as kSync. Nothing to do on Windows, where
// MoveFileExW's MOVEFILE_WRITE_THROUGH does it.
int syncFolder(const std::filesystem::path& path);
int closeFile(int fd);  // the descriptor is released even when this fails
// Replaces `to` when it exists (Windows: MoveFileExW with
// MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH). Both files are closed.
int renameFile(const std::filesystem::path& from, const std::filesystem::path& to);
// A second name for `from`, refused when `to` exists (link(); Windows:
// CreateHardLinkW), counted as kRename.
int linkFile(const std::filesystem::path& from, const std::filesystem::path& to);
int unlinkFile(const std::filesystem::path& path);
int makeFolder(const std::filesystem::path& path, unsigned mode = 0777);  // mkdir, counted as kOpen

// --- not counted: reading, locking, closing what was only read
ssize_t readAt(int fd, void* buf, size_t n, Offset offset);  // pread
int releaseFile(int fd);  // close of a descriptor that was only read
struct FileInfo {
  std::uint64_t size = 0;
  bool folder = false;
};
int fileInfo(int fd, FileInfo& info);  // fstat
// Byte-range locks of this descriptor (open file description locks on
// Linux, LockFileEx on Windows), never waiting: -1 with EAGAIN when another
// holder has a conflicting lock. A length of 0 locks to the end of any
// possible file. Windows refuses overlapping locks on one descriptor and
// unlocks only exactly what was locked: callers do neither.
int lockRange(int fd, Offset start, Offset length, bool exclusive);
int unlockRange(int fd, Offset start, Offset length);
// Whether a shared open must hold a read lock to show that it is open (the
// lock that keeps an exclusive opener out). Not on Windows: there the share
// modes of the opens do that, and no lock is held inside the whole-table
// range while a table is merely open, so the host product can still lock it.
bool openNeedsPresenceLock();

// The document's temporary file (not counted). lockTemporary marks it as in
// use by this export: 0 when it is ours (*lockFd then holds the mark, -1 when
// none is needed), 1 when another export took it for a stale file before it
// was marked (it is gone: make a new one), -1 with errno on failure. POSIX:
// a flock on a second descriptor, held until unlockTemporary. Windows: the
// open handle itself, which shares no deletion, is the mark.
int lockTemporary(int fd, int* lockFd);
void unlockTemporary(int lockFd);
// Removes a temporary file that no running export holds: 0 when removed.
int removeIfUnheld(const std::filesystem::path& path);
// Whether this user may write the file (faccessat with W_OK; Windows: an
// open for writing that is closed at once): 0, or -1 with errno.
int mayWrite(const std::filesystem::path& path);

// The local time (localtime_r; localtime_s on Windows).
std::tm localTime(std::time_t t);
// A path from a UTF-8 text, and the UTF-8 text of a path (on Windows a
// narrow path is not taken for UTF-8 by std::filesystem).
std::filesystem::path pathFromUtf8(std::string_view text);
std::string utf8(const std::filesystem::path& path);
// Whether file names that differ only in letter case name different files
// (not on Windows).
bool caseSensitiveNames();
// The separator between a folder and a file name: "/", "\" on Windows.
char folderSeparator();
// The alias files to look at, in order (the user's, then the system's or
// the program's folder's): $XDG_CONFIG_HOME or ~/.config, then /etc on
// Linux; %APPDATA%\ptgszlah\aliases.conf, then aliases.conf in the folder
// of the program on Windows.
std::vector<std::filesystem::path> aliasFileCandidates();
// The user's own alias file, the first of aliasFileCandidates(), where the
// program writes a database folder the user chose ("" when neither
// $XDG_CONFIG_HOME nor $HOME, or %APPDATA% on Windows, is set).
std::filesystem::path userAliasFile();
// The user's home folder for "~" in an alias ("" when unknown).
std::string homeFolder();
// The default output folder of the export: "~/nav_export/" (the home
// folder written out) on Linux, "c:\nav_export\" on Windows.
std::string defaultExportFolder();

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
