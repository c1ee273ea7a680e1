// The POSIX side of file_io (Linux).
#ifndef _WIN32

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "data/file_io_sys.h"

// The Offset values below go straight into pread, pwrite, ftruncate and struct flock as off_t, so
// off_t must hold 64-bit offsets or positions past 2 GiB would be cut short.
static_assert(sizeof(off_t) == 8, "the POSIX file calls take 64-bit offsets");

namespace ptg::fileio {

namespace sys {

int open(const std::filesystem::path& path, int flags, unsigned mode) {
  // kShareNone only chooses the Windows share mode; it is cleared here so that bit never reaches
  // the kernel as an open flag.
  return ::open(path.c_str(), flags & ~kShareNone, static_cast<mode_t>(mode));
}

int makeTemp(std::filesystem::path& pathTemplate) {
  std::string name = pathTemplate.native();
  // mkostemp rewrites the trailing XXXXXX in this copy, and O_CLOEXEC keeps the descriptor out of
  // child processes.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  // The template changes only on success, so after a failure the caller still holds its own
  // unchanged pattern.
  if (fd >= 0) pathTemplate = name;
  return fd;
}

namespace {
// The process's file-creation mask, read without changing it when the
// kernel reports it; otherwise set and restored at once.
mode_t currentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // A line such as "Umask:\t0022" gives 022: substr(6) drops the label, and stoul skips the tab
    // and reads base 8.
    if (line.rfind("Umask:", 0) == 0) {
      try {
        return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
      } catch (...) {
        break;
      }
    }
  }
  // umask can only be read by setting it, so for a moment files made by other threads get 022.
  mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}
}  // namespace

unsigned newFileMode(const std::filesystem::path& replacing) {
  struct stat st;
  // A regular file being replaced passes on its permission and special bits; otherwise a umask of
  // 022 gives 0666 & ~022 = 0644.
  if (::stat(replacing.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  return 0666 & ~currentUmask();
}

int changeMode(int fd, unsigned mode) { return ::fchmod(fd, static_cast<mode_t>(mode)); }
ssize_t write(int fd, const void* buf, size_t n) { return ::write(fd, buf, n); }
ssize_t writeAt(int fd, const void* buf, size_t n, Offset offset) { return ::pwrite(fd, buf, n, offset); }
ssize_t readAt(int fd, void* buf, size_t n, Offset offset) { return ::pread(fd, buf, n, offset); }
int truncate(int fd, Offset length) { return ::ftruncate(fd, length); }
int sync(int fd) { return ::fsync(fd); }
int syncFolder(const std::filesystem::path& path) {
  // Syncing the folder makes a creation, rename or unlink inside it durable.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::fsync(fd) != 0) {
    // close may overwrite errno, so the fsync error is kept and restored for the caller.
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return ::close(fd);
}
int close(int fd) { return ::close(fd); }
int rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::rename(from.c_str(), to.c_str());
}
int link(const std::filesystem::path& from, const std::filesystem::path& to) { return ::link(from.c_str(), to.c_str()); }
int unlink(const std::filesystem::path& path) { return ::unlink(path.c_str()); }
int makeFolder(const std::filesystem::path& path, unsigned mode) {
  return ::mkdir(path.c_str(), static_cast<mode_t>(mode));
}

int fileInfo(int fd, FileInfo& info) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -1;
  info.size = static_cast<std::uint64_t>(st.st_size);
  info.folder = S_ISDIR(st.st_mode);
  return 0;
}

namespace {
int setLock(int fd, short type, Offset start, Offset length) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  // Open-file-description locks belong to this open file rather than the process, so two opens in
  // one process conflict. SETLK fails at once instead of waiting, and a length of 0 reaches past
  // the end of the file.
  if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
  if (errno == EACCES) errno = EAGAIN;  // held by another: the same answer everywhere
  return -1;
}
}  // namespace

int lock(int fd, Offset start, Offset length, bool exclusive) {
  return setLock(fd, exclusive ? F_WRLCK : F_RDLCK, start, length);
}
int unlock(int fd, Offset start, Offset length) { return setLock(fd, F_UNLCK, start, length); }

std::string pathOf(int fd) {
  char link[64];
  // The /proc/self/fd entry is a symlink to the opened path.
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char buf[4096];
  // readlink writes no terminator, so exactly n bytes are taken; a failure or an empty result
  // gives "".
  const ssize_t n = ::readlink(link, buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

void killSelf() {
  ::kill(::getpid(), SIGKILL);
  // This is reached only if kill returns; 137 is 128 + 9, the status a shell reports for SIGKILL.
  std::_Exit(137);
}

}  // namespace sys

int lockTemporary(int fd, int* lockFd) {
  *lockFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (*lockFd < 0) return -1;
  struct stat st;
  // Returns 0 only when the exclusive lock was taken and the file still has a name; a file
  // unlinked meanwhile gives 1, and a failed dup gives -1.
  if (::flock(*lockFd, LOCK_EX | LOCK_NB) == 0 && ::fstat(*lockFd, &st) == 0 && st.st_nlink > 0) return 0;
  ::close(*lockFd);
  *lockFd = -1;
  return 1;
}

void unlockTemporary(int lockFd) {
  if (lockFd >= 0) ::close(lockFd);
}

int removeIfUnheld(const std::filesystem::path& p) {
  // O_NOFOLLOW refuses a symlink, and O_NONBLOCK keeps a FIFO at that name from stalling the open.
  const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat held, named;
  // Removed only while we hold its lock and the name still leads to it.
  int result = -1;
  // A holder's LOCK_EX makes this LOCK_NB attempt fail, so a file still in use stays; the dev and
  // ino check catches a name that was replaced after the open.
  if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      ::lstat(p.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
    result = unlinkFile(p);
  ::close(fd);
  return result;
}

// AT_EACCESS checks against the effective IDs rather than the real ones.
int mayWrite(const std::filesystem::path& path) { return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS); }

bool openNeedsPresenceLock() { return true; }

std::tm localTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

std::filesystem::path pathFromUtf8(std::string_view text) { return std::filesystem::path(std::string(text)); }
std::string utf8(const std::filesystem::path& path) { return path.string(); }
char folderSeparator() { return '/'; }
bool caseSensitiveNames() { return true; }

std::filesystem::path userAliasFile() {
  // An empty XDG_CONFIG_HOME counts as unset and falls back to HOME; with neither, the empty path
  // is skipped by aliasFileCandidates.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
    return std::filesystem::path(xdg) / "ptgszlah" / "aliases.conf";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".config" / "ptgszlah" / "aliases.conf";
  return {};
}

std::vector<std::filesystem::path> aliasFileCandidates() {
  std::vector<std::filesystem::path> candidates;
  if (std::filesystem::path user = userAliasFile(); !user.empty()) candidates.push_back(std::move(user));
  candidates.emplace_back("/etc/ptgszlah/aliases.conf");
  return candidates;
}

std::string homeFolder() {
  const char* home = std::getenv("HOME");
  return home ? std::string(home) : std::string();
}

std::string defaultExportFolder() {
  const std::string home = homeFolder();
  // When HOME is unset or empty this gives "./nav_export/", relative to the working folder.
  return (home.empty() ? std::string(".") : home) + "/nav_export/";
}

}  // namespace ptg::fileio

#endif  // !_WIN32
