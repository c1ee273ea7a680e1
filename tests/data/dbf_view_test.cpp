// The cursor's view over records held in memory: the order of one column's
// stored bytes (equal keys in record order), the filter, deleted records
// passed over, and the cursor's place kept through appends, edits and
// deletions, without a table file.

#include "data/dbf_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace ptg {
namespace {

constexpr uint32_t kHeader = 33;
// A record: the deletion flag, a key of 3 bytes, a number of 3 bytes.
constexpr uint32_t kRecord = 7;
const FieldDef kKey{"KEY", 'C', 3, 0, 1};

struct Records {
  std::string bytes = std::string(kHeader, 'H');
  uint32_t count = 0;
  size_t reads = 0;
  size_t bytesRead = 0;
  RecordCache cache{[this](char* buf, size_t n, file::Offset off) {
    ASSERT_LE(static_cast<size_t>(off) + n, bytes.size());
    ++reads;
    bytesRead += n;
    std::memcpy(buf, bytes.data() + off, n);
  }};

  Records() { cache.reset(kHeader, kRecord, 0); }
  static std::string make(const std::string& key, uint32_t n, bool deleted = false) {
    std::string r(kRecord, ' ');
    r[0] = deleted ? '*' : ' ';
    r.replace(1, std::min<size_t>(key.size(), 3), key.substr(0, 3));
    const std::string num = std::to_string(n);
    r.replace(kRecord - num.size(), num.size(), num);
    return r;
  }
  void add(const std::string& key, bool deleted = false) {
    ++count;
    bytes += make(key, count, deleted);
  }
  std::string keyOf(const char* rec) const { return std::string(rec + 1, 3); }
};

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
  v.moveTo(4);
  EXPECT_EQ(v.current(), 4u);
  EXPECT_FALSE(v.atEof());
  EXPECT_EQ(r.keyOf(v.currentRecord()), "C  ");
  v.moveTo(5);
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
  r.bytes.replace(kHeader + 3 * kRecord, kRecord, edited);
  r.cache.drop();
  v.edited(edited, true);
  EXPECT_FALSE(v.valid());
  EXPECT_EQ(r.keyOf(v.currentRecord()), "0  ") << "the edited bytes are current";
  v.ensure();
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
  r.bytes[kHeader + 4 * kRecord] = '*';
  r.cache.drop();
  v.removed(5);
  EXPECT_EQ(v.current(), 1u) << "the next record in the order";
  v.last();
  r.bytes[kHeader + 3 * kRecord] = '*';
  r.cache.drop();
  v.removed(4);
  EXPECT_EQ(v.current(), 6u) << "the previous record at the end";
  EXPECT_FALSE(v.atEof());
  EXPECT_EQ(walk(v), (std::vector<uint32_t>{2, 1, 6}));
}

TEST(DbfView, FirstStoredReadsNoFurtherThanTheFirstLiveRecord) {
  Records r;
  // Larger than a table read whole: the first records are read in a small block.
  const uint32_t n = static_cast<uint32_t>(RecordCache::kWholeTable / kRecord) + 1000;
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
  EXPECT_LT(r.bytesRead, size_t{64} << 10);
  v.ensure();
  v.next();
  EXPECT_EQ(v.current(), 4u);
  EXPECT_FALSE(v.atBof());

  Records none;
  none.add("X", true);
  DbfView e(none.cache, none.count);
  e.setRecordLength(kRecord);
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
  v.pinCurrent();
  r.bytes.replace(kHeader + 3 * kRecord, kRecord, Records::make("Q", 4));
  r.cache.drop();
  (void)r.cache.record(1);
  EXPECT_EQ(r.keyOf(v.currentRecord()), "C  ") << "the bytes the cursor stood on";
  v.rereadCurrent();
  EXPECT_EQ(r.keyOf(v.currentRecord()), "Q  ");
}

// A view made in two halves at once: the first judged by this view, the
// second by another view over the same records (another cursor on the same
// file) on a thread of its own. It is the view that one pass makes; each
// filter meets its half's live records in stored order; the first half's
// error is the one reported, and the second half's only when the first has
// none, after the first half was announced as read.
TEST(DbfView, AViewMadeInTwoHalvesIsTheViewOfOnePass) {
  Records r, copy;
  std::mt19937 rng(11);
  for (uint32_t i = 1; i <= 2000; ++i) {
    const std::string key{static_cast<char>('A' + rng() % 6), static_cast<char>('A' + rng() % 26)};
    r.add(key, rng() % 20 == 0);
  }
  copy.bytes = r.bytes;
  copy.count = r.count;
  const uint32_t half = r.count / 2;
  const auto takes = [](const char* rec) { return rec[1] != 'C'; };

  DbfView one(r.cache, r.count);
  one.setRecordLength(kRecord);
  one.setOrder(1, &kKey);
  one.setFilter([&] { return takes(one.currentRecord()); });
  one.ensure();
  std::vector<uint32_t> live;
  for (uint32_t i = 1; i <= r.count; ++i)
    if (r.bytes[kHeader + (i - 1) * kRecord] != '*') live.push_back(i);

  struct Case {
    const char* name;
    uint32_t failFirstAt, failSecondAt;  // 0: no error
  };
  for (const Case& c : {Case{"no error", 0, 0}, Case{"an error in the first half", 300, 0},
                        Case{"an error in the second half", 0, 1500}, Case{"errors in both halves", 300, 1500}}) {
    SCOPED_TRACE(c.name);
    DbfView v(r.cache, r.count);
    DbfView other(copy.cache, copy.count);
    v.setRecordLength(kRecord);
    other.setRecordLength(kRecord);
    std::vector<uint32_t> askedFirst, askedSecond;
    std::vector<std::string> said;  // in the order things happened on this thread
    v.setOrder(1, &kKey);
    v.setFilter([&] {
      askedFirst.push_back(v.current());
      if (v.current() == c.failFirstAt) throw std::runtime_error("first");
      return takes(v.currentRecord());
    });
    v.setSecondHalf(
        [&](uint32_t from, uint32_t to, const FieldDef* keyOf, std::vector<uint32_t>& recnos, std::string& keys) {
          other.judge(
              from, to,
              [&] {
                askedSecond.push_back(other.current());
                if (other.current() == c.failSecondAt) throw std::runtime_error("second");
                return takes(other.currentRecord());
              },
              keyOf, recnos, keys);
        },
        2, [&] { said.push_back("first half read"); });
    try {
      v.ensure();
      said.push_back("made");
    } catch (const std::runtime_error& e) {
      said.push_back(e.what());
    }
    const auto liveUpTo = [&](uint32_t from, uint32_t last) {
      std::vector<uint32_t> out;
      for (uint32_t i : live)
        if (i >= from && i <= last) out.push_back(i);
      return out;
    };
    EXPECT_EQ(askedFirst, liveUpTo(1, c.failFirstAt ? c.failFirstAt : half));
    EXPECT_EQ(askedSecond, liveUpTo(half + 1, c.failSecondAt ? c.failSecondAt : r.count));
    if (c.failFirstAt) {
      EXPECT_EQ(said, (std::vector<std::string>{"first"}));
    } else if (c.failSecondAt) {
      EXPECT_EQ(said, (std::vector<std::string>{"first half read", "second"}));
    } else {
      EXPECT_EQ(said, (std::vector<std::string>{"first half read", "made"}));
      EXPECT_EQ(v.records(), one.records());
      EXPECT_GT(v.records().size(), 1000u);
    }
  }
}

}  // namespace
}  // namespace ptg
