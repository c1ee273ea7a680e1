// The Windows side of file_io. A descriptor is a slot in a table of handles
// of CreateFileW: binary (no "\n" to "\r\n", no stop at 0x1A, dBase's end of
// file mark), shared for reading and writing, or not shared at all for the
// exclusive open. Reads and writes at an offset pass it in an OVERLAPPED on a
// synchronous handle. Errors of GetLastError() come back as the errno value
// that means the same.
#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cwchar>
#include <mutex>
#include <random>
#include <vector>

#include "data/file_io_sys.h"

namespace ptg::fileio {

namespace {

struct Slot {
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::string path;  // UTF-8, for fault records
};

std::mutex g_slotsMutex;
std::vector<Slot> g_slots;

int addSlot(HANDLE h, const std::filesystem::path& path) {
  std::lock_guard lock(g_slotsMutex);
  for (size_t i = 0; i < g_slots.size(); ++i)
    if (g_slots[i].handle == INVALID_HANDLE_VALUE) {
      g_slots[i] = Slot{h, utf8(path)};
      return static_cast<int>(i) + 3;
    }
  g_slots.push_back(Slot{h, utf8(path)});
  return static_cast<int>(g_slots.size() - 1) + 3;
}

HANDLE handleOf(int fd) {
  std::lock_guard lock(g_slotsMutex);
  const size_t i = static_cast<size_t>(fd - 3);
  if (fd < 3 || i >= g_slots.size()) return INVALID_HANDLE_VALUE;
  return g_slots[i].handle;
}

// The errno value for a Windows error, so that the callers' checks and the
// I/O error numbers (ioCodeFromErrno) are the same on both systems.
int errnoFrom(DWORD err) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY:
      return ENOENT;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_ACCESS_DENIED:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_NETWORK_ACCESS_DENIED:
      return EACCES;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_SHARING_VIOLATION:
      return EBUSY;
    case ERROR_LOCK_VIOLATION:
    case ERROR_IO_PENDING:
      return EAGAIN;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return ENOSYS;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;  // a write fault, a device or network error
  }
}

int fail() {
  errno = errnoFrom(GetLastError());
  return -1;
}

OVERLAPPED at(Offset offset) {
  OVERLAPPED ov{};
  ov.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
  ov.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  return ov;
}

// Locks of length 0 reach as far as any file can: to 2^62, which a
// Linux process's locks on the same file (through Wine) still meet.
constexpr std::uint64_t kLockEnd = std::uint64_t{1} << 62;

std::uint64_t lockLength(Offset start, Offset length) {
  return length > 0 ? static_cast<std::uint64_t>(length) : kLockEnd - static_cast<std::uint64_t>(start);
}

// One read or write does at most this many bytes.
constexpr size_t kMaxTransfer = size_t{1} << 30;

std::wstring environment(const wchar_t* name) {
  const wchar_t* v = _wgetenv(name);
  return v ? std::wstring(v) : std::wstring();
}

}  // namespace

namespace sys {

int open(const std::filesystem::path& path, int flags, unsigned) {
  const int accessMode = flags & (O_RDONLY | O_WRONLY | O_RDWR);
  const DWORD access = accessMode == O_RDONLY ? GENERIC_READ
                       : accessMode == O_WRONLY ? GENERIC_WRITE
                                                : GENERIC_READ | GENERIC_WRITE;
  DWORD disposition = OPEN_EXISTING;
  if (flags & O_CREAT)
    disposition = (flags & O_EXCL) ? CREATE_NEW : (flags & O_TRUNC) ? CREATE_ALWAYS : OPEN_ALWAYS;
  else if (flags & O_TRUNC)
    disposition = TRUNCATE_EXISTING;
  // Shared opens also let others rename or remove the file (as on POSIX):
  // the host product may replace a table while we read it.
  const DWORD share = (flags & kShareNone) ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  // A folder opened for reading is opened, so that fileInfo can say that it
  // is one (as on POSIX); opened for writing it is refused.
  const DWORD attributes = FILE_ATTRIBUTE_NORMAL | (accessMode == O_RDONLY ? FILE_FLAG_BACKUP_SEMANTICS : 0);
  HANDLE h = CreateFileW(path.c_str(), access, share, nullptr, disposition, attributes, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    if (err == ERROR_ACCESS_DENIED) {
      const DWORD a = GetFileAttributesW(path.c_str());
      if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) {
        errno = EISDIR;
        return -1;
      }
    }
    errno = errnoFrom(err);
    return -1;
  }
  return addSlot(h, path);
}

int makeTemp(std::filesystem::path& pathTemplate) {
  std::wstring name = pathTemplate.native();
  if (name.size() < 6 || name.compare(name.size() - 6, 6, L"XXXXXX") != 0) {
    errno = EINVAL;
    return -1;
  }
  static const wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device seed;
  std::mt19937_64 random(seed() ^ (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32) ^ GetTickCount64());
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (size_t i = name.size() - 6; i < name.size(); ++i) name[i] = kLetters[random() % 62];
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      pathTemplate = name;
      return addSlot(h, pathTemplate);
    }
    const DWORD err = GetLastError();
    if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) {
      errno = errnoFrom(err);
      return -1;
    }
  }
  errno = EEXIST;
  return -1;
}

unsigned newFileMode(const std::filesystem::path&) { return 0; }

int changeMode(int fd, unsigned) {
  if (handleOf(fd) == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  return 0;  // a new file takes the folder's permissions
}

ssize_t write(int fd, const void* buf, size_t n) {
  HANDLE h = handleOf(fd);
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  DWORD done = 0;
  if (!WriteFile(h, buf, static_cast<DWORD>(std::min(n, kMaxTransfer)), &done, nullptr)) return fail();
  return static_cast<ssize_t>(done);
}

ssize_t writeAt(int fd, const void* buf, size_t n, Offset offset) {
  HANDLE h = handleOf(fd);
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  OVERLAPPED ov = at(offset);
  DWORD done = 0;
  if (!WriteFile(h, buf, static_cast<DWORD>(std::min(n, kMaxTransfer)), &done, &ov)) return fail();
  return static_cast<ssize_t>(done);
}

ssize_t readAt(int fd, void* buf, size_t n, Offset offset) {
  HANDLE h = handleOf(fd);
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  OVERLAPPED ov = at(offset);
  DWORD done = 0;
  if (!ReadFile(h, buf, static_cast<DWORD>(std::min(n, kMaxTransfer)), &done, &ov)) {
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    return fail();
  }
  return static_cast<ssize_t>(done);
}

int truncate(int fd, Offset length) {
  HANDLE h = handleOf(fd);
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  LARGE_INTEGER to;
  to.QuadPart = length;
  if (!SetFilePointerEx(h, to, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) return fail();
  return 0;
}

int sync(int fd) {
  HANDLE h = handleOf(fd);
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  return FlushFileBuffers(h) ? 0 : fail();
}

// A folder cannot be flushed on Windows; the renames that need it are made
// with MOVEFILE_WRITE_THROUGH.
int syncFolder(const std::filesystem::path& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return fail();
  return 0;
}

int close(int fd) {
  HANDLE h = INVALID_HANDLE_VALUE;
  {
    std::lock_guard lock(g_slotsMutex);
    const size_t i = static_cast<size_t>(fd - 3);
    if (fd >= 3 && i < g_slots.size()) {
      h = g_slots[i].handle;
      g_slots[i] = Slot{};
    }
  }
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  return CloseHandle(h) ? 0 : fail();
}

int rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0 : fail();
}

int link(const std::filesystem::path& from, const std::filesystem::path& to) {
  return CreateHardLinkW(to.c_str(), from.c_str(), nullptr) ? 0 : fail();
}

int unlink(const std::filesystem::path& path) { return DeleteFileW(path.c_str()) ? 0 : fail(); }

int makeFolder(const std::filesystem::path& path, unsigned) {
  return CreateDirectoryW(path.c_str(), nullptr) ? 0 : fail();
}

int fileInfo(int fd, FileInfo& info) {
  HANDLE h = handleOf(fd);
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  BY_HANDLE_FILE_INFORMATION i{};
  if (!GetFileInformationByHandle(h, &i)) return fail();
  info.size = (static_cast<std::uint64_t>(i.nFileSizeHigh) << 32) | i.nFileSizeLow;
  info.folder = (i.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return 0;
}

int lock(int fd, Offset start, Offset length, bool exclusive) {
  HANDLE h = handleOf(fd);
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  const std::uint64_t n = lockLength(start, length);
  OVERLAPPED ov = at(start);
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (LockFileEx(h, flags, 0, static_cast<DWORD>(n), static_cast<DWORD>(n >> 32), &ov)) return 0;
  return fail();
}

int unlock(int fd, Offset start, Offset length) {
  HANDLE h = handleOf(fd);
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  const std::uint64_t n = lockLength(start, length);
  OVERLAPPED ov = at(start);
  return UnlockFileEx(h, 0, static_cast<DWORD>(n), static_cast<DWORD>(n >> 32), &ov) ? 0 : fail();
}

std::string pathOf(int fd) {
  std::lock_guard lock(g_slotsMutex);
  const size_t i = static_cast<size_t>(fd - 3);
  return fd >= 3 && i < g_slots.size() ? g_slots[i].path : std::string();
}

void killSelf() {
  TerminateProcess(GetCurrentProcess(), 9);
  std::_Exit(9);
}

}  // namespace sys

int lockTemporary(int fd, int* lockFd) {
  *lockFd = -1;
  if (handleOf(fd) == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  return 0;
}

void unlockTemporary(int) {}

// Deleting a file that another export still has open fails (its handle
// shares no deletion): only a stale one goes.
int removeIfUnheld(const std::filesystem::path& path) { return unlinkFile(path); }

int mayWrite(const std::filesystem::path& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    if (err == ERROR_SHARING_VIOLATION) return 0;  // in use, but not forbidden
    errno = errnoFrom(err);
    return -1;
  }
  CloseHandle(h);
  return 0;
}

bool openNeedsPresenceLock() { return false; }

std::tm localTime(std::time_t t) {
  std::tm tm{};
  localtime_s(&tm, &t);
  return tm;
}

std::filesystem::path pathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string utf8(const std::filesystem::path& path) {
  const std::u8string s = path.u8string();
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

char folderSeparator() { return '\\'; }
bool caseSensitiveNames() { return false; }

std::filesystem::path userAliasFile() {
  if (const std::wstring appdata = environment(L"APPDATA"); !appdata.empty())
    return std::filesystem::path(appdata) / L"ptgszlah" / L"aliases.conf";
  return {};
}

std::vector<std::filesystem::path> aliasFileCandidates() {
  std::vector<std::filesystem::path> candidates;
  if (std::filesystem::path user = userAliasFile(); !user.empty()) candidates.push_back(std::move(user));
  std::wstring program(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
  if (n > 0 && n < program.size()) {
    program.resize(n);
    candidates.push_back(std::filesystem::path(program).parent_path() / L"aliases.conf");
  }
  return candidates;
}

std::string homeFolder() { return utf8(std::filesystem::path(environment(L"USERPROFILE"))); }

std::string defaultExportFolder() { return "c:\\nav_export\\"; }

}  // namespace ptg::fileio

#endif  // _WIN32
