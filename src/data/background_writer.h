#pragma once
// Writes blocks of a file on a thread of its own, in the order they were
// handed over, so that copying the bytes into the operating system overlaps
// with preparing the next block; a large block is sent on to the disk at
// once (fileio::startWriteback), so that the file's final sync overlaps the
// work too. The first failure stops all later writes and is reported by
// wait() (and by the next submit()).

#include "data/file_handle.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace ptg {

class BackgroundWriter {
 public:
  explicit BackgroundWriter(int fd);
  ~BackgroundWriter();  // waits for every block handed over
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

  // Hands over `bytes` to be written at `offset`; waits while a few blocks
  // are still queued. Returns the errno of an earlier failure (nothing is
  // then queued), else 0.
  int submit(std::string&& bytes, file::Offset offset) { return submit(std::move(bytes), 0, std::string::npos, offset); }
  // The same for the part [from, from + length) of `bytes` (cut to its size),
  // so that a buffer need not be shifted or shortened to be written.
  int submit(std::string&& bytes, size_t from, size_t length, file::Offset offset);
  // Waits until every block handed over is written; returns the errno of the
  // first failure, or 0.
  int wait();
  // A buffer of a block already written, as it was handed over (its bytes
  // are stale: a caller that appends clears it first), or an empty one.
  std::string spareBuffer();

 private:
  struct Job {
    std::string bytes;
    size_t from;
    size_t length;
    file::Offset offset;
  };
  void run();

  int fd_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> queue_;
  std::deque<std::string> spare_;
  bool busy_ = false;
  bool stop_ = false;
  int error_ = 0;
  std::thread thread_;
};

}  // namespace ptg
