#include "export/output.h"

#include "data/background_writer.h"
#include "data/file_io.h"

#include <cerrno>
#include <cstdio>

namespace ptg {

namespace {

// Bytes gathered before they go to the file in one write.
constexpr size_t kFileBuffer = 1 << 20;

// I/O error number used when write() is called without an open file.
constexpr int kFileNotOpen = 103;

}  // namespace

IoError::IoError(int code) : std::runtime_error(ioErrorText(code)), code_(code) {}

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
#ifdef EDQUOT
    case EDQUOT:
#endif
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

void OutputFile::open(const std::filesystem::path& target) {
  abandon();
  target_ = target;
  std::filesystem::path dir = target.parent_path();
  std::filesystem::path name(".");
  name += target.filename();
  name += ".tmpXXXXXX";
  std::filesystem::path tmpl = dir.empty() ? name : dir / name;
  int fd = fileio::makeTemp(tmpl);
  if (fd < 0) throw IoError(ioCodeFromErrno(errno));
  fd_ = fd;
  temp_ = tmpl;
  // mkstemp makes the file private (0600); the document gets the mode of an
  // ordinary new file, or keeps the mode of the document it replaces.
  if (fileio::changeMode(fd_, fileio::newFileMode(target)) != 0) {
    int err = errno;
    abandon();
    throw IoError(ioCodeFromErrno(err));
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
// removes the temporary file and throws.
void OutputFile::flush() {
  if (buffer_.empty()) return;
  const std::int64_t at = static_cast<std::int64_t>(offset_);
  offset_ += static_cast<long long>(buffer_.size());
  if (int err = writer_->submit(std::move(buffer_), at); err != 0) {
    abandon();
    throw IoError(ioCodeFromErrno(err));
  }
  buffer_ = writer_->spareBuffer();
  buffer_.reserve(kFileBuffer);
}

// No fsync: the document is written in one go and can be made again at any
// time, and waiting for the disk would cost more than the whole export. On
// ext4 (and the other journalled file systems in use) a rename that replaces
// a file waits for the new file's data, so after a crash the target holds
// either the old document or the new one.
void OutputFile::commit() {
  if (fd_ < 0) throw IoError(kFileNotOpen);
  flush();
  if (int err = writer_->wait(); err != 0) {
    abandon();
    throw IoError(ioCodeFromErrno(err));
  }
  writer_.reset();
  int fd = fd_;
  fd_ = -1;
  if (fileio::closeFile(fd) != 0) {
    int err = errno;
    abandon();
    throw IoError(ioCodeFromErrno(err));
  }
  if (fileio::renameFile(temp_, target_) != 0) {
    int err = errno;
    abandon();
    throw IoError(ioCodeFromErrno(err));
  }
  temp_.clear();
}

void OutputFile::abandon() noexcept {
  writer_.reset();  // waits for the block being written
  if (fd_ >= 0) {
    fileio::closeFile(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    fileio::unlinkFile(temp_);
    temp_.clear();
  }
  buffer_.clear();
}

}  // namespace ptg
