#pragma once
// The table layer's read cache: the records of a table, read from its file in
// large blocks.
//
// record() serves records by number from a few blocks of consecutive
// records: reading on from a block reads ahead in growing blocks, a jump
// elsewhere (a customer looked up by its code) reads a few records only, and
// a small table (the customers, the settings) is read whole at once.
//
// inOrder() serves the records of a view (record numbers in the order the
// cursor visits them) by position. An order that follows the file, or a few
// runs through it, is served by the blocks. An order that jumps about the
// file (the blocks miss more than one record in kMissRate) is served from a
// window: the records of the next positions, gathered in ascending file
// order, nearby records in one read. A pass over such a view reads each part
// of the file about once per window of kWindowBytes, never a record at a
// time; after a jump elsewhere the window starts small and grows again.
//
// Nothing is kept across drop(): the table drops the cache whenever its
// records may have changed (a write, a refresh).
//
// Reading on through a large table in the largest blocks (a pass through the
// whole file, a view in file order), the block after the one just read is
// read ahead on a thread of its own when the table gives a reader that any
// thread may call (readAheadWith): the next block is then there when the
// cursor reaches it. What is read ahead is bound to the records there are
// when it starts, goes with drop() and dropRecord() like the blocks, and a
// read ahead that fails is simply read again, so the error is the table's own.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/file_handle.h"

namespace ptg {

class RecordCache {
 public:
  // Reads n bytes at an offset, or throws.
  using Reader = std::function<void(char* buf, size_t n, file::Offset offset)>;

  // Records of more bytes than this in all are read in blocks, never whole.
  static constexpr size_t kWholeTable = 16 << 20;
  // The largest block read on from the one before.
  static constexpr size_t kReadBlock = 1 << 20;
  // The most record bytes a window of a view holds.
  static constexpr size_t kWindowBytes = 32 << 20;
  // Records this far apart (in bytes) or nearer are read in one read.
  static constexpr size_t kGap = 16 << 10;
  // The blocks' misses are counted over this many records of a view; more
  // than one miss in kMissRate records turns the view to windows.
  static constexpr size_t kRateSample = 1024;
  static constexpr size_t kMissRate = 16;

  // Reads n bytes at an offset from any thread, never throwing: 0, or an
  // error (whatever it is, the read is made again through Reader).
  using AheadReader = std::function<int(char* buf, size_t n, file::Offset offset)>;

  explicit RecordCache(Reader read);
  ~RecordCache();
  RecordCache(const RecordCache&) = delete;
  RecordCache& operator=(const RecordCache&) = delete;

  // Reads the next block ahead while the cursor reads on (see above).
  void readAheadWith(AheadReader read);

  // The table's layout; drops everything.
  void reset(uint32_t headerLength, uint32_t recordLength, uint32_t count);
  // The records in the file changed in number (appends, emptying): the blocks stay.
  void setCount(uint32_t count) { count_ = count; }

  // The stored bytes of record `recno` (1-based, at most the count), valid
  // until the next call of this cache.
  const char* record(uint32_t recno);
  // The stored bytes of record view[pos], valid until the next call.
  const char* inOrder(const std::vector<uint32_t>& view, size_t pos);

  void drop();
  // Drops a block that holds this record (it is being written).
  void dropRecord(uint32_t recno);
  // The view changed its positions: the window goes.
  void dropWindow() {
    windowCount_ = 0;
    windowed_ = false;
    served_ = 0;
    misses_ = 0;
  }
  // Drops everything and gives back the memory of the window (the cursor
  // has gone past the end of the view, or the table is closed).
  void release();

  // Bytes held (blocks and window), for tests.
  size_t bytesHeld() const;
  // Blocks served by reading ahead, for tests.
  uint64_t blocksReadAhead() const { return servedAhead_; }

 private:
  struct Block {
    std::string data;
    uint32_t first = 0;  // recno of the block's first record
    uint32_t count = 0;
    uint64_t used = 0;
  };
  file::Offset offsetOf(uint32_t recno) const {
    return static_cast<file::Offset>(headerLength_) + static_cast<file::Offset>(recno - 1) * recordLength_;
  }
  void gather(const std::vector<uint32_t>& view, size_t pos, size_t n);
  // Starts reading the block after `b` ahead, when reading on has reached the largest blocks.
  void startAhead(const Block& b);
  void cancelAhead();

  Reader read_;
  class Ahead;
  AheadReader aheadRead_;
  std::unique_ptr<Ahead> ahead_;  // made with the first block read ahead
  uint64_t servedAhead_ = 0;
  uint32_t headerLength_ = 0;
  uint32_t recordLength_ = 1;
  uint32_t count_ = 0;

  static constexpr size_t kBlocks = 4;
  Block blocks_[kBlocks];
  uint64_t tick_ = 0;

  // The window: the records of view positions [windowFirst_, windowFirst_ + windowCount_).
  std::unique_ptr<char[]> window_;
  size_t windowBytes_ = 0;
  size_t windowFirst_ = 0;
  size_t windowCount_ = 0;
  bool scattered_ = false;  // the last window's records lay scattered over the file
  // Served by the blocks until they miss too often; then by windows.
  bool windowed_ = false;
  size_t served_ = 0;
  size_t misses_ = 0;
  std::string scratch_;
  std::vector<std::pair<uint32_t, uint32_t>> wanted_;  // (recno, slot in the window)
};

}  // namespace ptg
