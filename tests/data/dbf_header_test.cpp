// The header part of the table layer on bytes alone: a new table's header,
// parsing it back, the dialects it reads and the headers it refuses.

#include "data/dbf_header.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "data/byte_order.h"
#include "data/errors.h"

namespace ptg::dbf {
namespace {

// Written verbatim as header bytes 1 to 3.
const unsigned char kDate[3] = {126, 12, 12};

TEST(DbfHeader, NewTableIsTheHeaderAndTheEndMark) {
  // The column name is given in lower case and must come back in upper case, both on the disk and
  // when parsed.
  const std::string b = newTable({fieldDef("kod", 'C', 10), fieldDef("OSSZEG", 'N', 12, 2), fieldDef("DATUM", 'D', 8)}, kDate, "t.dbf");
  const uint32_t hdrLen = 32 + 3 * 32 + 1;
  // The new table is the header followed by the 0x1A end mark, with no records.
  ASSERT_EQ(b.size(), hdrLen + 1);
  const auto* u = reinterpret_cast<const unsigned char*>(b.data());
  EXPECT_EQ(u[0], 0x03);
  EXPECT_EQ(u[1], 126);
  EXPECT_EQ(u[2], 12);
  EXPECT_EQ(u[3], 12);
  EXPECT_EQ(bytes::le32(u + 4), 0u);
  // The header length is a 16-bit value at byte 8, and the record length is at byte 10, counting
  // the one-byte deletion flag before the column widths.
  EXPECT_EQ(bytes::le16(u + 8), hdrLen);
  EXPECT_EQ(bytes::le16(u + 10), 1u + 10 + 12 + 8);
  EXPECT_EQ(u[28], 0x00);  // no index
  EXPECT_EQ(u[29], 0x22);  // code page 852
  // Names are padded with NUL bytes to 11 bytes; the type is at descriptor byte 11, the width at
  // byte 16 and the decimals at byte 17.
  EXPECT_EQ(b.substr(32, 11), std::string("KOD\0\0\0\0\0\0\0\0", 11));
  EXPECT_EQ(b[32 + 11], 'C');
  EXPECT_EQ(u[32 + 16], 10);
  EXPECT_EQ(b[64 + 11], 'N');
  EXPECT_EQ(u[64 + 16], 12);
  EXPECT_EQ(u[64 + 17], 2);
  EXPECT_EQ(u[hdrLen - 1], 0x0D);
  EXPECT_EQ(u[hdrLen], 0x1A);

  const Header h = parseHeader(b.substr(0, hdrLen), b.size(), "t.dbf");
  EXPECT_EQ(h.version, 0x03);
  EXPECT_EQ(h.count, 0u);
  EXPECT_EQ(h.headerLength, hdrLen);
  EXPECT_EQ(h.recordLength, 31u);
  ASSERT_EQ(h.fields.size(), 3u);
  EXPECT_EQ(h.fields[0].name, "KOD");
  // Column offsets start at 1 after the deletion flag and accumulate widths: 1, 1 + 10 = 11, 11 +
  // 12 = 23.
  EXPECT_EQ(h.fields[0].offset, 1);
  EXPECT_EQ(h.fields[1].name, "OSSZEG");
  EXPECT_EQ(h.fields[1].offset, 11);
  EXPECT_EQ(h.fields[1].decimals, 2);
  EXPECT_EQ(h.fields[2].type, 'D');
  EXPECT_EQ(h.fields[2].offset, 23);
  EXPECT_EQ(h.columnsEnd(), 31u);
  EXPECT_FALSE(h.indexFlagged());
  // A file of the header, two records and a part of a third has room for two.
  EXPECT_EQ(h.roomForRecords(hdrLen + 2 * 31 + 30), 2u);
  // A file shorter than its header yields zero rather than wrapping around.
  EXPECT_EQ(h.roomForRecords(hdrLen - 1), 0u);
}

TEST(DbfHeader, NewTableRefusesColumnsDbaseCannotHold) {
  // Refused: no columns, a name longer than 10 characters, an empty name, and a width of 0 or 255.
  // A width of 254 is accepted.
  EXPECT_THROW(newTable({}, kDate, "t.dbf"), TableError);
  EXPECT_THROW(newTable({fieldDef("NAME_TOO_LONG", 'C', 5)}, kDate, "t.dbf"), TableError);
  EXPECT_THROW(newTable({fieldDef("", 'C', 5)}, kDate, "t.dbf"), TableError);
  EXPECT_THROW(newTable({fieldDef("WIDE", 'C', 255)}, kDate, "t.dbf"), TableError);
  EXPECT_THROW(newTable({fieldDef("NONE", 'C', 0)}, kDate, "t.dbf"), TableError);
  EXPECT_NO_THROW(newTable({fieldDef("WIDEST", 'C', 254)}, kDate, "t.dbf"));
}

// A level 7 header: descriptors of 48 bytes from byte 68, names of 32 bytes.
TEST(DbfHeader, ReadsLevel7Descriptors) {
  // 68 header bytes, two 48-byte descriptors and the terminator make 165 bytes; the type is at
  // descriptor byte 32 and the width at byte 33.
  std::string b(68 + 2 * 48 + 1, '\0');
  auto* u = reinterpret_cast<unsigned char*>(b.data());
  u[0] = 0x04;
  bytes::put32(u + 4, 7);
  bytes::put16(u + 8, static_cast<uint32_t>(b.size()));
  bytes::put16(u + 10, 1 + 40 + 8);
  b.replace(68, 12, "Long_Name_01");
  u[68 + 32] = 'C';
  u[68 + 33] = 40;
  b.replace(116, 5, "datum");
  u[116 + 32] = 'D';
  u[116 + 33] = 8;
  b.back() = 0x0D;
  // The file size given leaves room for exactly the 7 records of 49 bytes that the header counts.
  const Header h = parseHeader(b, b.size() + 7 * 49, "l7.dbf");
  ASSERT_EQ(h.fields.size(), 2u);
  EXPECT_EQ(h.fields[0].name, "LONG_NAME_01");
  EXPECT_EQ(h.fields[0].length, 40);
  EXPECT_EQ(h.fields[1].name, "DATUM");
  // Offset 41 is the flag byte plus the first column's width of 40.
  EXPECT_EQ(h.fields[1].offset, 41);
  EXPECT_EQ(h.count, 7u);
}

// FoxPro and Clipper keep the high byte of a long character column's width
// in its decimals byte.
TEST(DbfHeader, TakesTheHighByteOfALongCharacterColumn) {
  std::string b = newTable({fieldDef("MEGJ", 'C', 44), fieldDef("N", 'N', 5)}, kDate, "t.dbf");
  // Sets the decimals byte of the first descriptor.
  b[32 + 17] = 1;  // 44 + 256 = 300 bytes
  const uint32_t hdrLen = static_cast<uint32_t>(b.size() - 1);
  // The record length is raised to 1 + 300 + 5 = 306 so the widened column fits and the header is
  // not refused.
  bytes::put16(b.data() + 10, 1 + 300 + 5);
  const Header h = parseHeader(b.substr(0, hdrLen), b.size(), "fox.dbf");
  EXPECT_EQ(h.fields[0].length, 300);
  // The decimals byte is consumed as width, so a character column reports none.
  EXPECT_EQ(h.fields[0].decimals, 0);
  EXPECT_EQ(h.fields[1].offset, 301);
}

TEST(DbfHeader, RefusesWhatIsNoTable) {
  const std::string good = newTable({fieldDef("KOD", 'C', 10)}, kDate, "t.dbf");
  const size_t hdrLen = good.size() - 1;
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    const char* message;
  };
  // Each case damages a fresh copy of a valid one-column header in one place, and the message must
  // name the file and the fault exactly.
  const std::vector<Case> cases = {
      {"unknown version", [](std::string& b) { b[0] = 0x05; }, "x.dbf is not a dBase table (unknown version byte 5)."},
      {"encrypted", [](std::string& b) { b[15] = 1; }, "x.dbf is encrypted and cannot be read."},
      {"header longer than the file", [](std::string& b) { bytes::put16(b.data() + 8, 5000); },
       "x.dbf is not a dBase table (its header is damaged)."},
      {"header too short", [](std::string& b) { bytes::put16(b.data() + 8, 32); },
       "x.dbf is not a dBase table (its header is damaged)."},
      {"records of no bytes", [](std::string& b) { bytes::put16(b.data() + 10, 0); },
       "x.dbf is not a dBase table (its header is damaged)."},
      {"no columns", [](std::string& b) { b[32] = 0x0D; }, "x.dbf is not a dBase table (it has no columns)."},
      {"columns longer than records", [](std::string& b) { bytes::put16(b.data() + 10, 5); },
       "x.dbf is not a dBase table (its columns are longer than its records)."},
      {"a column without width", [](std::string& b) { b[32 + 16] = 0; },
       "x.dbf is not a dBase table (column KOD has no width)."},
  };
  for (const Case& c : cases) {
    std::string b = good;
    c.damage(b);
    try {
      parseHeader(b.substr(0, hdrLen), b.size(), "x.dbf");
      ADD_FAILURE() << c.what << ": taken";
    } catch (const TableError& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.what;
    }
  }
  // Fewer than 32 bytes in the file.
  EXPECT_THROW(headerLength(reinterpret_cast<const unsigned char*>(good.data()), 31, "x.dbf"), TableError);
  EXPECT_EQ(headerLength(reinterpret_cast<const unsigned char*>(good.data()), good.size(), "x.dbf"), hdrLen);
}

TEST(ByteOrder, LittleEndianAndAsciiCase) {
  unsigned char b[4];
  // put32 writes the low byte first, and le32 and le16 read back what put32 and put16 wrote.
  bytes::put32(b, 0x12345678u);
  EXPECT_EQ(b[0], 0x78);
  EXPECT_EQ(b[3], 0x12);
  EXPECT_EQ(bytes::le32(b), 0x12345678u);
  bytes::put16(b, 0xABCDu);
  EXPECT_EQ(bytes::le16(b), 0xABCDu);
  EXPECT_TRUE(bytes::equalsIgnoreCase("bizfej_work.dbf", "BIZFEJ_WORK.DBF"));
  EXPECT_FALSE(bytes::equalsIgnoreCase("\xe1", "\xc1"));  // only ASCII letters fold
  EXPECT_FALSE(bytes::equalsIgnoreCase("KOD", "KODX"));
  EXPECT_EQ(bytes::upperAscii("datumKod_1"), "DATUMKOD_1");
  EXPECT_TRUE(bytes::isAscii("abc 123"));
  EXPECT_FALSE(bytes::isAscii("\xc3\xa1"));
}

}  // namespace
}  // namespace ptg::dbf
