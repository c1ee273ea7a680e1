// The header as it stands in a table's file, on small files written here:
// the room check's cases, the count and date written back byte for byte
// (read back by the header parser and by python3-dbfread), the count read
// anew, and where records lie.

#include "data/dbf_header_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/byte_order.h"
#include "data/errors.h"
#include "test_support.h"

namespace ptg::dbf {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

const unsigned char kOldDate[3] = {90, 1, 2};
// The widths 10 + 12 + 8 plus the one-byte deletion flag give kRecLen 31. kHdrLen 129 is the
// 32-byte header, three 32-byte descriptors and the one-byte terminator.
const std::vector<FieldDef> kFields{fieldDef("KOD", 'C', 10), fieldDef("OSSZEG", 'N', 12, 2), fieldDef("DATUM", 'D', 8)};
constexpr uint32_t kHdrLen = 32 + 3 * 32 + 1;
constexpr uint32_t kRecLen = 31;

// Builds one 31-byte record: the flag and KOD padded to 11, the amount filling up to 23, then the
// 8-byte date. For example, record(2) is " K2" plus eight spaces, then eight spaces and "2.00",
// then "20260101".
std::string record(int i) {
  std::string r = " K" + std::to_string(i);
  r.resize(11, ' ');
  r += "        " + std::to_string(i) + ".00";
  r.resize(23, ' ');
  r += "20260101";
  return r;
}

// A table of `records` records whose header counts `stated`; `tail` after them.
std::string table(uint32_t records, uint32_t stated, const std::string& tail = "\x1A") {
  // newTable ends with the end mark, which the resize drops, so the records follow the header
  // directly.
  std::string b = newTable(kFields, kOldDate, "t.dbf");
  b.resize(kHdrLen);
  for (uint32_t i = 1; i <= records; ++i) b += record(static_cast<int>(i));
  // The stated count is written independently of the records appended, so tests can build headers
  // that overcount or undercount.
  bytes::put32(b, kCountBytes, stated);
  return b + tail;
}

// The table side over a real file: reads and writes as the table layer's
// own, a failure thrown as TableError.
struct FileTable final : HeaderFile::Table {
  fs::path file;
  file::Handle fh;
  // Counts header writes, so a test can check that one update is a single write.
  int writes = 0;
  explicit FileTable(fs::path f) : file(std::move(f)) {
    int err = 0;
    fh = file::open(file, file::Access::ReadWrite, &err);
    if (!fh.valid()) throw TableError("cannot open " + file.string());
  }
  void readAt(void* buf, size_t n, file::Offset off) override {
    if (file::readAll(fh.fd(), buf, n, off) != 0) fail(Message::verbatim("short read"));
  }
  void writeAt(const void* buf, size_t n, file::Offset off) override {
    ++writes;
    if (file::writeAll(fh.fd(), buf, n, off) != 0) fail(Message::verbatim("write failed"));
  }
  // The component name becomes the "tteszt: " prefix that the expected messages begin with.
  [[noreturn]] void fail(Message what) const override { throw TableError(Message::withComponent("tteszt", what)); }
};

struct Opened {
  FileTable table;
  HeaderFile head;
  // table is declared before head, so it is constructed first and its handle and path exist when
  // head takes them.
  explicit Opened(const fs::path& file) : table(file), head(table, table.fh, table.file) {}
};

struct RoomCase {
  const char* name;
  std::string bytes;
  std::string error;  // empty: the header is taken
};

TEST(DbfHeaderFile, TheFileMustHaveRoomForEveryRecordTheHeaderCounts) {
  const std::string damaged = "is damaged: its header counts ";
  const std::string advice = ". " + std::string(kRepairAdvice);
  // The record length is raised to 40 while the columns still take 31. The 94 bytes after the
  // header (3 × 31 plus the marker) then hold only 94 / 40 = 2 records.
  std::string longRecords = table(3, 3);
  bytes::put32(longRecords, kCountBytes, 3);
  longRecords[kRecordLengthBytes] = static_cast<char>(40);  // the columns take 31
  // A count below or equal to the room is taken, whatever follows the records. Room is the whole
  // bytes after the header divided by the record length, so a partial last record does not count.
  const std::vector<RoomCase> cases = {
      {"marker after the records", table(3, 3), ""},
      {"no marker", table(3, 3, ""), ""},
      {"more bytes after the marker", table(3, 3, "\x1A" "junk of another program"), ""},
      {"fewer counted than there", table(3, 1), ""},
      {"empty", table(0, 0, ""), ""},
      {"cut inside the last record", table(3, 3, "").substr(0, kHdrLen + 2 * kRecLen + 30),
       damaged + "3 records of 31 bytes, but the file has room for 2" + advice},
      {"one counted more", table(3, 4), damaged + "4 records of 31 bytes, but the file has room for 3" + advice},
      {"header only, one counted", table(0, 1, ""), damaged + "1 records of 31 bytes, but the file has room for 0" + advice},
      {"record length damaged", longRecords,
       damaged + "3 records of 40 bytes (its columns take 31), but the file has room for 2" + advice},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path file = dir / "t.dbf";
    writeFile(file, c.bytes);
    Opened o(file);
    if (c.error.empty()) {
      o.head.read();
      EXPECT_EQ(o.head.bytes(), c.bytes.substr(0, kHdrLen));
      EXPECT_EQ(o.head.header().count, bytes::le32(reinterpret_cast<const unsigned char*>(c.bytes.data()) + 4));
      EXPECT_EQ(o.head.fields().size(), 3u);
      // For example, with the marker 3 × 31 + 1 = 94 bytes follow the header, which gives room for
      // 3.
      EXPECT_EQ(o.head.roomForRecords(), (c.bytes.size() - kHdrLen) / kRecLen);
      continue;
    }
    try {
      o.head.read();
      ADD_FAILURE() << "taken";
    } catch (const TableError& e) {
      // The message names the table by full path after the component prefix and ends with the
      // repair advice.
      EXPECT_EQ(std::string(e.what()), "tteszt: The table " + file.string() + " " + c.error);
    }
  }
}

TEST(DbfHeaderFile, AHeaderThatCannotBeTakenLeavesTheOneReadBefore) {
  TempDir dir;
  const fs::path file = dir / "t.dbf";
  writeFile(file, table(3, 3));
  Opened o(file);
  o.head.read();
  const std::string before = o.head.bytes();
  // Another program widens the records and cuts the file: no room for them.
  std::string other = table(3, 3);
  // A record length of 50 leaves room for 94 / 50 = 1 record against a count of 3.
  other[kRecordLengthBytes] = static_cast<char>(50);
  writeFile(file, other);
  EXPECT_THROW(o.head.read(), TableError);
  // A refused read keeps the header bytes, record length, count and columns from the last good
  // read.
  EXPECT_EQ(o.head.bytes(), before);
  EXPECT_EQ(o.head.recordLength(), kRecLen);
  EXPECT_EQ(o.head.header().count, 3u);
  EXPECT_EQ(o.head.fields().size(), 3u);
  // Not a table at all.
  writeFile(file, "short");
  EXPECT_THROW(o.head.read(), TableError);
  EXPECT_EQ(o.head.bytes(), before);
}

TEST(DbfHeaderFile, CountAndDateAreWrittenInPlaceAndNothingElse) {
  TempDir dir;
  const fs::path file = dir / "t.dbf";
  const std::string original = table(3, 3);
  writeFile(file, original);
  Opened o(file);
  o.head.read();
  unsigned char today[3];
  todayBytes(today);

  // Bytes 1 to 3 get today's date and bytes 4 to 7 the little-endian count, in a single write, and
  // the header held in memory is updated to match.
  o.head.writeCountAndDate(2);
  std::string expected = original;
  std::memcpy(expected.data() + 1, today, 3);
  bytes::put32(expected, 4, 2);
  EXPECT_EQ(readFile(file), expected);
  EXPECT_EQ(o.head.bytes(), expected.substr(0, kHdrLen)) << "the bytes held follow the disk";
  EXPECT_EQ(o.table.writes, 1) << "one write of header bytes 1 to 7";
  const Header back = parseHeader(expected.substr(0, kHdrLen), expected.size(), "t.dbf");
  EXPECT_EQ(back.count, 2u);

  // The date alone: the count on the disk stays whatever it is.
  writeFile(file, original);
  // Only the three date bytes are written; the file was rewritten with the original, so its count
  // 3 stays.
  o.head.writeDate();
  expected = original;
  std::memcpy(expected.data() + 1, today, 3);
  EXPECT_EQ(readFile(file), expected);

  // The index flag alone.
  o.head.writeIndexFlag();
  // The index flag becomes 0x01, and the header held must parse as flagged.
  expected[kIndexFlagByte] = 0x01;
  EXPECT_EQ(readFile(file), expected);
  EXPECT_TRUE(parseHeader(o.head.bytes(), expected.size(), "t.dbf").indexFlagged());

  // What another writer puts on the disk is only prepared and noted.
  unsigned char dateAndCount[7] = {};
  // Fills the seven bytes with today's date and the little-endian count (0x01020307 becomes 07 03
  // 02 01). The held header takes them, but the file is left untouched.
  o.head.prepareCountAndDate(0x01020307, dateAndCount);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(dateAndCount), 7),
            std::string(reinterpret_cast<const char*>(today), 3) + std::string("\x07\x03\x02\x01", 4));
  EXPECT_EQ(readFile(file), expected);
  EXPECT_EQ(o.head.bytes().substr(1, 7), std::string(reinterpret_cast<const char*>(dateAndCount), 7));
  // noteCount changes only the count in the held bytes, again without writing to the file.
  o.head.noteCount(1);
  EXPECT_EQ(bytes::le32(reinterpret_cast<const unsigned char*>(o.head.bytes().data()) + 4), 1u);
  EXPECT_EQ(readFile(file), expected);
}

TEST(DbfHeaderFile, ACountWrittenBackIsWhatDbfreadReads) {
  // Needs a Python with dbfread on a non-Windows system and is skipped otherwise.
  PTG_SKIP_ON_WINDOWS(test::kNoLinuxPeers);
  if (test::run(test::systemPython() + " -c 'import dbfread' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3-dbfread is not installed";
  TempDir dir;
  const fs::path file = dir / "t.dbf";
  writeFile(file, table(3, 3));
  {
    Opened o(file);
    o.head.read();
    // Three records stay on the disk while the header now counts two.
    o.head.writeCountAndDate(2);
  }
  writeFile(dir / "read.py",
            "import sys, dbfread\n"
            "t = dbfread.DBF(sys.argv[1], encoding='cp852', char_decode_errors='strict')\n"
            "print(t.date.isoformat() if t.date else None, t.header.numrecords, ','.join(r['KOD'] for r in t))\n");
  std::string out;
  ASSERT_EQ(test::run(test::systemPython() + " " + (dir / "read.py").string() + " " + file.string() + " 2>&1", &out), 0) << out;
  unsigned char today[3];
  todayBytes(today);
  char date[16];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", 1900 + today[0], today[1], today[2]);
  // dbfread reads records up to the end-of-file marker; the header counts two.
  EXPECT_EQ(out, std::string(date) + " 2 K1,K2,K3\n");
}

TEST(DbfHeaderFile, TheCountIsReadAnewAndCheckedOrCut) {
  TempDir dir;
  const fs::path file = dir / "t.dbf";
  writeFile(file, table(3, 3));
  Opened o(file);
  o.head.read();
  // The default checks the count against the room; false cuts an overcount instead, and both agree
  // while the count fits.
  EXPECT_EQ(o.head.rereadCount(), 3u);
  EXPECT_EQ(o.head.rereadCount(false), 3u);

  // Another program appended one record and counted it.
  std::string grown = table(4, 4);
  writeFile(file, grown);
  // storedCount returns the raw count on the disk without checking it.
  EXPECT_EQ(o.head.storedCount(), 4u);
  EXPECT_EQ(o.head.rereadCount(), 4u);

  // A count past the records there: an error, or cut to them.
  bytes::put32(grown, kCountBytes, 9);
  writeFile(file, grown);
  EXPECT_EQ(o.head.storedCount(), 9u);
  // Cut to the room: 4 × 31 + 1 = 125 bytes after the header give 4 records.
  EXPECT_EQ(o.head.rereadCount(false), 4u);
  try {
    o.head.rereadCount();
    ADD_FAILURE() << "taken";
  } catch (const TableError& e) {
    EXPECT_NE(std::string(e.what()).find("its header counts 9 records of 31 bytes, but the file has room for 4"),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(o.head.header().count, 3u) << "the header held is not changed by a count read anew";
}

TEST(DbfHeaderFile, RecordsLieAfterTheHeaderAtSixtyFourBitOffsets) {
  TempDir dir;
  const fs::path file = dir / "t.dbf";
  writeFile(file, table(2, 2));
  Opened o(file);
  o.head.read();
  // Record n starts at the header length plus (n − 1) record lengths, so record 1 starts right
  // after the header.
  EXPECT_EQ(o.head.recordOffset(1), kHdrLen);
  EXPECT_EQ(o.head.recordOffset(2), kHdrLen + kRecLen);
  // Past 4 GiB, where 32-bit arithmetic would wrap.
  EXPECT_EQ(o.head.recordOffset(4000000000u), static_cast<file::Offset>(kHdrLen) + 3999999999LL * kRecLen);
  EXPECT_EQ(readFile(file).substr(static_cast<size_t>(o.head.recordOffset(2)), kRecLen), record(2));
  // columnsEnd is the flag byte plus every column width, here 1 + 30 = 31.
  EXPECT_EQ(o.head.columnsEnd(), kRecLen);
}

}  // namespace
}  // namespace ptg::dbf
