#pragma once
// Where the document's bytes go: a sink. Production writes through a buffered
// file sink into a temporary file beside the target and renames it over the
// target only when the document is complete; tests write into a string.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "data/errors.h"

namespace ptg {

class BackgroundWriter;

// An I/O error of the document file, with the number of the file layer's
// table: 2 "File not found", 3 "Invalid filename", 4 "Too many open files",
// 5 "File access denied", 101 "Disk full", any other "I/O error %d". The
// table's text is the message's first sentence (the same in every language);
// `detail` (the path and the operating system's reason) follows it.
class IoError : public WithMessage<std::runtime_error> {
 public:
  explicit IoError(int code);
  IoError(int code, Message detail);
  int code() const { return code_; }

 private:
  int code_;
};

std::string ioErrorText(int code);
Message ioErrorMessage(int code);
// The number for an operating-system error (errno): a missing folder gives 3,
// no permission 5, a full disk 112, too many open files 4.
int ioCodeFromErrno(int err);

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Throws IoError when the bytes cannot be written.
  virtual void write(const char* data, size_t size) = 0;

  // A sink that gathers the bytes in a buffer of its own may let the writer
  // put them there itself, sparing a copy of every byte: space(n) gives room
  // for at least n bytes after the ones it holds (passing its buffer on
  // first when it is full, and throwing as write() does); filled(k) takes
  // the first k bytes of that room as written, as write() of them would.
  // The room is the writer's until the next call of space(), filled() or
  // write(); what it holds then and was not taken by filled() is dropped.
  // A sink without such a buffer gives no room: the writer then keeps a
  // buffer of its own and hands its bytes to write().
  struct Room {
    char* at = nullptr;
    size_t size = 0;
  };
  virtual Room space(size_t) { return {}; }
  virtual void filled(size_t) {}
};

class StringSink : public ByteSink {
 public:
  void write(const char* data, size_t size) override { text.append(data, size); }
  std::string text;
};

// The detail of an IoError for `err` while doing `what` (e.g. "Cannot
// create a file in the folder /x"): "<what>: <reason>", and for a full disk
// or quota "The disk is full. <what>: <reason>".
Message ioErrorDetail(Message what, int err);

// The document file. open() checks the target, removes the temporary files
// that earlier exports of the same target left behind when they were killed,
// and creates a temporary file in the target's folder (".NAME.tmpXXXXXX",
// locked while this object owns it); write() buffers; commit() flushes,
// syncs to the disk, closes and renames the temporary file over the target
// and syncs the folder; the destructor (or abandon()) removes the temporary
// file when commit() was not reached, so an existing document stays as it
// was. A pending interrupt (data/interrupt.h) is honoured while the document
// is written and just before the rename.
class OutputFile : public ByteSink {
 public:
  OutputFile();
  ~OutputFile() override;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // What can be known before the long work: the folder exists and is one;
  // the name is not empty, "." or ".."; a target that exists is a regular
  // file (no folder, device, FIFO, socket or symbolic link) that is not
  // read-only and that this user may write. Throws IoError (code 3 for a
  // name that leads nowhere, 5 for a target that may not be replaced).
  static void checkTarget(const std::filesystem::path& target);
  // Removes ".NAME.tmpXXXXXX" files beside `target` that no running export
  // holds (left by an export that was killed); returns how many.
  static int removeStaleTemporaries(const std::filesystem::path& target) noexcept;

  void open(const std::filesystem::path& target);  // throws IoError
  void write(const char* data, size_t size) override;
  // The document writer fills the file's buffer itself (see ByteSink).
  Room space(size_t atLeast) override;
  void filled(size_t size) override;
  void commit();   // throws IoError
  void abandon() noexcept;
  const std::filesystem::path& temporaryPath() const { return temp_; }

 private:
  void flush();
  // Ends the room that space() gave: the buffer holds the bytes before it
  // and those that filled() took.
  void endLoan();
  std::filesystem::path target_;
  std::filesystem::path temp_;
  int fd_ = -1;
  // A second descriptor of the temporary file that holds its lock (flock)
  // until the file has its final name or is removed.
  int lockFd_ = -1;
  // The bytes gathered are buffer_[0, used_); the rest of the buffer is
  // room, kept from one block to the next so that it is not cleared again.
  std::string buffer_;
  size_t used_ = 0;
  // Makes the buffer at least n bytes long.
  void grow(size_t n) {
    if (buffer_.size() < n) buffer_.resize(n);
  }
  // While room is lent: the buffer's size then, and where the room begins
  // (the bytes held before it). A buffer of another size (emptied by
  // abandon()) holds no room.
  bool lent_ = false;
  size_t loanEnd_ = 0;
  size_t loanFrom_ = 0;
  // Full buffers are written on a thread of their own while the next fills.
  std::unique_ptr<BackgroundWriter> writer_;
  long long offset_ = 0;  // where the next buffer goes
};

}  // namespace ptg
