// The hashes of invoice numbers and the sets and lists that hold them for the
// export's summary.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>
#include <map>
#include <string>

#include "data/hash_set64.h"

namespace ptg {
namespace {

TEST(HashSet64, insert_and_contains) {
  HashSet64 s;
  EXPECT_FALSE(s.contains(42));
  EXPECT_TRUE(s.insert(42));
  EXPECT_FALSE(s.insert(42));
  EXPECT_TRUE(s.contains(42));
  EXPECT_FALSE(s.contains(0));
  EXPECT_TRUE(s.insert(0)) << "0 is a value like any other";
  EXPECT_TRUE(s.contains(0));
  EXPECT_FALSE(s.contains(1));
  EXPECT_TRUE(s.insert(1));
  // Growing keeps every value.
  for (uint64_t v = 1000; v < 101000; ++v) s.insert(v * 0x9E3779B97F4A7C15ULL);
  for (uint64_t v = 1000; v < 101000; ++v) ASSERT_TRUE(s.contains(v * 0x9E3779B97F4A7C15ULL)) << v;
  EXPECT_FALSE(s.contains(999 * 0x9E3779B97F4A7C15ULL));
  EXPECT_EQ(s.size(), 100003u);
  size_t n = 0;
  bool zero = false;
  s.forEach([&](uint64_t v) {
    ++n;
    zero = zero || v == 0;
  });
  EXPECT_EQ(n, s.size());
  EXPECT_TRUE(zero);
}

TEST(HashList64, repeated_finds_exactly_the_values_met_more_than_once) {
  // Enough values for the list to be parted (more than a few thousand).
  for (size_t n : {size_t{5000}, size_t{300000}}) {
    SCOPED_TRACE(n);
    HashList64 list;
    std::map<uint64_t, int> counts;
    uint64_t x = 7;
    for (size_t i = 0; i < n; ++i) {
      x = x * 6364136223846793005ULL + 1442695040888963407ULL;
      // Every 97th value repeats an earlier one, every 1000th twice.
      uint64_t v = x;
      if (i % 97 == 50) v = counts.begin()->first;
      list.push(v);
      ++counts[v];
      if (i % 1000 == 999) {
        list.push(v);
        ++counts[v];
      }
    }
    EXPECT_EQ(list.size(), n + n / 1000);
    const HashSet64 repeated = list.repeated();
    size_t expected = 0;
    for (const auto& [v, c] : counts) {
      if (c > 1) ++expected;
      ASSERT_EQ(repeated.contains(v), c > 1) << v;
    }
    EXPECT_EQ(repeated.size(), expected);
    EXPECT_GT(expected, 0u);
  }
}

TEST(HashList64, repeated_in_a_short_list) {
  HashList64 list;
  EXPECT_TRUE(list.repeated().empty());
  for (uint64_t v : {5, 9, 5, 0, 7, 0, 5}) list.push(v);
  const HashSet64 r = list.repeated();
  EXPECT_EQ(r.size(), 2u);
  EXPECT_TRUE(r.contains(5));
  EXPECT_TRUE(r.contains(0));
  EXPECT_FALSE(r.contains(9));
}

TEST(TextHash, tells_apart_what_the_summary_must_tell_apart) {
  EXPECT_NE(textHash("ab"), textHash(std::string("ab\0", 3)));
  EXPECT_NE(textHash("ab"), textHash("ab "));
  EXPECT_NE(textHash(""), textHash(std::string(1, '\0')));
  EXPECT_NE(textHash("SZ-2016/000001X"), textHash("SZ-2016/000001Y")) << "a difference after the eighth byte";
  EXPECT_NE(textHash("SZ-2016/"), textHash("SZ-2017/"));
  EXPECT_EQ(textHash("SZ-2016/000001"), textHash(std::string("SZ-2016/000001")));
  // Two million invoice numbers of the usual forms: no two share a hash.
  std::vector<uint64_t> hashes;
  char buf[32];
  for (int year = 2015; year <= 2016; ++year)
    for (int n = 1; n <= 1000000; ++n) {
      std::snprintf(buf, sizeof buf, "SZ-%d/%06d", year, n);
      hashes.push_back(textHash(buf));
    }
  std::sort(hashes.begin(), hashes.end());
  EXPECT_EQ(std::adjacent_find(hashes.begin(), hashes.end()), hashes.end());
}

}  // namespace
}  // namespace ptg
