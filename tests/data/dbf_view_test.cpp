// The cursor's view over records held in memory: the order of one column's
// stored bytes (equal keys in record order), the filter, deleted records
// passed over, and the cursor's place kept through appends, edits and
// deletions, without a table file.

#include "data/dbf_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace ptg {
namespace {

// Records begin right after this many header bytes, so record n (counted from 1) starts at kHeader
// + (n - 1) * kRecord; record 4 starts at 33 + 3 * 7 = 54.
constexpr uint32_t kHeader = 33;
// A record: the deletion flag, a key of 3 bytes, a number of 3 bytes.
constexpr uint32_t kRecord = 7;
// The key column that setOrder sorts by in the ordering tests.
const FieldDef kKey{"KEY", 'C', 3, 0, 1};

// Holds a whole table image in one string and serves the cache's reads from it, counting reads and
// bytes so a test can check how much a move touched.
struct Records {
  std::string bytes = std::string(kHeader, 'H');
  uint32_t count = 0;
  size_t reads = 0;
  size_t bytesRead = 0;
  RecordCache cache{[this](char* buf, size_t n, file::Offset off) {
    // A read past the end of the image fails the test instead of copying beyond the string.
    ASSERT_LE(static_cast<size_t>(off) + n, bytes.size());
    ++reads;
    bytesRead += n;
    std::memcpy(buf, bytes.data() + off, n);
  }};

  // Sets the cache to the same header and record lengths that the byte layout here uses.
  Records() { cache.reset(kHeader, kRecord, 0); }
  // Builds one record's bytes: the flag, the key cut to 3 bytes and padded with blanks, and the
  // number right-aligned; make("AB", 7) gives " AB   7".
  static std::string make(const std::string& key, uint32_t n, bool deleted = false) {
    std::string r(kRecord, ' ');
    r[0] = deleted ? '*' : ' ';
    r.replace(1, std::min<size_t>(key.size(), 3), key.substr(0, 3));
    const std::string num = std::to_string(n);
    r.replace(kRecord - num.size(), num.size(), num);
    return r;
  }
  // Record numbers count from 1, so the record added gets the new count as its number.
  void add(const std::string& key, bool deleted = false) {
    ++count;
    bytes += make(key, count, deleted);
  }
  std::string keyOf(const char* rec) const { return std::string(rec + 1, 3); }
};

// Makes the view first, then collects record numbers from the first to the end; the cap of 101
// entries stops a view that never reaches its end from looping forever.
std::vector<uint32_t> walk(DbfView& v) {
  std::vector<uint32_t> seen;
  v.ensure();
  for (v.first(); !v.atEof() && seen.size() <= 100; v.next()) seen.push_back(v.current());
  return seen;
}

// "B" (1), "A" (2), deleted "A" (3), "C" (4), "A" (5), "B" (6)
void fill(Records& r) {
  r.add("B");
  r.add("A");
  r.add("A", true);
  r.add("C");
  r.add("A");
  r.add("B");
}

TEST(DbfView, StoredOrderPassesOverDeletedRecords) {
  Records r;
  fill(r);
  DbfView v(r.cache, r.count);
  v.setRecordLength(kRecord);
  EXPECT_EQ(walk(v), (std::vector<uint32_t>{1, 2, 4, 5, 6}));
  // Stepping past the last record leaves the cursor on no record: number 0 and no bytes.
  v.last();
  EXPECT_EQ(v.current(), 6u);
  EXPECT_FALSE(v.atBof());
  v.next();
  EXPECT_TRUE(v.atEof());
  EXPECT_EQ(v.current(), 0u);
  EXPECT_EQ(v.currentRecord(), nullptr);
}

TEST(DbfView, OrderByKeyBytesEqualKeysInRecordOrderAndFilter) {
  Records r;
  fill(r);
  DbfView v(r.cache, r.count);
  v.setRecordLength(kRecord);
  v.setOrder(1, &kKey);
  // Keys compare as bytes, so "A  " comes before "B  " and "C  ", and the two "A" records keep
  // their record order 2, 5.
  EXPECT_EQ(walk(v), (std::vector<uint32_t>{2, 5, 1, 6, 4}));
  // The filter sees each live record as the current one.
  std::vector<uint32_t> asked;
  v.setFilter([&] {
    asked.push_back(v.current());
    return r.keyOf(v.currentRecord()) != "B  ";
  });
  v.ensure();
  EXPECT_EQ(asked, (std::vector<uint32_t>{1, 2, 4, 5, 6})) << "asked once per live record, in stored order";
  EXPECT_EQ(walk(v), (std::vector<uint32_t>{2, 5, 4}));
  EXPECT_EQ(asked.size(), 5u) << "walking a made view asks nothing";
  // Backwards, and the beginning.
  v.last();
  // The view now holds 2, 5, 4; a step back from the first record sets the beginning flag and
  // leaves the cursor on record 2.
  v.prior();
  EXPECT_EQ(v.current(), 5u);
  v.prior();
  v.prior();
  EXPECT_TRUE(v.atBof());
  EXPECT_EQ(v.current(), 2u);
}

TEST(DbfView, MoveToARecordTheFilterRefusesStandsOnIt) {
  Records r;
  fill(r);
  DbfView v(r.cache, r.count);
  v.setRecordLength(kRecord);
  v.setFilter([&] { return r.keyOf(v.currentRecord()) == "A  "; });
  v.ensure();
  // Record 4 is "C", which the filter refuses, yet moving to it by number still lands on it.
  v.moveTo(4);
  EXPECT_EQ(v.current(), 4u);
  EXPECT_FALSE(v.atEof());
  EXPECT_EQ(r.keyOf(v.currentRecord()), "C  ");
  v.moveTo(5);
  // Position counts from 0 within the view, which holds only records 2 and 5.
  EXPECT_EQ(v.position(), 1u);
  v.prior();
  EXPECT_EQ(v.current(), 2u);
}

TEST(DbfView, AnAppendedRecordTakesItsPlaceInTheOrderAndStaysCurrent) {
  Records r;
  fill(r);
  DbfView v(r.cache, r.count);
  v.setRecordLength(kRecord);
  v.setOrder(1, &kKey);
  v.ensure();
  v.first();
  // "AB " sorts after "A  " since a blank byte is less than 'B', so once sorted the new record
  // stands third.
  r.add("AB");
  v.appended(r.count, Records::make("AB", r.count));
  EXPECT_EQ(v.current(), 7u);
  EXPECT_EQ(r.keyOf(v.currentRecord()), "AB ");
  EXPECT_FALSE(v.atEof());
  v.ensure();
  EXPECT_EQ(v.position(), 2u) << "after A, A: the appended record keeps its place once the view is sorted";
  v.next();
  EXPECT_EQ(v.current(), 1u);
  EXPECT_EQ(walk(v), (std::vector<uint32_t>{2, 5, 7, 1, 6, 4}));
}

TEST(DbfView, AnEditOfTheKeyRebuildsTheViewAroundTheCurrentRecord) {
  Records r;
  fill(r);
  DbfView v(r.cache, r.count);
  v.setRecordLength(kRecord);
  v.setOrder(1, &kKey);
  v.ensure();
  v.moveTo(4);  // "C", last in the order
  const std::string edited = Records::make("0", 4);
  // Record 4's bytes change in the image and the cache is dropped so later reads see the new key.
  r.bytes.replace(kHeader + 3 * kRecord, kRecord, edited);
  r.cache.drop();
  v.edited(edited, true);
  EXPECT_FALSE(v.valid());
  EXPECT_EQ(r.keyOf(v.currentRecord()), "0  ") << "the edited bytes are current";
  v.ensure();
  // '0' is less than 'A' as a byte, so the edited record moves to the front of the new order.
  EXPECT_EQ(v.position(), 0u) << "the current record keeps its place in the new order";
  v.next();
  EXPECT_EQ(v.current(), 2u);
}

TEST(DbfView, RemovingTheCurrentRecordMovesOnOrBackAtTheEnd) {
  Records r;
  fill(r);
  DbfView v(r.cache, r.count);
  v.setRecordLength(kRecord);
  v.setOrder(1, &kKey);
  v.ensure();
  v.moveTo(5);  // A(2) A(5) B(1) B(6) C(4)
  // Sets record 5's deletion flag in the image before the view is told.
  r.bytes[kHeader + 4 * kRecord] = '*';
  r.cache.drop();
  v.removed(5);
  EXPECT_EQ(v.current(), 1u) << "the next record in the order";
  v.last();
  r.bytes[kHeader + 3 * kRecord] = '*';
  r.cache.drop();
  // Record 4 was last in the order, so with no record after it the cursor goes back to 6.
  v.removed(4);
  EXPECT_EQ(v.current(), 6u) << "the previous record at the end";
  EXPECT_FALSE(v.atEof());
  EXPECT_EQ(walk(v), (std::vector<uint32_t>{2, 1, 6}));
}

TEST(DbfView, FirstStoredReadsNoFurtherThanTheFirstLiveRecord) {
  Records r;
  // Larger than a table read whole: the first records are read in a small block.
  const uint32_t n = static_cast<uint32_t>(RecordCache::kWholeTable / kRecord) + 1000;
  // Reserved up front since the loop appends well over a whole table's worth of records one at a
  // time.
  r.bytes.reserve(kHeader + static_cast<size_t>(n) * kRecord);
  r.add("X", true);
  r.add("Y", true);
  for (uint32_t i = 3; i <= n; ++i) r.add("Z");
  DbfView v(r.cache, r.count);
  v.setRecordLength(kRecord);
  v.firstStored();
  EXPECT_EQ(v.current(), 3u);
  EXPECT_TRUE(v.atBof());
  EXPECT_FALSE(v.atEof());
  EXPECT_FALSE(v.valid()) << "the view itself is made by the first move";
  // Staying under 64 KiB of reads shows firstStored did not read the whole table to find record 3.
  EXPECT_LT(r.bytesRead, size_t{64} << 10);
  v.ensure();
  v.next();
  EXPECT_EQ(v.current(), 4u);
  EXPECT_FALSE(v.atBof());

  Records none;
  none.add("X", true);
  DbfView e(none.cache, none.count);
  e.setRecordLength(kRecord);
  // With only a deleted record nothing is live, so the cursor starts at the end.
  e.firstStored();
  EXPECT_TRUE(e.atEof());
  EXPECT_EQ(e.current(), 0u);
}

TEST(DbfView, APinnedRecordOutlivesTheReadCache) {
  Records r;
  fill(r);
  DbfView v(r.cache, r.count);
  v.setRecordLength(kRecord);
  v.ensure();
  v.moveTo(4);
  // Keeps the current record's bytes apart from the cache, which is about to be dropped and
  // refilled.
  v.pinCurrent();
  r.bytes.replace(kHeader + 3 * kRecord, kRecord, Records::make("Q", 4));
  r.cache.drop();
  (void)r.cache.record(1);
  // The image changed, the cache was dropped and refilled by reading record 1, and still the
  // pinned bytes show the old key until rereadCurrent.
  EXPECT_EQ(r.keyOf(v.currentRecord()), "C  ") << "the bytes the cursor stood on";
  v.rereadCurrent();
  EXPECT_EQ(r.keyOf(v.currentRecord()), "Q  ");
}

}  // namespace
}  // namespace ptg
