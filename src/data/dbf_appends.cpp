#include "data/dbf_appends.h"

namespace ptg {

uint32_t AppendQueue::add(std::string_view record, uint32_t nextRecno) {
  if (count_ == 0) {
    first_ = nextRecno;
    if (pending_.capacity() < kBuffer) pending_.reserve(kBuffer + record.size() + 1);
  }
  const uint32_t recno = first_ + count_;
  pending_.append(record);
  ++count_;
  return recno;
}

int AppendQueue::handOver(int fd, file::Offset at, const unsigned char header[7]) {
  if (count_ == 0) return 0;
  // The write order, which the writing thread keeps, so that a failure or
  // a kill at any moment leaves a table that every reader takes:
  //  1. the records after the first one's deletion flag, and the new
  //     end-of-file marker after them; the old marker, where that flag
  //     goes, still ends the table, so readers that stop at the marker
  //     (dbfread) and readers that go by the count agree, however much of
  //     this large write was done;
  //  2. that deletion flag over the old marker;
  //  3. the record count (and the date).
  // The count never points past the records written; between 2 and 3 the
  // new records stand complete after the counted ones, which readers that
  // stop at the marker already show. The table puts a failure right at
  // once; after a kill, the next refill empties the table first.
  const size_t recordLength = pending_.size() / count_;
  pending_.push_back('\x1A');
  const char flag = pending_[0];
  count_ = 0;
  first_ = 0;
  if (!writer_) writer_ = std::make_unique<BackgroundWriter>(fd);
  // Everything after the first record's deletion flag, written from where it lies.
  const size_t length = pending_.size() - 1;
  int err = writer_->submit(std::move(pending_), 1, length, at + 1);
  if (err == 0) err = writer_->submit(std::string(1, flag), at);
  if (err == 0) err = writer_->submit(std::string(reinterpret_cast<const char*>(header), 7), 1);
  pending_ = writer_->spareBuffer();
  pending_.clear();
  pending_.reserve(kBuffer + recordLength + 1);
  if (err != 0) writer_.reset();
  return err;
}

int AppendQueue::wait() {
  if (!writer_) return 0;
  const int err = writer_->wait();
  if (err != 0) writer_.reset();
  return err;
}

void AppendQueue::clear() {
  pending_.clear();
  count_ = 0;
  first_ = 0;
}

void AppendQueue::discard() {
  writer_.reset();
  clear();
}

}  // namespace ptg
