#include "data/file_io.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>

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

State& state() {
  static State s;
  return s;
}

std::string pathOfFd(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char buf[4096];
  const ssize_t n = ::readlink(link, buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// True when this operation is to fail; errno is then set. `fd` or `path`
// name the file for the record of the failure.
bool inject(Op op, int fd, const char* path) {
  if (!g_armed.load(std::memory_order_relaxed)) return false;
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (!g_armed.load(std::memory_order_relaxed) || (s.plan.kinds & op) == 0) return false;
  const uint64_t n = ++s.counted;
  if (s.plan.failAt == 0 || n < s.plan.failAt || (n > s.plan.failAt && !s.plan.persistent)) return false;
  if (s.plan.crash) ::kill(::getpid(), SIGKILL);
  ++s.injected;
  if (!s.first) s.first = Failure{n, op, s.plan.error, path ? std::string(path) : fd >= 0 ? pathOfFd(fd) : std::string()};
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

int openFile(const char* path, int flags, mode_t mode) {
  const bool writing = (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
  if (writing && inject(kOpen, -1, path)) return -1;
  return ::open(path, flags, mode);
}

int makeTemp(char* pathTemplate) {
  if (inject(kOpen, -1, pathTemplate)) return -1;
  return ::mkostemp(pathTemplate, O_CLOEXEC);
}

int changeMode(int fd, mode_t mode) {
  if (inject(kOpen, fd, nullptr)) return -1;
  return ::fchmod(fd, mode);
}

ssize_t writeSome(int fd, const void* buf, size_t n) {
  if (inject(kWrite, fd, nullptr)) return -1;
  return ::write(fd, buf, n);
}

ssize_t writeAt(int fd, const void* buf, size_t n, off_t offset) {
  if (inject(kWrite, fd, nullptr)) return -1;
  return ::pwrite(fd, buf, n, offset);
}

int truncateFile(int fd, off_t length) {
  if (inject(kTruncate, fd, nullptr)) return -1;
  return ::ftruncate(fd, length);
}

int syncFile(int fd) {
  if (inject(kSync, fd, nullptr)) return -1;
  return ::fsync(fd);
}

int syncFolder(const char* path) {
  if (inject(kSync, -1, path)) return -1;
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return ::close(fd);
}

int makeFolder(const char* path, mode_t mode) {
  if (inject(kOpen, -1, path)) return -1;
  return ::mkdir(path, mode);
}

int closeFile(int fd) {
  // A failing close still releases the descriptor, as close(2) does on Linux.
  if (inject(kClose, fd, nullptr)) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return ::close(fd);
}

int renameFile(const char* from, const char* to) {
  if (inject(kRename, -1, to)) return -1;
  return ::rename(from, to);
}

int linkFile(const char* from, const char* to) {
  if (inject(kRename, -1, to)) return -1;
  return ::link(from, to);
}

int unlinkFile(const char* path) {
  if (inject(kUnlink, -1, path)) return -1;
  return ::unlink(path);
}

void arm(const FaultPlan& plan) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.plan = plan;
  s.counted = 0;
  s.injected = 0;
  s.first.reset();
  g_armed.store(true, std::memory_order_relaxed);
}

void disarm() {
  State& s = state();
  std::lock_guard lock(s.mutex);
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
