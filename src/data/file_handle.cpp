#include "data/file_handle.h"

#include <cerrno>
#include <thread>

#include "data/file_io.h"

namespace ptg::file {

Handle& Handle::operator=(Handle&& o) noexcept {
  if (this != &o) {
    close(false);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

int Handle::close(bool written) {
  if (fd_ < 0) return 0;
  const int fd = fd_;
  fd_ = -1;
  if (!written) {
    fileio::releaseFile(fd);
    return 0;
  }
  return fileio::closeFile(fd) == 0 ? 0 : errno;
}

Handle open(const std::filesystem::path& file, Access access, int* err) {
  const int flags = access == Access::Read ? O_RDONLY : access == Access::Exclusive ? O_RDWR | fileio::kShareNone : O_RDWR;
  const int fd = fileio::openFile(file, flags | O_CLOEXEC);
  if (fd < 0 && err) *err = errno;
  return Handle(fd);
}

namespace {

// Moves n bytes in as many steps as the system takes: `step(p, left)` moves
// some of them and returns how many, or -1 with errno. A step that moves
// nothing gives `onNothing` (the end of the file for a read; for a write,
// EIO: a write that makes no progress would loop for ever).
template <class Byte, class Step>
int transferAll(Byte* p, size_t n, int onNothing, Step step) {
  while (n > 0) {
    const ssize_t r = step(p, n);
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (r == 0) return onNothing;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return 0;
}

}  // namespace

int readAll(int fd, void* buf, size_t n, Offset offset) {
  return transferAll(static_cast<char*>(buf), n, kEndOfFile, [&](char* p, size_t left) {
    const ssize_t r = fileio::readAt(fd, p, left, offset);
    if (r > 0) offset += r;
    return r;
  });
}

int writeAll(int fd, const void* buf, size_t n, Offset offset) {
  return transferAll(static_cast<const char*>(buf), n, EIO, [&](const char* p, size_t left) {
    const ssize_t r = fileio::writeAt(fd, p, left, offset);
    if (r > 0) offset += r;
    return r;
  });
}

int writeAll(int fd, const void* buf, size_t n) {
  return transferAll(static_cast<const char*>(buf), n, EIO,
                     [&](const char* p, size_t left) { return fileio::writeSome(fd, p, left); });
}

int info(int fd, Info* out) {
  fileio::FileInfo st;
  if (fileio::fileInfo(fd, st) != 0) return errno;
  out->size = st.size;
  out->directory = st.folder;
  return 0;
}

int lockRange(int fd, LockKind kind, Offset start, Offset length, const LockRetry& retry) {
  const int attempts = retry.attempts < 1 ? 1 : retry.attempts;
  for (int i = 0; i < attempts; ++i) {
    if (i > 0 && retry.pause.count() > 0) std::this_thread::sleep_for(retry.pause);
    if (fileio::lockRange(fd, start, length, kind == LockKind::Exclusive) == 0) return 0;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return errno;
  }
  return EAGAIN;
}

void unlockRange(int fd, Offset start, Offset length) { fileio::unlockRange(fd, start, length); }

}  // namespace ptg::file
