#pragma once
// The operating system's side of file_io: one implementation for POSIX
// (file_io_posix.cpp) and one for Windows (file_io_win.cpp). file_io.cpp
// counts and injects faults and then calls these.

#include "data/file_io.h"

namespace ptg::fileio::sys {

int open(const std::filesystem::path& path, int flags, unsigned mode);
int makeTemp(std::filesystem::path& pathTemplate);
unsigned newFileMode(const std::filesystem::path& replacing);
int changeMode(int fd, unsigned mode);
ssize_t write(int fd, const void* buf, size_t n);
ssize_t writeAt(int fd, const void* buf, size_t n, Offset offset);
ssize_t readAt(int fd, void* buf, size_t n, Offset offset);
int truncate(int fd, Offset length);
int sync(int fd);
void startWriteback(int fd, Offset offset, Offset length);
int syncFolder(const std::filesystem::path& path);
int close(int fd);
int rename(const std::filesystem::path& from, const std::filesystem::path& to);
int link(const std::filesystem::path& from, const std::filesystem::path& to);
int unlink(const std::filesystem::path& path);
int makeFolder(const std::filesystem::path& path, unsigned mode);
int fileInfo(int fd, FileInfo& info);
int lock(int fd, Offset start, Offset length, bool exclusive);
int unlock(int fd, Offset start, Offset length);
// The file a descriptor was opened on ("" when unknown), for fault records.
std::string pathOf(int fd);
// Ends the process at once, as SIGKILL would.
[[noreturn]] void killSelf();

}  // namespace ptg::fileio::sys
