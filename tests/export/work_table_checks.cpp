/*
 * Runs on the work table's files the checks that expectWorkTableWhole promises. It checks where
 * the table ends, gets a second record count from python3-dbfread on non-Windows builds and, when
 * the header's index flag is set, rebuilds the DATUMKOD tag's keys from the records to compare
 * with the keys the MDX holds. workFields gives the column offsets that the tag's key expression
 * is compiled against.
 */
#include "work_table_checks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/dbf.h"
#include "data/mdx.h"
#include "data/tables.h"
#include "test_support.h"

namespace ptg::test {

namespace {

// The work table's columns with their offsets.
std::vector<FieldDef> workFields() {
  std::vector<FieldDef> f = workTableLayout();
  // Offsets start at 1 because byte 0 of each record is its deletion flag: columns of lengths 16
  // and 10 get offsets 1 and 17.
  int at = 1;
  for (auto& c : f) {
    c.offset = at;
    at += c.length;
  }
  return f;
}

}  // namespace

long dbfreadRecordCount(const std::filesystem::path& dbf, std::string* out) {
  const std::string script =
      "import sys, dbfread\n"
      "t = dbfread.DBF(sys.argv[1], raw=True)\n"
      "print(sum(1 for r in t) + sum(1 for r in t.deleted))\n";
  // stderr is sent into *out as well, so after a non-zero exit *out holds Python's message and the
  // result is -1.
  if (run(systemPython() + " -c '" + script + "' '" + dbf.string() + "' 2>&1", out) != 0) return -1;
  // The count is the first number printed, and strtol stops at the newline after it.
  return std::strtol(out->c_str(), nullptr, 10);
}

void expectWorkTableWhole(const std::filesystem::path& db) {
  const std::filesystem::path dbf = findTableFile(db, tablefile::kBizfejWork);
  EXPECT_EQ(tableEndProblem(dbf, true), "");
  const uint32_t count = headerCount(dbf);
#ifndef _WIN32  // python3-dbfread is a Linux peer (kNoLinuxPeers)
  std::string out;
  EXPECT_EQ(dbfreadRecordCount(dbf, &out), static_cast<long>(count)) << "dbfread and the header disagree " << out;
#endif

  const std::string bytes = readFile(dbf);
  // Byte 28 is the dBase header's index flag. A file too short for the 32-byte header, or one
  // without the flag, has no index to compare.
  if (bytes.size() < 32 || (bytes[28] & 1) == 0) return;
  const std::filesystem::path mdxFile = findTableFile(db, "bizfej_work.MDX");
  mdx::IndexFile f;
  ASSERT_NO_THROW(f.open(mdxFile, false));
  const mdx::Tag* tag = f.findTag("DATUMKOD");
  ASSERT_NE(tag, nullptr);
  mdx::KeyExpression e;
  std::string why;
  ASSERT_TRUE(e.compile(tag->expression, workFields(), &why)) << why;
  // Header length (bytes 8-9) and record length (bytes 10-11) are little-endian: the bytes 0x41
  // and 0x01 give 321.
  const size_t hdr = static_cast<unsigned char>(bytes[8]) | static_cast<size_t>(static_cast<unsigned char>(bytes[9])) << 8;
  const size_t rec = static_cast<unsigned char>(bytes[10]) | static_cast<size_t>(static_cast<unsigned char>(bytes[11])) << 8;
  mdx::KeyList expected;
  expected.keyLength = e.length();
  // Record r starts at hdr + (r - 1) * rec. The rebuilt keys are put through sortKeys so they can
  // be compared position by position with the keys read from the tag.
  for (uint32_t r = 1; r <= count; ++r) expected.push(e.evaluate(bytes.data() + hdr + (r - 1) * rec), r);
  mdx::sortKeys(expected);
  mdx::KeyList ours;
  ASSERT_NO_THROW(ours = f.keys(*tag));
  EXPECT_EQ(ours.recnos, expected.recnos);
  EXPECT_EQ(ours.keys == expected.keys, true);
}

}  // namespace ptg::test
