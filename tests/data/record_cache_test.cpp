// The table layer's read cache over a file held in memory: every record it
// serves is the record asked for, whatever the order, and the reads it makes
// stay few and large: a view that jumps all over a large table is read in
// about one pass per window, not a record at a time, and a filtered view in
// file order reads the file once in growing blocks.

#include "data/record_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace ptg {
namespace {

constexpr uint32_t kHeader = 97;
constexpr uint32_t kRecord = 100;

// A table's bytes: a header, then records whose text names their number.
struct FakeTable {
  std::string bytes;
  uint32_t count = 0;
  size_t reads = 0;
  size_t bytesRead = 0;

  explicit FakeTable(uint32_t n) : count(n) {
    bytes.assign(kHeader, 'H');
    for (uint32_t r = 1; r <= n; ++r) bytes += expected(r, 'a');
  }
  static std::string expected(uint32_t recno, char fill) {
    std::string rec(kRecord, fill);
    char text[16];
    const int len = std::snprintf(text, sizeof text, " %u", recno);
    rec.replace(0, static_cast<size_t>(len), text);
    return rec;
  }
  RecordCache::Reader reader() {
    return [this](char* buf, size_t n, file::Offset off) {
      ASSERT_LE(static_cast<size_t>(off) + n, bytes.size());
      ++reads;
      bytesRead += n;
      std::copy_n(bytes.data() + off, n, buf);
    };
  }
  size_t tableBytes() const { return static_cast<size_t>(count) * kRecord; }
};

std::string recordAt(const char* p) { return std::string(p, kRecord); }

// Large enough to be read in blocks, not whole.
constexpr uint32_t kLarge = static_cast<uint32_t>(RecordCache::kWholeTable / kRecord) + 40000;

TEST(RecordCache, ASmallTableIsReadWholeOnce) {
  FakeTable t(1000);
  RecordCache c(t.reader());
  c.reset(kHeader, kRecord, t.count);
  for (uint32_t r : {500u, 1u, 1000u, 2u, 999u}) EXPECT_EQ(recordAt(c.record(r)), FakeTable::expected(r, 'a'));
  std::vector<uint32_t> view(t.count);
  std::iota(view.rbegin(), view.rend(), 1u);  // backwards
  for (size_t p = 0; p < view.size(); ++p) ASSERT_EQ(recordAt(c.inOrder(view, p)), FakeTable::expected(view[p], 'a'));
  EXPECT_EQ(t.reads, 1u);
}

TEST(RecordCache, AViewThatJumpsAboutALargeTableIsReadInLargeReads) {
  FakeTable t(kLarge);
  RecordCache c(t.reader());
  c.reset(kHeader, kRecord, t.count);
  std::vector<uint32_t> view(t.count);
  std::iota(view.begin(), view.end(), 1u);
  std::mt19937 rng(5);
  std::shuffle(view.begin(), view.end(), rng);
  for (int pass = 0; pass < 2; ++pass) {
    const size_t readsBefore = t.reads, bytesBefore = t.bytesRead;
    for (size_t p = 0; p < view.size(); ++p)
      ASSERT_EQ(recordAt(c.inOrder(view, p)), FakeTable::expected(view[p], 'a')) << p;
    // The blocks try the first records (each a small read), then the file
    // is read in reads of up to a block, about once for each window of the
    // largest size.
    const size_t windows = t.tableBytes() / RecordCache::kWindowBytes + 1;
    const size_t trial = RecordCache::kRateSample;
    EXPECT_LE(t.bytesRead - bytesBefore, trial * 4096 + windows * t.tableBytes()) << "pass " << pass;
    EXPECT_LE(t.reads - readsBefore, trial + windows * (t.tableBytes() / RecordCache::kReadBlock + 1) * 2)
        << "pass " << pass;
  }
  // The memory held stays within the window, the block size and the blocks.
  EXPECT_LE(c.bytesHeld(), RecordCache::kWindowBytes + 8 * RecordCache::kReadBlock);
}

TEST(RecordCache, AFilteredViewInFileOrderReadsTheFileOnce) {
  FakeTable t(kLarge);
  RecordCache c(t.reader());
  c.reset(kHeader, kRecord, t.count);
  std::vector<uint32_t> view;
  for (uint32_t r = 1; r <= t.count; ++r)
    if (r % 3 != 0 && r % 7 != 0) view.push_back(r);  // the records a filter keeps
  for (size_t p = 0; p < view.size(); ++p) ASSERT_EQ(recordAt(c.inOrder(view, p)), FakeTable::expected(view[p], 'a'));
  EXPECT_LE(t.bytesRead, t.tableBytes());
  EXPECT_LE(t.reads, 2 * (t.tableBytes() / RecordCache::kReadBlock) + 16);
}

TEST(RecordCache, AJumpReadsLittleAndADropReadsAgain) {
  FakeTable t(kLarge);
  RecordCache c(t.reader());
  c.reset(kHeader, kRecord, t.count);
  std::vector<uint32_t> view(t.count);
  std::iota(view.begin(), view.end(), 1u);
  EXPECT_EQ(recordAt(c.inOrder(view, 100000)), FakeTable::expected(100001, 'a'));
  EXPECT_LE(t.bytesRead, 4096u);
  EXPECT_EQ(recordAt(c.record(77)), FakeTable::expected(77, 'a'));
  EXPECT_LE(t.bytesRead, 8192u);
  // Another program changed the records: what was read stays until the table drops it.
  for (uint32_t r : {77u, 100001u, 100002u})
    t.bytes.replace(kHeader + (r - 1) * kRecord, kRecord, FakeTable::expected(r, 'b'));
  EXPECT_EQ(recordAt(c.inOrder(view, 100001)), FakeTable::expected(100002, 'a'));
  c.drop();
  EXPECT_EQ(recordAt(c.inOrder(view, 100001)), FakeTable::expected(100002, 'b'));
  EXPECT_EQ(recordAt(c.record(77)), FakeTable::expected(77, 'b'));
  // A record being written is dropped alone.
  t.bytes.replace(kHeader + 76 * kRecord, kRecord, FakeTable::expected(77, 'c'));
  c.dropRecord(77);
  EXPECT_EQ(recordAt(c.record(77)), FakeTable::expected(77, 'c'));
}

// A table whose blocks may be read ahead on another thread: the reads ahead
// take the same bytes under a lock, which the test's changes take too.
struct AheadTable : FakeTable {
  using FakeTable::FakeTable;
  std::mutex m;
  std::atomic<int> started{0}, finished{0};
  file::Offset lastOffset = 0;  // of the last read ahead, under m
  int failWith = 0;             // what every read ahead returns, when not 0
  bool beyondCount = false;     // a read ahead went past the last record

  RecordCache::AheadReader aheadReader() {
    return [this](char* buf, size_t n, file::Offset off) {
      const std::lock_guard<std::mutex> l(m);
      ++started;
      lastOffset = off;
      int result = failWith;
      if (static_cast<size_t>(off) + n > kHeader + static_cast<size_t>(count) * kRecord) beyondCount = true;
      if (result == 0) std::copy_n(bytes.data() + off, std::min(n, bytes.size() - static_cast<size_t>(off)), buf);
      ++finished;
      return result;
    };
  }
  void change(uint32_t recno, char fill) {
    const std::lock_guard<std::mutex> l(m);
    bytes.replace(kHeader + (recno - 1) * kRecord, kRecord, expected(recno, fill));
  }
  // The first record of the last read ahead, once it has ended.
  uint32_t lastAheadFirst() {
    while (finished.load() < started.load()) std::this_thread::yield();
    const std::lock_guard<std::mutex> l(m);
    return static_cast<uint32_t>((lastOffset - kHeader) / kRecord) + 1;
  }
};

TEST(RecordCache, APassThroughALargeTableReadsTheNextBlocksAhead) {
  AheadTable t(kLarge);
  // Records past the count (an append another program has not finished) are never read.
  t.bytes += std::string(3 * RecordCache::kReadBlock, 'x');
  RecordCache c(t.reader());
  c.readAheadWith(t.aheadReader());
  c.reset(kHeader, kRecord, t.count);
  for (uint32_t r = 1; r <= t.count; ++r) ASSERT_EQ(recordAt(c.record(r)), FakeTable::expected(r, 'a')) << r;
  const size_t blocks = t.tableBytes() / RecordCache::kReadBlock;
  EXPECT_GE(c.blocksReadAhead(), blocks - 12);
  // Most bytes came from the reads ahead, not from the cursor's own reads.
  EXPECT_LE(t.bytesRead, 12 * RecordCache::kReadBlock);
  EXPECT_FALSE(t.beyondCount);

  // A filtered view in file order reads ahead as well, after a drop.
  c.drop();
  const uint64_t before = c.blocksReadAhead();
  std::vector<uint32_t> view;
  for (uint32_t r = 1; r <= t.count; ++r)
    if (r % 3 != 0) view.push_back(r);
  for (size_t p = 0; p < view.size(); ++p) ASSERT_EQ(recordAt(c.inOrder(view, p)), FakeTable::expected(view[p], 'a'));
  EXPECT_GE(c.blocksReadAhead() - before, blocks - 12);
  c.release();  // the reading thread ends with the pass
  EXPECT_FALSE(t.beyondCount);
}

TEST(RecordCache, AReadAheadThatFailsIsReadAgainThroughTheTable) {
  AheadTable t(kLarge);
  t.failWith = EIO;
  // The table's own reader reports what is wrong with the file, at the record that meets it.
  const uint32_t cut = t.count - 10;
  RecordCache c([&t, cut](char* buf, size_t n, file::Offset off) {
    if (static_cast<size_t>(off) + n > kHeader + static_cast<size_t>(cut - 1) * kRecord)
      throw std::runtime_error("the table ends early");
    ++t.reads;
    t.bytesRead += n;
    std::copy_n(t.bytes.data() + off, n, buf);
  });
  c.readAheadWith(t.aheadReader());
  c.reset(kHeader, kRecord, t.count);
  uint32_t r = 1;
  try {
    for (; r <= t.count; ++r) ASSERT_EQ(recordAt(c.record(r)), FakeTable::expected(r, 'a')) << r;
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "the table ends early");
  }
  EXPECT_GT(t.started.load(), 5);
  EXPECT_EQ(c.blocksReadAhead(), 0u);
  // Every block before the end was read again by the table, and served.
  EXPECT_GE(r, cut - static_cast<uint32_t>(RecordCache::kReadBlock / kRecord));
}

TEST(RecordCache, ARecordWrittenAfterItsBlockWasReadAheadIsReadAnew) {
  for (const bool wholeDrop : {false, true}) {
    SCOPED_TRACE(wholeDrop ? "drop" : "dropRecord");
    AheadTable t(kLarge);
    RecordCache c(t.reader());
    c.readAheadWith(t.aheadReader());
    c.reset(kHeader, kRecord, t.count);
    uint32_t r = 1;
    for (; t.started.load() == 0; ++r) ASSERT_EQ(recordAt(c.record(r)), FakeTable::expected(r, 'a'));
    // The next block has been read ahead; one of its records is written.
    const uint32_t written = t.lastAheadFirst() + 50;
    ASSERT_GT(written, r);
    t.change(written, 'b');
    if (wholeDrop)
      c.drop();
    else
      c.dropRecord(written);
    for (; r <= t.count; ++r)
      ASSERT_EQ(recordAt(c.record(r)), FakeTable::expected(r, r == written ? 'b' : 'a')) << r;
  }
}

}  // namespace
}  // namespace ptg
