/*
 * Passes each file-system call to the platform layer, and first sends write-side operations
 * through a shared fault-injection check. One mutex-guarded State holds the armed plan, the count
 * of matching operations, the number of injected failures and the record of the first failure. An
 * atomic flag lets calls skip the lock while no plan is armed. arm() resets the counts and sets
 * the flag, disarm() clears only the flag, and the query functions read the State under the mutex.
 */
#include "data/file_io.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "data/file_io_sys.h"

namespace ptg::fileio {

namespace {

std::atomic<bool> g_armed{false};

struct State {
  std::mutex mutex;
  FaultPlan plan;
  uint64_t counted = 0;
  uint64_t injected = 0;
  std::optional<Failure> first;
};

// A function-local static, so it is built on first use with thread-safe initialisation.
State& state() {
  static State s;
  return s;
}

// True when this operation is to fail; errno is then set. `fd` or `path`
// name the file for the record of the failure.
bool inject(Op op, int fd, const std::filesystem::path* path) {
  if (!g_armed.load(std::memory_order_relaxed)) return false;
  State& s = state();
  std::lock_guard lock(s.mutex);
  // The flag is checked again under the lock because disarm() may run between the unlocked load
  // and taking the mutex.
  if (!g_armed.load(std::memory_order_relaxed) || (s.plan.kinds & op) == 0) return false;
  // Only operations of the plan's kinds are counted, the ones that fail included.
  const uint64_t n = ++s.counted;
  // With failAt 3, operations 1 and 2 pass and 3 fails; 4 and later pass unless persistent is set,
  // in which case every one from 3 on fails. With failAt 0 operations are only counted.
  if (s.plan.failAt == 0 || n < s.plan.failAt || (n > s.plan.failAt && !s.plan.persistent)) return false;
  if (s.plan.crash) sys::killSelf();
  ++s.injected;
  // The given path names the file when there is one; otherwise it is looked up from the
  // descriptor, and it stays empty when neither is known.
  if (!s.first) s.first = Failure{n, op, s.plan.error, path ? utf8(*path) : fd >= 0 ? sys::pathOf(fd) : std::string()};
  errno = s.plan.error;
  return true;
}

}  // namespace

const char* opName(Op op) {
  switch (op) {
    case kOpen: return "open";
    case kWrite: return "write";
    case kTruncate: return "truncate";
    case kSync: return "sync";
    case kClose: return "close";
    case kRename: return "rename";
    case kUnlink: return "unlink";
    default: return "?";
  }
}

int openFile(const std::filesystem::path& path, int flags, unsigned mode) {
  // O_RDONLY is 0, so only these flags mark an open that writes; a plain read passes uncounted.
  const bool writing = (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
  if (writing && inject(kOpen, -1, &path)) return -1;
  return sys::open(path, flags, mode);
}

int makeTemp(std::filesystem::path& pathTemplate) {
  if (inject(kOpen, -1, &pathTemplate)) return -1;
  return sys::makeTemp(pathTemplate);
}

unsigned newFileMode(const std::filesystem::path& replacing) { return sys::newFileMode(replacing); }

int changeMode(int fd, unsigned mode) {
  if (inject(kOpen, fd, nullptr)) return -1;
  return sys::changeMode(fd, mode);
}

ssize_t writeSome(int fd, const void* buf, size_t n) {
  if (inject(kWrite, fd, nullptr)) return -1;
  return sys::write(fd, buf, n);
}

ssize_t writeAt(int fd, const void* buf, size_t n, Offset offset) {
  if (inject(kWrite, fd, nullptr)) return -1;
  return sys::writeAt(fd, buf, n, offset);
}

int truncateFile(int fd, Offset length) {
  if (inject(kTruncate, fd, nullptr)) return -1;
  return sys::truncate(fd, length);
}

int syncFile(int fd) {
  if (inject(kSync, fd, nullptr)) return -1;
  return sys::sync(fd);
}

void startWriteback(int fd, Offset offset, Offset length) { sys::startWriteback(fd, offset, length); }

int syncFolder(const std::filesystem::path& path) {
  if (inject(kSync, -1, &path)) return -1;
  return sys::syncFolder(path);
}

int closeFile(int fd) {
  // A failing close still releases the descriptor, as close(2) does on Linux.
  if (inject(kClose, fd, nullptr)) {
    // The real close may overwrite errno, so the injected error is saved and restored around it.
    const int err = errno;
    sys::close(fd);
    errno = err;
    return -1;
  }
  return sys::close(fd);
}

int renameFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  // The record names the target path, which the rename replaces.
  if (inject(kRename, -1, &to)) return -1;
  return sys::rename(from, to);
}

int linkFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (inject(kRename, -1, &to)) return -1;
  return sys::link(from, to);
}

int unlinkFile(const std::filesystem::path& path) {
  if (inject(kUnlink, -1, &path)) return -1;
  return sys::unlink(path);
}

int makeFolder(const std::filesystem::path& path, unsigned mode) {
  if (inject(kOpen, -1, &path)) return -1;
  return sys::makeFolder(path, mode);
}

// These calls only read, lock or release a read-only descriptor, so they are never counted and
// never fail by plan.
ssize_t readAt(int fd, void* buf, size_t n, Offset offset) { return sys::readAt(fd, buf, n, offset); }
int releaseFile(int fd) { return sys::close(fd); }
int fileInfo(int fd, FileInfo& info) { return sys::fileInfo(fd, info); }
int lockRange(int fd, Offset start, Offset length, bool exclusive) { return sys::lock(fd, start, length, exclusive); }
int unlockRange(int fd, Offset start, Offset length) { return sys::unlock(fd, start, length); }

void arm(const FaultPlan& plan) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.plan = plan;
  // Counts start again from zero, so failAt counts from this arming.
  s.counted = 0;
  s.injected = 0;
  s.first.reset();
  g_armed.store(true, std::memory_order_relaxed);
}

void disarm() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // The counts and the first failure are kept, so a test can still read them after disarming.
  g_armed.store(false, std::memory_order_relaxed);
}

uint64_t operations() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.counted;
}

std::optional<Failure> firstFailure() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.first;
}

uint64_t failures() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.injected;
}

}  // namespace ptg::fileio
