// The table layer on tables that the tests build byte by byte: what it reads,
// the bytes it writes, the cursor, order, filter and look-up, exclusive use
// and its errors.

#include "data/dbf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "data/cp852.h"
#include "child_process.h"
#include "data/errors.h"
#include "data/file_io.h"
#include "test_support.h"

namespace ptg {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

// Parses decimal text for the expectations; unparsable text is recorded as a non-fatal failure
// naming the text, and a default Decimal comes back so the test runs on to its later checks.
Decimal dec(const char* text) {
  auto v = Decimal::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.value_or(Decimal());
}

// Reads four bytes at `at` as a little-endian number. Each byte goes through unsigned char first
// so bytes of 0x80 and above do not sign-extend, e.g. 05 00 00 00 gives 5. The tests use it on the
// record count at offset 4. There is no bounds check, so `at + 3` must lie inside `b`.
uint32_t le32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
// Two little-endian bytes, used on the header length at offset 8 and the record length at offset
// 10. For example 60 EA gives 0xEA60 = 60000, the record length that the damaged-header case below
// patches in.
uint16_t le16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) |
                               static_cast<unsigned char>(b[at + 1]) << 8);
}

// Today as the three last-update bytes of a dBase header (year - 1900).
std::string todayBytes() {
  // Zeroed first so that the three parts are defined before toYmd fills them.
  int y = 0, m = 0, d = 0;
  Date::today().toYmd(y, m, d);
  // The year is stored less 1900, e.g. 2016 becomes 116, the same byte buildTable writes for its
  // fixed date.
  return {static_cast<char>(y - 1900), static_cast<char>(m), static_cast<char>(d)};
}

// One record of a hand-built table: values as stored (UTF-8, converted to
// code page 852; C, D, L and M values padded on the right, N on the left,
// values of the full width taken as they are).
struct RawRecord {
  // One stored value per column in column order; a shorter vector leaves the remaining columns
  // blank, because buildTable uses an empty string for indices past its end.
  std::vector<std::string> values;
  // Written as '*' in the record's first byte, otherwise a blank.
  bool deleted = false;
};

// A dBase III table built by hand, not by the layer under test. Descriptor
// bytes 12-15 hold each column's offset, as several writers store them.
std::string buildTable(const std::vector<FieldDef>& fields, const std::vector<RawRecord>& records,
                       unsigned char version = 0x03, unsigned char ldid = 0x22) {
  // Starts at 1 for the deletion flag byte that begins every record, e.g. columns C4 and C5 give 1
  // + 4 + 5 = 10.
  int recLen = 1;
  for (const auto& f : fields) recLen += f.length;
  // A 32-byte file header, one 32-byte descriptor per column and the single 0x0D terminator, e.g.
  // two columns give 32 + 64 + 1 = 97.
  const int hdrLen = 32 + 32 * static_cast<int>(fields.size()) + 1;
  // Zero-filled, so reserved header bytes and the tail of each column name stay NUL unless set
  // below.
  std::string b(static_cast<size_t>(hdrLen), '\0');
  b[0] = static_cast<char>(version);
  b[1] = 116;  // 2016.03.03
  b[2] = 3;
  b[3] = 3;
  const uint32_t n = static_cast<uint32_t>(records.size());
  // Record count, little-endian in bytes 4 to 7.
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  // Header length in bytes 8 and 9, record length in bytes 10 and 11, both little-endian.
  b[8] = static_cast<char>(hdrLen & 0xFF);
  b[9] = static_cast<char>(hdrLen >> 8);
  b[10] = static_cast<char>(recLen & 0xFF);
  b[11] = static_cast<char>(recLen >> 8);
  // Byte 29 holds the language driver id; 0x22 is the default, the same value DbfAppend checks
  // createTable for.
  b[29] = static_cast<char>(ldid);
  // Offsets count from the record's start, so the first column sits at 1, after the flag. With a
  // 24-byte first column the second is at 25, as DbfRead checks.
  int offset = 1;
  for (size_t i = 0; i < fields.size(); ++i) {
    const size_t p = 32 + 32 * i;
    // The name is copied without a terminator; the zero fill from the buffer's creation ends it.
    std::memcpy(&b[p], fields[i].name.data(), fields[i].name.size());
    b[p + 11] = fields[i].type;
    // Only byte 12 of the descriptor is set; bytes 13 to 15 keep their zeros.
    b[p + 12] = static_cast<char>(offset);
    b[p + 16] = static_cast<char>(fields[i].length);
    b[p + 17] = static_cast<char>(fields[i].decimals);
    offset += fields[i].length;
  }
  // The descriptor list ends with 0x0D in the header's last byte.
  b[static_cast<size_t>(hdrLen) - 1] = 0x0D;
  for (const auto& r : records) {
    b += r.deleted ? '*' : ' ';
    for (size_t i = 0; i < fields.size(); ++i) {
      // Converted to code page 852 before its size is taken, so widths are counted in stored
      // bytes, not UTF-8 bytes.
      std::string v = i < r.values.size() ? cp852::fromUtf8(r.values[i]) : std::string();
      const size_t w = static_cast<size_t>(fields[i].length);
      // A too-wide value is reported, but it is still cut to the width below, so the record keeps
      // its fixed length.
      if (v.size() > w) ADD_FAILURE() << "fixture value too wide: " << r.values[i];
      if (v.size() < w) {
        // Numbers are padded on the left (right-aligned); every other type is padded on the right.
        if (fields[i].type == 'N')
          v.insert(0, w - v.size(), ' ');
        else
          v.append(w - v.size(), ' ');
      }
      b += v.substr(0, w);
    }
  }
  // The end-of-file marker follows the last record.
  b += '\x1A';
  return b;
}

// Builds records that are all live; tests set `deleted` afterwards where they need it.
std::vector<RawRecord> rows(std::initializer_list<std::vector<std::string>> list) {
  std::vector<RawRecord> out;
  for (const auto& v : list) out.push_back({v, false});
  return out;
}

TableOptions exclusive() {
  TableOptions o;
  o.mode = OpenMode::Exclusive;
  return o;
}

// Record numbers met by first()/next().
std::vector<uint32_t> walk(DbfTable& t) {
  // The cap of 1000 ends a walk whose next() never reaches eof; the oversized result then fails
  // the caller's comparison.
  std::vector<uint32_t> seen;
  for (t.first(); !t.eof(); t.next()) {
    seen.push_back(t.recno());
    if (seen.size() > 1000) break;
  }
  return seen;
}

// Record numbers met by last()/prior().
std::vector<uint32_t> walkBack(DbfTable& t) {
  // The current record is recorded before each prior(), and the loop stops once prior() reports
  // bof, so the list runs from the last record to the first.
  std::vector<uint32_t> seen;
  t.last();
  while (!t.eof() && seen.size() <= 1000) {
    seen.push_back(t.recno());
    t.prior();
    if (t.bof()) break;
  }
  return seen;
}

// ------------------------------------------------------------------ reading

TEST(DbfRead, ColumnsValuesAndBlanksOfAHandBuiltTable) {
  TempDir dir;
  const auto file = dir / "read.dbf";
  // Three rows cover accented code page 852 letters, leading blanks, a negative amount, an empty
  // date and an all-zero date, and a row left blank throughout.
  writeFile(file, buildTable({fieldDef("NEV", 'C', 24), fieldDef("OSSZEG", 'N', 12, 2), fieldDef("DATUM", 'D', 8),
                              fieldDef("KOD", 'C', 8), fieldDef("JO", 'L', 1)},
                             rows({{"őŐűŰáé", "1234.56", "20160303", "12345", "T"},
                                   {"  Árvíztűrő tükörfúrógép", "-7.50", "", "7", "F"},
                                   {"", "", "00000000", "", ""}})));
  DbfTable t;
  t.open(file);
  ASSERT_EQ(t.fields().size(), 5u);
  EXPECT_EQ(t.fields()[1].name, "OSSZEG");
  EXPECT_EQ(t.fields()[1].type, 'N');
  EXPECT_EQ(t.fields()[1].length, 12);
  EXPECT_EQ(t.fields()[1].decimals, 2);
  // 25 = 1 flag byte + the 24 bytes of NEV before it.
  EXPECT_EQ(t.fields()[1].offset, 25);
  // Column look-up ignores letter case, and an unknown name gives -1 instead of throwing.
  EXPECT_EQ(t.fieldIndex("datum"), 2);
  EXPECT_EQ(t.fieldIndex("NINCS"), -1);

  ASSERT_FALSE(t.eof());
  EXPECT_EQ(t.recno(), 1u);
  EXPECT_EQ(t.getString("nev"), "őŐűŰáé");
  // raw() gives the column's stored bytes with no conversion, so its first six bytes are the code
  // page 852 form of the six letters read back as UTF-8 above.
  EXPECT_EQ(t.raw(0).substr(0, 6), "\x8B\x8A\xFB\xEB\xA0\x82");
  // By-name getters ignore letter case too.
  EXPECT_EQ(t.getNumber("Osszeg"), dec("1234.56"));
  EXPECT_EQ(t.getDate("DATUM"), Date::fromYmd(2016, 3, 3));
  // The blanks that pad the eight-byte column are dropped on reading.
  EXPECT_EQ(t.getString("KOD"), "12345");
  EXPECT_TRUE(t.getBool("JO"));

  t.next();
  EXPECT_EQ(t.getString(0), "  Árvíztűrő tükörfúrógép") << "leading blanks are kept";
  // "-7.50" was padded on the left by buildTable and still reads as -7.5.
  EXPECT_EQ(t.getNumber(1), dec("-7.5"));
  EXPECT_EQ(t.getDate(2), Date()) << "a blank date reads as day zero";
  EXPECT_FALSE(t.getBool("JO"));

  // The third row was stored from empty strings, so it is blank apart from the explicit "00000000"
  // date.
  t.next();
  EXPECT_EQ(t.getString("NEV"), "");
  EXPECT_EQ(t.getNumber("OSSZEG"), Decimal()) << "a blank number reads as 0";
  EXPECT_TRUE(t.getDate("DATUM").isZero()) << "00000000 reads as day zero";
  // Moving past the third and last record reaches eof.
  t.next();
  EXPECT_TRUE(t.eof());
}

// Every stored value is exactly ten bytes, so buildTable takes it as it is, and each reading
// convention reaches the reader unchanged.
TEST(DbfRead, NumbersAsOtherWritersStoreThem) {
  struct Case {
    const char* stored;  // exactly 10 bytes
    const char* value;
  };
  const Case cases[] = {
      {"   1234.56", "1234.56"},  // dBase
      {"1234.5    ", "1234.5"},   // left-aligned
      {"          ", "0"},        // blank
      {"     1.E+3", "1000"},     // exponent
      {"    -0.001", "-0.001"},   // more decimals than declared
      {"      42.0", "42"},
  };
  std::vector<RawRecord> records;
  // One column per record, so each case becomes one record in case order.
  for (const auto& c : cases) records.push_back({{c.stored}, false});
  // The length argument keeps the embedded NULs; built from the literal alone, the string would
  // stop at the first NUL.
  records.push_back({{std::string("60.00\0\0\0\0\0", 10)}, false});  // NULs after the digits
  TempDir dir;
  writeFile(dir / "n.dbf", buildTable({fieldDef("N", 'N', 10, 1)}, records));
  DbfTable t;
  t.open(dir / "n.dbf");
  // The cases are read in record order, each checked and then left with next().
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    ASSERT_FALSE(t.eof());
    EXPECT_EQ(t.getNumber("N"), dec(c.value));
    t.next();
  }
  // The NUL-padded value was appended after all the cases, so it is the seventh and last record.
  ASSERT_FALSE(t.eof());
  EXPECT_EQ(t.getNumber("N"), dec("60"));
}

// A number column that holds no number is an error naming the table, the
// record and the column; dBase's "*" filler (a value too wide for the
// column, whose value is lost) is no 0. The stored bytes are quoted
// without the blanks around them, as UTF-8 converted from code page 852,
// control bytes written as \xNN.
TEST(DbfRead, AnUnreadableNumberNamesTableRecordAndColumn) {
  struct Case {
    const char* stored;  // UTF-8 of the stored code page 852 bytes
    const char* quoted;  // as the message quotes them
    bool filler;
  };
  const Case cases[] = {
      {"**********", "'**********'", true},
      {"  ****    ", "'****'", true},
      {"12,5", "'12,5'", false},
      {"12é", "'12é'", false},  // byte 0x82 in the file
      {"1\x01", "'1\\x01'", false},
  };
  // A valid first record lets the open and the first read succeed; every case then follows as a
  // record whose code is MASIK.
  std::vector<RawRecord> records = rows({{"ELSO", "1"}});
  for (const auto& c : cases) records.push_back({{"MASIK", c.stored}, false});
  TempDir dir;
  const auto file = dir / "n.dbf";
  writeFile(file, buildTable({fieldDef("KOD", 'C', 5), fieldDef("OSSZEG", 'N', 10, 1)}, records));
  DbfTable t;
  TableOptions o;
  o.component = "tforras";
  // The component name becomes the "tforras: " prefix of every message from this table.
  t.open(file, o);
  EXPECT_EQ(t.getNumber("OSSZEG"), dec("1"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    // Case k is record k + 1; the expected message takes its record number from recno().
    t.next();
    ASSERT_FALSE(t.eof());
    try {
      (void)t.getNumber("OSSZEG");
      ADD_FAILURE() << "read as a number";
    } catch (const TableError& e) {
      const std::string what = e.what();
      EXPECT_TRUE(what.starts_with("tforras: The table " + file.string() + " holds ")) << what;
      EXPECT_NE(what.find(std::string(c.quoted) + " in column OSSZEG of record " + std::to_string(t.recno())),
                std::string::npos)
          << what;
      // Only the '*' filler cases carry the "too wide" wording; the other unreadable values must
      // not.
      EXPECT_EQ(what.find("too wide") != std::string::npos, c.filler) << what;
      // The message is UTF-8, so the raw stored byte must not turn up in it.
      EXPECT_EQ(what.find('\x82'), std::string::npos) << "a raw code page 852 byte in the message";
      EXPECT_EQ(what.find('\x01'), std::string::npos) << "a raw control byte in the message";
    }
    // A failed number read neither moves the cursor nor stops other columns from reading.
    EXPECT_EQ(t.getString("KOD"), "MASIK") << "the other columns still read";
  }
}

TEST(DbfRead, ToleratesAMissingEndMarkerAndBytesAfterTheLastRecord) {
  TempDir dir;
  const std::string whole =
      buildTable({fieldDef("KOD", 'C', 4)}, rows({{"a"}, {"b"}, {"c"}}));
  // Three tails are tried: the marker missing, text after the marker, and three bytes of an
  // uncounted record where the marker was.
  const std::string cases[] = {
      whole.substr(0, whole.size() - 1),  // no 0x1A at the end
      whole + "garbage after the marker",
      whole.substr(0, whole.size() - 1) + "abc",  // part of a record that was never counted
  };
  for (const std::string& bytes : cases) {
    // The trace shows the last 16 bytes of the case. Each case is at least `whole.size() - 1`
    // bytes long, so the start position is always inside it.
    SCOPED_TRACE(testing::PrintToString(bytes.substr(whole.size() - 16)));
    writeFile(dir / "t.dbf", bytes);
    // The same file is opened shared and then exclusively; both opens must accept it.
    for (bool exclusiveOpen : {false, true}) {
      DbfTable t;
      t.open(dir / "t.dbf", exclusiveOpen ? exclusive() : TableOptions{});
      // The count comes from the header's three records; whatever follows them is ignored.
      EXPECT_EQ(t.liveCount(), 3u);
      t.last();
      EXPECT_EQ(t.getString("KOD"), "c");
    }
  }
}

// A table whose header counts more records than the file has room for (cut
// short, mid-record or not, or a damaged count or record length) is not read
// as a shorter table: every open refuses it with a message that names the
// file and says what is wrong and what to do.
TEST(DbfOpen, ATableShorterThanItsHeaderCountsIsRefused) {
  // The header is 32 + 2 * 32 + 1 = 97 bytes, followed by three 10-byte records and the marker,
  // 128 bytes in all.
  const std::string whole = buildTable({fieldDef("KOD", 'C', 4), fieldDef("NEV", 'C', 5)}, rows({{"a"}, {"b"}, {"c"}}));
  const size_t recLen = 10;
  // Overwrites bytes at `at` in a copy of `whole`, leaving the original for the other cases.
  auto patched = [&whole](size_t at, std::string bytes) {
    std::string b = whole;
    b.replace(at, bytes.size(), bytes);
    return b;
  };
  struct Case {
    const char* name;
    std::string bytes;
    std::string says;
  };
  // For example, cutting 4 bytes leaves 124 - 97 = 27 bytes of records, room for 2 whole ones.
  // Patching bytes 10 and 11 to 60 EA gives a record length of 60000, and 30 record bytes hold
  // none of those.
  const Case cases[] = {
      {"cut inside the last record", whole.substr(0, whole.size() - 4),
       "its header counts 3 records of 10 bytes, but the file has room for 2."},
      {"cut after the second record", whole.substr(0, whole.size() - 1 - recLen),
       "its header counts 3 records of 10 bytes, but the file has room for 2."},
      {"cut inside the first record", whole.substr(0, whole.size() - 1 - 2 * recLen - 3),
       "its header counts 3 records of 10 bytes, but the file has room for 0."},
      {"cut right after the header", whole.substr(0, whole.size() - 1 - 3 * recLen),
       "its header counts 3 records of 10 bytes, but the file has room for 0."},
      {"a record length that does not fit", patched(10, std::string("\x60\xEA", 2)),
       "its header counts 3 records of 60000 bytes (its columns take 10), but the file has room for 0."},
      {"a count larger than the records", patched(4, std::string("\x05\x00\x00\x00", 4)),
       "its header counts 5 records of 10 bytes, but the file has room for 3."},
  };
  TempDir dir;
  const auto file = dir / "cut.dbf";
  for (const auto& c : cases) {
    // Modes 0, 1 and 2 are a shared open, a read-only open and an exclusive open; each must refuse
    // the file with the same message.
    for (int mode = 0; mode < 3; ++mode) {
      SCOPED_TRACE(std::string(c.name) + ", open " + (mode == 0 ? "shared" : mode == 1 ? "read-only" : "exclusive"));
      writeFile(file, c.bytes);
      TableOptions o;
      o.component = "tforras";
      o.readOnly = mode == 1;
      if (mode == 2) o.mode = OpenMode::Exclusive;
      DbfTable t;
      try {
        t.open(file, o);
        ADD_FAILURE() << "opened as a table of " << t.liveCount() << " records";
      } catch (const TableError& e) {
        // The whole message is compared, advice included, so any change to its wording fails here.
        EXPECT_EQ(std::string(e.what()), "tforras: The table " + file.string() + " is damaged: " + c.says +
                                             " Repair the table in the invoicing program or restore it from a "
                                             "backup copy, then try again.");
      }
      // A refused open leaves the table closed and the file byte for byte as it was, even when
      // opened exclusively.
      EXPECT_FALSE(t.isOpen());
      EXPECT_TRUE(readFile(file) == c.bytes) << "the file was changed";
    }
  }
}

// A table that gets shorter while it is open: re-reading its header refuses
// it and keeps the table as it was read; reading its records says that it
// ends early; a shared append refuses to write.
TEST(DbfOpen, ATableCutShortWhileOpenIsNotReadOrAppendedToAsAShorterOne) {
  TempDir dir;
  const auto file = dir / "t.dbf";
  const std::string whole = buildTable({fieldDef("KOD", 'C', 4)}, rows({{"a"}, {"b"}, {"c"}}));
  // Records are 5 bytes and the file 81, so cutting 7 bytes leaves one whole record and 4 bytes of
  // the second.
  const std::string cut = whole.substr(0, whole.size() - 7);
  {
    writeFile(file, whole);
    DbfTable t;
    t.open(file);
    ASSERT_EQ(t.getString("KOD"), "a");
    writeFile(file, cut);
    try {
      // refresh() rereads the header, finds the count no longer fits the file, and refuses it.
      t.refresh();
      ADD_FAILURE() << "refresh took the cut table";
    } catch (const TableError& e) {
      EXPECT_NE(std::string(e.what()).find(file.string() + " is damaged: its header counts 3 records"),
                std::string::npos)
          << e.what();
    }
    // After the refused refresh the table stays open with the columns it read before.
    EXPECT_TRUE(t.isOpen());
    EXPECT_EQ(t.fields().size(), 1u);
    // Reading the records reaches the file's new end and fails with a message of its own,
    // different from the header check's.
    try {
      (void)t.liveCount();
      ADD_FAILURE() << "the records of the cut table were read";
    } catch (const TableError& e) {
      EXPECT_NE(std::string(e.what()).find(file.string() + " ends before its last record: it is damaged"),
                std::string::npos)
          << e.what();
    }
  }
  {
    writeFile(file, whole);
    DbfTable t;
    t.open(file);
    writeFile(file, cut);
    // A shared append after the cut: post() must throw and write nothing, leaving the file exactly
    // the cut bytes.
    t.append();
    t.setString("KOD", "d");
    EXPECT_THROW(t.post(), TableError);
    EXPECT_TRUE(readFile(file) == cut) << "the append wrote into the cut table";
  }
}

// ----------------------------------------------------------------- appending

TEST(DbfAppend, EveryPostOfASharedTableLeavesAConsistentFile) {
  TempDir dir;
  const auto file = dir / "app.dbf";
  createTable(file, {fieldDef("NEV", 'C', 10), fieldDef("OSSZEG", 'N', 12, 2), fieldDef("DATUM", 'D', 8)});
  const std::string empty = readFile(file);
  // Both lengths are read from the file createTable wrote, so the expectations below follow its
  // layout, not fixed numbers.
  const uint16_t hdrLen = le16(empty, 8);
  const uint16_t recLen = le16(empty, 10);
  // 1 flag byte + 10 + 12 + 8 = 31.
  ASSERT_EQ(recLen, 1 + 10 + 12 + 8);
  EXPECT_EQ(static_cast<unsigned char>(empty[0]), 0x03);
  EXPECT_EQ(static_cast<unsigned char>(empty[29]), 0x22);
  // A new table is its header and the marker alone.
  EXPECT_EQ(empty.size(), hdrLen + 1u);
  EXPECT_EQ(empty.back(), '\x1A');
  EXPECT_EQ(empty.substr(1, 3), todayBytes());
  EXPECT_EQ(le32(empty, 4), 0u);

  const char* names[] = {"első", "második", "harmadik"};
  const char* amounts[] = {"1234.56", "-7.5", "0"};
  DbfTable t;
  t.open(file);
  std::string expectedRecords;
  // The file is read back after every post, so each intermediate state of a shared table is
  // checked, not just the final one.
  for (uint32_t i = 0; i < 3; ++i) {
    t.append();
    t.setString("NEV", names[i]);
    t.setNumber("OSSZEG", dec(amounts[i]));
    t.setDate("DATUM", Date::fromYmd(2016, 3, 3 + static_cast<int>(i)));
    t.post();
    EXPECT_EQ(t.recno(), i + 1) << "the appended record becomes the current one";
    EXPECT_EQ(t.getString("NEV"), names[i]);

    // The flag byte and the name in code page 852 padded to 11 bytes, the flag included.
    std::string rec = " " + cp852::fromUtf8(names[i]);
    rec.resize(11, ' ');
    // Amounts are right-aligned in 12 bytes with two decimals, e.g. "-7.5" is stored as "
    // -7.50".
    const std::string num[] = {"     1234.56", "       -7.50", "        0.00"};
    // "2016030" plus 3, 4 or 5 gives the dates 20160303 to 20160305.
    rec += num[i] + "2016030" + std::to_string(3 + i);
    expectedRecords += rec;

    const std::string bytes = readFile(file);
    SCOPED_TRACE(i);
    EXPECT_EQ(le32(bytes, 4), i + 1);
    EXPECT_EQ(bytes.substr(1, 3), todayBytes()) << "last-update date, year - 1900 in byte 1";
    // Header + i + 1 records + marker, e.g. after the second post hdrLen + 62 + 1.
    ASSERT_EQ(bytes.size(), hdrLen + (i + 1) * recLen + 1u);
    EXPECT_EQ(bytes.back(), '\x1A');
    EXPECT_EQ(bytes.substr(hdrLen, expectedRecords.size()), expectedRecords);
    // Byte 0 and bytes 8 onward are compared, which skips the date in bytes 1 to 3 and the count
    // in bytes 4 to 7.
    EXPECT_EQ(bytes.substr(0, 1) + bytes.substr(8, hdrLen - 8), empty.substr(0, 1) + empty.substr(8, hdrLen - 8))
        << "only the date and the count change in the header";
  }
}

TEST(DbfAppend, AppendsOfAnExclusiveTableAreAllOnDiskAfterClose) {
  TempDir dir;
  const auto file = dir / "excl.dbf";
  createTable(file, {fieldDef("KOD", 'C', 10), fieldDef("OSSZEG", 'N', 15, 2)});
  const uint16_t hdrLen = le16(readFile(file), 8);
  {
    DbfTable t;
    t.open(file, exclusive());
    for (int i = 1; i <= 2500; ++i) {
      t.append();
      t.setString("KOD", std::to_string(i));
      // fromUnits takes i * 101 hundredths, e.g. record 1234 holds 124634 hundredths = 1246.34,
      // the value read back at the end.
      t.setNumber("OSSZEG", Decimal::fromUnits(i * 101, 2));
      t.post();
    }
    t.first();
    // The appended records are read back while the table is still open, before close() runs.
    EXPECT_EQ(t.getString("KOD"), "1") << "appended records are readable before close";
    t.last();
    EXPECT_EQ(t.getString("KOD"), "2500");
    EXPECT_EQ(t.liveCount(), 2500u);
    t.close();
  }
  const std::string bytes = readFile(file);
  EXPECT_EQ(le32(bytes, 4), 2500u);
  // Each record is 1 + 10 + 15 = 26 bytes, so the file is the header + 65000 + 1.
  EXPECT_EQ(bytes.size(), hdrLen + 2500u * 26 + 1);
  EXPECT_EQ(bytes.back(), '\x1A');
  EXPECT_EQ(bytes.substr(1, 3), todayBytes());
  DbfTable t;
  t.open(file);
  // moveTo() takes a record number, here the 1234th record appended.
  t.moveTo(1234);
  EXPECT_EQ(t.getString("KOD"), "1234");
  EXPECT_EQ(t.getNumber("OSSZEG"), dec("1246.34"));
}

// The number of records in the file, without reading them: deleted records
// and appends not yet on disk count.
TEST(DbfCount, RecordCountIsTheFilesCountWithDeletedAndPendingRecords) {
  TempDir dir;
  const auto file = dir / "count.dbf";
  createTable(file, {fieldDef("KOD", 'C', 10)});
  DbfTable t;
  // A table that was never opened answers 0 rather than throwing.
  EXPECT_EQ(t.recordCount(), 0u) << "a closed table";
  t.open(file, exclusive());
  EXPECT_EQ(t.recordCount(), 0u);
  for (int i = 1; i <= 5; ++i) {
    t.append();
    t.setString("KOD", std::to_string(i));
    t.post();
    // The count rises with each post, even though the table is held exclusively.
    EXPECT_EQ(t.recordCount(), static_cast<uint32_t>(i));
  }
  t.moveTo(2);
  t.deleteRecord();
  // Deleting marks the record but keeps it counted; only liveCount() leaves it out.
  EXPECT_EQ(t.recordCount(), 5u);
  t.close();
  t.open(file);
  EXPECT_EQ(t.recordCount(), 5u);
  EXPECT_EQ(t.liveCount(), 4u);
}

TEST(DbfAppend, ThePostedRecordIsCurrentRightAfterOpening) {
  // A fresh directory per mode so the exclusive pass starts from an untouched file.
  for (OpenMode mode : {OpenMode::Shared, OpenMode::Exclusive}) {
    SCOPED_TRACE(mode == OpenMode::Exclusive ? "exclusive" : "shared");
    TempDir dir;
    const auto file = dir / "t.dbf";
    writeFile(file, buildTable({fieldDef("KOD", 'C', 5)}, rows({{"1"}, {"2"}})));
    DbfTable t;
    TableOptions o;
    o.mode = mode;
    t.open(file, o);
    t.append();
    t.setString("KOD", "3");
    t.post();
    EXPECT_EQ(t.recno(), 3u);
    EXPECT_EQ(t.getString("KOD"), "3");
    // Deleting the current record removes record 3 from the walk, which shows the cursor was on
    // the appended record.
    t.deleteRecord();
    EXPECT_EQ(walk(t), (std::vector<uint32_t>{1, 2})) << "the appended record is the one deleted";
  }
}

TEST(DbfAppend, ANewRecordStartsBlankAndCancelStoresNothing) {
  TempDir dir;
  const auto file = dir / "blank.dbf";
  // 6 + 5 + 8 + 1 column bytes plus the flag make 21-byte records.
  createTable(file, {fieldDef("NEV", 'C', 6), fieldDef("N", 'N', 5, 1), fieldDef("D", 'D', 8), fieldDef("L", 'L', 1)});
  DbfTable t;
  t.open(file);
  t.append();
  EXPECT_TRUE(t.editing());
  EXPECT_EQ(t.getString("NEV"), "");
  EXPECT_EQ(t.getNumber("N"), Decimal());
  EXPECT_TRUE(t.getDate("D").isZero());
  t.post();
  EXPECT_FALSE(t.editing());
  const std::string bytes = readFile(file);
  // The first record starts at the header length; it is 21 blanks, the logical column included,
  // followed by the marker.
  EXPECT_EQ(bytes.substr(le16(bytes, 8), 22), std::string(21, ' ') + "\x1A")
      << "a record with nothing written is blank throughout";

  t.append();
  t.setString("NEV", "x");
  // Cancel after append: the file is unchanged and the count stays 1.
  t.cancel();
  EXPECT_FALSE(t.editing());
  EXPECT_EQ(readFile(file), bytes);
  EXPECT_EQ(t.liveCount(), 1u);
}

// ------------------------------------------------------------------- editing

struct EditCase {
  // Used as the parameter's printed name and as the instance name's suffix.
  const char* name;
  int field;               // column written
  const char* value;       // UTF-8 text, number or date text
  const char* stored;      // bytes expected in the column afterwards (code page 852)
  // Shared cases also get a concurrent change from another writer before post().
  OpenMode mode;
};

// gtest prints a case by its name instead of dumping its bytes.
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class DbfEdit : public ::testing::TestWithParam<EditCase> {};

// Record 2 carries bytes that the layer would not write itself; they must
// survive an edit of another column, as must the header's reserved bytes.
TEST_P(DbfEdit, OneColumnChangesAndNothingElse) {
  const EditCase& c = GetParam();
  // Records are 1 + 12 + 12 + 8 + 10 + 1 + 5 = 49 bytes.
  const std::vector<FieldDef> fields{fieldDef("NEV", 'C', 12),  fieldDef("OSSZEG", 'N', 12, 2),
                                     fieldDef("DATUM", 'D', 8), fieldDef("JEGYZET", 'M', 10),
                                     fieldDef("JO", 'L', 1),    fieldDef("KOD", 'C', 5)};
  // Record 2 holds NULs in NEV, a left-aligned number, an all-zero date, a memo reference and a
  // '?' logical, none of which this layer writes itself.
  std::vector<RawRecord> records = rows({
      {"Győr", "1.00", "20160101", "", "T", "A1"},
      {std::string("Pécs\0\0", 6), "1234.5      ", "00000000", "0000000007", "?", "b2"},
      {"Szeged", "-3.00", "20161231", "", "F", "C3"},
  });
  std::string before = buildTable(fields, records);
  // Header bytes 16 to 27 and byte 30 get marked values; the byte-by-byte check below shows they
  // survive the edit.
  for (int i = 16; i < 28; ++i) before[static_cast<size_t>(i)] = static_cast<char>(0xA0 + i);
  before[30] = 0x11;
  TempDir dir;
  const auto file = dir / "edit.dbf";
  writeFile(file, before);

  DbfTable t;
  t.open(file, c.mode == OpenMode::Exclusive ? exclusive() : TableOptions{});
  t.moveTo(2);
  t.edit();
  EXPECT_TRUE(t.editing());
  // The value is written with the setter of the column's type; a date comes from its text.
  switch (t.fields()[static_cast<size_t>(c.field)].type) {
    case 'N': t.setNumber(c.field, dec(c.value)); break;
    case 'D': t.setDate(c.field, parseDateText(c.value)); break;
    default: t.setString(c.field, c.value); break;
  }
  // Meanwhile another program changes another column of the same record and
  // another record of a shared table; the edit keeps those changes.
  if (c.mode == OpenMode::Shared) {
    const size_t hdrLen = le16(before, 8), recLen = le16(before, 10);
    // Skips record 1, the flag and the 12 + 12 + 8 + 10 bytes of the four columns before JO in
    // record 2.
    const size_t joAt = hdrLen + recLen + 1 + 12 + 12 + 8 + 10;
    ASSERT_EQ(before[joAt], '?');
    // The same change goes into `before`, so the comparison below expects the other writer's
    // change to survive.
    before[joAt] = 'Y';
    // The first byte of record 3's NEV column.
    before[hdrLen + 2 * recLen + 1] = 'X';
    std::string now = readFile(file);
    now[joAt] = 'Y';
    now[hdrLen + 2 * recLen + 1] = 'X';
    writeFile(file, now);
  }
  t.post();
  EXPECT_EQ(t.recno(), 2u);
  const FieldDef edited = t.fields()[static_cast<size_t>(c.field)];
  t.close();

  const std::string after = readFile(file);
  ASSERT_EQ(after.size(), before.size());
  const size_t hdrLen = le16(before, 8), recLen = le16(before, 10);
  // The edited column in record 2: one record past the header, plus the column's offset, which
  // already counts the flag byte.
  const size_t begin = hdrLen + recLen + static_cast<size_t>(edited.offset);
  const size_t end = begin + static_cast<size_t>(edited.length);
  for (size_t i = 0; i < after.size(); ++i) {
    // Bytes 1 to 3 (the date) and the edited column may change; every other byte must equal
    // `before`.
    if ((i >= 1 && i <= 3) || (i >= begin && i < end)) continue;
    EXPECT_EQ(static_cast<int>(static_cast<unsigned char>(after[i])),
              static_cast<int>(static_cast<unsigned char>(before[i])))
        << "byte " << i << " changed";
  }
  EXPECT_EQ(after.substr(begin, end - begin), cp852::fromUtf8(c.stored));
  EXPECT_EQ(after.substr(1, 3), todayBytes());
}

// text_cut stores only the first 12 characters. blank_date expects eight blanks, as DbfDate shows
// day zero writes.
INSTANTIATE_TEST_SUITE_P(
    Columns, DbfEdit,
    ::testing::Values(
        EditCase{"text", 0, "Új név", "Új név      ", OpenMode::Shared},
        EditCase{"text_cut", 0, "Hódmezővásárhely", "Hódmezővásár", OpenMode::Shared},
        EditCase{"text_exclusive", 0, "Kőszeg", "Kőszeg      ", OpenMode::Exclusive},
        EditCase{"last_text", 5, "ÁÉ", "ÁÉ   ", OpenMode::Shared},
        EditCase{"number", 1, "-99.5", "      -99.50", OpenMode::Shared},
        EditCase{"date", 2, "2024.02.29", "20240229", OpenMode::Shared},
        EditCase{"blank_date", 2, "1899.12.30", "        ", OpenMode::Exclusive}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DbfEditing, CancelLeavesTheFileAsItWas) {
  TempDir dir;
  const auto file = dir / "c.dbf";
  writeFile(file, buildTable({fieldDef("NEV", 'C', 8)}, rows({{"egy"}, {"kettő"}})));
  const std::string before = readFile(file);
  DbfTable t;
  t.open(file);
  // next() stands on record 2, the one edited.
  t.next();
  t.edit();
  t.setString("NEV", "három");
  // Before post or cancel the getter already reads the edited value.
  EXPECT_EQ(t.getString("NEV"), "három") << "the edited record reads its new value";
  t.cancel();
  // After cancel the record reads its stored value again.
  EXPECT_EQ(t.getString("NEV"), "kettő");
  t.close();
  EXPECT_EQ(readFile(file), before);
}

// ---------------------------------------------------------- deleted records

TEST(DbfDeleted, MarkedRecordsAreInvisibleToEveryMove) {
  TempDir dir;
  const auto file = dir / "del.dbf";
  std::vector<RawRecord> records = rows({{"1", "A"}, {"2", "B"}, {"3", "C"}, {"4", "D"}, {"5", "E"}});
  // Records 1, 3 and 5 are deleted, leaving 2 and 4 live.
  records[0].deleted = records[2].deleted = records[4].deleted = true;
  writeFile(file, buildTable({fieldDef("KOD", 'C', 3), fieldDef("NEV", 'C', 3)}, records));
  DbfTable t;
  t.open(file);
  EXPECT_EQ(t.recno(), 2u) << "the table opens on its first live record";
  EXPECT_EQ(walk(t), (std::vector<uint32_t>{2, 4}));
  EXPECT_EQ(walkBack(t), (std::vector<uint32_t>{4, 2}));
  t.last();
  EXPECT_EQ(t.getString("KOD"), "4");
  EXPECT_EQ(t.liveCount(), 2u);
  // locate() passes over deleted records even when their key matches exactly; the failed look-ups
  // leave the cursor on 4, where last() put it.
  EXPECT_FALSE(t.locate("NEV", "C"));
  EXPECT_FALSE(t.locate("NEV", "E"));
  EXPECT_EQ(t.recno(), 4u);
  EXPECT_TRUE(t.locate("NEV", "B"));
  EXPECT_EQ(t.recno(), 2u);
  // An order over the key column leaves deleted records out as well.
  t.setOrder("NEV");
  EXPECT_EQ(walk(t), (std::vector<uint32_t>{2, 4}));
}

TEST(DbfDeleted, DeleteRecordMarksTheRecordAndMovesOn) {
  TempDir dir;
  const auto file = dir / "del2.dbf";
  writeFile(file, buildTable({fieldDef("KOD", 'C', 3)}, rows({{"1"}, {"2"}, {"3"}})));
  const std::string before = readFile(file);
  const size_t hdrLen = le16(before, 8), recLen = le16(before, 10);
  DbfTable t;
  t.open(file);
  t.moveTo(2);
  t.deleteRecord();
  // Deleting record 2 moves on to 3.
  EXPECT_EQ(t.recno(), 3u) << "the cursor moves to the next record";
  t.deleteRecord();
  // With no live record after 3, the cursor goes back past the deleted 2 to record 1.
  EXPECT_EQ(t.recno(), 1u) << "at the end the cursor moves to the previous one";
  EXPECT_EQ(t.liveCount(), 1u);
  t.close();
  const std::string after = readFile(file);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(le32(after, 4), 3u) << "deleted records stay counted";
  EXPECT_EQ(after[hdrLen], ' ');
  EXPECT_EQ(after[hdrLen + recLen], '*');
  EXPECT_EQ(after[hdrLen + 2 * recLen], '*');
  // The 3-byte KOD held "2  "; its first two bytes are still there after deletion.
  EXPECT_EQ(after.substr(hdrLen + recLen + 1, 2), "2 ") << "the record's data stays";
}

// ------------------------------------------------------------------ emptying

TEST(DbfEmpty, TruncatesToTheHeaderAndStandsAtTheEnd) {
  PTG_SKIP_ON_WINDOWS(test::kHeldExclusively);
  TempDir dir;
  const auto file = dir / "work.dbf";
  std::vector<RawRecord> records = rows({{"1"}, {"2"}, {"3"}});
  // A deleted record among live ones; emptying must remove it with the others.
  records[1].deleted = true;
  const std::string before = buildTable({fieldDef("KOD", 'C', 10)}, records);
  writeFile(file, before);
  const size_t hdrLen = le16(before, 8);
  DbfTable t;
  t.open(file, exclusive());
  // next() moves the cursor off the first record, so eof() after emptying is not left over from
  // the start.
  t.next();
  t.empty();
  EXPECT_TRUE(t.eof()) << "right after emptying the table is at its end";
  EXPECT_EQ(t.liveCount(), 0u);
  t.first();
  EXPECT_TRUE(t.eof());
  std::string bytes = readFile(file);
  ASSERT_EQ(bytes.size(), hdrLen + 1);
  EXPECT_EQ(bytes.back(), '\x1A');
  EXPECT_EQ(le32(bytes, 4), 0u);
  EXPECT_EQ(bytes.substr(1, 3), todayBytes());
  // From byte 8 onward the header is kept; only the date and the count change.
  EXPECT_EQ(bytes.substr(8, hdrLen - 8), before.substr(8, hdrLen - 8));

  t.append();
  t.setString("KOD", "új");
  t.post();
  t.close();
  bytes = readFile(file);
  EXPECT_EQ(le32(bytes, 4), 1u);
  // Header + the 11-byte record (flag and 10 bytes of KOD) + marker.
  EXPECT_EQ(bytes.size(), hdrLen + 12);
  // The flag, the code page 852 text padded to 10 bytes, then the marker.
  EXPECT_EQ(bytes.substr(hdrLen), " \xA3j        \x1A");
}

TEST(DbfEmpty, ASharedTableIsNotEmptied) {
  TempDir dir;
  const auto file = dir / "shared.dbf";
  writeFile(file, buildTable({fieldDef("KOD", 'C', 4)}, rows({{"1"}, {"2"}})));
  const std::string before = readFile(file);
  DbfTable t;
  t.open(file);
  // A shared table refuses to be emptied, and the file stays as it was.
  EXPECT_THROW(t.empty(), TableError);
  EXPECT_EQ(readFile(file), before);
}

// -------------------------------------------------------------- exclusive use

TEST(DbfExclusive, ASecondOpenInTheSameProcessIsRefused) {
  TempDir dir;
  const auto file = dir / "bizfej_work.DBF";
  createTable(file, {fieldDef("KOD", 'C', 10)});
  DbfTable holder;
  TableOptions o = exclusive();
  // The component name must open the refusal message of the second open.
  o.component = "tbizfej";
  holder.open(file, o);

  // Both an exclusive and a shared second open are refused while the first holder keeps the table.
  for (OpenMode mode : {OpenMode::Exclusive, OpenMode::Shared}) {
    SCOPED_TRACE(mode == OpenMode::Exclusive ? "exclusive" : "shared");
    DbfTable second;
    TableOptions o2;
    o2.mode = mode;
    o2.component = "tbizfej";
    try {
      second.open(file, o2);
      ADD_FAILURE() << "the second open succeeded";
    } catch (const TableError& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find("in use"), std::string::npos) << text;
      EXPECT_NE(text.find("bizfej_work.DBF"), std::string::npos) << text;
      // rfind(..., 0) == 0 tests that the message starts with the component prefix.
      EXPECT_EQ(text.rfind("tbizfej: ", 0), 0u) << text;
    }
    EXPECT_FALSE(second.isOpen());
  }
  // Once the holder closes, an exclusive open works again.
  holder.close();
  DbfTable again;
  EXPECT_NO_THROW(again.open(file, exclusive()));
  EXPECT_TRUE(again.isOpen());
}

TEST(DbfExclusive, AnExclusiveOpenIsRefusedWhileAnotherOpenHoldsTheTable) {
  TempDir dir;
  const auto file = dir / "t.dbf";
  createTable(file, {fieldDef("KOD", 'C', 10)});
  DbfTable reader;
  reader.open(file);
  DbfTable writer;
  // Here the shared reader opened first and the exclusive open comes second, the reverse of the
  // case above.
  EXPECT_THROW(writer.open(file, exclusive()), TableError)
      << "nobody else may have the table open when it is taken exclusively";
}

// Another process opens the table ("exclusive" or "shared"). Exit codes:
// 0 opened, 3 refused as in use, 4 refused otherwise.
PTG_CHILD_MODE(open_table) {
  try {
    DbfTable t;
    TableOptions o;
    // args[0] is the table's path as UTF-8, args[1] the mode word.
    o.mode = args.at(1) == "exclusive" ? OpenMode::Exclusive : OpenMode::Shared;
    t.open(fileio::pathFromUtf8(args.at(0)), o);
    // The table closes as `t` leaves the try block, before the child exits.
    return 0;
  } catch (const TableError& e) {
    return std::string(e.what()).find("in use") != std::string::npos ? 3 : 4;
  } catch (...) {
    // Exceptions other than TableError give 5, kept apart from 0, 3 and 4.
    return 5;
  }
}

int openInChild(const fs::path& file, OpenMode mode) {
  // Runs this test binary again in the open_table mode, with the path as UTF-8 and the mode as a
  // word.
  test::Child child = test::Child::self("open_table", {fileio::utf8(file), mode == OpenMode::Exclusive ? "exclusive" : "shared"});
  const test::ExitStatus status = child.wait();
  // -1 stands for a child that did not exit normally; it can never equal the expected codes.
  return status.exited ? status.code : -1;
}

TEST(DbfExclusive, AnotherProcessCannotOpenTheTableWhileWeHoldIt) {
  TempDir dir;
  const auto file = dir / "bizfej_work.DBF";
  createTable(file, {fieldDef("KOD", 'C', 10)});
  {
    DbfTable t;
    t.open(file, exclusive());
    // Both of the other process's opens must end as "in use" (3) while this one holds the table.
    EXPECT_EQ(openInChild(file, OpenMode::Exclusive), 3);
    EXPECT_EQ(openInChild(file, OpenMode::Shared), 3);
  }
  // `t` closed at the end of the block above.
  EXPECT_EQ(openInChild(file, OpenMode::Exclusive), 0) << "after close the table opens";
}

// ------------------------------------------------------------ order, filter

// Keys in stored order; record 7 is deleted.
std::vector<RawRecord> orderRecords() {
  // The N column holds each record's number, which lets the filter tests choose records by value.
  std::vector<RawRecord> r = rows({{"B", "1"},
                                   {"a", "2"},
                                   {"10", "3"},
                                   {"Á", "4"},
                                   {"9", "5"},
                                   {"B", "6"},
                                   {"0", "7"},
                                   {"1", "8"},
                                   {"AB", "9"},
                                   {"A", "10"},
                                   {"B", "11"}});
  // Record 7 (key "0", N "7") is deleted.
  r[6].deleted = true;
  return r;
}

TEST(DbfOrder, AscendingByStoredBytesEqualKeysInRecordOrder) {
  TempDir dir;
  writeFile(dir / "o.dbf", buildTable({fieldDef("KEY", 'C', 3), fieldDef("N", 'C', 3)}, orderRecords()));
  DbfTable t;
  t.open(dir / "o.dbf");
  t.setOrder("key");
  // "1" < "10" < "9" < "A" < "AB" < "B" (1, 6, 11) < "a" < "Á" (0xB5 in code page 852)
  const std::vector<uint32_t> ordered{8, 3, 5, 10, 9, 1, 6, 11, 2, 4};
  // Record 8, whose key "1" sorts first, becomes current.
  EXPECT_EQ(t.recno(), 8u) << "setting the order moves to the first record";
  EXPECT_EQ(walk(t), ordered);
  EXPECT_EQ(walkBack(t), std::vector<uint32_t>(ordered.rbegin(), ordered.rend()));
  // Records 1, 6 and 11 share the key "B"; after record 1, next() reaches 6, so equal keys stay in
  // record order and moveTo() keeps the order.
  t.moveTo(1);
  t.next();
  EXPECT_EQ(t.recno(), 6u) << "moving to a record places the cursor in the order";

  // An empty name returns to record order, still without the deleted record 7.
  t.setOrder("");
  EXPECT_EQ(walk(t), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 8, 9, 10, 11}));
  // An unknown column as the order is an error.
  EXPECT_THROW(t.setOrder("NINCS"), TableError);
}

TEST(DbfOrder, AppendedRecordsTakeTheirPlaceInTheOrder) {
  TempDir dir;
  const auto file = dir / "w.dbf";
  createTable(file, {fieldDef("DATUMKOD", 'C', 25)});
  DbfTable t;
  t.open(file, exclusive());
  t.setOrder("DATUMKOD");
  for (const char* key : {"2016.03.0312345", "2016.01.0500001", "2016.03.0312345", "2016.02.2900007"}) {
    t.append();
    t.setString("DATUMKOD", key);
    t.post();
  }
  // The two equal keys, records 1 and 3, come in record order after 2 and 4.
  EXPECT_EQ(walk(t), (std::vector<uint32_t>{2, 4, 1, 3}));
  t.last();
  EXPECT_EQ(t.recno(), 3u);
}

// Nobody else writes a table held exclusively: asking again for the order
// it is in keeps the view (the records appended since sorted into it) and
// only moves to the first record. The bytes changed behind the table's back
// below show that it was not read again; a shared table, or another order,
// is read anew.
TEST(DbfOrder, TheSameOrderAgainKeepsTheViewOfAnExclusiveTable) {
  PTG_SKIP_ON_WINDOWS(test::kHeldExclusively);
  TempDir dir;
  const auto file = dir / "w.dbf";
  createTable(file, {fieldDef("DATUMKOD", 'C', 3), fieldDef("N", 'C', 1)});
  // Record r's key byte sits after the header, r - 1 records and the deletion flag.
  const auto changeKeyOnDisk = [&](uint32_t recno, char key) {
    std::string bytes = readFile(file);
    // The header length, little-endian in bytes 8 and 9.
    const size_t header = static_cast<unsigned char>(bytes[8]) | (static_cast<unsigned char>(bytes[9]) << 8);
    bytes[header + (recno - 1) * 5 + 1] = key;
    writeFile(file, bytes);
  };
  {
    DbfTable t;
    t.open(file, exclusive());
    t.setOrder("DATUMKOD");
    // Whole records: the flag, a 3-byte key and the 1-byte N column.
    for (const char* rec : {" C  1", " A  2", " B  3"}) t.appendRecord(rec);
    t.last();
    // C, A, B give the order 2, 3, 1.
    EXPECT_EQ(walk(t), (std::vector<uint32_t>{2, 3, 1}));
    changeKeyOnDisk(1, '0');  // would come first if the table were read
    t.last();
    // The same order name in other letters counts as the same order.
    t.setOrder("datumkod");
    EXPECT_EQ(t.recno(), 2u) << "it moves to the first record";
    EXPECT_EQ(walk(t), (std::vector<uint32_t>{2, 3, 1})) << "the view was kept";
    // Switching away and back counts as another order; the table is read again and record 1 now
    // sorts first with key '0'.
    t.setOrder("N");
    t.setOrder("DATUMKOD");
    EXPECT_EQ(walk(t), (std::vector<uint32_t>{1, 2, 3})) << "another order reads the table";
  }
  // The exclusive table is closed at the end of the block, so this shared open succeeds.
  DbfTable shared;
  shared.open(file);
  shared.setOrder("DATUMKOD");
  // Record 1 now sorts last with key 'Z'; the walk below only shows that if the order was read
  // again.
  changeKeyOnDisk(1, 'Z');
  shared.setOrder("DATUMKOD");
  EXPECT_EQ(walk(shared), (std::vector<uint32_t>{2, 3, 1})) << "a shared table is read again";
}

TEST(DbfFilter, RefusedRecordsArePassedOverInEveryDirection) {
  TempDir dir;
  writeFile(dir / "f.dbf", buildTable({fieldDef("KEY", 'C', 3), fieldDef("N", 'C', 3)}, orderRecords()));
  DbfTable t;
  t.open(dir / "f.dbf");
  int calls = 0;
  // Accepts records whose N column holds an even number.
  t.setFilter([&calls](const DbfTable& table) {
    ++calls;
    return std::stoi(table.getString("N")) % 2 == 0;
  });
  // Record 1 holds N = 1, which is odd, so the cursor lands on 2.
  EXPECT_EQ(t.recno(), 2u) << "setting the filter moves to the first accepted record";
  EXPECT_EQ(walk(t), (std::vector<uint32_t>{2, 4, 6, 8, 10}));
  EXPECT_EQ(walkBack(t), (std::vector<uint32_t>{10, 8, 6, 4, 2}));
  EXPECT_GT(calls, 0);
  // liveCount() excludes only deleted record 7: 11 - 1 = 10.
  EXPECT_EQ(t.liveCount(), 10u) << "the count ignores the filter";

  t.setOrder("KEY");
  // The KEY order 8, 3, 5, 10, 9, 1, 6, 11, 2, 4, with its odd N values dropped, leaves 8, 10, 6,
  // 2, 4.
  EXPECT_EQ(walk(t), (std::vector<uint32_t>{8, 10, 6, 2, 4}));

  t.setFilter([](const DbfTable&) { return false; });
  t.first();
  EXPECT_TRUE(t.eof()) << "a filter that refuses everything leaves the table at its end";
  t.last();
  EXPECT_TRUE(t.eof());

  // An empty function removes the filter.
  t.setFilter({});
  t.setOrder("");
  EXPECT_EQ(walk(t).size(), 10u);
}

// The const members answer from what the last move read: opening, setting
// the order or the filter read the table then, so that a table cut short
// afterwards fails the next move, never a look at the current record.
TEST(DbfCursor, ConstReadersOnlyReadWhatTheLastMoveRead) {
  TempDir dir;
  const auto file = dir / "c.dbf";
  const std::string whole = buildTable({fieldDef("KEY", 'C', 3), fieldDef("N", 'C', 3)}, orderRecords());
  // Records are 1 + 3 + 3 = 7 bytes; cutting 11 records and the marker leaves the header alone.
  const std::string headerOnly = whole.substr(0, whole.size() - 11 * 7 - 1);
  struct Step {
    const char* name;
    std::function<void(DbfTable&, int&)> set;
    uint32_t recno;
    const char* key;
  };
  // The expected current record after each step: open stays on 1 ("B"); the KEY order starts at 8
  // ("1"); the filter refusing N = "1" starts at 2 ("a"); the order with a filter refusing key "1"
  // starts at 3 ("10").
  const Step steps[] = {
      {"open", [](DbfTable&, int&) {}, 1, "B"},
      {"setOrder", [](DbfTable& t, int&) { t.setOrder("KEY"); }, 8, "1"},
      {"setFilter",
       [](DbfTable& t, int& calls) {
         t.setFilter([&calls](const DbfTable& x) {
           ++calls;
           return x.getString("N") != "1";
         });
       },
       2, "a"},
      {"setOrderAndFilter",
       [](DbfTable& t, int& calls) {
         t.setOrderAndFilter("KEY", [&calls](const DbfTable& x) {
           ++calls;
           return x.getString("KEY") != "1";
         });
       },
       3, "10"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    writeFile(file, whole);
    DbfTable t;
    t.open(file);
    int calls = 0;
    s.set(t, calls);
    // The filter's call count is taken right after setting, so later calls can be told apart.
    const int asked = calls;
    if (std::string(s.name).find("Filter") != std::string::npos) {
      // 10 = 11 records less deleted record 7, so setting the filter asks about every live record
      // at that moment.
      EXPECT_EQ(asked, 10) << "the filter met every live record once, when it was set";
    }
    writeFile(file, headerOnly);
    // eof(), bof(), recno() and getString() must answer from what was read before the file was
    // cut.
    EXPECT_FALSE(t.eof());
    EXPECT_TRUE(t.bof());
    EXPECT_EQ(t.recno(), s.recno);
    EXPECT_EQ(t.getString("KEY"), s.key);
    EXPECT_EQ(calls, asked) << "looking at the cursor asked the filter again";
    EXPECT_THROW(t.refresh(), TableError) << "the next read finds the table cut short";
  }
}

// ---------------------------------------------------------------- look-up

TEST(DbfLocate, ExactBeforePrefixFirstInStoredOrderCaseIgnored) {
  TempDir dir;
  std::vector<RawRecord> records = rows({{"ABC12"},   // 1
                                         {"AB"},      // 2
                                         {"Árvíz"},   // 3
                                         {"ab"},      // 4
                                         {"X1"},      // 5 deleted
                                         {"őrség"},   // 6
                                         {"ŐRS"},     // 7
                                         {"00012"},   // 8
                                         {"0001"}});  // 9
  // Record 5 is deleted, so its key "X1" is never found.
  records[4].deleted = true;
  writeFile(dir / "u.dbf", buildTable({fieldDef("KOD", 'C', 5)}, records));
  DbfTable t;
  t.open(dir / "u.dbf");
  // Reverse stored order must not change which record is found.
  t.setOrder("KOD");

  struct Case {
    const char* text;
    uint32_t found;  // 0: not found
  };
  // An exact match wins over an earlier prefix: "AB" finds 2, not 1. Without one, the first prefix
  // in stored order wins: "000" finds 8. Texts longer than the stored key, and the empty text,
  // find nothing.
  const Case cases[] = {
      {"AB", 2},    {"ab", 2},      {"Ab", 2},  {"A", 1},     {"abc", 1}, {"á", 3},
      {"ÁRVÍZ", 3}, {"árvíz", 3},   {"ÁR", 3},  {"ő", 6},     {"ŐRS", 7}, {"őrs", 7},
      {"0001", 9},  {"000", 8},     {"X1", 0},  {"", 0},      {"zzz", 0}, {"ABC123", 0},
      {"Árvízt", 0}, {"a", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Every look-up starts from record 4, so a miss can be seen to leave the cursor there.
    t.moveTo(4);
    const bool found = t.locate("kod", c.text);
    EXPECT_EQ(found, c.found != 0);
    EXPECT_EQ(t.recno(), c.found ? c.found : 4u) << "not found leaves the cursor where it was";
  }
}

TEST(DbfLocate, ARecordTheFilterRefusesIsNotFoundAndTheCursorStays) {
  TempDir dir;
  writeFile(dir / "u.dbf", buildTable({fieldDef("KOD", 'C', 5)}, rows({{"10"}, {"20"}, {"30"}})));
  DbfTable t;
  t.open(dir / "u.dbf");
  t.setFilter([](const DbfTable& table) { return table.getString("KOD") != "20"; });
  t.last();
  ASSERT_EQ(t.recno(), 3u);
  // Record 2 exists, but the filter refuses it, so it is not found and the cursor stays on 3.
  EXPECT_FALSE(t.locate("KOD", "20"));
  EXPECT_EQ(t.recno(), 3u);
  EXPECT_EQ(t.getString("KOD"), "30");
  // "1" is a prefix of record 1's "10", which the filter accepts.
  EXPECT_TRUE(t.locate("KOD", "1"));
  EXPECT_EQ(t.recno(), 1u);
}

TEST(DbfLocate, SeesRecordsAppendedAfterAnEarlierLookUp) {
  TempDir dir;
  const auto file = dir / "u.dbf";
  writeFile(file, buildTable({fieldDef("KOD", 'C', 5)}, rows({{"10"}, {"20"}})));
  DbfTable t;
  t.open(file);
  // A miss before the append; the later look-up must still see the new record.
  EXPECT_FALSE(t.locate("KOD", "30"));
  t.append();
  t.setString("KOD", "30");
  t.post();
  t.first();
  EXPECT_TRUE(t.locate("KOD", "30"));
  EXPECT_EQ(t.recno(), 3u);
  // After the key changes from "30" to "40", the old text finds nothing and a prefix of the new
  // key finds it.
  t.edit();
  t.setString("KOD", "40");
  t.post();
  t.first();
  EXPECT_FALSE(t.locate("KOD", "30"));
  EXPECT_TRUE(t.locate("KOD", "4"));
}

// The look-up over many keys, against the rule worked out record by record:
// an exact match (case ignored) first in stored order, else the first record
// in stored order whose key begins with the text.
TEST(DbfLocate, ManyKeysAgreeWithTheRuleRecordByRecord) {
  TempDir dir;
  std::vector<RawRecord> records;
  std::vector<std::string> keys;
  // A linear congruential sequence; unsigned arithmetic wraps modulo 2^32, so the keys are the
  // same on every run.
  uint32_t state = 12345;
  const char letters[] = "aBc1";
  for (int i = 0; i < 400; ++i) {
    state = state * 1103515245u + 12345u;
    std::string k;
    // Keys are 1 to 4 letters long, taken from higher bits of each state.
    const int len = 1 + static_cast<int>((state >> 16) % 4);
    for (int j = 0; j < len; ++j) k += letters[(state >> (20 + 2 * j)) % 4];
    keys.push_back(k);
    // Records with i % 37 == 5 (records 6, 43, ...) are deleted.
    records.push_back({{k}, i % 37 == 5});
  }
  writeFile(dir / "u.dbf", buildTable({fieldDef("KOD", 'C', 6)}, records));
  // ASCII upper case is enough, because every key is built from "aBc1".
  const auto upper = [](std::string v) {
    for (char& c : v) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return v;
  };
  // The rule the look-up must match: the first live exact match ignoring case, else the first live
  // key that starts with the text, else 0.
  const auto expected = [&](const std::string& text) -> uint32_t {
    const std::string want = upper(text);
    for (size_t i = 0; i < keys.size(); ++i)
      if (!records[i].deleted && upper(keys[i]) == want) return static_cast<uint32_t>(i + 1);
    for (size_t i = 0; i < keys.size(); ++i)
      if (!records[i].deleted && upper(keys[i]).rfind(want, 0) == 0) return static_cast<uint32_t>(i + 1);
    return 0;
  };
  DbfTable t;
  t.open(dir / "u.dbf");
  // Texts absent from every key, longer than the 6-byte column, or empty are asked besides those
  // drawn from the keys.
  std::vector<std::string> asked = {"", "zz", "aBc1a", "1111111"};
  for (const std::string& k : keys) {
    asked.push_back(k);
    // Each key, its first letter, and the key with one more letter.
    asked.push_back(k.substr(0, 1));
    asked.push_back(k + "c");
  }
  int found = 0;
  for (int round = 0; round < 2; ++round) {  // the second round meets the answers kept
    for (const std::string& text : asked) {
      SCOPED_TRACE(text);
      t.moveTo(2);
      // The empty text is never found, so it is not given to the rule.
      const uint32_t want = text.empty() ? 0 : expected(text);
      EXPECT_EQ(t.locate("KOD", text), want != 0);
      EXPECT_EQ(t.recno(), want ? want : 2u);
      found += want != 0;
    }
  }
  EXPECT_GT(found, 400) << "the cases must find records";
}

// ------------------------------------------------------------- whole records

TEST(DbfRecord, TheCurrentRecordsBytesAndTextsAsViews) {
  TempDir dir;
  std::vector<RawRecord> records = rows({{"A1", "Kovács"}, {"B2", "Plain"}});
  // Record 2 is deleted, so next() from record 1 reaches 3.
  records[1].deleted = true;
  records.push_back({{"C3", "Öt"}, false});
  const std::string bytes = buildTable({fieldDef("KOD", 'C', 4), fieldDef("NEV", 'C', 8)}, records);
  writeFile(dir / "u.dbf", bytes);
  DbfTable t;
  t.open(dir / "u.dbf");
  // 1 + 4 + 8 = 13.
  EXPECT_EQ(t.recordLength(), 13u);
  const size_t hdr = le16(bytes, 8);
  t.first();
  EXPECT_EQ(t.record(), bytes.substr(hdr, 13));
  t.next();
  ASSERT_EQ(t.recno(), 3u);
  // Record 3 starts two records, 26 bytes, past the header.
  EXPECT_EQ(t.record(), bytes.substr(hdr + 2 * 13, 13));
  // An ASCII text is a view of the record itself; another is made in the buffer.
  std::string buffer = "untouched";
  const std::string_view kod = t.getString(0, buffer);
  EXPECT_EQ(kod, "C3");
  EXPECT_EQ(buffer, "untouched");
  // The view points into the current record, just past the flag byte.
  EXPECT_EQ(kod.data(), t.record().data() + 1);
  const std::string_view nev = t.getString(1, buffer);
  EXPECT_EQ(nev, "Öt");
  // A non-ASCII text is converted into `buffer`, and the view points there.
  EXPECT_EQ(nev.data(), buffer.data());
  EXPECT_EQ(t.getString(1), "Öt");
  // While a record is appended, it is that record's bytes.
  t.append();
  t.setString("KOD", "D4");
  // The flag, "D4" padded to 4 bytes, then the 8 blanks of NEV: 13 bytes.
  EXPECT_EQ(t.record(), " D4" + std::string(10, ' '));
  t.cancel();
}

// A record appended whole gives the file, and the index, that the same
// record written column by column gives.
TEST(DbfRecord, AppendingAWholeRecordWritesWhatColumnWritesWrite) {
  TempDir dir;
  const std::vector<FieldDef> layout = {fieldDef("KOD", 'C', 6), fieldDef("DATUM", 'D', 8), fieldDef("OSSZEG", 'N', 10, 2),
                                        fieldDef("NEV", 'C', 12)};
  struct Row {
    const char* kod;
    const char* datum;
    const char* osszeg;
    const char* nev;
  };
  const Row rowsIn[] = {{"K2", "2016.03.02", "12.5", "Árvíztűrő"}, {"K1", "2016.03.01", "-3", ""},
                        {"K3", "", "0", "Kft & Co"}};
  // Two tables of one name in two folders: their index files name the table.
  const fs::path fileA = dir / "a" / "t.dbf", fileB = dir / "b" / "t.dbf";
  for (const fs::path& file : {fileA, fileB}) {
    fs::create_directories(file.parent_path());
    createTable(file, layout);
    DbfTable t;
    t.open(file, exclusive());
    // Both tables get the same index tag on KOD before any record exists.
    t.ensureIndexTag("kodtag", "KOD");
  }
  std::vector<std::string> made;
  {
    DbfTable a;
    a.open(fileA, exclusive());
    for (const Row& r : rowsIn) {
      a.append();
      a.setString("KOD", r.kod);
      // An empty date text leaves the column unwritten, i.e. blank.
      if (*r.datum) a.setDate("DATUM", parseDateText(r.datum));
      a.setNumber("OSSZEG", dec(r.osszeg));
      a.setString("NEV", r.nev);
      a.post();
      // A copy of the posted record's bytes, later appended whole to table b.
      made.emplace_back(a.record());
    }
  }
  {
    DbfTable b;
    b.open(fileB, exclusive());
    for (const std::string& r : made) b.appendRecord(r);
    EXPECT_EQ(b.recordCount(), 3u);
    // The last record appended is the current one.
    EXPECT_EQ(b.getString("KOD"), "K3");
    // A record of another length is refused, and nothing of it is stored.
    EXPECT_THROW(b.appendRecord(made[0] + " "), TableError);
    EXPECT_THROW(b.appendRecord(made[0].substr(1)), TableError);
    EXPECT_FALSE(b.editing());
    EXPECT_EQ(b.recordCount(), 3u);
  }
  EXPECT_EQ(readFile(fileA), readFile(fileB));
  // The index files must match byte for byte too, though their tables lie in different folders.
  EXPECT_EQ(readFile(dir / "a" / "t.mdx"), readFile(dir / "b" / "t.mdx"));
  EXPECT_GT(readFile(dir / "b" / "t.mdx").size(), 512u);
  DbfTable b;
  b.open(fileB);
  b.setOrder("KOD");
  // K1 is record 2, K2 record 1 and K3 record 3, so the index orders them 2, 1, 3.
  EXPECT_EQ(walk(b), (std::vector<uint32_t>{2, 1, 3}));
  b.moveTo(1);
  EXPECT_EQ(b.getString("NEV"), "Árvíztűrő");
  EXPECT_EQ(b.getNumber("OSSZEG"), dec("12.5"));
}

// ------------------------------------------------------------ writing values

TEST(DbfText, CutToTheWidthInCharactersAsCodePage852Bytes) {
  struct Case {
    const char* text;
    int width;
    const char* stored;  // code page 852 bytes
    const char* reads;
  };
  // Widths count characters, not UTF-8 bytes: "őőőőőőőő" keeps 5 of its 8 letters in 5 stored
  // bytes. Trailing blanks read back trimmed; leading blanks are kept.
  const Case cases[] = {
      {"Lépcsőház", 5, "L\x82pcs", "Lépcs"},
      {"őőőőőőőő", 5, "\x8B\x8B\x8B\x8B\x8B", "őőőőő"},
      {"ÁÉÍÓÖÜÚŐŰ", 9, "\xB5\x90\xD6\xE0\x99\x9A\xE9\x8A\xEB", "ÁÉÍÓÖÜÚŐŰ"},
      {"áé íó", 8, "\xA0\x82 \xA1\xA2   ", "áé íó"},
      {"ab   ", 5, "ab   ", "ab"},
      {"", 3, "   ", ""},
      {"  x", 4, "  x ", "  x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TempDir dir;
    createTable(dir / "t.dbf", {fieldDef("T", 'C', c.width)});
    DbfTable t;
    t.open(dir / "t.dbf");
    t.append();
    t.setString("t", c.text);
    t.post();
    // Read from the record just posted; the reopen below then reads the same value from disk.
    EXPECT_EQ(std::string(t.raw(0)), c.stored);
    t.close();
    t.open(dir / "t.dbf");
    EXPECT_EQ(t.getString("T"), c.reads);
  }
}

TEST(DbfText, ACharacterCodePage852LacksIsRefusedAndNothingIsWritten) {
  TempDir dir;
  const auto file = dir / "t.dbf";
  writeFile(file, buildTable({fieldDef("NEV", 'C', 10)}, rows({{"régi"}})));
  const std::string before = readFile(file);
  DbfTable t;
  t.open(file);
  t.edit();
  // The euro sign and the CJK text have no code page 852 byte; "a\xC3" ends inside a UTF-8
  // sequence, and 0xFF never occurs in UTF-8.
  for (const char* bad : {"ár 5 €", "日本", "a\xC3", "\xFF"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(t.setString("NEV", bad), EncodingError);
    // A refused write leaves the column's value as it was.
    EXPECT_EQ(t.getString("NEV"), "régi");
  }
  t.cancel();
  EXPECT_EQ(readFile(file), before);

  t.append();
  t.setString("NEV", "új");
  // The refused write comes after a good one to the same column.
  EXPECT_THROW(t.setString("NEV", "€"), EncodingError);
  // The refused text leaves the column as it was, but the record is not
  // posted while the column's last write stands refused.
  EXPECT_THROW(t.post(), TableError);
  EXPECT_EQ(t.getString("NEV"), "új");
  // Writing the column again clears the refusal, and the post goes through.
  t.setString("NEV", "új");
  t.post();
  EXPECT_EQ(t.getString("NEV"), "új");
}

// A record is posted with every column that was written, or not at all: a
// column whose write was refused (a character code page 852 lacks, a number
// too wide, a column the table lacks) stops the posting before any byte is
// written, whatever the other columns hold and in whichever order they were
// written; the edit stays, and writing the column anew lets the record go.
TEST(DbfEditing, ARefusedColumnStopsThePostingOfTheWholeRecord) {
  PTG_SKIP_ON_WINDOWS(test::kNoLinuxPeers);
  // OSSZEG is N(5,2), so 1000 needs 7 bytes ("1000.00") and is refused, while 99.5 fits.
  const std::vector<FieldDef> fields{fieldDef("NEV", 'C', 12), fieldDef("TELEFON", 'C', 12), fieldDef("OSSZEG", 'N', 5, 2),
                                     fieldDef("JEGY", 'C', 4)};
  struct Case {
    const char* name;
    std::function<void(DbfTable&)> refused;  // throws
    std::function<void(DbfTable&)> mended;
    const char* message;                     // in the posting's error
  };
  // Each case refuses one write: a text with a character code page 852 lacks, a number too wide, a
  // text written by column index, or a column the table lacks. The message names the column, the
  // refused code point, or the missing column.
  const Case cases[] = {
      {"text_after", [](DbfTable& t) { t.setString("NEV", "Kiss €va"); },
       [](DbfTable& t) { t.setString("NEV", "Kiss Éva"); }, "column NEV"},
      {"number_too_wide", [](DbfTable& t) { t.setNumber("OSSZEG", dec("1000")); },
       [](DbfTable& t) { t.setNumber("OSSZEG", dec("99.5")); }, "column OSSZEG"},
      {"text_by_index", [](DbfTable& t) { t.setString(0, "„Kiss Éva”"); },
       [](DbfTable& t) { t.setString(0, "Kiss Éva"); }, "U+201E"},
      {"missing_column", [](DbfTable& t) { t.setString("UGYINTEZO", "Kiss Éva"); }, nullptr, "UGYINTEZO"},
  };
  // The same cases are run while editing the existing record and while appending a new one.
  for (const bool append : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (append ? " append" : " edit"));
      TempDir dir;
      const auto file = dir / "r.dbf";
      writeFile(file, buildTable(fields, rows({{"Szűcs Ödönné", "+36 96 5123", "1.00", "x"}})));
      const std::string before = readFile(file);
      DbfTable t;
      t.open(file);
      if (append)
        t.append();
      else
        t.edit();
      // A good write made before the refused one, which must not be posted with it.
      t.setString("TELEFON", "+36 1 999");
      EXPECT_ANY_THROW(c.refused(t));
      t.setString("JEGY", "y");  // a later write of another column changes nothing of this
      try {
        t.post();
        ADD_FAILURE() << "posted with a refused column";
      } catch (const TableError& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("r.dbf"), std::string::npos) << e.what();
      }
      // Not even the header's date changes when a post is refused.
      EXPECT_EQ(readFile(file), before) << "not one byte written, the header's date included";
      EXPECT_TRUE(t.editing());
      EXPECT_EQ(t.getString("TELEFON"), "+36 1 999");
      EXPECT_THROW(t.post(), TableError) << "asking again changes nothing";
      EXPECT_EQ(readFile(file), before);
      if (!c.mended) {
        // A write to a missing column cannot be made good, so only cancel and a fresh edit go on.
        t.cancel();  // nothing to mend: only a new edit goes on
        t.first();
        t.edit();
        t.setString("TELEFON", "+36 1 999");
        t.post();
        t.close();
        // The helper must report success on the file left by the fresh edit.
        EXPECT_EQ(test::dbfreadDump(file, nullptr), 0);
        continue;
      }
      c.mended(t);
      t.post();
      t.close();
      std::string dump;
      ASSERT_EQ(test::dbfreadDump(file, &dump), 0) << dump;
      EXPECT_NE(dump.find("+36 1 999"), std::string::npos) << dump;
      // The dump's first number is the record count: 2 after an append, 1 after an edit.
      EXPECT_EQ(dump.substr(0, 4), append ? "2 0\n" : "1 0\n") << dump;
    }
  }
  // A new edit starts without the refusals of an abandoned one.
  TempDir dir;
  const auto file = dir / "n.dbf";
  writeFile(file, buildTable(fields, rows({{"egy", "", "1.00", ""}})));
  DbfTable t;
  t.open(file);
  t.edit();
  // A refusal in the edit that cancel then abandons.
  EXPECT_THROW(t.setString("NEV", "€"), EncodingError);
  t.cancel();
  t.edit();
  t.setString("TELEFON", "06 1");
  // The fresh edit posts, though the refusal in the abandoned edit was never made good.
  t.post();
  EXPECT_EQ(t.getString("TELEFON"), "06 1");
  EXPECT_EQ(t.getString("NEV"), "egy");
}

TEST(DbfNumber, WrittenRightAlignedWithTheColumnsDecimals) {
  struct Case {
    int width, decimals;
    const char* value;
    const char* stored;  // nullptr: does not fit
  };
  // Two bytes for the point and sign set the limits: N(20,6) takes 13 integer digits, or 12 with a
  // minus sign. "-9999999999999" would need 1 + 13 + 1 + 6 = 21 bytes, and N(5,2) refuses 100 as
  // "100.00", 6 bytes.
  const Case cases[] = {
      {20, 6, "12345.678901", "        12345.678901"},
      {20, 6, "-12345.678901", "       -12345.678901"},
      {20, 6, "9999999999999.999999", "9999999999999.999999"},
      {20, 6, "-999999999999.999999", "-999999999999.999999"},
      {20, 6, "10000000000000", nullptr},
      {20, 6, "-9999999999999", nullptr},
      {12, 2, "1234.56", "     1234.56"},
      {12, 2, "-7.5", "       -7.50"},
      {12, 2, "0", "        0.00"},
      {12, 4, "395.1234", "    395.1234"},
      {5, 2, "99.99", "99.99"},
      {5, 2, "-9.99", "-9.99"},
      {5, 2, "100", nullptr},
      {5, 2, "-10", nullptr},
      {4, 0, "1234", "1234"},
      {4, 0, "-123", "-123"},
      {4, 0, "12345", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " N(" + std::to_string(c.width) + "," + std::to_string(c.decimals) + ")");
    TempDir dir;
    createTable(dir / "n.dbf", {fieldDef("N", 'N', c.width, c.decimals)});
    DbfTable t;
    t.open(dir / "n.dbf");
    t.append();
    if (!c.stored) {
      EXPECT_THROW(t.setNumber("N", dec(c.value)), TableError);
      // A refused number leaves the column blank in the new record; nothing is written.
      EXPECT_EQ(std::string(t.raw(0)), std::string(static_cast<size_t>(c.width), ' '))
          << "a value that does not fit writes nothing (no row of *)";
      t.cancel();
      continue;
    }
    t.setNumber("N", dec(c.value));
    t.post();
    EXPECT_EQ(std::string(t.raw(0)), c.stored);
    t.close();
    t.open(dir / "n.dbf");
    // The reopen reads the number back from disk, equal to the value written.
    EXPECT_EQ(t.getNumber("N"), dec(c.value));
  }
}

TEST(DbfDate, WrittenAsEightDigitsDayZeroAsBlanks) {
  TempDir dir;
  createTable(dir / "d.dbf", {fieldDef("D", 'D', 8)});
  DbfTable t;
  t.open(dir / "d.dbf");
  const struct {
    Date date;
    const char* stored;
  } cases[] = {{Date::fromYmd(2016, 3, 3), "20160303"},
               {Date::fromYmd(2024, 2, 29), "20240229"},
               {Date::fromYmd(1900, 1, 1), "19000101"},
               {Date(), "        "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    // Each date goes into a record of its own, so raw(0) shows only that date's bytes.
    t.append();
    t.setDate("d", c.date);
    t.post();
    EXPECT_EQ(std::string(t.raw(0)), c.stored);
    // Day zero reads back from its blanks as Date() again.
    EXPECT_EQ(t.getDate("D"), c.date);
  }
}

// ------------------------------------------------------------ opening

TEST(DbfOpen, OpeningAnOpenTableAgainChangesNothing) {
  TempDir dir;
  const auto file = dir / "u.dbf";
  writeFile(file, buildTable({fieldDef("KOD", 'C', 5)}, rows({{"1"}, {"2"}, {"3"}})));
  DbfTable t;
  t.open(file);
  t.next();
  // Opening the open file again keeps the cursor, so nothing is read anew.
  t.open(file);
  EXPECT_EQ(t.recno(), 2u);
}

TEST(DbfOpen, RefreshSeesRecordsAnotherOpenAppended) {
  TempDir dir;
  const auto file = dir / "u.dbf";
  writeFile(file, buildTable({fieldDef("KOD", 'C', 5)}, rows({{"1"}})));
  DbfTable reader;
  reader.open(file);
  EXPECT_EQ(reader.liveCount(), 1u);
  {
    DbfTable writer;
    writer.open(file);
    writer.append();
    writer.setString("KOD", "2");
    // The writer's post is on disk before the writer closes at the end of the block.
    writer.post();
  }
  // Only refresh() makes the reader see the other open's append.
  reader.refresh();
  EXPECT_EQ(reader.liveCount(), 2u);
  reader.last();
  EXPECT_EQ(reader.getString("KOD"), "2");
}

TEST(DbfOpen, AMissingRequiredColumnIsNamedWithTheFile) {
  TempDir dir;
  const auto file = dir / "Ugyfelek.DBF";
  writeFile(file, buildTable({fieldDef("KOD", 'C', 5), fieldDef("NEV1", 'C', 80)}, rows({{"1", "x"}})));
  DbfTable t;
  TableOptions o;
  o.component = "tugyfelek";
  // Required columns are matched ignoring letter case; IRSZAM is absent, so the open is refused.
  o.requiredColumns = {"kod", "NEV1", "IRSZAM"};
  try {
    t.open(file, o);
    FAIL() << "opened without the column IRSZAM";
  } catch (const TableError& e) {
    const std::string text = e.what();
    EXPECT_EQ(text.rfind("tugyfelek: ", 0), 0u) << text;
    EXPECT_NE(text.find("Ugyfelek.DBF"), std::string::npos) << text;
    EXPECT_NE(text.find("IRSZAM"), std::string::npos) << text;
  }
  EXPECT_FALSE(t.isOpen());

  o.requiredColumns = {"kod", "nev1"};
  t.open(file, o);
  try {
    // requireField checks a column after the open, with the same file-naming error.
    t.requireField("VAROS");
    FAIL() << "requireField found a column that is not there";
  } catch (const TableError& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("Ugyfelek.DBF"), std::string::npos) << text;
    EXPECT_NE(text.find("VAROS"), std::string::npos) << text;
  }
  // A getter on an absent column throws as well, rather than answering blank.
  EXPECT_THROW((void)t.getString("VAROS"), TableError);
}

TEST(DbfOpen, AMissingFileIsNamed) {
  TempDir dir;
  DbfTable t;
  TableOptions o;
  o.component = "forrasfej";
  try {
    t.open(dir / "mszkifej.dbf", o);
    FAIL();
  } catch (const TableError& e) {
    const std::string text = e.what();
    EXPECT_EQ(text.rfind("forrasfej: ", 0), 0u) << text;
    EXPECT_NE(text.find((dir / "mszkifej.dbf").string()), std::string::npos) << text;
  }
  EXPECT_FALSE(t.isOpen());
}

TEST(DbfOpen, FilesThatAreNoDbaseTableAreRefusedWithoutACrash) {
  const std::string good =
      buildTable({fieldDef("KOD", 'C', 5), fieldDef("NEV", 'C', 20)}, rows({{"1", "a"}, {"2", "b"}}));
  std::string randomBytes;
  uint64_t s = 12345;
  for (int i = 0; i < 4096; ++i) {
    // 64-bit LCG steps; the top byte of each state gives one byte, the same 4096 bytes on every
    // run.
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    randomBytes += static_cast<char>(s >> 56);
  }
  auto patched = [&good](size_t at, std::string bytes) {
    std::string b = good;
    b.replace(at, bytes.size(), bytes);
    return b;
  };
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Header lengths bigger than the file (0x7FFF) or smaller than one descriptor (16), record
  // length 0 or 5 (less than 1 + 5 + 20 = 26), a first column of width 0, a 0x0D at byte 32 ending
  // the descriptors at once, and byte 15 set to 1.
  const Case cases[] = {
      {"empty", ""},
      {"ten random bytes", randomBytes.substr(0, 10)},
      {"random bytes", randomBytes},
      {"random bytes after a dBase III version byte", "\x03" + randomBytes.substr(1)},
      {"a text file", "KOD;NEV\r\n1;a\r\n2;b\r\n"},
      {"header cut at 20 bytes", good.substr(0, 20)},
      {"header cut inside the columns", good.substr(0, 50)},
      {"header cut before its end", good.substr(0, 90)},
      {"header length beyond the file", patched(8, std::string("\xFF\x7F", 2))},
      {"header length too small for a column", patched(8, std::string("\x10\x00", 2))},
      {"record length 0", patched(10, std::string("\x00\x00", 2))},
      {"columns longer than the record", patched(10, std::string("\x05\x00", 2))},
      {"column of width 0", patched(32 + 16, std::string("\x00", 1))},
      {"no columns", patched(32, std::string("\x0D", 1))},
      {"encrypted", patched(15, "\x01")},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = dir / "bad.dbf";
    writeFile(file, c.bytes);
    DbfTable t;
    try {
      t.open(file);
      // A table that opens must still be readable without a crash.
      for (t.first(); !t.eof(); t.next())
        for (size_t i = 0; i < t.fields().size(); ++i) (void)t.getString(static_cast<int>(i));
      ADD_FAILURE() << "opened as a dBase table";
    } catch (const TableError& e) {
      EXPECT_NE(std::string(e.what()).find("bad.dbf"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(t.isOpen());
  }
  // A folder whose name ends in .dbf must be refused as well.
  fs::create_directory(dir / "folder.dbf");
  DbfTable t;
  EXPECT_THROW(t.open(dir / "folder.dbf"), TableError);
}

TEST(DbfOpen, CreateTableRefusesAnExistingFile) {
  TempDir dir;
  const auto file = dir / "t.dbf";
  writeFile(file, "keep");
  EXPECT_THROW(createTable(file, {fieldDef("KOD", 'C', 5)}), TableError);
  // The refused create leaves the existing file's content.
  EXPECT_EQ(readFile(file), "keep");
}

TEST(DbfOpen, FindTableFileIgnoresLetterCase) {
  TempDir dir;
  writeFile(dir / "SYSTEM.dbf", "x");
  // A match in other letter case gives the name on disk; with no match, the requested name is
  // joined to the folder as it is.
  EXPECT_EQ(findTableFile(dir.path(), "System.DBF"), dir / "SYSTEM.dbf");
  EXPECT_EQ(findTableFile(dir.path(), "Ugyfelek.DBF"), dir / "Ugyfelek.DBF");
}

}  // namespace
}  // namespace ptg
