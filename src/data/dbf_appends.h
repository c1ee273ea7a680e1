#pragma once
// The appends to a table held exclusively: gathered in memory up to about
// kBuffer bytes, then handed to a thread of their own that writes them while
// the next ones are gathered, in a write order that leaves a table every
// reader takes, whatever moment a failure or a kill comes.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "data/background_writer.h"
#include "data/file_handle.h"

namespace ptg {

class AppendQueue {
 public:
  // Appends are gathered up to this many bytes.
  static constexpr size_t kBuffer = 1 << 20;

  // Records gathered and not yet handed over.
  uint32_t count() const { return count_; }
  // The number of the first of them.
  uint32_t first() const { return first_; }
  // Gathers a record's bytes; the first record gathered gets the number
  // `nextRecno`. Returns the record's number.
  uint32_t add(std::string_view record, uint32_t nextRecno);
  // Enough is gathered to be handed over.
  bool full() const { return pending_.size() >= kBuffer; }

  // Hands the gathered records to the writing thread of `fd`: the first of
  // them belongs at `at`; `header` is the table's last-update date and new
  // record count (bytes 1-7). Returns 0, or the errno of an earlier failure
  // (the writing thread is then stopped).
  int handOver(int fd, file::Offset at, const unsigned char header[7]);
  // Waits until every record handed over is written; 0, or the errno of the
  // first failure (the writing thread is then stopped).
  int wait();
  // Forgets the records gathered (the table is emptied).
  void clear();
  // Forgets the records gathered and stops the writing thread (the table is
  // closed, or put back together after a failed write: nothing more of what
  // was handed over is written).
  void discard();

 private:
  std::unique_ptr<BackgroundWriter> writer_;
  std::string pending_;
  uint32_t first_ = 0;  // recno of the first pending record
  uint32_t count_ = 0;
};

}  // namespace ptg
