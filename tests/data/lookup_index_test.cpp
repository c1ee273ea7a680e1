// locate's lookup of one column on records held in memory: exact keys
// before prefixes, equal keys in record order, deleted records left out,
// letter case and trailing blanks ignored, Hungarian letters upper-cased as
// code page 852 has them, and prefix answers that stay right when asked
// again.

#include "data/lookup_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/cp852.h"

namespace ptg {
namespace {

// Records of one column NEV C(12) after the deletion flag; a text given in
// UTF-8 and stored as code page 852.
struct Records {
  FieldDef column = fieldDef("NEV", 'C', 12);
  std::vector<std::string> rows;
  Records(std::initializer_list<std::pair<const char*, bool>> list) {
    column.offset = 1;
    for (const auto& [text, deleted] : list) {
      std::string r(1, deleted ? '*' : ' ');
      r += cp852::fromUtf8(text);
      r.resize(13, ' ');
      rows.push_back(r);
    }
  }
  LookupIndex built() const {
    LookupIndex idx;
    idx.build(column, static_cast<uint32_t>(rows.size()), [this](uint32_t r) { return rows[r - 1].data(); });
    return idx;
  }
};

std::string key(const char* utf8) { return LookupIndex::searchKey(utf8).value_or("<none>"); }

TEST(LookupIndex, SearchKeysAreCodePage852UpperCased) {
  EXPECT_EQ(key("kovács"), cp852::fromUtf8("KOVÁCS"));
  EXPECT_EQ(key("őrség ű"), cp852::fromUtf8("ŐRSÉG Ű"));
  EXPECT_EQ(key("Abc-12"), "ABC-12");
  EXPECT_FALSE(LookupIndex::searchKey("日本")) << "code page 852 lacks it: nothing can match";
  EXPECT_EQ(LookupIndex::keyOf(cp852::fromUtf8("árvíz  ") + std::string(2, '\0')), cp852::fromUtf8("ÁRVÍZ"));
  EXPECT_EQ(LookupIndex::keyOf("   "), "");
}

struct FindCase {
  const char* search;
  uint32_t found;
};

TEST(LookupIndex, AnExactKeyWinsThenTheFirstPrefixInRecordOrder) {
  const Records recs{{"Kovácsné", false}, {"kovács", false},  {"Kiss", true},    {"KOVÁCS", false},
                     {"Kiss Béla", false}, {"Kis", false},    {"Őrs", false},    {"ŐRSÉG", false},
                     {"Nagy", true},      {"  Szabó", false}, {"Kovácsa", false}};
  LookupIndex idx = recs.built();
  EXPECT_FALSE(idx.empty());
  const std::vector<FindCase> cases = {
      {"kovács", 2},    // equal keys 2 and 4: the first in record order
      {"KOVÁCSNÉ", 1},  // exact
      {"kovácsn", 1},   // prefix of one
      {"kovácsa", 11},  // exact; no other key begins with it
      {"kov", 1},       // prefix of 1, 2, 4, 11: the first in record order
      {"kis", 6},       // exact 6 wins over the prefix match of 5 (3 is deleted)
      {"kiss", 5},      // 3 is deleted; 5 begins with it
      {"ő", 7},         // Hungarian letters: prefix, first in record order
      {"őrsé", 8},
      {"nagy", 0},      // only a deleted record
      {"szabó", 0},     // stored with blanks before it: no match
      {"  szabó", 10},
      {"x", 0},
      {"kovácsnék", 0},  // longer than every key
  };
  for (int round = 0; round < 2; ++round) {  // the prefix answers kept give the same
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.search) + " round " + std::to_string(round));
      EXPECT_EQ(idx.find(key(c.search)), c.found);
    }
  }
}

TEST(LookupIndex, MatchesAreExactOnesThenPrefixesEachInRecordOrder) {
  const Records recs{{"Bé", false}, {"béla", false}, {"BÉ", false}, {"Béke", false}, {"Bé", true}, {"Abé", false},
                     {"Béla", false}};
  const LookupIndex idx = recs.built();
  std::vector<uint32_t> exact, partial;
  idx.matches(key("bé"), exact, partial);
  EXPECT_EQ(exact, (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(partial, (std::vector<uint32_t>{2, 4, 7})) << "in record order, not key order";
  exact.clear();
  partial.clear();
  idx.matches(key("c"), exact, partial);
  EXPECT_TRUE(exact.empty());
  EXPECT_TRUE(partial.empty());
}

TEST(LookupIndex, ATableWithoutLiveRecordsFindsNothing) {
  const Records recs{{"Kovács", true}};
  LookupIndex idx = recs.built();
  EXPECT_TRUE(idx.empty());
  EXPECT_EQ(idx.find(key("k")), 0u);
  LookupIndex none;
  none.build(recs.column, 0, [](uint32_t) -> const char* { return nullptr; });
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.find(key("k")), 0u);
}

TEST(LookupIndex, MadeAnewItForgetsTheAnswersOfTheRecordsBefore) {
  Records recs{{"Kovács", false}, {"Kiss", false}};
  LookupIndex idx = recs.built();
  EXPECT_EQ(idx.find(key("k")), 1u);
  recs.rows[0][0] = '*';  // record 1 deleted
  idx.build(recs.column, 2, [&recs](uint32_t r) { return recs.rows[r - 1].data(); });
  EXPECT_EQ(idx.find(key("k")), 2u);
}

}  // namespace
}  // namespace ptg
