#include "data/background_writer.h"

#include "data/file_handle.h"
#include "data/file_io.h"

#include <algorithm>

namespace ptg {

namespace {
constexpr size_t kMaxQueued = 3;
// A block of at least this many bytes is sent on to the disk as soon as it
// is written, so that the sync at the end of a large file has little left
// to wait for.
constexpr size_t kWritebackFrom = 256 << 10;
// Buffers of at least this many bytes are kept for the next blocks; small
// ones (a flag, a header) are not worth keeping.
constexpr size_t kSpareFrom = 64 << 10;
}

BackgroundWriter::BackgroundWriter(int fd) : fd_(fd), thread_([this] { run(); }) {}

BackgroundWriter::~BackgroundWriter() {
  {
    std::unique_lock lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

int BackgroundWriter::submit(std::string&& bytes, size_t from, size_t length, file::Offset offset) {
  from = std::min(from, bytes.size());
  length = std::min(length, bytes.size() - from);
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queue_.size() < kMaxQueued || error_ != 0; });
  if (error_ != 0) return error_;
  queue_.push_back(Job{std::move(bytes), from, length, offset});
  lock.unlock();
  changed_.notify_all();
  return 0;
}

int BackgroundWriter::wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return (queue_.empty() && !busy_) || error_ != 0; });
  return error_;
}

std::string BackgroundWriter::spareBuffer() {
  std::unique_lock lock(mutex_);
  if (spare_.empty()) return {};
  std::string s = std::move(spare_.front());
  spare_.pop_front();
  return s;
}

void BackgroundWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and nothing left
    Job job = std::move(queue_.front());
    queue_.pop_front();
    if (error_ != 0) continue;  // after a failure nothing more is written
    busy_ = true;
    lock.unlock();

    const int err = file::writeAll(fd_, job.bytes.data() + job.from, job.length, job.offset);
    if (err == 0 && job.length >= kWritebackFrom)
      fileio::startWriteback(fd_, job.offset, static_cast<file::Offset>(job.length));

    lock.lock();
    busy_ = false;
    if (err != 0 && error_ == 0) error_ = err;
    if (spare_.size() < kMaxQueued && job.bytes.capacity() >= kSpareFrom) spare_.push_back(std::move(job.bytes));
    changed_.notify_all();
  }
}

}  // namespace ptg
