// Reading production indexes (.MDX) that Free Pascal's TDbf wrote
// (tests/fixtures/mdx/make_mdx_fixtures.pas): the tags, their expressions and
// key types, and every tag walked in the order TDbf walks it.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "data/dbf.h"
#include "data/errors.h"
#include "data/mdx.h"
#include "test_support.h"

namespace ptg {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

// "tag: 3 1 2" lines, as make_mdx_fixtures writes them: TDbf's walk of every
// tag, deleted records included.
std::map<std::string, std::vector<uint32_t>> tdbfOrders(const std::string& file) {
  // Lines without a colon are skipped; the tag name is upper-cased so the map is looked up with
  // the index's own names, and "datumkod: 3 1 2" gives out["DATUMKOD"] = {3, 1, 2}.
  std::map<std::string, std::vector<uint32_t>> out;
  std::istringstream in(readFile(test::fixture("mdx/" + file)));
  std::string line;
  while (std::getline(in, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string tag = line.substr(0, colon);
    for (char& c : tag) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::istringstream nums(line.substr(colon + 1));
    uint32_t r;
    while (nums >> r) out[tag].push_back(r);
  }
  return out;
}

// Keeps only the record numbers, in the order the walk reports them.
std::vector<uint32_t> walkedRecnos(const mdx::IndexFile& f, const mdx::Tag& tag) {
  std::vector<uint32_t> r;
  f.walk(tag, [&](std::string_view, uint32_t recno) { r.push_back(recno); });
  return r;
}

// The tags must come back in the order the file lists them, which is the order of the expected
// rows.
TEST(MdxRead, TagsOfATdbfIndexWithTheirExpressionsTypesAndLengths) {
  mdx::IndexFile f;
  f.open(test::fixture("mdx/tags.mdx"), false);
  struct Expected {
    const char* name;
    const char* expression;
    char type;
    int keyLength;
    int entryLength;
    int maxKeys;
    bool descending;
  };
  // clang-format off
  const Expected expected[] = {
      {"DATUMKOD", "DATUMKOD",   'C', 25, 32, 31, false},
      {"KOD",      "KOD",        'C', 10, 16, 63, false},
      {"NEVNAGY",  "UPPER(NEV)", 'C', 20, 24, 42, false},
      {"NEVKOD",   "NEV+KOD",    'C', 30, 36, 28, false},
      {"OSSZEG",   "OSSZEG",     'N', 12, 16, 63, false},
      {"KODCSOKK", "KOD",        'C', 10, 16, 63, true},
  };
  // clang-format on
  ASSERT_EQ(f.tags().size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const auto& t = f.tags()[i];
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(t.name, expected[i].name);
    EXPECT_EQ(t.expression, expected[i].expression);
    EXPECT_EQ(t.keyType, expected[i].type);
    EXPECT_EQ(t.keyLength, expected[i].keyLength);
    EXPECT_EQ(t.entryLength, expected[i].entryLength);
    EXPECT_EQ(t.maxKeys, expected[i].maxKeys);
    EXPECT_EQ(t.descending, expected[i].descending);
    EXPECT_FALSE(t.unique);
    EXPECT_FALSE(t.hasFilter);
  }
}

// Only a whole name matches, in any letter case: a shorter name, a longer one and the empty name
// all give nullptr.
TEST(MdxRead, TagsAreFoundByNameWithLetterCaseIgnored) {
  mdx::IndexFile f;
  f.open(test::fixture("mdx/tags.mdx"), false);
  for (const char* name : {"datumkod", "DATUMKOD", "DatumKod", "nevnagy"}) {
    const mdx::Tag* t = f.findTag(name);
    ASSERT_NE(t, nullptr) << name;
    EXPECT_TRUE(t->name == "DATUMKOD" || t->name == "NEVNAGY") << t->name;
  }
  EXPECT_EQ(f.findTag("datum"), nullptr);
  EXPECT_EQ(f.findTag("datumkod2"), nullptr);
  EXPECT_EQ(f.findTag(""), nullptr);
}

// Every tag, ours against TDbf's own walk: the collation of accented and
// lower-case letters, an expression tag, a numeric tag and a descending one.
TEST(MdxRead, EveryTagWalksInTdbfsOrder) {
  // Equal counts plus one line found per tag mean every tag has exactly one expected order.
  const auto orders = tdbfOrders("tags.order");
  mdx::IndexFile f;
  f.open(test::fixture("mdx/tags.mdx"), false);
  ASSERT_EQ(orders.size(), f.tags().size());
  for (const auto& t : f.tags()) {
    SCOPED_TRACE(t.name);
    ASSERT_EQ(orders.count(t.name), 1u);
    EXPECT_EQ(walkedRecnos(f, t), orders.at(t.name));
  }
}

// 120 keys appended in a scrambled order grew a tree of two levels.
TEST(MdxRead, ATwoLevelTreeWalksInTdbfsOrderWithTheRecordsKeys) {
  mdx::IndexFile f;
  f.open(test::fixture("mdx/big.mdx"), false);
  const mdx::Tag* tag = f.findTag("datumkod");
  ASSERT_NE(tag, nullptr);
  // The root is an interior block.
  const std::string bytes = readFile(test::fixture("mdx/big.mdx"));
  // A block's first two bytes hold its entry count n; an interior block has one more child pointer
  // after its n entries of 32 bytes, at byte 8 + n * 32, so with n = 3 that pointer sits at bytes
  // 104 and 105 and must be nonzero.
  const auto* root = reinterpret_cast<const unsigned char*>(bytes.data()) + tag->rootPage * mdx::kPageSize;
  const uint32_t n = root[0] | root[1] << 8;
  // The count must stay below the tag's 31 keys per block for the trailing pointer to lie inside
  // the block.
  ASSERT_LT(n, 31u);
  ASSERT_NE(root[8 + n * 32] | root[9 + n * 32], 0) << "the root is a leaf";

  // The keys come back in walk order, so their record numbers can be set against TDbf's walk
  // directly.
  const mdx::KeyList keys = f.keys(*tag);
  EXPECT_EQ(keys.recnos, tdbfOrders("big.order").at("DATUMKOD"));
  ASSERT_EQ(keys.size(), 120u);
  DbfTable t;
  t.open(test::fixture("mdx/big.dbf"), TableOptions{OpenMode::Shared, "", {}, true});
  const int datumkod = t.requireField("DATUMKOD");
  for (size_t i = 0; i < keys.size(); ++i) {
    const uint32_t r = keys.recnos[i];
    // The other records are compared with their stored DATUMKOD bytes, because the tag's
    // expression is that column alone.
    if (r == 51) continue;  // the deleted record: its key stays in the tag
    t.moveTo(r);
    EXPECT_EQ(keys.key(i), t.raw(datumkod)) << "record " << r;
  }
}

// Perl's XBase::Index, a reader we did not write, walks the same tree alike.
TEST(MdxRead, PerlXBaseWalksTheTreeAsWeDo) {
  // The test is skipped rather than failed when index_dump is not on the path.
  if (test::run("command -v index_dump >/dev/null 2>&1") != 0)
    GTEST_SKIP() << test::peerMissing("Perl XBase is not installed (apt-get install libdbd-xbase-perl)");
  std::string out;
  ASSERT_EQ(test::run("index_dump --tag DATUMKOD " + test::fixture("mdx/big.mdx").string(), &out), 0);
  std::vector<uint32_t> theirs;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) theirs.push_back(static_cast<uint32_t>(std::stoul(line.substr(line.rfind(' ') + 1))));
  mdx::IndexFile f;
  f.open(test::fixture("mdx/big.mdx"), false);
  EXPECT_EQ(walkedRecnos(f, *f.findTag("DATUMKOD")), theirs);
}

// ---------------------------------------------------------- hostile files

void put32(std::string& b, size_t at, uint32_t v) {
  // Writes v little-endian, low byte first, at byte at.
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}
void put16(std::string& b, size_t at, uint16_t v) {
  b[at] = static_cast<char>(v);
  b[at + 1] = static_cast<char>(v >> 8);
}

// Opens the file and walks every tag; a TableError must name the file.
// Returns the error text, or "" when everything read.
std::string openAndWalk(const fs::path& file) {
  // Walking every tag with a callback that does nothing makes the reader visit every block; only
  // TableError is caught, so any other exception fails the test.
  try {
    mdx::IndexFile f;
    f.open(file, false);
    for (const auto& t : f.tags()) f.walk(t, [](std::string_view, uint32_t) {});
    return "";
  } catch (const TableError& e) {
    return e.what();
  }
}

TEST(MdxRead, DamagedFilesGiveAnErrorNamingTheFileNeverACrashOrALoop) {
  const std::string good = readFile(test::fixture("mdx/big.mdx"));
  // big.mdx: tag header at page 4, root (interior) at page 10, leaves at 8, 12, ...
  const size_t tagHeader = 4 * 512, root = 10 * 512;
  // Each case patches its own copy, leaving good unchanged for the next case.
  auto patched = [&good](auto change) {
    std::string b = good;
    change(b);
    return b;
  };
  struct Case {
    const char* name;
    std::string bytes;
    const char* says;
  };
  // Each error must contain both the file's name and the phrase given; for example, a file cut at
  // 9 * 512 bytes keeps the header but loses the root at page 10.
  const Case cases[] = {
      {"empty", "", "shorter than its header"},
      {"cut inside the header", good.substr(0, 1500), "shorter than its header"},
      {"cut inside the tree", good.substr(0, 9 * 512), "outside the file"},
      {"unknown version", patched([](std::string& b) { b[0] = 9; }), "version"},
      {"level 7 index", patched([](std::string& b) { b[0] = 3; }), "level 7"},
      {"block size not a page multiple", patched([](std::string& b) { put16(b, 22, 1000); }), "block size"},
      {"no pages per block", patched([](std::string& b) { put16(b, 20, 0); }), "block size"},
      {"too many tags", patched([](std::string& b) { put16(b, 28, 300); }), "tags"},
      {"tag header in the file header", patched([](std::string& b) { put32(b, 544, 1); }), "outside the file"},
      {"tag header beyond the end", patched([](std::string& b) { put32(b, 544, 4000); }), "outside the file"},
      {"unnamed tag", patched([](std::string& b) { b[548] = 0; }), "no name"},
      {"unknown key type", patched([](std::string& b) { b[tagHeader + 9] = 'X'; }), "key type"},
      {"key length 0", patched([](std::string& b) { put16(b, tagHeader + 12, 0); }), "keys of 0 bytes"},
      {"entries longer than a block", patched([](std::string& b) { put16(b, tagHeader + 18, 2000); }), "entries"},
      {"too many keys per block", patched([](std::string& b) { put16(b, tagHeader + 14, 500); }), "keys per block"},
      {"root at page 0", patched([](std::string& b) { put32(b, tagHeader, 0); }), "outside the file"},
      {"root beyond the end", patched([](std::string& b) { put32(b, tagHeader, 0x7FFFFFFF); }), "outside the file"},
      {"block claiming too many keys", patched([](std::string& b) { put32(b, root, 1000000); }), "claims"},
      {"child pointing at its parent", patched([](std::string& b) { put32(b, root + 8, 10); }), "twice"},
      {"two children the same", patched([](std::string& b) { put32(b, root + 8 + 32, 8); }), "twice"},
      {"a leaf turned interior",
       patched([](std::string& b) {
         const size_t leaf = 8 * 512;
         // Only the low byte of the leaf's entry count is read, and the word after its entries is
         // set to 14 so that the leaf looks like it has a child at page 14.
         const uint32_t n = static_cast<unsigned char>(b[leaf]);
         put32(b, leaf + 8 + n * 32, 14);
       }),
       "tag DATUMKOD points at page"},
  };
  // Every case writes the same file name, overwriting the bytes of the case before.
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = dir / "bad.mdx";
    writeFile(file, c.bytes);
    const std::string error = openAndWalk(file);
    EXPECT_NE(error.find("bad.mdx"), std::string::npos) << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
  // A path that does not exist must also give a TableError and not some other failure.
  EXPECT_NE(openAndWalk(dir / "missing.mdx").find("does not exist"), std::string::npos);
}

// Random damage anywhere: every outcome is a clean read or a TableError.
TEST(MdxRead, RandomDamageNeverCrashes) {
  const std::string good = readFile(test::fixture("mdx/tags.mdx"));
  const std::string big = readFile(test::fixture("mdx/big.mdx"));
  TempDir dir;
  // A fixed seed makes every run damage the same bytes.
  uint64_t s = 20160303;
  // A 64-bit linear congruential step; the top 31 bits are returned.
  auto rnd = [&s] {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(s >> 33);
  };
  int errors = 0;
  for (int round = 0; round < 400; ++round) {
    // Odd rounds damage tags.mdx and even ones big.mdx, with 1 to 7 bytes changed as round % 7
    // cycles.
    std::string b = round % 2 ? good : big;
    for (int k = 0; k < 1 + round % 7; ++k) b[rnd() % b.size()] = static_cast<char>(rnd());
    const auto file = dir / "fuzz.mdx";
    writeFile(file, b);
    const std::string error = openAndWalk(file);
    if (!error.empty()) {
      ++errors;
      EXPECT_NE(error.find("fuzz.mdx"), std::string::npos) << error;
    }
  }
  // If no round gave an error, the damage never reached the reader and the test proves nothing.
  EXPECT_GT(errors, 0);  // the damage was seen at all
}

}  // namespace
}  // namespace ptg
