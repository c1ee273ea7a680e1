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

int readAll(int fd, void* buf, size_t n, Offset offset) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    const ssize_t r = fileio::readAt(fd, p, n, offset);
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (r == 0) return kEndOfFile;
    p += r;
    n -= static_cast<size_t>(r);
    offset += r;
  }
  return 0;
}

int writeAll(int fd, const void* buf, size_t n, Offset offset) {
  auto* p = static_cast<const char*>(buf);
  while (n > 0) {
    const ssize_t r = fileio::writeAt(fd, p, n, offset);
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (r == 0) return EIO;
    p += r;
    n -= static_cast<size_t>(r);
    offset += r;
  }
  return 0;
}

int writeAll(int fd, const void* buf, size_t n) {
  auto* p = static_cast<const char*>(buf);
  while (n > 0) {
    const ssize_t r = fileio::writeSome(fd, p, n);
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (r == 0) return EIO;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return 0;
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
