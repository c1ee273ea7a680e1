#include "export/output.h"

#include "data/background_writer.h"
#include "data/file_io.h"
#include "data/interrupt.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

namespace ptg {

namespace {

// Bytes gathered before they go to the file in one write.
constexpr size_t kFileBuffer = 1 << 20;

// I/O error number used when write() is called without an open file.
constexpr int kFileNotOpen = 103;

// The process's file-creation mask, read without changing it when the
// kernel reports it; otherwise set and restored at once.
mode_t currentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      try {
        return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
      } catch (...) {
        break;
      }
    }
  }
  mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

// The folder a file of `target` goes into ("." for a bare name).
std::filesystem::path folderOf(const std::filesystem::path& target) {
  std::filesystem::path dir = target.parent_path();
  return dir.empty() ? std::filesystem::path(".") : dir;
}

// The name a temporary document of `target` starts with; six random
// characters follow it.
std::string temporaryPrefix(const std::filesystem::path& target) { return "." + target.filename().string() + ".tmp"; }

std::string kindOf(mode_t mode) {
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

[[noreturn]] void fail(int err, const std::string& what) { throw IoError(ioCodeFromErrno(err), ioErrorDetail(what, err)); }

// The existing target as it may be replaced: a regular file that is not
// read-only and that this user may write; a missing one is fine.
void checkExistingTarget(const std::filesystem::path& target) {
  struct stat st;
  if (::lstat(target.c_str(), &st) != 0) {
    if (errno == ENOENT) return;
    fail(errno, "Cannot look at " + target.string());
  }
  const std::string t = target.string();
  if (S_ISLNK(st.st_mode)) {
    std::error_code ec;
    const auto to = std::filesystem::read_symlink(target, ec);
    throw IoError(5, t + " is a symbolic link" + (ec ? std::string() : " to " + to.string()) +
                         "; it is not replaced: name the file itself, or remove the link");
  }
  if (S_ISDIR(st.st_mode)) throw IoError(5, t + " is a folder, not a file: " + std::strerror(EISDIR));
  if (!S_ISREG(st.st_mode))
    throw IoError(5, t + " is " + kindOf(st.st_mode) + ", not a regular file; the document is written only as a regular file");
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    throw IoError(5, t + " is read-only; the earlier document stays as it was (make it writable to replace it)");
  if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
    fail(errno, "This user may not write " + t);
}

}  // namespace

IoError::IoError(int code) : std::runtime_error(ioErrorText(code)), code_(code) {}
IoError::IoError(int code, const std::string& detail)
    : std::runtime_error(ioErrorText(code) + ". " + detail), code_(code) {}

std::string ioErrorDetail(const std::string& what, int err) {
  std::string d = what + ": " + std::strerror(err);
  if (err == ENOSPC) return "The disk is full. " + d;
  if (err == EDQUOT) return "The disk quota is used up. " + d;
  return d;
}

std::string ioErrorText(int code) {
  switch (code) {
    case 2: return "File not found";
    case 3: return "Invalid filename";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 101: return "Disk full";
    default: return "I/O error " + std::to_string(code);
  }
}

// The file layer's numbers: 3 for a name that leads nowhere (a missing or
// non-folder parent, a name too long), 5 for anything the permissions or the
// kind of the target forbid, 112 for a full disk or quota (the operating
// system's number, so the text is "I/O error 112"), 4 for the open-file
// limits and 29 (write fault) for a device error. Any other errno is passed
// on as 1000 + errno, so its number can still be looked up.
int ioCodeFromErrno(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:  // only the name can be invalid for open, mkstemp and rename here
      return 3;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return 5;
    case ENOSPC:
    case EDQUOT:
      return 112;
    case EMFILE:
    case ENFILE:
      return 4;
    case EIO:
      return 29;
    default:
      return 1000 + err;
  }
}

OutputFile::OutputFile() = default;
OutputFile::~OutputFile() { abandon(); }

void OutputFile::checkTarget(const std::filesystem::path& target) {
  const std::string name = target.filename().string();
  if (name.empty())
    throw IoError(3, "The file name is empty (" + target.string() + "): give the document a name, such as ptgszlah.xml");
  if (name == "." || name == "..")
    throw IoError(3, target.string() + " names a folder, not a file: give the document a name, such as ptgszlah.xml");
  const std::filesystem::path dir = folderOf(target);
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) {
    const int err = errno;
    if (err == ENOENT) fail(err, "The folder " + dir.string() + " does not exist");
    fail(err, "The folder " + dir.string() + " cannot be used");
  }
  if (!S_ISDIR(st.st_mode)) fail(ENOTDIR, dir.string() + " is not a folder");
  checkExistingTarget(target);
}

int OutputFile::removeStaleTemporaries(const std::filesystem::path& target) noexcept {
  const std::filesystem::path dir = folderOf(target);
  const std::string prefix = temporaryPrefix(target);
  int removed = 0;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n.size() == prefix.size() + 6 && n.compare(0, prefix.size(), prefix) == 0) names.push_back(n);
  }
  ::closedir(d);
  for (const std::string& n : names) {
    const std::filesystem::path p = dir / n;
    const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held, named;
    // A running export holds the lock on its temporary file until the file
    // has its final name or is gone; a file that nobody holds is stale. It
    // is removed only while we hold its lock and the name still leads to it.
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::lstat(p.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino &&
        fileio::unlinkFile(p.c_str()) == 0)
      ++removed;
    ::close(fd);
  }
  return removed;
}

void OutputFile::open(const std::filesystem::path& target) {
  abandon();
  checkTarget(target);
  removeStaleTemporaries(target);
  target_ = target;
  std::filesystem::path dir = target.parent_path();
  std::string name = temporaryPrefix(target) + "XXXXXX";
  for (int attempt = 0;; ++attempt) {
    std::string tmpl = (dir.empty() ? std::filesystem::path(name) : dir / name).string();
    int fd = fileio::makeTemp(tmpl.data());
    if (fd < 0) fail(errno, "Cannot create a file in the folder " + folderOf(target).string());
    fd_ = fd;
    temp_ = tmpl;
    // The lock tells a later export that this file is in use. Another export
    // that cleared stale files may have taken the new file for one in the
    // moment before it was locked: then it is gone, and a new one is made.
    lockFd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    struct stat st;
    if (lockFd_ >= 0 && ::flock(lockFd_, LOCK_EX | LOCK_NB) == 0 && ::fstat(lockFd_, &st) == 0 && st.st_nlink > 0)
      break;
    const int err = lockFd_ < 0 ? errno : 0;
    abandon();
    if (err != 0) fail(err, "Cannot lock the temporary document in the folder " + folderOf(target).string());
    if (attempt == 10) fail(EBUSY, "Cannot keep a temporary document in the folder " + folderOf(target).string());
  }
  // mkstemp makes the file private (0600); the document gets the mode of an
  // ordinary new file, or keeps the mode of the document it replaces.
  mode_t mode = 0666 & ~currentUmask();
  struct stat st;
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
  if (fileio::changeMode(fd_, mode) != 0) {
    int err = errno;
    abandon();
    fail(err, "Cannot set the mode of a new file in the folder " + folderOf(target).string());
  }
  buffer_.clear();
  buffer_.reserve(kFileBuffer);
  offset_ = 0;
  writer_ = std::make_unique<BackgroundWriter>(fd_);
}

void OutputFile::write(const char* data, size_t size) {
  if (fd_ < 0) throw IoError(kFileNotOpen);
  while (buffer_.size() + size > kFileBuffer) {
    const size_t part = kFileBuffer - buffer_.size();
    buffer_.append(data, part);
    data += part;
    size -= part;
    flush();
  }
  buffer_.append(data, size);
}

// Hands the buffer to the writing thread; an error of an earlier block
// removes the temporary file and throws. A pending interrupt stops here.
void OutputFile::flush() {
  if (interruptRequested()) {
    abandon();
    throwIfInterrupted();
  }
  if (buffer_.empty()) return;
  const off_t at = static_cast<off_t>(offset_);
  offset_ += static_cast<long long>(buffer_.size());
  if (int err = writer_->submit(std::move(buffer_), at); err != 0) {
    abandon();
    fail(err, "Cannot write " + target_.string());
  }
  buffer_ = writer_->spareBuffer();
  buffer_.reserve(kFileBuffer);
}

// The document is on the disk (fsync) before it takes the target's name, and
// the folder is synced after the rename: once commit() returns, a power cut
// leaves the whole new document under the target's name, never an empty or
// missing one.
void OutputFile::commit() {
  if (fd_ < 0) throw IoError(kFileNotOpen);
  flush();
  if (int err = writer_->wait(); err != 0) {
    abandon();
    fail(err, "Cannot write " + target_.string());
  }
  writer_.reset();
  if (fileio::syncFile(fd_) != 0) {
    int err = errno;
    abandon();
    fail(err, "Cannot write " + target_.string() + " to the disk");
  }
  int fd = fd_;
  fd_ = -1;
  if (fileio::closeFile(fd) != 0) {
    int err = errno;
    abandon();
    fail(err, "Cannot write " + target_.string());
  }
  // The last moment to stop: after the rename the new document is there.
  if (interruptRequested()) {
    abandon();
    throwIfInterrupted();
  }
  // What might have taken the target's name since open() (a folder, a link)
  // is not replaced.
  try {
    checkExistingTarget(target_);
  } catch (...) {
    abandon();
    throw;
  }
  if (fileio::renameFile(temp_.c_str(), target_.c_str()) != 0) {
    int err = errno;
    abandon();
    fail(err, "Cannot give the document the name " + target_.string());
  }
  temp_.clear();
  ::close(lockFd_);
  lockFd_ = -1;
  const std::filesystem::path dir = folderOf(target_);
  if (fileio::syncFolder(dir.c_str()) != 0)
    fail(errno, "The document " + target_.string() + " was written, but the folder " + dir.string() +
                    " could not be synced to the disk, so a power cut could still lose it");
}

void OutputFile::abandon() noexcept {
  writer_.reset();  // waits for the block being written
  if (fd_ >= 0) {
    fileio::closeFile(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    fileio::unlinkFile(temp_.c_str());
    temp_.clear();
  }
  if (lockFd_ >= 0) {
    ::close(lockFd_);
    lockFd_ = -1;
  }
  buffer_.clear();
}

}  // namespace ptg
