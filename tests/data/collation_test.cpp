// The Hungarian code page 852 collation against the order in which Free
// Pascal's TDbf keeps index keys (tests/fixtures/mdx, tools/collation).

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "data/collation_hu852.h"
#include "data/cp852.h"
#include "data/dbf.h"
#include "data/mdx.h"
#include "test_support.h"

namespace ptg {
namespace {

std::vector<uint32_t> tdbfOrder(const std::string& file) {
  std::istringstream in(test::readFile(test::fixture("mdx/" + file)));
  std::string tag;
  in >> tag;
  std::vector<uint32_t> out;
  uint32_t r;
  while (in >> r) out.push_back(r);
  return out;
}

// Words in both cases, with and without accents: sorted by our comparison
// (equal words by record number) they stand in TDbf's order.
TEST(CollationHu852, SortsHungarianWordsAsTdbfsIndexDoes) {
  DbfTable t;
  t.open(test::fixture("mdx/words.dbf"), TableOptions{OpenMode::Shared, "", {}, true});
  const int nev = t.requireField("NEV");
  std::vector<std::pair<std::string, uint32_t>> words;
  for (t.first(); !t.eof(); t.next()) words.emplace_back(std::string(t.raw(nev)), t.recno());
  ASSERT_EQ(words.size(), 53u);
  std::stable_sort(words.begin(), words.end(), [](const auto& a, const auto& b) {
    return collation::compareHu852(a.first, b.first) < 0;
  });
  std::vector<uint32_t> ours;
  for (const auto& w : words) ours.push_back(w.second);
  EXPECT_EQ(ours, tdbfOrder("words.order"));
}

// Every ascending character tag that TDbf wrote holds its keys in our order.
TEST(CollationHu852, EveryTdbfCharacterTagIsInOurOrder) {
  for (const char* file : {"mdx/tags.mdx", "mdx/big.mdx", "mdx/words.mdx"}) {
    mdx::IndexFile f;
    f.open(test::fixture(file), false);
    for (const auto& tag : f.tags()) {
      if (tag.keyType != 'C' || tag.descending) continue;
      SCOPED_TRACE(std::string(file) + " " + tag.name);
      const mdx::KeyList k = f.keys(tag);
      ASSERT_GT(k.size(), 1u);
      for (size_t i = 1; i < k.size(); ++i) {
        const int c = collation::compareHu852(k.key(i - 1), k.key(i));
        EXPECT_TRUE(c < 0 || (c == 0 && k.recnos[i - 1] < k.recnos[i]))
            << cp852::toUtf8(k.key(i - 1)) << " / " << cp852::toUtf8(k.key(i));
      }
    }
  }
}

// Pairs where the collation and the byte values disagree, and some where
// they agree, as the experiment found them.
TEST(CollationHu852, RulesTheExperimentShowed) {
  struct Case {
    const char* before;
    const char* after;
  };
  // clang-format off
  const Case cases[] = {
      {"9",        "A"},         // digits before letters
      {"A",        "Á"},         // an accented letter after its base letter...
      {"Á",        "B"},         // ...and before the next letter
      {"O",        "Ö"},  {"Ö", "Ő"}, {"Ő", "P"},
      {"U",        "Ü"},  {"Ü", "Ű"}, {"Ű", "V"},
      {"Zsófi",    "alma"},      // every upper-case letter before every lower-case one
      {"á",        "b"},  {"ö", "ő"}, {"ő", "p"},
      {"z",        "."},         // punctuation after the letters
      {"20160",    "2016.03"},   // so "." sorts after the digits
      {"a b",      "ab"},        // the blank weighs least
      {"alma",     "alma "},     // a text before its longer continuation
      {"csak",     "cukor"},     // "cs" is no letter of its own here
  };
  // clang-format on
  for (const auto& c : cases) {
    const std::string a = cp852::fromUtf8(c.before), b = cp852::fromUtf8(c.after);
    EXPECT_LT(collation::compareHu852(a, b), 0) << c.before << " / " << c.after;
    EXPECT_GT(collation::compareHu852(b, a), 0) << c.after << " / " << c.before;
  }
  EXPECT_EQ(collation::compareHu852("alma", "alma"), 0);
}

// No two bytes share a weight: the experiment's pairs showed no second pass
// over accents or case, so equal weights would be a fault of the table.
TEST(CollationHu852, EveryByteHasAWeightOfItsOwn) {
  std::vector<int> seen(256, 0);
  for (uint8_t w : collation::kHu852Weights) ++seen[w];
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 256);
}

}  // namespace
}  // namespace ptg
