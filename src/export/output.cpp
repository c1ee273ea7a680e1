#include "export/output.h"

#include "data/background_writer.h"
#include "data/file_io.h"
#include "data/interrupt.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace ptg {

namespace {

// Bytes gathered before they go to the file in one write.
constexpr size_t kFileBuffer = 1 << 20;

// I/O error number used when write() is called without an open file.
constexpr int kFileNotOpen = 103;

// The folder a file of `target` goes into ("." for a bare name).
std::filesystem::path folderOf(const std::filesystem::path& target) {
  std::filesystem::path dir = target.parent_path();
  return dir.empty() ? std::filesystem::path(".") : dir;
}

// The name a temporary document of `target` starts with; six random
// characters follow it.
std::string temporaryPrefix(const std::filesystem::path& target) {
  return "." + fileio::utf8(target.filename()) + ".tmp";
}

Message kindOf(std::filesystem::file_type type) {
  switch (type) {
    case std::filesystem::file_type::character: return Message(MsgId::OutCharacterDevice, {});
    case std::filesystem::file_type::block: return Message(MsgId::OutBlockDevice, {});
    case std::filesystem::file_type::fifo: return Message(MsgId::OutFifo, {});
    case std::filesystem::file_type::socket: return Message(MsgId::OutSocket, {});
    default: return Message(MsgId::OutOtherKind, {});
  }
}

// The errno value of a std::filesystem error.
int errnoOf(const std::error_code& ec) {
  const std::error_condition c = ec.default_error_condition();
  return c.category() == std::generic_category() ? c.value() : EIO;
}

[[noreturn]] void fail(int err, Message what) {
  throw IoError(ioCodeFromErrno(err), ioErrorDetail(std::move(what), err));
}

// The existing target as it may be replaced: a regular file that is not
// read-only and that this user may write; a missing one is fine.
void checkExistingTarget(const std::filesystem::path& target) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(target, ec);
  if (st.type() == fs::file_type::not_found) return;
  if (ec) fail(errnoOf(ec), Message(MsgId::OutLookAt, {fileio::utf8(target)}));
  const std::string t = fileio::utf8(target);
  if (st.type() == fs::file_type::symlink) {
    std::error_code ec;
    const auto to = std::filesystem::read_symlink(target, ec);
    throw IoError(5, ec ? Message(MsgId::OutSymlink, {t}) : Message(MsgId::OutSymlinkTo, {t, fileio::utf8(to)}));
  }
  if (st.type() == fs::file_type::directory) throw IoError(5, Message(MsgId::OutIsFolder, {t, OsError{EISDIR}}));
  if (st.type() != fs::file_type::regular) throw IoError(5, Message(MsgId::OutNotRegular, {t, kindOf(st.type())}));
  const fs::perms writable = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  if ((st.permissions() & writable) == fs::perms::none)
    throw IoError(5, Message(MsgId::OutReadOnly, {t}));
  if (fileio::mayWrite(target) != 0) fail(errno, Message(MsgId::OutMayNotWrite, {t}));
}

}  // namespace

IoError::IoError(int code) : WithMessage(ioErrorMessage(code)), code_(code) {}
IoError::IoError(int code, Message detail)
    : WithMessage(Message(MsgId::IoFailure, {ioErrorMessage(code), std::move(detail)})), code_(code) {}

Message ioErrorDetail(Message what, int err) {
  MsgId id = MsgId::IoDetail;
  if (err == ENOSPC) id = MsgId::IoDetailDiskFull;
#ifdef EDQUOT
  if (err == EDQUOT) id = MsgId::IoDetailQuota;
#endif
  return Message(id, {std::move(what), OsError{err}});
}

// The file layer's table; its texts are the same in every language.
Message ioErrorMessage(int code) {
  switch (code) {
    case 2: return Message(MsgId::IoFileNotFound, {});
    case 3: return Message(MsgId::IoInvalidFilename, {});
    case 4: return Message(MsgId::IoTooManyFiles, {});
    case 5: return Message(MsgId::IoAccessDenied, {});
    case 101: return Message(MsgId::IoDiskFull, {});
    default: return Message(MsgId::IoErrorNumber, {code});
  }
}

std::string ioErrorText(int code) { return ioErrorMessage(code).english(); }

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

void OutputFile::checkTarget(const std::filesystem::path& target) {
  const std::string name = target.filename().string();
  if (name.empty())
    throw IoError(3, Message(MsgId::OutNameEmpty, {target.string()}));
  if (name == "." || name == "..")
    throw IoError(3, Message(MsgId::OutNameIsFolder, {target.string()}));
  const std::filesystem::path dir = folderOf(target);
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(dir, ec);
  if (st.type() == std::filesystem::file_type::not_found) fail(ENOENT, Message(MsgId::OutFolderMissing, {fileio::utf8(dir)}));
  if (ec) fail(errnoOf(ec), Message(MsgId::OutFolderUnusable, {fileio::utf8(dir)}));
  if (st.type() != std::filesystem::file_type::directory) fail(ENOTDIR, Message(MsgId::OutNotFolder, {fileio::utf8(dir)}));
  checkExistingTarget(target);
}

int OutputFile::removeStaleTemporaries(const std::filesystem::path& target) noexcept {
  const std::filesystem::path dir = folderOf(target);
  const std::string prefix = temporaryPrefix(target);
  int removed = 0;
  std::error_code ec;
  std::vector<std::filesystem::path> stale;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    const std::string n = fileio::utf8(e.path().filename());
    if (n.size() == prefix.size() + 6 && n.compare(0, prefix.size(), prefix) == 0) stale.push_back(e.path());
  }
  // A running export holds its temporary file until the file has its final
  // name or is gone (fileio::lockTemporary); a file that nobody holds is stale.
  for (const auto& p : stale)
    if (fileio::removeIfUnheld(p) == 0) ++removed;
  return removed;
}

void OutputFile::open(const std::filesystem::path& target) {
  abandon();
  checkTarget(target);
  removeStaleTemporaries(target);
  target_ = target;
  std::filesystem::path dir = target.parent_path();
  const std::filesystem::path name = fileio::pathFromUtf8(temporaryPrefix(target) + "XXXXXX");
  for (int attempt = 0;; ++attempt) {
    std::filesystem::path tmpl = dir.empty() ? name : dir / name;
    int fd = fileio::makeTemp(tmpl);
    if (fd < 0) fail(errno, Message(MsgId::OutCannotCreate, {fileio::utf8(folderOf(target))}));
    fd_ = fd;
    temp_ = tmpl;
    // The lock tells a later export that this file is in use. Another export
    // that cleared stale files may have taken the new file for one in the
    // moment before it was locked: then it is gone, and a new one is made.
    const int held = fileio::lockTemporary(fd_, &lockFd_);
    if (held == 0) break;
    const int err = held < 0 ? errno : 0;
    abandon();
    if (err != 0) fail(err, Message(MsgId::OutCannotLock, {folderOf(target).string()}));
    if (attempt == 10) fail(EBUSY, Message(MsgId::OutCannotKeep, {folderOf(target).string()}));
  }
  // mkstemp makes the file private (0600); the document gets the mode of an
  // ordinary new file, or keeps the mode of the document it replaces.
  if (fileio::changeMode(fd_, fileio::newFileMode(target)) != 0) {
    int err = errno;
    abandon();
    fail(err, Message(MsgId::OutCannotSetMode, {folderOf(target).string()}));
  }
  buffer_.clear();
  used_ = 0;
  offset_ = 0;
  writer_ = std::make_unique<BackgroundWriter>(fd_);
}

void OutputFile::write(const char* data, size_t size) {
  if (fd_ < 0) throw IoError(kFileNotOpen);
  endLoan();
  while (used_ + size > kFileBuffer) {
    const size_t part = kFileBuffer - used_;
    grow(kFileBuffer);
    std::memcpy(buffer_.data() + used_, data, part);
    used_ += part;
    data += part;
    size -= part;
    flush();
  }
  if (size == 0) return;
  grow(kFileBuffer);
  std::memcpy(buffer_.data() + used_, data, size);
  used_ += size;
}

// The buffer grows to a whole block (or more, for a longer line) and the
// part after the bytes held is lent; a buffer that cannot take `atLeast`
// more bytes is passed on first.
ByteSink::Room OutputFile::space(size_t atLeast) {
  if (fd_ < 0) throw IoError(kFileNotOpen);
  endLoan();
  if (used_ > 0 && used_ + atLeast > kFileBuffer) flush();
  const size_t from = used_;
  grow(std::max(kFileBuffer, from + atLeast));
  lent_ = true;
  loanFrom_ = from;
  loanEnd_ = buffer_.size();
  return {buffer_.data() + from, buffer_.size() - from};
}

void OutputFile::filled(size_t size) {
  if (fd_ < 0) throw IoError(kFileNotOpen);
  if (!lent_ || buffer_.size() != loanEnd_ || size > loanEnd_ - loanFrom_)
    throw std::logic_error("the document file was given bytes it had lent no room for");
  used_ = loanFrom_ + size;
  lent_ = false;
}

// The room not filled is simply not counted.
void OutputFile::endLoan() { lent_ = false; }

// Hands the buffer to the writing thread; an error of an earlier block
// removes the temporary file and throws. A pending interrupt stops here.
void OutputFile::flush() {
  endLoan();
  if (interruptRequested()) {
    abandon();
    throwIfInterrupted();
  }
  if (used_ == 0) return;
  const std::int64_t at = static_cast<std::int64_t>(offset_);
  offset_ += static_cast<long long>(used_);
  const size_t length = used_;
  used_ = 0;
  if (int err = writer_->submit(std::move(buffer_), 0, length, at); err != 0) {
    abandon();
    fail(err, Message(MsgId::OutCannotWrite, {target_.string()}));
  }
  buffer_ = writer_->spareBuffer();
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
    fail(err, Message(MsgId::OutCannotWrite, {target_.string()}));
  }
  writer_.reset();
  if (fileio::syncFile(fd_) != 0) {
    int err = errno;
    abandon();
    fail(err, Message(MsgId::OutCannotSync, {target_.string()}));
  }
  int fd = fd_;
  fd_ = -1;
  if (fileio::closeFile(fd) != 0) {
    int err = errno;
    abandon();
    fail(err, Message(MsgId::OutCannotWrite, {target_.string()}));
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
  if (fileio::renameFile(temp_, target_) != 0) {
    int err = errno;
    abandon();
    fail(err, Message(MsgId::OutCannotRename, {target_.string()}));
  }
  temp_.clear();
  fileio::unlockTemporary(lockFd_);
  lockFd_ = -1;
  const std::filesystem::path dir = folderOf(target_);
  if (fileio::syncFolder(dir) != 0)
    fail(errno, Message(MsgId::OutFolderNotSynced, {target_.string(), dir.string()}));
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
  if (lockFd_ >= 0) {
    fileio::unlockTemporary(lockFd_);
    lockFd_ = -1;
  }
  buffer_.clear();
  used_ = 0;
}

}  // namespace ptg
