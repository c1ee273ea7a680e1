// Writing production indexes: trees rebuilt from sorted keys, an index made
// from nothing, a tag added to an index that TDbf wrote; each read back by
// Perl's XBase::Index and by Free Pascal's TDbf, which also goes on writing
// into our files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "data/collation_hu852.h"
#include "data/dbf.h"
#include "data/errors.h"
#include "data/mdx.h"
#include "data/mdx_peers.h"
#include "test_support.h"

namespace ptg {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

// Returns the numbers on the first line whose upper-cased tag name equals tag, which callers give
// in capitals, or an empty list when no line names it.
std::vector<uint32_t> orderOf(const std::string& file, const std::string& tag) {
  std::istringstream in(readFile(test::fixture("mdx/" + file)));
  std::string line;
  while (std::getline(in, line)) {
    std::string name = line.substr(0, line.find(':'));
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name != tag) continue;
    std::istringstream nums(line.substr(line.find(':') + 1));
    std::vector<uint32_t> r;
    uint32_t n;
    while (nums >> n) r.push_back(n);
    return r;
  }
  return {};
}

// fs::copy_file fails when a target file already exists, so dir must not hold these files yet.
void copyFixture(const TempDir& dir, const std::string& base) {
  for (const char* ext : {".dbf", ".mdx"}) fs::copy_file(test::fixture("mdx/" + base + ext), dir / (base + ext));
}

uint32_t le32(const std::string& b, size_t at) {
  uint32_t v = 0;
  // Builds the value from byte 3 down to byte 0; the bytes 04 00 00 00 give 4.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
  return v;
}
uint32_t le16(const std::string& b, size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}

// Levels from the root down to the left-most leaf.
int depth(const std::string& file, const mdx::Tag& tag) {
  // Follows the first child pointer down from the root, counting one level per block.
  int levels = 1;
  uint32_t page = tag.rootPage;
  for (;;) {
    const size_t at = static_cast<size_t>(page) * 512;
    const uint32_t n = le32(file, at);
    // The trailing child pointer follows the n entries; with entries of 32 bytes and n = 5 it lies
    // at byte at + 168.
    const size_t trailing = at + 8 + n * static_cast<size_t>(tag.entryLength);
    // A zero trailing pointer marks a leaf, and a block holding maxKeys or more entries is also
    // taken as the bottom, so nothing past its entries is read.
    if (n >= static_cast<uint32_t>(tag.maxKeys) || le32(file, trailing) == 0) return levels;
    // An interior entry's child page is its first four bytes, right after the block's 8-byte head.
    page = le32(file, at + 8);
    ++levels;
  }
}

// A Fisher-Yates shuffle with a fixed seed; each record number and its key bytes are swapped
// together, so every key stays with its record.
mdx::KeyList shuffled(mdx::KeyList k) {
  uint64_t s = 42;
  for (size_t i = k.size(); i > 1; --i) {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    const size_t j = static_cast<size_t>(s >> 33) % i;
    std::swap(k.recnos[i - 1], k.recnos[j]);
    std::swap_ranges(k.keys.begin() + static_cast<std::ptrdiff_t>((i - 1) * k.keyLength),
                     k.keys.begin() + static_cast<std::ptrdiff_t>(i * k.keyLength),
                     k.keys.begin() + static_cast<std::ptrdiff_t>(j * k.keyLength));
  }
  return k;
}

// ------------------------------------------------------------- key order

TEST(MdxSort, SortedKeysStandInTdbfsOrder) {
  // Only ascending character tags are compared with sortKeys here.
  for (const char* file : {"tags.mdx", "big.mdx", "words.mdx"}) {
    mdx::IndexFile f;
    f.open(test::fixture(std::string("mdx/") + file), false);
    for (const auto& tag : f.tags()) {
      if (tag.keyType != 'C' || tag.descending) continue;
      SCOPED_TRACE(std::string(file) + " " + tag.name);
      const mdx::KeyList tdbf = f.keys(tag);
      mdx::KeyList k = shuffled(tdbf);
      // The shuffle must actually change the order, or sorting it back would prove nothing.
      ASSERT_NE(k.recnos, tdbf.recnos);
      mdx::sortKeys(k);
      // Equal record orders show that equal keys also come back in TDbf's order.
      EXPECT_EQ(k.recnos, tdbf.recnos);
      EXPECT_EQ(k.keys, tdbf.keys);
    }
  }
}

// ------------------------------------------------------- key expressions

TEST(MdxKeyExpression, KeysAsTdbfComputedThem) {
  DbfTable t;
  t.open(test::fixture("mdx/tags.dbf"), TableOptions{OpenMode::Shared, "", {}, true});
  mdx::IndexFile f;
  f.open(test::fixture("mdx/tags.mdx"), false);
  const int nev = t.requireField("NEV");
  for (const char* name : {"DATUMKOD", "KOD", "NEVKOD", "NEVNAGY"}) {
    SCOPED_TRACE(name);
    const mdx::Tag& tag = *f.findTag(name);
    mdx::KeyExpression e;
    std::string why;
    ASSERT_TRUE(e.compile(tag.expression, t.fields(), &why)) << why;
    EXPECT_EQ(e.length(), static_cast<size_t>(tag.keyLength));
    int compared = 0;
    f.walk(tag, [&](std::string_view key, uint32_t recno) {
      // Record 6 is skipped because the cursor cannot move to a deleted record.
      if (recno == 6) return;  // deleted: not reachable through the cursor
      t.moveTo(recno);
      // TDbf upper-cases accented letters as if they were Latin-1; the
      // code page 852 letters are compared in MdxKeyExpression.Upper below.
      const std::string_view n = t.raw(nev);
      // NEVNAGY keys are compared only for names made of bytes below 0x80.
      if (tag.name == "NEVNAGY" && std::any_of(n.begin(), n.end(), [](char c) { return c & 0x80; })) return;
      // Stepping back from column 0 by its offset gives the record's first byte, which evaluate
      // expects.
      const char* record = t.raw(0).data() - t.fields()[0].offset;
      EXPECT_EQ(e.evaluate(record), key) << "record " << recno;
      ++compared;
    });
    // A lower bound keeps the test from passing on too few compared records.
    EXPECT_GE(compared, tag.name == "NEVNAGY" ? 4 : 10);
  }
}

TEST(MdxKeyExpression, UpperTurnsCodePage852LettersIntoCapitals) {
  // NEV takes bytes 1 to 6 of the record and KOD bytes 7 and 8, after the deletion flag at byte 0.
  std::vector<FieldDef> fields = {{"NEV", 'C', 6, 0, 1}, {"KOD", 'C', 2, 0, 7}};
  mdx::KeyExpression e;
  std::string why;
  // Lower-case names and blanks inside the expression are accepted.
  ASSERT_TRUE(e.compile("upper( nev ) + KOD", fields, &why)) << why;
  // " őrült" + "a1" as stored: ő=8B ü=81; ÁÉ stay.
  const std::string record = std::string(" \x8Brs\x81lta1", 9);
  // Only the NEV part is upper-cased; KOD's "a1" keeps its lower-case letter because UPPER covers
  // nev alone.
  EXPECT_EQ(e.evaluate(record.data()), "\x8ARS\x9ALTa1");
}

// Character columns joined with + and wrapped in UPPER compile, and the key length is the sum of
// the column widths; anything else is refused with a reason.
TEST(MdxKeyExpression, WhatTheLayerEvaluatesAndWhatItRefuses) {
  const std::vector<FieldDef> fields = {
      {"KOD", 'C', 10, 0, 1}, {"NEV", 'C', 20, 0, 11}, {"OSSZEG", 'N', 12, 2, 31}, {"DATUM", 'D', 8, 0, 43}};
  struct Case {
    const char* expression;
    size_t length;        // 0: refused
    const char* reason;   // part of the reason when refused
  };
  // clang-format off
  const Case cases[] = {
      {"KOD",                   10, ""},
      {"kod",                   10, ""},
      {"NEV+KOD",               30, ""},
      {" NEV + KOD ",           30, ""},
      {"UPPER(NEV)",            20, ""},
      {"UPPER(NEV+KOD)",        30, ""},
      {"UPPER(NEV)+KOD",        30, ""},
      {"OSSZEG",                 0, "OSSZEG is not a character column"},
      {"DATUM",                  0, "DATUM is not a character column"},
      {"DTOS(DATUM)+KOD",        0, "function DTOS"},
      {"STR(OSSZEG,12,2)",       0, "function STR"},
      {"NINCS",                  0, "no column NINCS"},
      {"NEV-KOD",                0, "something other"},
      {"UPPER(NEV",              0, "not closed"},
      {"",                       0, "something other"},
      {"KOD+",                   0, "something other"},
      {"SUBSTR(NEV,1,3)",        0, "function SUBSTR"},
  };
  // clang-format on
  for (const auto& c : cases) {
    // A refused expression must give a reason containing the expected phrase, while an accepted
    // one must have the expected length.
    SCOPED_TRACE(c.expression);
    mdx::KeyExpression e;
    std::string why;
    const bool ok = e.compile(c.expression, fields, &why);
    EXPECT_EQ(ok, c.length != 0);
    if (ok)
      EXPECT_EQ(e.length(), c.length);
    else
      EXPECT_NE(why.find(c.reason), std::string::npos) << why;
  }
}

// ----------------------------------------------------------- rewriting

// TDbf's two-level tree rebuilt by us: the same walk for us, for Perl and for
// TDbf, which then inserts a key of its own into our tree.
TEST(MdxRewrite, ARebuiltTreeWalksAlikeForEveryReaderAndTdbfWritesOn) {
  // The writing IndexFile lives in its own scope, so it is gone before the file is read back.
  TempDir dir;
  copyFixture(dir, "big");
  {
    mdx::IndexFile f;
    f.open(dir / "big.mdx", true);
    const mdx::Tag tag = *f.findTag("DATUMKOD");
    // Shuffling first makes the rewrite use keys sorted by sortKeys rather than TDbf's own order.
    mdx::KeyList k = shuffled(f.keys(tag));
    mdx::sortKeys(k);
    // rewrite takes one key list per tag, in the order of the tags.
    f.rewrite({k});
  }
  const std::string bytes = readFile(dir / "big.mdx");
  mdx::IndexFile f;
  f.open(dir / "big.mdx", false);
  const mdx::Tag& tag = f.tags().at(0);
  // The page count stored at byte 32 times 512 must equal the file's size.
  EXPECT_EQ(le32(bytes, 32) * 512, bytes.size());
  EXPECT_EQ(tag.headerPage, 4u);
  EXPECT_EQ(depth(bytes, tag), 2);
  const mdx::KeyList ours = f.keys(tag);
  EXPECT_EQ(ours.recnos, orderOf("big.order", "DATUMKOD"));

  if (test::havePerlXBase()) {
    // 25 is the key length of the DATUMKOD tag.
    const auto perl = test::indexDump(dir / "big.mdx", "DATUMKOD", 25);
    ASSERT_EQ(perl.size(), ours.size());
    for (size_t i = 0; i < perl.size(); ++i) {
      EXPECT_EQ(perl[i].first, ours.key(i));
      EXPECT_EQ(perl[i].second, ours.recnos[i]);
    }
  }
  // The checks above still run when TDbf is missing; only the TDbf part is skipped.
  if (test::tdbfTool().empty()) GTEST_SKIP() << test::peerMissing("Free Pascal's TDbf is not installed (fp-compiler, fp-units-db)");
  EXPECT_EQ(test::tdbfWalk(dir / "big.dbf", "datumkod"), orderOf("big.order", "DATUMKOD"));
  std::string out;
  // The table held 120 records, so this append becomes record 121.
  ASSERT_EQ(test::tdbfAppend(dir / "big.dbf", {"KOD=1019zz", "DATUMKOD=2016.03.041019zz"}, &out), 0) << out;
  // Record 121 goes before the first key above its own.
  const std::string added = "2016.03.041019zz" + std::string(9, ' ');
  std::vector<uint32_t> expected = ours.recnos;
  size_t at = 0;
  while (at < ours.size() && collation::compareHu852(ours.key(at), added) <= 0) ++at;
  ASSERT_GT(at, 0u);
  ASSERT_LT(at, ours.size());
  expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(at), 121u);
  EXPECT_EQ(test::tdbfWalk(dir / "big.dbf", "datumkod"), expected);
  // A fresh IndexFile reads what TDbf wrote into our tree.
  mdx::IndexFile again;
  again.open(dir / "big.mdx", false);
  std::vector<uint32_t> walked;
  again.walk(again.tags()[0], [&](std::string_view, uint32_t r) { walked.push_back(r); });
  EXPECT_EQ(walked, expected);
}

// 40,000 keys: four levels, read alike by us and by Perl.
TEST(MdxRewrite, ManyKeysBuildADeepTreeAndTheFileShrinksWithFewerKeys) {
  TempDir dir;
  const auto file = dir / "deep.mdx";
  mdx::IndexFile::create(file, "deep", "datumkod", "DATUMKOD", 25, 0x22, false);
  mdx::KeyList k;
  k.keyLength = 25;
  char key[32];
  for (uint32_t i = 0; i < 40000; ++i) {
    // Each key is "2016.", a month, a day, then i % 977 left-aligned in 15 characters, 25
    // characters in all; i = 1 gives month 1 + 7919 % 12 = 12 and day 1 + 104729 % 28 = 10, so
    // "2016.12.10" followed by "1" and 14 blanks.
    std::snprintf(key, sizeof key, "2016.%02u.%02u%-15u", 1 + (i * 7919) % 12, 1 + (i * 104729) % 28, i % 977);
    k.push(std::string_view(key, 25), i + 1);
  }
  mdx::sortKeys(k);
  // The sorted list must be in compareHu852 order before it is written.
  for (size_t i = 1; i < k.size(); ++i) ASSERT_LE(collation::compareHu852(k.key(i - 1), k.key(i)), 0);
  {
    mdx::IndexFile f;
    f.open(file, true);
    f.rewrite({k});
  }
  mdx::IndexFile f;
  f.open(file, false);
  const std::string bytes = readFile(file);
  EXPECT_EQ(depth(bytes, f.tags()[0]), 4);
  const mdx::KeyList back = f.keys(f.tags()[0]);
  EXPECT_EQ(back.recnos, k.recnos);
  EXPECT_EQ(back.keys, k.keys);
  if (test::havePerlXBase()) {
    const auto perl = test::indexDump(file, "DATUMKOD", 25);
    ASSERT_EQ(perl.size(), k.size());
    // Every 997th entry is compared, and the last one separately below.
    for (size_t i = 0; i < perl.size(); i += 997) {
      EXPECT_EQ(perl[i].first, k.key(i));
      EXPECT_EQ(perl[i].second, k.recnos[i]);
    }
    EXPECT_EQ(perl.back().second, k.recnos.back());
  }
  // A rewrite with three keys cuts the file to four header pages, one tag
  // header block and one leaf.
  {
    mdx::IndexFile w;
    w.open(file, true);
    mdx::KeyList few;
    few.keyLength = 25;
    for (uint32_t i = 0; i < 3; ++i) few.push(k.key(i), k.recnos[i]);
    w.rewrite({few});
  }
  // A block is two pages here, so four header pages plus two blocks make eight pages.
  EXPECT_EQ(fs::file_size(file), (4u + 2u + 2u) * 512u);
  mdx::IndexFile small;
  small.open(file, false);
  EXPECT_EQ(small.keys(small.tags()[0]).size(), 3u);
}

// A new index as dBase IV lays it out; TDbf opens the table with it and
// inserts its keys.
TEST(MdxCreate, ANewIndexHasTheDbaseIvLayoutAndTdbfWritesIntoIt) {
  TempDir dir;
  const auto table = dir / "uj.dbf";
  createTable(table, {{"KOD", 'C', 10, 0, 0}, {"DATUMKOD", 'C', 25, 0, 0}});
  const auto file = dir / "uj.mdx";
  mdx::IndexFile::create(file, "uj", "datumkod", "DATUMKOD", 25, 0x22, false);
  // Creating an index where the file already exists throws.
  EXPECT_THROW(mdx::IndexFile::create(file, "uj", "datumkod", "DATUMKOD", 25, 0x22, false), TableError);

  const std::string b = readFile(file);
  // 4 * 1024 bytes: four header pages, then one block each for the tag header and the empty leaf.
  ASSERT_EQ(b.size(), 4u * 1024u);  // header, tag header, one empty leaf
  EXPECT_EQ(b[0], 2);
  EXPECT_EQ(b.substr(4, 3), std::string("uj\0", 3));
  EXPECT_EQ(le16(b, 20), 2u);
  EXPECT_EQ(le16(b, 22), 1024u);
  EXPECT_EQ(b[24], 1);
  EXPECT_EQ(static_cast<unsigned char>(b[25]), 48u);
  EXPECT_EQ(b[26], 32);
  EXPECT_EQ(le16(b, 28), 1u);
  EXPECT_EQ(static_cast<unsigned char>(b[31]), 0x22u);
  EXPECT_EQ(le32(b, 32), 8u);
  EXPECT_EQ(b[529], 1);
  EXPECT_EQ(le32(b, 544), 4u);
  EXPECT_EQ(b.substr(548, 9), std::string("DATUMKOD\0", 9));
  EXPECT_EQ(b[559], 0x10);
  EXPECT_EQ(b[563], 0x02);
  EXPECT_EQ(b[564], 'C');
  const size_t th = 4 * 512;
  EXPECT_EQ(le32(b, th), 6u);      // root
  EXPECT_EQ(le32(b, th + 4), 4u);  // pages of the tag
  EXPECT_EQ(b[th + 8], 0x10);
  EXPECT_EQ(b[th + 9], 'C');
  EXPECT_EQ(le16(b, th + 12), 25u);
  EXPECT_EQ(le16(b, th + 14), 31u);
  EXPECT_EQ(le16(b, th + 18), 32u);
  EXPECT_EQ(b[th + 20], 2);
  EXPECT_EQ(b.substr(th + 24, 9), std::string("DATUMKOD\0", 9));
  EXPECT_EQ(b[th + 246], 1);
  EXPECT_EQ(le32(b, 6 * 512), 0u);  // the empty leaf

  // Without --tag, index_dump prints the names of the tags.
  if (test::havePerlXBase()) {
    std::string out;
    ASSERT_EQ(test::run("index_dump " + file.string(), &out), 0);
    EXPECT_EQ(out, "DATUMKOD\n");
  }
  if (test::tdbfTool().empty()) GTEST_SKIP() << test::peerMissing("Free Pascal's TDbf is not installed (fp-compiler, fp-units-db)");
  // The table names its production index in header byte 28.
  std::string t = readFile(table);
  t[28] = 1;
  // The changed header is written back before TDbf opens the table.
  writeFile(table, t);
  std::string out;
  // Records 1 to 6 get the codes 30, 10, a, 20, B and 10, each DATUMKOD ending in its own code, so
  // the two "10" records stay in record order, 2 before 6.
  for (const char* kod : {"30", "10", "a", "20", "B", "10"})
    ASSERT_EQ(test::tdbfAppend(table, {std::string("KOD=") + kod, std::string("DATUMKOD=2016.03.03") + kod}, &out), 0)
        << out;
  const std::vector<uint32_t> expected = {2, 6, 4, 1, 5, 3};  // 10 10 20 30 B a
  EXPECT_EQ(test::tdbfWalk(table, "DATUMKOD"), expected);
  mdx::IndexFile f;
  f.open(file, false);
  std::vector<uint32_t> walked;
  f.walk(f.tags()[0], [&](std::string_view, uint32_t r) { walked.push_back(r); });
  EXPECT_EQ(walked, expected);
}

// A tag added to TDbf's index of six tags: every old tag keeps its keys and
// order (numeric and descending ones included), the new one has its keys in
// our order, for every reader.
TEST(MdxAddTag, ANewTagBesideTdbfsTags) {
  TempDir dir;
  copyFixture(dir, "tags");
  DbfTable t;
  t.open(dir / "tags.dbf", TableOptions{OpenMode::Shared, "", {}, true});
  mdx::KeyExpression e;
  std::string why;
  // The new tag's expression must compile against this table's columns before its keys are
  // computed.
  ASSERT_TRUE(e.compile("KOD+DATUMKOD", t.fields(), &why)) << why;
  mdx::KeyList added;
  added.keyLength = e.length();
  const std::string all = readFile(dir / "tags.dbf");
  // The header length and record length come from bytes 8 to 11 of the table header.
  const size_t hdr = le16(all, 8), rec = le16(all, 10);
  // Keys are computed for all 11 records, deleted ones included.
  for (uint32_t r = 1; r <= 11; ++r) added.push(e.evaluate(all.data() + hdr + (r - 1) * rec), r);
  mdx::sortKeys(added);
  std::vector<mdx::KeyList> keys;
  {
    mdx::IndexFile f;
    f.open(dir / "tags.mdx", true);
    // The old tags' keys are read before the tag is added, so the rewrite gets them unchanged.
    for (const auto& tag : f.tags()) keys.push_back(f.keys(tag));
    f.addTag("kodkod", "KOD+DATUMKOD", static_cast<int>(e.length()));
    // A second tag with the same name in another letter case throws.
    EXPECT_THROW(f.addTag("KODKOD", "KOD", 10), TableError);
    keys.push_back(added);
    f.rewrite(keys);
  }
  mdx::IndexFile f;
  f.open(dir / "tags.mdx", false);
  ASSERT_EQ(f.tags().size(), 7u);
  const mdx::Tag& tag = *f.findTag("KODKOD");
  EXPECT_EQ(tag.expression, "KOD+DATUMKOD");
  // 35 is the sum of KOD's 10 bytes and DATUMKOD's 25.
  EXPECT_EQ(tag.keyLength, 35);
  EXPECT_EQ(tag.entryLength, 40);
  for (size_t i = 0; i < f.tags().size(); ++i) {
    SCOPED_TRACE(f.tags()[i].name);
    const mdx::KeyList back = f.keys(f.tags()[i]);
    EXPECT_EQ(back.recnos, keys[i].recnos);
    EXPECT_EQ(back.keys, keys[i].keys);
    // The first six tags must also still match TDbf's original walk.
    if (i < 6) {
      EXPECT_EQ(back.recnos, orderOf("tags.order", f.tags()[i].name));
    }
  }
  if (test::havePerlXBase()) {
    const auto perl = test::indexDump(dir / "tags.mdx", "KODKOD", 35);
    std::vector<uint32_t> recnos;
    for (const auto& p : perl) recnos.push_back(p.second);
    EXPECT_EQ(recnos, added.recnos);
  }
  if (test::tdbfTool().empty()) GTEST_SKIP() << test::peerMissing("Free Pascal's TDbf is not installed (fp-compiler, fp-units-db)");
  for (size_t i = 0; i < f.tags().size(); ++i) {
    SCOPED_TRACE(f.tags()[i].name);
    // TDbf must walk every tag, the new one included, in the order we wrote.
    EXPECT_EQ(test::tdbfWalk(dir / "tags.dbf", f.tags()[i].name), keys[i].recnos);
  }
}

}  // namespace
}  // namespace ptg
