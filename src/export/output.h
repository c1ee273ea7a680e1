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

namespace ptg {

class BackgroundWriter;

// An I/O error of the document file, with the number of the file layer's
// table: 2 "File not found", 3 "Invalid filename", 4 "Too many open files",
// 5 "File access denied", 101 "Disk full", any other "I/O error %d".
class IoError : public std::runtime_error {
 public:
  explicit IoError(int code);
  int code() const { return code_; }

 private:
  int code_;
};

std::string ioErrorText(int code);
// The number for an operating-system error (errno): a missing folder gives 3,
// no permission 5, a full disk 112, too many open files 4.
int ioCodeFromErrno(int err);

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Throws IoError when the bytes cannot be written.
  virtual void write(const char* data, size_t size) = 0;
};

class StringSink : public ByteSink {
 public:
  void write(const char* data, size_t size) override { text.append(data, size); }
  std::string text;
};

// The document file. open() creates a temporary file in the target's folder;
// write() buffers; commit() flushes, closes and renames the temporary file
// over the target; the destructor (or abandon()) removes the temporary file
// when commit() was not reached, so an existing document stays as it was.
class OutputFile : public ByteSink {
 public:
  OutputFile();
  ~OutputFile() override;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void open(const std::filesystem::path& target);  // throws IoError
  void write(const char* data, size_t size) override;
  void commit();   // throws IoError
  void abandon() noexcept;
  const std::filesystem::path& temporaryPath() const { return temp_; }

 private:
  void flush();
  std::filesystem::path target_;
  std::filesystem::path temp_;
  int fd_ = -1;
  std::string buffer_;
  // Full buffers are written on a thread of their own while the next fills.
  std::unique_ptr<BackgroundWriter> writer_;
  long long offset_ = 0;  // where the next buffer goes
};

}  // namespace ptg
